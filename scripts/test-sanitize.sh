#!/bin/bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan (or
# $KWB_ASAN_BUILD_DIR) and runs the unit and dbus tests in it: those that need neither Wine
# nor an X server, so that what is checked is our own code, not Wine's start. A memory
# fault or an undefined behaviour ends the program that has it, and the test fails with
# the sanitizer's report in its output. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=CI -DKWB_SANITIZE=ON >/dev/null
cmake --build "$build" -j "${KWB_JOBS:-$(nproc)}"
# Leaks are not reported: Qt, fontconfig and D-Bus keep process-wide allocations until the
# end on purpose, and the reports of those would hide the faults that matter.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KWB_REQUIRE_ALL=1
cd "$build"
jobs=${KWB_TEST_JOBS:-$(( $(nproc) + 2 ))}
exec "$root/scripts/test-env.sh" ctest --output-on-failure -j "$jobs" -L 'unit|dbus' -LE 'wine|x11' "$@"
