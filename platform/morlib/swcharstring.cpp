/*
 * Converts between UTF-8 and UTF-16, prepares text for display, folds letter case and turns
 * numbers into text and back for SWCharString. The two transcoders read their input one sequence
 * at a time and never fail; a bad UTF-8 byte becomes U+FFFD. Both number readers go through
 * ParseWhole, which checks each digit against the target range before adding it, so a value that
 * is too large fails instead of wrapping round.
 */
#include "morlib/swcharstring.h"

#include <climits>

#include <cstdio>

namespace MorLib400 {

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 has bytes, so one reservation is enough.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        // The lead byte sets the length of the sequence and supplies its payload bits. A stray
        // continuation byte or a bad lead byte is replaced on its own, and the scan moves on by
        // one byte.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out += u'\uFFFD'; ++i; continue; }
        // A sequence cut short by the end of the input gives one U+FFFD and ends the scan.
        if (i + n > s.size()) { out += u'\uFFFD'; break; }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) { ok = false; break; }
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
        // possible lead.
        if (!ok) { out += u'\uFFFD'; ++i; continue; }
        i += n;
        // A code point above U+FFFF becomes a surrogate pair. For U+1F600, 0xF600 is left after
        // the subtraction, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Only a high surrogate followed directly by a low one is joined. Any other surrogate unit
        // goes through the three-byte branch on its own.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
        else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string DrawableText(std::u16string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t unit = in[i];
        // A complete pair is copied whole. NUL and each unit of an incomplete pair become U+FFFD,
        // so the output never holds a lone surrogate.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out += unit;
            out += in[++i];
        } else {
            out += unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF) ? char16_t(0xFFFD) : unit;
        }
    }
    return out;
}

char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    // The Latin-1 capitals U+00C0..U+00DE lie 32 below their small forms (0xC4 becomes 0xE4).
    // U+00D7, the multiplication sign, is left alone.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    return c;
}

SWCharString::SWCharString(const char* utf8) : m_text(utf8 ? Utf8ToUtf16(utf8) : std::u16string()) {}

std::string SWCharString::ToUtf8() const { return Utf16ToUtf8(m_text); }

int SWCharString::compareNoCase(const SWCharString& other) const {
    // Folded units are compared one by one. When one text is a prefix of the other, the shorter
    // one sorts first.
    size_t n = std::min(m_text.size(), other.m_text.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t a = FoldCase(m_text[i]), b = FoldCase(other.m_text[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (m_text.size() == other.m_text.size()) return 0;
    return m_text.size() < other.m_text.size() ? -1 : 1;
}

SWCharString SWCharStringConv::ToString(const void* pointer) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pointer);
    return SWCharString(buf);
}

SWCharString SWCharStringConv::ToString(long value, int radix) {
    // A radix outside 2..36 quietly becomes 10.
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative long, whose
    // positive value does not fit in a long.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::u16string digits;
    do {
        int d = int(v % unsigned(radix));
        // Digits come out least significant first and are inserted at the front, in lower case
        // beyond 9. For example, 255 in radix 16 gives "ff", and -10 in radix 2 gives "-1010".
        digits.insert(digits.begin(), char16_t(d < 10 ? u'0' + d : u'a' + d - 10));
        v /= unsigned(radix);
    } while (v);
    if (negative) digits.insert(digits.begin(), u'-');
    return SWCharString(std::move(digits));
}

namespace {
// The value of the whole text, or false; the range is that of a 64-bit signed number.
bool ParseWhole(const std::u16string& t, int radix, long long lo, long long hi, long long& out) {
    if (radix < 2 || radix > 36) return false;
    size_t i = 0;
    bool negative = false;
    // Empty text, and a sign with no digit after it, both fail at the next check.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return false;
    // Accumulated as a negative number, which reaches the most negative value too.
    long long acc = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i];
        int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'z' ? c - u'a' + 10 : c >= u'A' && c <= u'Z' ? c - u'A' + 10 : 99;
        if (d >= radix) return false;
        // The next step must not go below lo. acc * radix - d >= lo holds exactly when acc >= (lo
        // + d) / radix, because the division rounds towards zero. For int, "2147483648" reaches
        // INT_MIN here and is then rejected by the check against -hi.
        if (acc < (lo + d) / radix) return false;
        acc = acc * radix - d;
    }
    if (!negative) {
        if (acc < -hi) return false;
        acc = -acc;
    } else if (acc < lo) {
        return false;
    }
    out = acc;
    return true;
}
}  // namespace

bool SWCharStringConv::FromString(const SWCharString& text, long& value, int radix) {
    long long v = 0;
    // ParseWhole has already checked the long range, so the narrowing cast cannot change the
    // value.
    if (!ParseWhole(text.str(), radix, LONG_MIN, LONG_MAX, v)) return false;
    value = long(v);
    return true;
}

bool SWCharStringConv::FromString(const SWCharString& text, int& value, int radix) {
    long long v = 0;
    if (!ParseWhole(text.str(), radix, INT_MIN, INT_MAX, v)) return false;
    value = int(v);
    return true;
}

}  // namespace MorLib400
