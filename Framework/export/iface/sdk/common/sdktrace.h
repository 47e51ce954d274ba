// Entry and closing trace lines of the plug-in's COM methods, and the texts of their arguments.
//
//   SDK_TRACE_IN("CCalendar::RunDay", Day, Month, Year, FormatTraceParam(pResult));
//   ...
//   SDK_TRACE_RETURN("CCalendar::RunDay", hr, Day, Month, Year, FormatTraceParam(pResult));
//
// Arguments are evaluated only when both trace tests pass, so a method pays one
// SLogger::ShouldTrace call per line when tracing is off. Each argument becomes an
// STraceParameter (LONG/int as a number, bool as a truth value, SWCharString as text).
#pragma once
#include "morlib/strace.h"
#include "com/dispatch.h"

namespace sdktrace {
// "[%1]\t" for no argument, "[%1]\t[%2]" for one, then " [%3]" and so on.
MorLib400::SWCharString LineTemplate(int argumentCount);

template <typename... Args>
void WriteLine(const char* file, int line, const char* inOut, const char* method, const void* object,
               const MorLib400::STraceParameter& first, const Args&... args) {
    static_assert(sizeof...(Args) <= 11, "a trace line carries at most twelve parameters");
    MorLib400::SWCharString text(inOut);
    text += u":\t[";
    text += MorLib400::SWCharString(method);
    text += u"]\t[";
    text += MorLib400::SWCharStringConv::ToString(object);
    text += u"]\t";
    text += LineTemplate(int(sizeof...(Args)));
    if (!MorLib400::ShouldTrace(3, file)) return;
    MorLib400::STraceMsg(3, file, line, MorLib400::STraceHelper(text, first, MorLib400::STraceParameter(args)...));
}
}  // namespace sdktrace

#define SDK_TRACE_IN(method, ...)                                                                  \
    do {                                                                                           \
        if (MorLib400::SLogger::ShouldTrace(3, __FILE__))                                          \
            sdktrace::WriteLine(__FILE__, __LINE__, "IN", method, static_cast<const void*>(this),  \
                                MorLib400::STraceParameter(u"-") __VA_OPT__(, ) __VA_ARGS__);      \
    } while (0)

#define SDK_TRACE_OUT(method, hr, ...)                                                             \
    do {                                                                                           \
        if (MorLib400::SLogger::ShouldTrace(3, __FILE__))                                          \
            sdktrace::WriteLine(__FILE__, __LINE__, "OUT", method, static_cast<const void*>(this), \
                                MorLib400::STraceParameter(long(hr)) __VA_OPT__(, ) __VA_ARGS__);  \
    } while (0)

// Writes the closing line with the result, then returns it.
#define SDK_TRACE_RETURN(method, hr, ...)                                                          \
    do {                                                                                           \
        const HRESULT sdkTraceResult_ = (hr);                                                      \
        SDK_TRACE_OUT(method, sdkTraceResult_ __VA_OPT__(, ) __VA_ARGS__);                         \
        return sdkTraceResult_;                                                                    \
    } while (0)

// Texts of arguments that are not plain numbers or truth values.
MorLib400::SWCharString FormatTraceParam(const VARIANT* value);
MorLib400::SWCharString FormatTraceParam(VARIANT* value);
MorLib400::SWCharString FormatTraceParam(const BSTR& value);
MorLib400::SWCharString FormatTraceParam(BSTR* value);
MorLib400::SWCharString FormatTraceParam(const void* pointer);
MorLib400::SWCharString FormatTraceParam(const VARIANT_BOOL& value);
MorLib400::SWCharString FormatTraceParam(VARIANT_BOOL* value);
// An interface out-pointer (or array of them): the pointer text of the (first) interface held.
template <typename Itf>
MorLib400::SWCharString FormatTraceParam(Itf** value) {
    if (!value || !*value) return MorLib400::SWCharString();
    return MorLib400::SWCharStringConv::ToString(static_cast<const void*>(*value));
}
// An out-pointer to one of the plug-in's own collection interfaces: the implementing object's
// pointer text (the same as in that object's own lines), found by a run-time cast.
template <typename Impl, typename Itf>
MorLib400::SWCharString FormatTraceParamAs(Itf** value) {
    if (!value || !*value) return MorLib400::SWCharString();
    try {
        Impl* impl = dynamic_cast<Impl*>(*value);
        if (!impl) return MorLib400::SWCharString();
        return MorLib400::SWCharStringConv::ToString(static_cast<const void*>(impl));
    } catch (...) {
        return MorLib400::SWCharString(u"**sdktrace Exception**");
    }
}
