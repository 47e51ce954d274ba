/*
 * Turns text into forms that can be placed in HTML, JavaScript string literals and URLs. Each
 * encoder makes one pass over the UTF-16 units and builds a new string. Only URL encoding goes
 * through UTF-8, using Utf16ToUtf8 and the shared upper-case hex table.
 */
#include "morlib/swebencode.h"

namespace MorLib400 {
namespace {
// Upper-case hex digits, indexed by a four-bit value.
const char16_t kHex[] = u"0123456789ABCDEF";

// Each byte becomes three units, high nibble first; byte 0xC3 gives "%C3".
void AppendPercentBytes(std::u16string& out, const std::string& bytes) {
    for (unsigned char b : bytes) {
        out += u'%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

// Letters, digits and - _ . ~ pass through URL encoding unchanged.
bool IsUnreserved(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_' || c == u'.' || c == u'~';
}
}  // namespace

SWCharString SWebEncode::HTMLEncode(const SWCharString& text) {
    std::u16string out;
    out.reserve(text.length());
    for (char16_t c : text.str()) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        default: out += c;
        }
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::JavaScriptEncode(const SWCharString& text) {
    std::u16string out;
    out.reserve(text.length());
    for (char16_t c : text.str()) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'\'': out += u"\\'"; break;
        case u'"': out += u"\\\""; break;
        case u'\r': out += u"\\r"; break;
        case u'\n': out += u"\\n"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == u'<') {
                out += u"\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
            } else {
                out += c;
            }
        }
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::URLEncodeSimple(const SWCharString& text) {
    std::u16string out;
    const std::u16string& in = text.str();
    for (size_t i = 0; i < in.size(); ++i) {
        if (IsUnreserved(in[i])) {
            out += in[i];
            continue;
        }
        // A surrogate pair is one character: encode both halves together.
        size_t n = (in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < in.size()) ? 2 : 1;
        // Example: "é" (U+00E9) becomes %C3%A9 and a blank becomes %20. For a pair, i then skips
        // the second unit.
        AppendPercentBytes(out, Utf16ToUtf8(std::u16string_view(in).substr(i, n)));
        i += n - 1;
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::HTMLNonBreakableSpace(const SWCharString& text) {
    std::u16string out;
    for (char16_t c : text.str()) {
        // Only blanks are changed; tabs and line breaks are kept as they are.
        if (c == u' ') out += u"&nbsp;";
        else out += c;
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::HTMLNonBreakableSpaceStippled(const SWCharString& text) {
    std::u16string out;
    bool inRunOdd = false;  // the previous character was a blank written as "&nbsp;"
    for (char16_t c : text.str()) {
        if (c != u' ') {
            inRunOdd = false;
            out += c;
        } else if (!inRunOdd) {
            out += u"&nbsp;";
            inRunOdd = true;
        } else {
            out += u' ';
            inRunOdd = false;
        }
    }
    return SWCharString(std::move(out));
}

}  // namespace MorLib400
