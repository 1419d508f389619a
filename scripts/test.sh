#!/usr/bin/env bash
# Builds everything and runs every test: the release build with all suites, then each of its test programs
# once more whole (all its tests in one process, shuffled and repeated), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build of the non-GUI suites, then the ThreadSanitizer build of the threading suites,
# then the bounded fuzzing runs. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CTEST_PARALLEL_LEVEL=$jobs

for preset in release asan tsan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    echo "== release test programs, each whole, shuffled and repeated"
    python3 scripts/run-programs-whole.py --build-dir build/release --jobs "$jobs"
  fi
done

echo "== clang build of the fuzz targets and bounded fuzzing"
bash scripts/fuzz.sh
