# The whole road of a private-key operation, as a person meets it: a PKCS#11 client loads the module, the
# module starts KelvoPerformRsa, whose sign-in windows are answered, and the test signature server answers.
# Sourced by the end-to-end tests and by scripts/run.sh; bash with `set -euo pipefail`.
#
# road_setup WORKDIR SOURCE_DIR RSA_PROGRAM   fresh HOME, XDG_CONFIG_HOME and test server in WORKDIR; the
#                                             identity "anna" with its certificates in the store; fails,
#                                             naming it, when a program that the road runs is missing
# road_start_display                          Xvfb on a free display, as DISPLAY
# road_sign_in USER PASSWORD / road_enter_code CODE / road_cancel_sign_in   type into the windows
# road_code N                                 the code of the Nth challenge (0-based) on anna's code card
# road_look PATTERN                           the shown windows whose title matches, as ROAD_SHOWN
# road_cleanup                                stops what road_* started (also on EXIT through the trap)

# Fails the run, with what the server got so far.
road_fail() {
  echo "FAIL: $*" >&2
  [ -z "${ROAD_SERVER_DIR:-}" ] || cat "$ROAD_SERVER_DIR/posts.json" >&2 2>/dev/null || true
  exit 1
}

ROAD_XVFB_PID=
ROAD_SERVER_DIR=
road_cleanup() {
  if [ -n "$ROAD_XVFB_PID" ]; then
    kill "$ROAD_XVFB_PID" 2>/dev/null || true
    wait "$ROAD_XVFB_PID" 2>/dev/null || true
    ROAD_XVFB_PID=
  fi
  if [ -n "$ROAD_SERVER_DIR" ]; then
    /usr/bin/python3 -B "$ROAD_SOURCE_DIR/tests/server/run_server.py" stop --dir "$ROAD_SERVER_DIR" >/dev/null || true
    ROAD_SERVER_DIR=
  fi
}

# A JSON value of the server's state.json, by a Python expression over `s`.
road_state() {
  /usr/bin/python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' \
    "$ROAD_WORK/server/state.json" "$1"
}

road_setup() {
  ROAD_WORK=$1
  ROAD_SOURCE_DIR=$2
  local program=$3
  source "$ROAD_SOURCE_DIR/tests/support/require_program.sh"
  require_program Xvfb xvfb
  require_program xdotool xdotool
  require_program openssl openssl
  export HOME=$ROAD_WORK/home XDG_CONFIG_HOME=$ROAD_WORK/home/.config
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/Borvelantric"
  # A desktop session has its runtime directory; without one Qt says so on standard error, and makes and keeps
  # one in the temporary folder.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$ROAD_WORK/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
  fi
  unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy

  ROAD_SERVER_DIR=$ROAD_WORK/server
  /usr/bin/python3 -B "$ROAD_SOURCE_DIR/tests/server/run_server.py" start --dir "$ROAD_SERVER_DIR" --lifetime 600 \
    >/dev/null || road_fail "the test signature server did not start"
  # The server accepts the software fingerprint of the RSA program that signs in: SHA-256 of its file.
  sha256sum "$program" | cut -d' ' -f1 >>"$ROAD_SERVER_DIR/software-fingerprints"
  # Server address, keys and "sslRootCert" (the test CA) for this server.
  cp "$ROAD_SERVER_DIR/Kelvo.ini" "$XDG_CONFIG_HOME/Borvelantric/Kelvo.ini"

  # anna's first certificate with its chain, as the configuration program stores a download: the user's
  # certificate under an empty user name, named from the SHA-256 of its DER.
  local kelvo=$HOME/.kelvo
  mkdir -p "$kelvo/user_certificates" "$kelvo/intermediate_certificates" "$kelvo/root_certificates"
  ROAD_CERT=$ROAD_SERVER_DIR/$(road_state 's["users"][0]["certificates"][0]["der"]')
  ROAD_ID=$(sha256sum "$ROAD_CERT" | cut -d' ' -f1)
  cp "$ROAD_CERT" "$kelvo/user_certificates/_$ROAD_ID.cer"
  cp "$ROAD_SERVER_DIR/intermediate.der" \
    "$kelvo/intermediate_certificates/$(sha256sum "$ROAD_SERVER_DIR/intermediate.der" | cut -d' ' -f1).cer"
  cp "$ROAD_SERVER_DIR/root.der" "$kelvo/root_certificates/$(sha256sum "$ROAD_SERVER_DIR/root.der" | cut -d' ' -f1).cer"
  openssl x509 -inform DER -in "$ROAD_CERT" -out "$ROAD_WORK/certificate.pem"
  ROAD_USER=$(road_state 's["users"][0]["alias"]')
  ROAD_PASSWORD=$(road_state 's["users"][0]["password"]')
}

road_code() { road_state "s['users'][0]['card']['codes'][$1][1]"; }
road_challenge() { road_state "s['users'][0]['card']['codes'][$1][0]"; }

road_start_display() {
  local file=$ROAD_WORK/display
  : >"$file"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$file" 2>"$ROAD_WORK/xvfb.log" &
  ROAD_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$file" ] && break
    sleep 0.1
  done
  [ -s "$file" ] || road_fail "Xvfb did not start: $(cat "$ROAD_WORK/xvfb.log")"
  export DISPLAY=:$(head -n1 "$file")
  unset QT_QPA_PLATFORM # the windows go to this display
}

# The window with this exact title, once it is shown (at most 60 seconds), given the keyboard focus. A window
# that is mapped but not yet viewable refuses the focus, so focusing is tried again a few times.
road_window() {
  local window
  for _ in 1 2 3 4 5; do
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1) ||
      road_fail "no window \"$1\" appeared"
    if xdotool windowfocus --sync "$window" 2>/dev/null; then
      sleep 1 # the window takes the focus and its first field is ready for keys
      return 0
    fi
    sleep 0.5
  done
  road_fail "the window \"$1\" does not take the keyboard focus"
}

# Sets ROAD_SHOWN to the ids of the shown windows whose title matches PATTERN, one a line. A look that xdotool
# cannot take (no display, an X error) fails the run: "no window" must be what it saw, not what it could not see.
road_look() {
  local status=0
  ROAD_SHOWN=$(xdotool search --onlyvisible --name "$1" 2>"$ROAD_WORK/xdotool.err") || status=$?
  # No match is status 1 with nothing said; a failure says why.
  if [ "$status" -gt 1 ] || [ -s "$ROAD_WORK/xdotool.err" ]; then
    road_fail "xdotool cannot look for windows (status $status): $(cat "$ROAD_WORK/xdotool.err")"
  fi
}

road_posts() {
  /usr/bin/python3 -c 'import json, sys
try: print(json.load(open(sys.argv[1])).get(sys.argv[2], 0))
except OSError: print(0)' "$ROAD_SERVER_DIR/posts.json" "/$1"
}

# Waits (at most 30 seconds) until the server has had COUNT requests at ENDPOINT, and a moment more for the
# program to take the answer in.
road_wait_posts() {
  for _ in $(seq 300); do
    [ "$(road_posts "$1")" -ge "$2" ] && { sleep 1; return 0; }
    sleep 0.1
  done
  road_fail "the server did not get request $2 at $1"
}

# The sign-in window: user id, Tab past its help button to the password, Return ("Log på").
road_sign_in() {
  road_window "Log på"
  xdotool type --delay 20 "$1"
  xdotool key Tab Tab
  xdotool type --delay 20 "$2"
  xdotool key Return
}

# Escape, until no sign-in window comes back (at most 5 times): pkcs11-tool tries a failed one-part signature
# again as a multi-part one, so the module starts the program, and the window appears, twice.
road_cancel_sign_in() {
  road_window "Log på"
  for _ in 1 2 3 4 5; do
    xdotool key Escape
    sleep 2
    road_look "^Log på\$"
    [ -n "$ROAD_SHOWN" ] || return 0
  done
  road_fail "the sign-in window stays after Escape"
}

# The one-time-code window: the code for the challenge it shows, Return; until the server has it (at most three
# times, ten seconds apart): keys that reach the window while it waits for the server's last answer are lost.
road_enter_code() {
  local sent
  sent=$(road_posts auth2stage5)
  for _ in 1 2 3; do
    road_window "Indtast nøgle"
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 100); do
      [ "$(road_posts auth2stage5)" -gt "$sent" ] && return 0
      sleep 0.1
    done
  done
  road_fail "the code did not reach the server"
}
