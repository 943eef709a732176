#!/bin/bash
# Builds the libFuzzer targets with clang into ./build-fuzz (or $KWB_FUZZ_BUILD_DIR) and
# runs each one for a set time on a copy of its seed corpus (tests/fuzz/corpus/<target>).
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# A crash leaves its input in build-fuzz/findings/<target>/ and the script exits non-zero;
# each such input belongs in a regression case of the normal tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_shelllink fuzz_winelog fuzz_listerprotocol fuzz_configstore fuzz_archive fuzz_pereader)

"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKWB_BUILD_FUZZ=ON -DKWB_BUILD_TESTS=OFF -DKWB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KWB_JOBS:-$(nproc)}" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/tests/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  echo "fuzz.sh: $target for ${seconds}s"
  # Quiet Qt, and a private home: the targets write temporary files only.
  if ! HOME="$build/home" QT_LOGGING_RULES="*=false" ASAN_OPTIONS=detect_leaks=0 \
       "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -artifact_prefix="$findings/" "$corpus" >"$build/$target.log" 2>&1; then
    tail -n 40 "$build/$target.log" >&2
    echo "fuzz.sh: $target found a problem: see $findings" >&2
    status=1
  fi
done
exit $status
