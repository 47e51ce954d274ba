#include "morlib/slogger.h"

#include <atomic>

namespace MorLib400 {
namespace {
std::atomic<int> g_starts{0};
}

bool SLogger::Initialize() {
    ++g_starts;
    return true;
}

bool SLogger::Terminate() {
    if (g_starts > 0) --g_starts;
    return true;
}

bool SLogger::IsInitialized() { return g_starts > 0; }

bool SLogger::ShouldTrace(int, const char*) { return false; }

}  // namespace MorLib400
