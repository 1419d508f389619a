#!/bin/bash
# Both programs, started under Xvfb with the settings of the test signature server (its address and its test CA
# as "sslRootCert"), write nothing to standard error before their first window is shown: the start loads
# nothing of Qt's too early, whose warnings would land in the host's or the terminal's error stream.
# Usage: quiet_start.sh <source dir> <KelvoKonfig> <KelvoPerformRsa>
set -euo pipefail
source_dir=$1
konfig=$(realpath "$2")
program=$(realpath "$3")

source "$source_dir/tests/e2e/road.sh"
work=$(mktemp -d)
STARTED_PID=
stop_started() {
  if [ -n "$STARTED_PID" ]; then
    kill "$STARTED_PID" 2>/dev/null || true
    wait "$STARTED_PID" 2>/dev/null || true
    STARTED_PID=
  fi
}
trap 'stop_started; road_cleanup; rm -rf "$work"' EXIT
road_setup "$work" "$source_dir" "$program"
grep -q '^sslRootCert=.' "$XDG_CONFIG_HOME/Borvelantric/Kelvo.ini" || road_fail "the test settings name no root"
road_start_display
cd "$work"

# Starts a program with its standard error in NAME.err, waits for its window TITLE, and checks the error
# stream is still empty.
expect_quiet_until_window() {
  local name=$1 title=$2
  shift 2
  "$@" >"$name.out" 2>"$name.err" &
  STARTED_PID=$!
  timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null ||
    road_fail "$name showed no window \"$title\": $(cat "$name.err")"
  [ ! -s "$name.err" ] || road_fail "$name wrote to standard error before its window: $(cat "$name.err")"
  stop_started
}

expect_quiet_until_window konfig "Kelvo Konfigurationsprogram" "$konfig"
# The RSA program asks the server first, then shows its sign-in window.
expect_quiet_until_window rsa "Log på" "$program" "" "$ROAD_ID" 00
echo "quiet start: ok"
