/*
 * Builds the text of SDK trace lines and turns COM parameter values into printable text. LineText
 * joins the direction, the method name, the object's address and a template of numbered places.
 * FillAndWrite fills those places from up to twelve trace parameters and hands the line to
 * STraceMsg at level 3. The FormatTraceParam overloads give each parameter's text, which is empty
 * for null pointers and for types they do not print.
 */
#include "sdktrace.h"

#include <string>

using MorLib400::STraceParameter;
using MorLib400::SWCharString;
using MorLib400::SWCharStringConv;

namespace sdktrace {

SWCharString LineTemplate(int argumentCount) {
    if (argumentCount <= 0) return SWCharString(u"[%1]\t");
    std::string tmpl = "[%1]\t[%2]";
    // The places run from %3 to argumentCount+1, so 3 arguments give the template "[%1]\t[%2] [%3]
    // [%4]".
    for (int place = 3; place <= argumentCount + 1; ++place) tmpl += " [%" + std::to_string(place) + "]";
    return SWCharString(tmpl.c_str());
}

SWCharString LineText(const char* inOut, const char* method, const void* object, int argumentCount) {
    SWCharString text(inOut);
    text += u":\t[";
    text += SWCharString(method);
    text += u"]\t[";
    text += SWCharStringConv::ToString(object);
    text += u"]\t";
    text += LineTemplate(argumentCount);
    return text;
}

void FillAndWrite(const char* file, int line, const SWCharString& text, const STraceParameter* params,
                  std::size_t count) {
    const STraceParameter unused;
    const STraceParameter* p[12];
    // Slots past count point at one default parameter, so fewer than twelve can be passed.
    // Parameters after the twelfth are dropped.
    for (std::size_t i = 0; i < 12; ++i) p[i] = i < count ? &params[i] : &unused;
    MorLib400::STraceMsg(3, file, line,
                         MorLib400::STraceHelper(text, *p[0], *p[1], *p[2], *p[3], *p[4], *p[5], *p[6], *p[7], *p[8],
                                                 *p[9], *p[10], *p[11]));
}

}  // namespace sdktrace

namespace {
SWCharString BstrText(BSTR value) {
    if (!value) return SWCharString();
    // The length comes from SysStringLen, so text after an embedded NUL is kept.
    return SWCharString(value, SysStringLen(value));
}
}  // namespace

SWCharString FormatTraceParam(const VARIANT* value) {
    if (!value) return SWCharString();
    VARIANT local;
    VariantInit(&local);
    const VARIANT* shown = value;
    if (value->vt & VT_BYREF) {
        // Convert a copy: the caller's variant is never touched by tracing.
        VARTYPE target = VARTYPE(value->vt & ~VT_BYREF);
        // A by-reference VT_VARIANT is converted to the type of the variant it points at, not to
        // VT_VARIANT itself.
        if (target == VT_VARIANT) {
            if (!value->pvarVal) return SWCharString();
            target = value->pvarVal->vt;
        }
        if (FAILED(VariantChangeType(&local, value, 0, target))) return SWCharString();
        shown = &local;
    }
    SWCharString text;
    // Only VT_I4 and VT_BSTR give text after any conversion; every other type gives the empty
    // text.
    if (shown->vt == VT_I4)
        text = SWCharStringConv::ToString(long(shown->lVal), 10);
    else if (shown->vt == VT_BSTR)
        text = BstrText(shown->bstrVal);
    // This releases what the conversion allocated. Since local went through VariantInit, clearing
    // it is also right when no conversion ran.
    VariantClear(&local);
    return text;
}

SWCharString FormatTraceParam(VARIANT* value) { return FormatTraceParam(static_cast<const VARIANT*>(value)); }

SWCharString FormatTraceParam(const BSTR& value) { return BstrText(value); }

SWCharString FormatTraceParam(BSTR* value) { return value ? BstrText(*value) : SWCharString(); }

SWCharString FormatTraceParam(const void* pointer) {
    return pointer ? SWCharStringConv::ToString(pointer) : SWCharString();
}

SWCharString FormatTraceParam(const VARIANT_BOOL& value) {
    // Only VARIANT_TRUE (-1) reads as true; any other value, 1 included, prints false.
    return SWCharString(value == VARIANT_TRUE ? u"true" : u"false");
}

SWCharString FormatTraceParam(VARIANT_BOOL* value) {
    if (!value) return SWCharString();
    return FormatTraceParam(static_cast<const VARIANT_BOOL&>(*value));
}
