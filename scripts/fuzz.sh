#!/usr/bin/env bash
# Builds the whole tree with clang, test suites included (they run in the other builds), under AddressSanitizer
# and UndefinedBehaviorSanitizer with libFuzzer's coverage in every library, then runs each fuzz target for a
# bounded time from its seed corpus in fuzz/corpus/<target>. Exits non-zero on a build failure or any finding.
#   FUZZ_SECONDS  seconds per target (default 25; eight targets keep the whole step within four minutes)
#   FUZZ_JOBS     build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-25}
build=build/fuzz
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DTORVI_WITH_FUZZ=ON -DTORVI_WITH_TESTS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"

# Prints each input that libFuzzer kept for a finding, so that a CI log is enough to replay it.
report_finding() {
  for input in "$build/$1-"*; do
    [ -f "$input" ] || continue
    echo "fuzzing $1: finding kept in $input; its bytes in Base64:"
    head -c 16384 "$input" | base64 -w 0
    echo
  done
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  # The fuzzer adds what it finds to a working copy, never to the seeds in the tree.
  work="$build/corpus/$target"
  mkdir -p "$work"
  cp -n "$seeds"* "$work"/
  echo "== fuzzing $target for ${seconds}s"
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" -print_final_stats=1 "$work" 2>"$build/$target.log" \
    || { tail -n 60 "$build/$target.log"; report_finding "$target"; exit 1; }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" | tr '\n' ' ' || true
  echo
done
