// Names compared as HTTP compares them (header names, methods' tokens, hosts) and as the console
// reads its URLs' commands: ASCII letters in either case, every other character as it is.
#pragma once
#include <string>
#include <string_view>

namespace webconsole {
namespace lettercase {

template <class Char>
constexpr Char Lower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

template <class Char>
constexpr bool Same(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace lettercase

// True when the texts differ at most in the case of ASCII letters.
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) { return lettercase::Same(a, b); }
constexpr bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) { return lettercase::Same(a, b); }

// The text with its ASCII letters in lower case.
inline std::string LowerCase(std::string text) {
    for (char& c : text) c = lettercase::Lower(c);
    return text;
}

}  // namespace webconsole
