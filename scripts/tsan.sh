#!/usr/bin/env bash
# Builds the concurrency tests alone with ThreadSanitizer and runs them: eight threads on one
# calendar, two calendars over one object adding at once, one calendar bound to two objects in turn
# beside readers and a writer, the slot its days collection is dropped from beside readers, and ten
# clients of the console (eight browsing, two saving), must show no data race.
# Run by CI after the sanitizer suite.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -DCAL_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$(nproc)" --target calconcurrency
# A race fails the run at once; scripts/tsan.supp lists what is no race of ours. Address-space
# randomisation off: ThreadSanitizer's fixed shadow layout clashes with the high-entropy mappings of
# newer kernels.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
setarch "$(uname -m)" -R build-tsan/bin/calconcurrency --gtest_filter='CalendarConcurrency*:RetiringSlot.*:ServeConcurrency.*'
