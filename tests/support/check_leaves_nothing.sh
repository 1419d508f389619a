#!/bin/bash
# Runs a test program with a temporary folder of its own and checks that its processes leave nothing there,
# those that end without running their own clean-up (a death test's child, which runs the suite again) too.
# Usage: check_leaves_nothing.sh <test program> [arguments...]
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
TMPDIR=$folder "$@"
left=$(cd "$folder" && find . -mindepth 1 | sort)
[ -z "$left" ] || { echo "FAIL: left in the temporary folder:" $left >&2; exit 1; }
echo "leaves nothing: ok"
