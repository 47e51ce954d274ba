// The base library's logger: started and stopped by the plug-in, asked whether a trace line at
// a level from a source file is wanted.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace MorLib400 {

namespace tracedetail {
// Set while any trace setting is in force. Every trace line of every call asks first, so the
// usual answer (nothing is traced) costs one load, without a call or a lock.
extern std::atomic<bool> g_anyTraceSetting;
inline bool AnyTraceSetting() { return g_anyTraceSetting.load(std::memory_order_relaxed); }
// Moved on by every change of what ShouldTrace answers (a trace setting made or cleared, the
// logger started or stopped), so that an answer kept for one line stays good while it stands.
extern std::atomic<uint64_t> g_traceAnswersVersion;
inline uint64_t TraceAnswersVersion() { return g_traceAnswersVersion.load(std::memory_order_acquire); }
}  // namespace tracedetail

class SLogger {
public:
    static bool Initialize();
    static bool Terminate();
    static bool IsInitialized();
    // True when lines at this level from this source file are wanted.
    static bool ShouldTrace(int level, const char* sourceFile) {
        return tracedetail::AnyTraceSetting() && ShouldTraceBySettings(level, sourceFile);
    }

private:
    static bool ShouldTraceBySettings(int level, const char* sourceFile);
};

}  // namespace MorLib400
