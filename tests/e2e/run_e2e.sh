#!/bin/bash
# One end-to-end case of a private-key operation under Xvfb: pkcs11-tool loads the module, which starts the
# real KelvoPerformRsa beside it; the sign-in and one-time-code windows are answered by typing into them; the
# test signature server answers; openssl checks the result with the certificate.
# The case "program" runs KelvoPerformRsa by itself as the module does, and reads its answer and exit code.
# The case "host-gone" kills the client while the sign-in window is open: the program, whose answer nobody can
# read any more, must end at once without a further request.
# Usage: run_e2e.sh <source dir> <module> <sign|decrypt|wrong-code|cancel|fake-gui|program|host-gone>
set -euo pipefail
source_dir=$1
module=$(realpath "$2")
case_name=$3
program=$(dirname "$module")/KelvoPerformRsa
[ -x "$program" ] || { echo "FAIL: no KelvoPerformRsa beside $module" >&2; exit 1; }

source "$source_dir/tests/e2e/road.sh"
work=$(mktemp -d)
trap 'road_cleanup; rm -rf "$work"' EXIT
road_setup "$work" "$source_dir" "$program"
require_program pkcs11-tool opensc
require_program xxd xxd
road_start_display
cd "$work"

# pkcs11-tool in the background, at most 120 seconds; its status lands in p11.rc.
client() {
  ( set +e; timeout 120 pkcs11-tool --module "$module" "$@" >p11.out 2>p11.err; echo $? >p11.rc ) &
  CLIENT_PID=$!
}
# Waits for pkcs11-tool; its exit status is then in CLIENT_STATUS.
client_wait() {
  wait "$CLIENT_PID" || true
  CLIENT_STATUS=$(cat p11.rc)
}
expect_cancelled() {
  client_wait
  [ "$CLIENT_STATUS" -ne 0 ] || road_fail "the operation succeeded"
  grep -q "CKR_FUNCTION_CANCELED" p11.err || road_fail "not CKR_FUNCTION_CANCELED: $(cat p11.err)"
}
sign() { client --sign -m SHA256-RSA-PKCS --id "$ROAD_ID" -i data -o signature; }
verify() {
  client_wait
  [ "$CLIENT_STATUS" -eq 0 ] || road_fail "pkcs11-tool: $(cat p11.err)"
  openssl x509 -in certificate.pem -pubkey -noout >public.pem
  openssl dgst -sha256 -verify public.pem -signature signature data >/dev/null || road_fail "signature does not verify"
}

# All requests the server has had, at every path.
posts_total() {
  /usr/bin/python3 -c 'import json, sys
try: print(sum(json.load(open(sys.argv[1])).values()))
except OSError: print(0)' "$ROAD_SERVER_DIR/posts.json"
}
# The process's state letter; empty once it is gone (a zombie, "Z", has ended too).
process_state() { sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null || true; }

head -c 1000 /dev/urandom >data
case $case_name in
sign)
  sign
  road_sign_in "$ROAD_USER" "$ROAD_PASSWORD"
  road_enter_code "$(road_code 0)"
  verify
  ;;
decrypt)
  head -c 32 /dev/urandom >secret
  openssl pkeyutl -encrypt -certin -inkey certificate.pem -in secret -out cipher
  client --decrypt -m RSA-PKCS --id "$ROAD_ID" -i cipher -o plain
  road_sign_in "$ROAD_USER" "$ROAD_PASSWORD"
  road_enter_code "$(road_code 0)"
  client_wait
  [ "$CLIENT_STATUS" -eq 0 ] || road_fail "pkcs11-tool: $(cat p11.err)"
  cmp -s plain secret || road_fail "the decryption differs from the secret"
  ;;
wrong-code)
  # A wrong code is told in the open window, which asks for the card's next challenge.
  sign
  road_sign_in "$ROAD_USER" "$ROAD_PASSWORD"
  road_enter_code 000000
  road_wait_posts auth2stage5 1
  road_enter_code "$(road_code 1)"
  verify
  [ "$(road_posts auth2stage5)" -eq 2 ] || road_fail "two code stages expected"
  ;;
cancel)
  sign
  road_cancel_sign_in
  expect_cancelled
  [ "$(road_posts auth2stage3)" -eq 0 ] || road_fail "a cancelled sign-in sent the password stage"
  ;;
fake-gui)
  # Without dialogs the program cannot ask for the credentials: it refuses before any request, no window.
  printf 'FakeGuiConfiguration=auto\n' >>"$XDG_CONFIG_HOME/Borvelantric/Kelvo.ini"
  sign
  expect_cancelled
  road_look .
  [ -z "$ROAD_SHOWN" ] || road_fail "a window was shown"
  [ "$(road_posts auth2)" -eq 0 ] || road_fail "a request was sent"
  ;;
program)
  # The module's arguments: an empty user name, the certificate id, and a number below the modulus.
  bits=$(openssl x509 -in certificate.pem -noout -text | sed -n 's/.*Public-Key: (\([0-9]*\) bit).*/\1/p')
  { printf '\000'; head -c $((bits / 8 - 1)) /dev/urandom; } >block
  ( set +e; timeout 120 "$program" "" "$ROAD_ID" "$(xxd -p -c 0 block | tr a-f A-F)" >answer; echo $? >program.rc ) &
  CLIENT_PID=$!
  road_sign_in "$ROAD_USER" "$ROAD_PASSWORD"
  road_enter_code "$(road_code 0)"
  wait "$CLIENT_PID" || true
  [ "$(cat program.rc)" -eq 0 ] || road_fail "exit code $(cat program.rc): $(cat answer)"
  grep -qxE "00[0-9A-F]{$((bits / 4))}" <(cat answer; echo) || road_fail "answer: $(cat answer)"
  [ "$(tail -c1 answer | xxd -p)" != 0a ] || road_fail "a line end after the answer"
  # The result raised to the public exponent gives the block back.
  cut -c3- answer | xxd -r -p >result
  openssl x509 -in certificate.pem -pubkey -noout >public.pem
  openssl pkeyutl -verifyrecover -pubin -inkey public.pem -pkeyopt rsa_padding_mode:none -in result -out recovered
  cmp -s recovered block || road_fail "the result is not the block's RSA private operation"

  # A cancel answers "FF", "Error: " and the cancel's text, with exit code -1.
  ( set +e; timeout 120 "$program" "" "$ROAD_ID" 00 >answer; echo $? >program.rc ) &
  CLIENT_PID=$!
  road_cancel_sign_in
  wait "$CLIENT_PID" || true
  [ "$(cat program.rc)" -eq 255 ] || road_fail "exit code $(cat program.rc) after a cancel"
  [ "$(cat answer)" = "FFError: Cancelled by user" ] || road_fail "answer after a cancel: $(cat answer)"
  ;;
host-gone)
  sign
  road_window "Log på"
  program_pid=$(xdotool getwindowpid "$(xdotool search --onlyvisible --name '^Log på$' | head -n1)")
  host_pid=$(sed -n 's/^[0-9]* (.*) . \([0-9]*\) .*/\1/p' "/proc/$program_pid/stat")
  [ "$(cat "/proc/$host_pid/comm")" = pkcs11-tool ] || road_fail "the window's program was not started by pkcs11-tool"
  sent=$(posts_total)
  kill -KILL "$host_pid"
  for _ in $(seq 20); do
    case $(process_state "$program_pid") in "" | Z) break ;; esac
    sleep 0.1
  done
  case $(process_state "$program_pid") in
  "" | Z) ;;
  *) road_fail "KelvoPerformRsa still runs 2 seconds after the client was killed" ;;
  esac
  client_wait
  sleep 3 # time for a request that was on its way
  [ "$(posts_total)" -eq "$sent" ] || road_fail "a request reached the server after the client was killed"
  [ "$(road_posts auth2stage3)" -eq 0 ] || road_fail "the password stage was sent"
  road_look .
  [ -z "$ROAD_SHOWN" ] || road_fail "a window stays"
  ;;
*)
  road_fail "unknown case $case_name"
  ;;
esac
echo "$case_name: ok"
