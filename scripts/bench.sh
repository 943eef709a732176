#!/bin/bash
# Builds the benchmarks in a Release tree (./build-rel, or $KWB_BENCH_BUILD_DIR) and runs
# them one after another under the test environment (Xvfb display with openbox, a
# throw-away Wine prefix). Each prints its figures and its ratio against a baseline
# measured in the same run. Names given as arguments run only those benchmarks, for
# example "scripts/bench.sh logparser library_myapps".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_BENCH_BUILD_DIR:-$root/build-rel}
jobs=${KWB_JOBS:-4}
all=(logparser library_myapps library_startup launchrun forcedend logview debuglog settingswindow bottlecreation packager catalogue pictures)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all[@]}")
targets=()
for name in "${wanted[@]}"; do targets+=("bench_$name"); done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWB_BUILD_BENCH=ON >/dev/null
# The benchmarks start the daemon, the program and the Windows test programs of the tree;
# the program starts Windows programs through the share folder's launcher script and
# watches them with the process lister there.
cmake --build "$build" -j "$jobs" --target "${targets[@]}" kavlin-wine-launcher kavlin-wine-builder winprogs \
  kwb_share taskpeek64

run_all() {
  local status=0
  for name in "$@"; do
    echo "== bench_$name"
    "$build/bench/"*/"bench_$name" || { echo "bench_$name failed ($?)"; status=1; }
    echo
  done
  return $status
}
export -f run_all
export build
exec "$root/scripts/test-env.sh" bash -c 'run_all "$@"' run_all "${wanted[@]}"
