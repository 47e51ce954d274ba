#include "console/urlencoded.h"

#include "morlib/swcharstring.h"

namespace console {
namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

template <typename Fn>
void ForEachPiece(std::string_view text, char separator, Fn fn) {
    while (!text.empty()) {
        size_t end = text.find(separator);
        fn(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}
}  // namespace

std::u16string UrlDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            bytes += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return MorLib400::Utf8ToUtf16(bytes);
}

NameValueList ParseUrlEncoded(std::string_view text) {
    NameValueList out;
    ForEachPiece(text, '&', [&](std::string_view piece) {
        if (piece.empty()) return;
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) out.emplace_back(UrlDecode(piece), std::u16string());
        else out.emplace_back(UrlDecode(piece.substr(0, eq)), UrlDecode(piece.substr(eq + 1)));
    });
    return out;
}

NameValueList ParseCookieHeader(std::string_view text) {
    NameValueList out;
    ForEachPiece(text, ';', [&](std::string_view piece) {
        piece = Trim(piece);
        if (piece.empty()) return;
        size_t eq = piece.find('=');
        std::string_view name = Trim(piece.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(piece.substr(eq + 1));
        out.emplace_back(MorLib400::Utf8ToUtf16(name), MorLib400::Utf8ToUtf16(value));
    });
    return out;
}

}  // namespace console
