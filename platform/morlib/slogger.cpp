#include "morlib/slogger.h"

#include <atomic>

#include "morlib/strace.h"

namespace MorLib400 {
namespace {
std::atomic<int> g_starts{0};
}

bool SLogger::Initialize() {
    ++g_starts;
    tracedetail::g_traceAnswersVersion.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool SLogger::Terminate() {
    if (g_starts > 0) --g_starts;
    tracedetail::g_traceAnswersVersion.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool SLogger::IsInitialized() { return g_starts > 0; }

// Nothing is traced before Initialize or after the matching Terminate; in between the per-file
// levels decide, the same settings the namespace ShouldTrace reads.
bool SLogger::ShouldTraceBySettings(int level, const char* sourceFile) {
    return IsInitialized() && MorLib400::ShouldTrace(level, sourceFile);
}

}  // namespace MorLib400
