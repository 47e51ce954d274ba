/*
 * Percent-encodes text for URLs, either from its UTF-8 bytes or from its bytes in a client code
 * set obtained through iconv. URLStrEncodeBytewise opens one converter per call and converts each
 * non-ASCII character alone with CharacterBytes. It then hands the collected bytes to
 * PercentEncode, which both public methods share. An unknown code set or a failing iconv_open
 * falls back to UTF-8.
 */
#include "morlib/cnamevaluepairs.h"

#include <iconv.h>

#include <cerrno>

namespace MorLib400 {
namespace {
const char16_t kHex[] = u"0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// The bytes of one character (one or two UTF-16 units) in the code set; "?" when it has none.
std::string CharacterBytes(iconv_t cd, std::u16string_view unit) {
    std::string utf8 = Utf16ToUtf8(unit);
    char in[8];
    size_t inLeft = utf8.size();
    for (size_t i = 0; i < inLeft && i < sizeof in; ++i) in[i] = utf8[i];
    char out[16];
    char* inPtr = in;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // Each character is converted in a call of its own, so the state is cleared first rather than
    // carried over from the previous character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    // A character the code set cannot hold gives "?", which PercentEncode writes as %3F, and the
    // rest of the text still converts.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) return "?";
    return std::string(out, size_t(outPtr - out));
}

const char* IconvName(MBCSCodesetConverter::ExplicitCodeset codeset) {
    switch (codeset) {
    case MBCSCodesetConverter::ECS_CP1252: return "WINDOWS-1252";
    case MBCSCodesetConverter::ECS_CP932: return "CP932";
    default: return nullptr;  // UTF-8
    }
}

// "a b/é" gives "a+b%2F%C3%A9", or "a%20b%2F%C3%A9" with blankAsPercent. A '+' in the text always
// becomes %2B.
SWCharString PercentEncode(const std::string& bytes, bool blankAsPercent) {
    std::u16string out;
    for (unsigned char b : bytes) {
        if (IsUnreserved(b)) {
            out += char16_t(b);
        } else if (b == ' ' && !blankAsPercent) {
            out += u'+';
        } else {
            out += u'%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return SWCharString(std::move(out));
}
}  // namespace

SWCharString CNameValuePairs::URLStrEncode(const SWCharString& text) { return PercentEncode(text.ToUtf8(), false); }

SWCharString CNameValuePairs::URLStrEncodeBytewise(const SWCharString& text,
                                                   MBCSCodesetConverter::ExplicitCodeset codeset,
                                                   bool blankAsPercent) {
    const char* name = IconvName(codeset);
    if (!name) return PercentEncode(text.ToUtf8(), blankAsPercent);
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == iconv_t(-1)) return PercentEncode(text.ToUtf8(), blankAsPercent);
    std::string bytes;
    const std::u16string& in = text.str();
    for (size_t i = 0; i < in.size(); ++i) {
        // ASCII units are taken as their own byte without calling iconv.
        if (in[i] < 0x80) {
            bytes += char(in[i]);
            continue;
        }
        // A high surrogate with a unit after it is converted together with that unit as one
        // character.
        size_t n = (in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < in.size()) ? 2 : 1;
        bytes += CharacterBytes(cd, std::u16string_view(in).substr(i, n));
        i += n - 1;
    }
    iconv_close(cd);
    return PercentEncode(bytes, blankAsPercent);
}

}  // namespace MorLib400
