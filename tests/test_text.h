// Text conversions of the tests in every room: UTF-16 text as UTF-8 for messages and expectations,
// and a number as the decimal UTF-16 text the pages and queries write.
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

}  // namespace testtext
