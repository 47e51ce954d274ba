// Reading the name/value texts a browser sends: query strings and urlencoded forms, and the
// Cookie header.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

using NameValueList = std::vector<std::pair<std::u16string, std::u16string>>;

// "+" becomes a blank and "%XX" a byte; the bytes are then read as UTF-8 (DecodeUtf8Strictly).
// A "%" not followed by two hex digits stays as it is.
std::u16string UrlDecode(std::string_view text);

// UTF-8 read strictly: a byte that does not begin or belong to a well-formed sequence (an
// overlong form, an encoded surrogate, a code point above U+10FFFF, a cut sequence) is kept as
// the lone low surrogate U+DC00 + the byte, so that the reader can tell malformed text from any
// well-formed one (which never holds a lone surrogate) and refuse it.
std::u16string DecodeUtf8Strictly(std::string_view bytes);

// "a=1&b&c=x+y" in order: a pair without "=" is present with the empty value; empty pieces
// ("a=1&&b=2") are skipped.
NameValueList ParseUrlEncoded(std::string_view text);

// "a=1; b=2" in order, values raw (no decoding); blanks around names and values trimmed.
NameValueList ParseCookieHeader(std::string_view text);

}  // namespace console
