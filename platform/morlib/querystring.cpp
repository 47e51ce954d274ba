/*
 * Escapes values for the repository's query language, each in place by rebuilding the text.
 */
#include "morlib/querystring.h"

namespace MorLib400 {

bool SInfoQueryString::ValidateAStringValue(SWCharString& value) {
    std::u16string& text = value.str();
    bool valid = true;
    std::u16string prepared;
    prepared.reserve(text.size());
    for (char16_t c : text) {
        // A NUL marks the result invalid, but the rest is still prepared: "O'Brien" still becomes
        // "O''Brien".
        if (c == u'\0') valid = false;
        prepared += c;
        if (c == u'\'') prepared += u'\'';
    }
    text = std::move(prepared);
    return valid;
}

void SQueryString::WrapWildCardCharsFromString(SWCharString& value) {
    std::u16string& text = value.str();
    std::u16string wrapped;
    wrapped.reserve(text.size());
    for (char16_t c : text) {
        // "50%_off" becomes "50\%\_off".
        if (c == u'\\' || c == u'%' || c == u'_') wrapped += u'\\';
        wrapped += c;
    }
    text = std::move(wrapped);
}

}  // namespace MorLib400
