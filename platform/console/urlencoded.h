// Reading the name/value texts a browser sends: query strings and urlencoded forms, and the
// Cookie header.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

using NameValueList = std::vector<std::pair<std::u16string, std::u16string>>;

// "+" becomes a blank and "%XX" a byte; the bytes are then read as UTF-8, each invalid byte
// giving U+FFFD. A "%" not followed by two hex digits stays as it is.
std::u16string UrlDecode(std::string_view text);

// "a=1&b&c=x+y" in order: a pair without "=" is present with the empty value; empty pieces
// ("a=1&&b=2") are skipped.
NameValueList ParseUrlEncoded(std::string_view text);

// "a=1; b=2" in order, values raw (no decoding); blanks around names and values trimmed.
NameValueList ParseCookieHeader(std::string_view text);

}  // namespace console
