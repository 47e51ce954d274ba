// The command words of an object's schedule pages: its schedule tabs (recurrence, destination,
// notification, server group, schedule for), their saves and sub-pages, and pausing, resuming and
// running it now. Only a kind that runs has a schedule: every other kind answers each of these
// words with the page that says so (message 49995), whichever page class serves it.
#pragma once
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

bool IsScheduleCommand(const MorLib400::SWCharString& word);
// The error-message page with message 49995.
HRESULT WriteKindDoesNotRunPage(IResponseWriter* writer);
