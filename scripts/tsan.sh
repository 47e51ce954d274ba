#!/usr/bin/env bash
# Builds the concurrency test alone with ThreadSanitizer and runs it: eight threads on one
# calendar must show no data race. Run by CI after the sanitizer suite.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -DCAL_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$(nproc)" --target calconcurrency
# A race fails the run at once. Address-space randomisation off: ThreadSanitizer's fixed shadow
# layout clashes with the high-entropy mappings of newer kernels.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
setarch "$(uname -m)" -R build-tsan/bin/calconcurrency --gtest_filter='CalendarConcurrency.*'
