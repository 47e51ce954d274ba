// The base library's trace calls: parameters, placeholder filling and writing a line.
// Lines go to an in-memory record that tests read back (and the host may print).
#pragma once
#include <string>
#include <vector>

#include "morlib/slogger.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

// The type of a parameter slot that a template does not use.
struct ThisIsASillyCompilerWorkAround {};

// One value of a trace line, kept as its text.
class STraceParameter {
public:
    STraceParameter(ThisIsASillyCompilerWorkAround = {});
    STraceParameter(int value);
    STraceParameter(long value);
    STraceParameter(unsigned int value);
    STraceParameter(unsigned long value);
    STraceParameter(bool value);
    STraceParameter(const SWCharString& text);
    STraceParameter(const char16_t* text);
    const SWCharString& Text() const { return m_text; }
    bool IsPlaceholder() const { return m_placeholder; }

private:
    SWCharString m_text;
    bool m_placeholder = false;
};

// The second test of a line (after SLogger::ShouldTrace).
bool ShouldTraceBySettings(int level, const char* sourceFile);
inline bool ShouldTrace(int level, const char* sourceFile) {
    return tracedetail::AnyTraceSetting() && ShouldTraceBySettings(level, sourceFile);
}

// Replaces each "%n" (n from 1 to 12; "%10".."%12" are two-digit places) by parameter n's text in
// one pass, so a value that itself contains "%2" is never expanded again.
SWCharString STraceHelper(const SWCharString& tmpl, const STraceParameter& p1 = {}, const STraceParameter& p2 = {},
                          const STraceParameter& p3 = {}, const STraceParameter& p4 = {},
                          const STraceParameter& p5 = {}, const STraceParameter& p6 = {},
                          const STraceParameter& p7 = {}, const STraceParameter& p8 = {},
                          const STraceParameter& p9 = {}, const STraceParameter& p10 = {},
                          const STraceParameter& p11 = {}, const STraceParameter& p12 = {});
SWCharString STraceHelper(const char* tmpl, const STraceParameter& p1 = {}, const STraceParameter& p2 = {},
                          const STraceParameter& p3 = {}, const STraceParameter& p4 = {},
                          const STraceParameter& p5 = {}, const STraceParameter& p6 = {},
                          const STraceParameter& p7 = {}, const STraceParameter& p8 = {},
                          const STraceParameter& p9 = {}, const STraceParameter& p10 = {},
                          const STraceParameter& p11 = {}, const STraceParameter& p12 = {});
// Writes one line.
void STraceMsg(int level, const char* sourceFile, int sourceLine, const SWCharString& text);
// Fills and writes a message in one call, without file and line (level 0).
void STrace(const char* tmpl, const STraceParameter& p1 = {}, const STraceParameter& p2 = {},
            const STraceParameter& p3 = {}, const STraceParameter& p4 = {}, const STraceParameter& p5 = {},
            const STraceParameter& p6 = {}, const STraceParameter& p7 = {}, const STraceParameter& p8 = {},
            const STraceParameter& p9 = {}, const STraceParameter& p10 = {}, const STraceParameter& p11 = {},
            const STraceParameter& p12 = {});

// What was written, for tests and the host.
struct TraceRecord {
    int level = 0;
    std::string file;  // base name; empty for STrace
    int line = 0;
    std::u16string text;
};
// Lines at levels up to maxLevel from the file (base name with or without extension, or "*")
// are wanted; a negative maxLevel switches the file off.
void EnableTracing(const std::string& file, int maxLevel);
void ResetTraceSettings();
std::vector<TraceRecord> TakeTraceRecords();

}  // namespace MorLib400
