// How long a test waits at most for what must come (an answer, a line a process prints, the end of
// a connection or a process): a guard against a hang, never a measure of speed, and far beyond
// what a sanitizer build takes on a machine loaded with four busy processes per core. The tests'
// HTTP clients wait as long (PatientClient, tests/host/patient_client.h).
#pragma once
#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds kPatience{CAL_TEST_PATIENCE_SECONDS};

// Polls the condition until it holds (true) or kPatience has passed (false).
template <class Condition>
bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The same without sleeping, for a wait that paces other threads' calls: what it waits for comes
// soon, and a step taken right after it should fall within those calls rather than between them.
template <class Condition>
bool SpinUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}
