// Judging a URL taken from a request as the browser will read it once it stands in a link of a
// page: the one check of every next page and return address that must stay in this console.
#pragma once
#include "morlib/swcharstring.h"

// The URL a browser takes from `text` written unchanged into an attribute: character references
// decoded as in an attribute value (numeric ones with or without ";", the named ones that stand
// for ASCII characters, "&nbsp;"), then what URL parsing drops: C0 controls and blanks at either
// end, and every tab, line feed and carriage return.
MorLib400::SWCharString ReadURLAsBrowser(const MorLib400::SWCharString& text);

// Whether `text`, read as above, is a relative reference that stays in this console: not empty,
// no scheme, no "//" at the start, no backslash (a browser reads it as "/"), no control character,
// no "." or ".." segment in a path from the root, no ".." that climbs out of the console's mount
// in a relative one (read from a page of the mount's "adm/" folder; both as the browser reads
// them, "%2e" for "." among them), and no character
// reference left that a second reading would decode. When it is, `url` is the
// URL read, with '"', '\'', '<', '>', '`' and blanks percent-encoded; it may still hold "&" and
// must be encoded for where it goes (EncodeRedirectTarget for the redirect page).
bool ReadConsoleRelativeURL(const MorLib400::SWCharString& text, MorLib400::SWCharString& url);
