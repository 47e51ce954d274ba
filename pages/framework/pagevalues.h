// Request values as the pages take them: a URL value or a posted field read whole through
// requesttext.h, and a decimal number. Use: `if (!UrlValue(urlData, u"id", id)) ...`.
#pragma once
#include "com/wintypes.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

// The URL value `key`: false when the URL has none or it holds a NUL (`value` is then
// untouched); a null value reads as empty.
bool UrlValue(IUrlData* urlData, const char16_t* key, MorLib400::SWCharString& value);
// Whether the URL has `key`, whatever its value.
bool HasUrlKey(IUrlData* urlData, const char16_t* key);
// The posted field, the same way as UrlValue.
bool PostValue(IClientData* form, const char16_t* field, MorLib400::SWCharString& value);
// The posted field's text; empty when it is not posted or holds a NUL.
MorLib400::SWCharString Posted(IClientData* form, const char16_t* field);
// A signed decimal 32-bit number and nothing else (ReadPostedLong over the whole 32-bit range);
// `value` is untouched when the text is none.
bool ReadDecimal(const MorLib400::SWCharString& text, LONG& value);
