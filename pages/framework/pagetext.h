// Page text: numbers, request values and stored texts as they go into a page.
// Use: `page << Decimal(id) << Html(title)`; a link's value through UrlPart, a BSTR through BstrText.
#pragma once
#include "com/wintypes.h"
#include "morlib/swcharstring.h"

// The number in decimal, a "-" before a negative one. Takes every width up to long, uncut.
MorLib400::SWCharString Decimal(long value);
// Text placed in HTML (markup characters and quotes written as entities), drawable.
MorLib400::SWCharString Html(const MorLib400::SWCharString& text);
// The text as a page can hold it: a NUL and an unpaired surrogate each drawn as U+FFFD, as the
// browser reads them in a field and as a field sends them back (formfields.h), and no longer
// dropped or cut where they stand in the page's text.
MorLib400::SWCharString Drawable(const MorLib400::SWCharString& text);
// A value as it goes into a link's query part.
MorLib400::SWCharString UrlPart(const MorLib400::SWCharString& text);
// "true" or "false", as a page's script and its links read them.
const char16_t* TrueFalse(bool value);
// The text of message `id` in the user's language.
MorLib400::SWCharString Message(int id);
// The text a BSTR holds, read whole by its length (a NUL inside is kept); empty for a null BSTR.
MorLib400::SWCharString BstrText(BSTR text);
