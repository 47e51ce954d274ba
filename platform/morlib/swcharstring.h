// The base library's wide string: UTF-16 text with value semantics.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "com/wintypes.h"

namespace MorLib400 {

class SWCharString {
public:
    SWCharString() = default;
    SWCharString(const char16_t* text) : m_text(text ? text : u"") {}
    SWCharString(const char16_t* text, size_t length) : m_text(text ? std::u16string(text, length) : std::u16string()) {}
    SWCharString(std::u16string text) : m_text(std::move(text)) {}
    SWCharString(std::u16string_view text) : m_text(text) {}
    // 8-bit text is taken as UTF-8.
    explicit SWCharString(const char* utf8);

    SWCharString& operator+=(const SWCharString& other) { m_text += other.m_text; return *this; }
    SWCharString& operator+=(const char16_t* other) { if (other) m_text += other; return *this; }
    SWCharString& operator+=(char16_t c) { m_text += c; return *this; }
    friend SWCharString operator+(SWCharString a, const SWCharString& b) { a += b; return a; }

    // Conversion to wide text.
    operator const char16_t*() const { return m_text.c_str(); }
    const char16_t* c_str() const { return m_text.c_str(); }
    const std::u16string& str() const { return m_text; }
    std::u16string& str() { return m_text; }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    std::string ToUtf8() const;

    // Below 0, 0 or above 0, ignoring letter case.
    int compareNoCase(const SWCharString& other) const;
    int compare(const SWCharString& other) const { return m_text.compare(other.m_text); }

    friend bool operator==(const SWCharString& a, const SWCharString& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const SWCharString& a, const SWCharString& b) { return a.m_text != b.m_text; }
    friend bool operator<(const SWCharString& a, const SWCharString& b) { return a.m_text < b.m_text; }

private:
    std::u16string m_text;
};

struct SWCharStringConv {
    // Pointer as hexadecimal text.
    static SWCharString ToString(const void* pointer);
    // A number in the given radix (2 to 36); radix 10 gives plain decimal text with a minus sign.
    static SWCharString ToString(long value, int radix = 10);
    // Strict reading of a whole text as a number in the radix (2 to 36): an optional sign, then
    // at least one digit and nothing else (no blanks); a value beyond the target type fails.
    // On failure the value is left as it was.
    static bool FromString(const SWCharString& text, long& value, int radix = 10);
    static bool FromString(const SWCharString& text, int& value, int radix = 10);
};

// UTF-8 <-> UTF-16 helpers used throughout the platform.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The text as a page or a terminal can show it, whatever a store or another client put in it: a
// NUL and an unpaired surrogate each U+FFFD (a browser reads them so in a page and sends them back
// so from a field), everything else as it is; its UTF-8 is always well-formed.
std::u16string DrawableText(std::u16string_view utf16);
// Lower-cases ASCII and Latin-1 letters; enough for key and name comparisons.
char16_t FoldCase(char16_t c);

}  // namespace MorLib400
