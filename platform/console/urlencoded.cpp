/*
 * Turns the name/value texts of query strings, urlencoded bodies and Cookie headers into lists of
 * UTF-16 pairs. ParseUrlEncoded splits the text on '&' through ForEachPiece, then splits each
 * piece on its first '='. It passes each side to UrlDecode, which turns '+' and %XX into bytes and
 * reads those bytes with DecodeUtf8Strictly. ParseCookieHeader splits on ';' and trims blanks but
 * does no percent decoding. Nothing is kept between calls.
 */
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

// Strips spaces and tabs only, from both ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Empty text gives no call and "a&&b" gives "a", "", "b". A trailing separator adds no empty last
// piece, because the loop stops once the rest is empty.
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
            // "%C3%A9" gives the bytes 0xC3 0xA9, which DecodeUtf8Strictly then reads as U+00E9.
            bytes += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return DecodeUtf8Strictly(bytes);
}

std::u16string DecodeUtf8Strictly(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        // The sequence's length and the smallest code point it may carry (no overlong form).
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                             : 0;
        char32_t point = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool sound = length != 0 && i + length <= bytes.size();
        for (size_t k = 1; sound && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            // A byte outside 0x80..0xBF makes the sequence unsound. Only the lead byte is then
            // consumed, so each following byte is read again as a lead of its own.
            sound = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // Rejects overlong forms (E0 80 80 gives 0, below 0x800), code points above U+10FFFF (F4
        // 90 80 80) and encoded surrogates (ED A0 80 gives U+D800).
        sound = sound && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!sound) {
            // The byte stands for itself as a lone low surrogate, which no well-formed text holds.
            out += char16_t(0xDC00 | lead);
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            // Above the BMP the code point is split into a surrogate pair: U+1F600 less 0x10000 is
            // 0xF600, giving 0xD800+0x3D and 0xDC00+0x200.
            out += char16_t(0xD800 + ((point - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out += char16_t(point);
        }
        i += length;
    }
    return out;
}

NameValueList ParseUrlEncoded(std::string_view text) {
    NameValueList out;
    ForEachPiece(text, '&', [&](std::string_view piece) {
        if (piece.empty()) return;
        // Splitting before decoding keeps an encoded "%3D" inside the name, and "a=b=c" gives the
        // name "a" and the value "b=c".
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
