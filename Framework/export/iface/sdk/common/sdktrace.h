// Entry and closing trace lines of the plug-in's COM methods, and the texts of their arguments.
//
//   SDK_TRACE_IN("CCalendar::RunDay", Day, Month, Year, FormatTraceParam(pResult));
//   ...
//   SDK_TRACE_RETURN("CCalendar::RunDay", hr, Day, Month, Year, FormatTraceParam(pResult));
//
// Arguments are evaluated only when both trace tests pass, so a method pays one load per line
// when tracing is off, two while settings are in force that do not want the line (each place in
// the code keeps its answer until the settings change), and no formatter runs for a line that
// the second test drops. Each argument becomes an STraceParameter (LONG/int as a number, bool as
// a truth value, SWCharString as text).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <type_traits>

#include "morlib/strace.h"
#include "com/dispatch.h"

namespace sdktrace {
// "[%1]\t" for no argument, "[%1]\t[%2]" for one, then " [%3]" and so on.
MorLib400::SWCharString LineTemplate(int argumentCount);

// "IN:\t[method]\t[object]\t" followed by the template for the given number of arguments.
MorLib400::SWCharString LineText(const char* inOut, const char* method, const void* object, int argumentCount);
// Fills the text from the first `count` parameters (the rest are unused places) and writes it
// at level 3.
void FillAndWrite(const char* file, int line, const MorLib400::SWCharString& text,
                  const MorLib400::STraceParameter* params, std::size_t count);

// The parameters of one line, the mark or result first.
template <typename... Args>
std::array<MorLib400::STraceParameter, sizeof...(Args)> Parameters(const Args&... args) {
    return {MorLib400::STraceParameter(args)...};
}

// Writes one line whose parameters `make` builds; `make` runs only after the second test passed.
template <typename MakeParameters>
void WriteLineDeferred(const char* file, int line, const char* inOut, const char* method, const void* object,
                       MakeParameters make) {
    using Params = std::invoke_result_t<MakeParameters&>;
    constexpr std::size_t count = std::tuple_size_v<Params>;
    static_assert(count >= 1 && count <= 12, "a trace line carries at most twelve parameters");
    const MorLib400::SWCharString text = LineText(inOut, method, object, int(count) - 1);
    if (!MorLib400::ShouldTrace(3, file)) return;
    const Params params = make();
    FillAndWrite(file, line, text, params.data(), count);
}

// One trace line's place in the code: whether lines at level 3 from its file are wanted, kept
// with the version of the trace answers it was found at and asked again once that moved. A line
// that is checked over and over (every rule read) then costs two loads while settings stand.
class SiteAnswer {
public:
    bool Wanted(const char* file) {
        if (!MorLib400::tracedetail::AnyTraceSetting()) return false;
        const uint64_t version = MorLib400::tracedetail::TraceAnswersVersion();
        const uint64_t kept = m_kept.load(std::memory_order_relaxed);
        if ((kept >> 1) == version) return (kept & 1) != 0;
        const bool wanted = MorLib400::SLogger::ShouldTrace(3, file);
        m_kept.store(version << 1 | uint64_t(wanted), std::memory_order_relaxed);
        return wanted;
    }

private:
    std::atomic<uint64_t> m_kept{0};  // version << 1 | answer
};

// The same with values already in hand.
template <typename... Args>
void WriteLine(const char* file, int line, const char* inOut, const char* method, const void* object,
               const MorLib400::STraceParameter& first, const Args&... args) {
    static_assert(sizeof...(Args) <= 11, "a trace line carries at most twelve parameters");
    WriteLineDeferred(file, line, inOut, method, object, [&]() { return Parameters(first, args...); });
}
}  // namespace sdktrace

// The source file a line names. A class whose methods are spread over several files defines it
// before its includes, so that all its lines name the class's one source file.
#ifndef SDK_TRACE_SOURCE
#define SDK_TRACE_SOURCE __FILE__
#endif

// SLogger::ShouldTrace(3, SDK_TRACE_SOURCE), answered for this place in the code.
#define SDK_TRACE_WANTED()                                                                   \
    ([]() -> bool {                                                                          \
        static sdktrace::SiteAnswer sdkTraceSite_;                                           \
        return sdkTraceSite_.Wanted(SDK_TRACE_SOURCE);                                       \
    }())

#define SDK_TRACE_IN(method, ...)                                                                          \
    do {                                                                                                   \
        if (SDK_TRACE_WANTED())                                                                            \
            sdktrace::WriteLineDeferred(SDK_TRACE_SOURCE, __LINE__, "IN", method, static_cast<const void*>(this),  \
                                        [&]() {                                                            \
                                            return sdktrace::Parameters(MorLib400::STraceParameter(u"-")   \
                                                                        __VA_OPT__(, ) __VA_ARGS__);       \
                                        });                                                                \
    } while (0)

#define SDK_TRACE_OUT(method, hr, ...)                                                                     \
    do {                                                                                                   \
        if (SDK_TRACE_WANTED())                                                                            \
            sdktrace::WriteLineDeferred(SDK_TRACE_SOURCE, __LINE__, "OUT", method, static_cast<const void*>(this), \
                                        [&]() {                                                            \
                                            return sdktrace::Parameters(MorLib400::STraceParameter((hr))     \
                                                                        __VA_OPT__(, ) __VA_ARGS__);       \
                                        });                                                                \
    } while (0)

// Writes the closing line with the result, then returns it. The result is traced with the type it
// is written with (an HRESULT variable as a signed number, an unsigned code as unsigned).
#define SDK_TRACE_RETURN(method, hr, ...)                                                          \
    do {                                                                                           \
        const auto sdkTraceResult_ = (hr);                                                         \
        SDK_TRACE_OUT(method, sdkTraceResult_ __VA_OPT__(, ) __VA_ARGS__);                         \
        return static_cast<HRESULT>(sdkTraceResult_);                                              \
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
