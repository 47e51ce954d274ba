/*
 * Converts GUIDs between their binary fields and the 36- or 38-character text form. One template
 * parser serves both narrow and UTF-16 strings. The writers build upper-case braced text with
 * snprintf and widen it for the UTF-16 and OLE entry points.
 */
#include "com/guid.h"

#include <cstdio>

#include "com/hresult.h"

namespace {
// Gives the value of one hex digit of either case; -1 makes the parser reject the text.
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

template <typename Str>
bool Parse(const Str& in, GUID& out) {
    size_t start = 0;
    size_t len = in.size();
    if (len == 38) {
        if (in[0] != '{' || in[37] != '}') return false;
        start = 1;
    } else if (len != 36) {
        return false;
    }
    uint8_t bytes[16];
    int nibble = 0;
    // Walks the 36 characters after the optional brace. Positions 8, 13, 18 and 23 must be dashes,
    // and the other 32 are hex digits, packed two per byte with the high nibble first.
    for (size_t i = 0; i < 36; ++i) {
        char32_t c = in[start + i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        int v = HexValue(c);
        if (v < 0) return false;
        if (nibble % 2 == 0)
            bytes[nibble / 2] = uint8_t(v << 4);
        else
            bytes[nibble / 2] |= uint8_t(v);
        ++nibble;
    }
    // Bytes are taken in text order, so "01234567-89AB-..." gives Data1 0x01234567 and Data2
    // 0x89AB, and the last sixteen digits fill Data4 as written.
    out.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    out.Data2 = uint16_t((bytes[4] << 8) | bytes[5]);
    out.Data3 = uint16_t((bytes[6] << 8) | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}
}  // namespace

bool GuidFromText(const std::u16string& text, GUID& out) { return Parse(text, out); }
bool GuidFromText(const std::string& text, GUID& out) { return Parse(text, out); }

std::string GuidToString(REFGUID g) {
    // The 38 characters and the terminating 0 fit in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::u16string GuidToText(REFGUID g) {
    std::string s = GuidToString(g);
    return std::u16string(s.begin(), s.end());
}

extern "C" int StringFromGUID2(REFGUID g, OLECHAR* buffer, int cchMax) {
    std::u16string t = GuidToText(g);
    // A too-small or null buffer leaves the buffer untouched.
    if (!buffer || cchMax < int(t.size() + 1)) return 0;
    std::memcpy(buffer, t.c_str(), (t.size() + 1) * sizeof(OLECHAR));
    return int(t.size() + 1);
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!text || !out) return E_INVALIDARG;
    // Text the parser rejects gives CO_E_CLASSSTRING here but E_INVALIDARG from IIDFromString.
    if (!GuidFromText(std::u16string(text), *out)) return (HRESULT)0x800401F3;  // CO_E_CLASSSTRING
    return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, IID* out) {
    if (!text || !out) return E_INVALIDARG;
    if (!GuidFromText(std::u16string(text), *out)) return E_INVALIDARG;
    return S_OK;
}
