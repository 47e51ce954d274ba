// Judging a URL taken from a request as the browser will read it once it stands in a link of a
// page: the one check of every next page and return address that must stay in this console.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

// The URL a browser takes from `text` written unchanged into an attribute: character references
// decoded as in an attribute value (numeric ones with or without ";", the named ones that stand
// for ASCII characters, "&nbsp;"), then what URL parsing drops: C0 controls and blanks at either
// end, and every tab, line feed and carriage return.
MorLib400::SWCharString ReadURLAsBrowser(const MorLib400::SWCharString& text);

// Whether `text`, read as above, is a relative reference that stays in this console, whose mount
// (SCRIPT_NAME) is `mount`: not empty, no scheme, no "//" at the start, no backslash (a browser
// reads it as "/"), no control character, a path from the root only below the mount as written
// and without "." or ".." segments, no ".." that climbs out of the console's mount
// in a relative one (read from a page of the mount's "adm/" folder; both as the browser reads
// them, "%2e" for "." among them), and no character
// reference left that a second reading would decode. When it is, `url` is the
// URL read, with '"', '\'', '<', '>', '`' and blanks percent-encoded; it may still hold "&" and
// must be encoded for where it goes (EncodeRedirectTarget for the redirect page).
bool ReadConsoleRelativeURL(const MorLib400::SWCharString& text, const MorLib400::SWCharString& mount,
                            MorLib400::SWCharString& url);
// The same for the console of the request (any of its faces): its mount is the request's
// SCRIPT_NAME; a request without one takes no path from the root.
bool ReadConsoleRelativeURL(const MorLib400::SWCharString& text, IUnknown* requestFace, MorLib400::SWCharString& url);
