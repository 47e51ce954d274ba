// Page text: numbers, encoded values and the text of a BSTR.
#include "pagetext.h"

#include "com/bstr.h"
#include "morlib/morlib.h"
#include "morlib/swebencode.h"

using MorLib400::SWCharString;

SWCharString Decimal(long value) { return MorLib400::SWCharStringConv::ToString(value, 10); }

SWCharString Html(const SWCharString& text) { return MorLib400::SWebEncode::HTMLEncode(Drawable(text)); }

SWCharString Drawable(const SWCharString& text) {
    const std::u16string& in = text.str();
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t unit = in[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out += unit;
            out += in[++i];
        } else {
            out += unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF) ? char16_t(0xFFFD) : unit;
        }
    }
    return SWCharString(std::move(out));
}

SWCharString UrlPart(const SWCharString& text) { return MorLib400::SWebEncode::URLEncodeSimple(text); }

const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

SWCharString Message(int id) { return MorLib400::SResManager::LoadStringW(id); }

SWCharString BstrText(BSTR text) { return text ? SWCharString(text, SysStringLen(text)) : SWCharString(); }
