#!/usr/bin/env bash
# The whole test suite from a clean checkout on Debian 12: installs what is
# missing, builds Release and runs every test, then the core tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then short bounded fuzz runs.
#   WIRELENS_FUZZ_SECONDS  seconds per fuzz target (default 20; 0 skips fuzzing)
#   WIRELENS_SKIP_SANITIZE set to 1 to skip the sanitizer build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== Release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300

if [[ "${WIRELENS_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== Core tests under ASan + UBSan"
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWIRELENS_SANITIZE=ON \
    -DWIRELENS_CORE_ONLY=ON -DWIRELENS_BENCH=OFF >/dev/null
  cmake --build build/sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 300
fi

fuzz_seconds=${WIRELENS_FUZZ_SECONDS:-20}
if [[ "$fuzz_seconds" != 0 ]]; then
  echo "== Fuzzing, ${fuzz_seconds}s per target"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWIRELENS_FUZZ=ON -DWIRELENS_CORE_ONLY=ON -DWIRELENS_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
  for target in build/fuzz/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    corpus=$(mktemp -d)
    # Checked-in seeds, when a target has them, are read but never written to.
    seeds=fuzz/corpus/$(basename "$target")
    [[ -d "$seeds" ]] || seeds=
    echo "-- $(basename "$target")"
    "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" ${seeds:+"$seeds"} 2>&1 | tail -n 2
    rm -rf "$corpus"
  done
fi
echo "== All tests passed"
