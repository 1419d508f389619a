#!/usr/bin/env bash
# Builds the fuzz targets with clang, under AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's
# coverage in every library they use (only the targets and those libraries: the test suites run in the other
# builds), then runs each fuzz target for a bounded time from its seed corpus in fuzz/corpus/<target>, as many
# at once as there are processors. Exits non-zero on a build failure or any finding.
#   FUZZ_SECONDS  seconds per target (default 25)
#   FUZZ_JOBS     build jobs and targets run at once (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-25}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build/fuzz
# Line tables are all that the sanitizers' reports need.
flags="-O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DTORVI_WITH_FUZZ=ON -DTORVI_WITH_TESTS=OFF -DTORVI_WITH_GUI=OFF \
  -DTORVI_BUILD_ALL_SOURCES=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"

# Prints each input that libFuzzer kept for a finding, so that a CI log is enough to replay it.
report_finding() {
  for input in "$build/$1-"*; do
    [ -f "$input" ] || continue
    echo "fuzzing $1: finding kept in $input; its bytes in Base64:"
    head -c 16384 "$input" | base64 -w 0
    echo
  done
}

# One target for $seconds from its seeds; the fuzzer adds what it finds to a working copy, never to the seeds
# in the tree.
fuzz() {
  local target=$1 work=$build/corpus/$1
  mkdir -p "$work"
  cp -n "fuzz/corpus/$target/"* "$work"/
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" -print_final_stats=1 "$work" >"$build/$target.log" 2>&1
}

# The targets make their private home folders in a temporary folder of the run's own, which goes with the
# run however a target ends.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/torvi-fuzzing-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
targets=()
for seeds in fuzz/corpus/*/; do
  targets+=("$(basename "$seeds")")
done
echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once"
declare -A running=()
failed=()
# Reaps one finished run; a failed target is reported after all have run.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  [ "$status" -eq 0 ] || failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  ((${#running[@]} < jobs)) || reap
  fuzz "$target" &
  running[$!]=$target
done
while ((${#running[@]} > 0)); do
  reap
done

for target in "${targets[@]}"; do
  echo "$target: $(grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" | tr '\n' ' ')"
done
for target in "${failed[@]}"; do
  echo "== fuzzing $target failed:"
  tail -n 60 "$build/$target.log"
  report_finding "$target"
done
((${#failed[@]} == 0))
