// The base library's logger: started and stopped by the plug-in, asked whether a trace line at
// a level from a source file is wanted.
#pragma once
#include <atomic>
#include <string>

namespace MorLib400 {

namespace tracedetail {
// Set while any trace setting is in force. Every trace line of every call asks first, so the
// usual answer (nothing is traced) costs one load, without a call or a lock.
extern std::atomic<bool> g_anyTraceSetting;
inline bool AnyTraceSetting() { return g_anyTraceSetting.load(std::memory_order_relaxed); }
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
