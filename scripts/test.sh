#!/bin/bash
# Installs what is missing, checks that no code under src/ bypasses the safe file units
# (scripts/check-banned-calls.py), builds, and runs every test (all labels) with a virtual X
# display and a throw-away Wine prefix. Extra arguments go to ctest, for example
# "-L unit" or "-R tst_daemon". With KWB_SANITIZE=ON the tree is built with
# AddressSanitizer and UndefinedBehaviorSanitizer (in ./build-asan) and the tests run
# there: a memory fault or an undefined behaviour ends the program that has it, and its
# test fails with the report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${KWB_SANITIZE:-OFF}" = ON ]; then
  build=${KWB_BUILD_DIR:-$root/build-asan}
  # Leaks are not reported: Qt, fontconfig and D-Bus keep process-wide allocations until
  # the end on purpose (Qt's offscreen platform its screen), and the reports of those would
  # hide the faults that matter. These settings come after any the machine sets, and the
  # last setting of a name wins: a CI machine's own ASAN_OPTIONS cannot turn them off.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
else
  build=${KWB_BUILD_DIR:-$root/build}
fi
export KWB_BUILD_DIR=$build
"$root/scripts/deps.sh"
# Code that reads, lists or writes a path past the safe file units is a failure before any
# build.
"$root/scripts/check-banned-calls.py"
"$root/scripts/build.sh"
export KWB_REQUIRE_ALL=1
cd "$build"
# Most tests spend their time waiting: on the session bus, on Wine starting, on a window
# showing. Two more tests than cores keep the cores busy meanwhile.
jobs=${KWB_TEST_JOBS:-$(( $(nproc) + 2 ))}
# A selection that finds no test (a mistyped label or name) fails instead of passing green.
exec "$root/scripts/test-env.sh" ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
