// Text helpers of the tests in every room: UTF-16 text as UTF-8 for messages and expectations, a
// number as the decimal UTF-16 text the pages and queries write, and where a part stands in a text.
#pragma once
#include <string>

#include "morlib/swcharstring.h"

namespace testtext {

// The text as UTF-8, whole (a null text is empty).
inline std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }
inline std::string Utf8(const MorLib400::SWCharString& text) { return text.ToUtf8(); }
inline std::string Utf8(const char16_t* text) { return text ? MorLib400::Utf16ToUtf8(text) : std::string(); }

// The number in decimal digits, with a minus sign below 0.
inline std::u16string Decimal(long long number) { return MorLib400::Utf8ToUtf16(std::to_string(number)); }

// Whether the text holds the part anywhere, or ends with it.
inline bool Has(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}
inline bool EndsWith(const std::u16string& text, const std::u16string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The text with each form fingerprint ("&fp=" and sixteen hexadecimal digits) taken out.
inline std::u16string WithoutFingerprints(std::u16string text) {
    for (size_t at = text.find(u"&fp="); at != std::u16string::npos; at = text.find(u"&fp=", at)) {
        const size_t end = text.find_first_not_of(u"0123456789abcdef", at + 4);
        if ((end == std::u16string::npos ? text.size() : end) != at + 20) {
            ++at;
            continue;
        }
        text.erase(at, 20);
    }
    return text;
}

}  // namespace testtext
