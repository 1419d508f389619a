#!/bin/bash
# Runs one real PKCS#11 client against the module, with a fresh HOME and XDG_CONFIG_HOME, and checks what
# it reports. Usage: run_client.sh <module> <pkcs11-tool|nss|p11tool|pykcs11> [source dir]
set -euo pipefail
module=$1
client=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Fails unless the text holds the pattern (a fixed string).
contains() { grep -qF -- "$2" <<<"$1" || fail "missing \"$2\" in: $1"; }

case $client in
pkcs11-tool)
  info=$(pkcs11-tool --module "$module" -I -L -M -T)
  contains "$info" "Cryptoki version 2.20"
  contains "$info" "Slot 0 (0x0): Kelvo slot"
  contains "$info" "token label        : Kelvo central server"
  contains "$info" "RSA-PKCS, keySize={64,4096}, hw, encrypt, decrypt, sign, verify, wrap, unwrap"
  contains "$info" "SHA256-RSA-PKCS"
  # Digests through the module agree with the system's tools.
  for mech in SHA-1:sha1sum SHA256:sha256sum SHA512:sha512sum MD5:md5sum; do
    digest=$(printf abc | pkcs11-tool --module "$module" --hash -m "${mech%%:*}" 2>/dev/null | xxd -p | tr -d '\n')
    expected=$(printf abc | "${mech##*:}" | cut -d' ' -f1)
    [ "$digest" = "$expected" ] || fail "${mech%%:*} digest $digest, expected $expected"
  done
  random=$(pkcs11-tool --module "$module" --generate-random 64 2>/dev/null | xxd -p | tr -d '\n')
  [ ${#random} -eq 128 ] || fail "64 random bytes expected, got ${#random} hex digits"
  tested=$(pkcs11-tool --module "$module" --test 2>&1)
  contains "$tested" "No errors"
  forked=$(pkcs11-tool --module "$module" --test-fork 2>&1)
  contains "$forked" "Calling C_Initialize in forked child process"
  ;;
nss)
  db=sql:$work/nssdb
  mkdir "$work/nssdb"
  certutil -N -d "$db" --empty-password
  modutil -dbdir "$db" -add Kelvo -libfile "$module" -force </dev/null
  listed=$(modutil -dbdir "$db" -list)
  contains "$listed" "slot: Kelvo slot"
  contains "$listed" "token: Kelvo central server"
  contains "$listed" "status: loaded"
  tokens=$(certutil -U -d "$db")
  contains "$tokens" "token: Kelvo central server"
  ;;
p11tool)
  tokens=$(p11tool --provider "$module" --list-tokens)
  contains "$tokens" "Label: Kelvo central server"
  contains "$tokens" "Manufacturer: Torvi A/S"
  mechanisms=$(p11tool --provider "$module" --list-mechanisms)
  contains "$mechanisms" "CKM_RSA_PKCS keysize range (64, 4096) hw encrypt decrypt sign verify wrap unwrap"
  contains "$mechanisms" "CKM_SHA256_RSA_PKCS"
  ;;
pykcs11)
  /usr/bin/python3 "$here/pykcs11_session_objects.py" "$module"
  /usr/bin/python3 "$here/pykcs11_software_mechanisms.py" "$module"
  /usr/bin/python3 "$here/pykcs11_key_making.py" "$module"
  ;;
*)
  fail "unknown client $client"
  ;;
esac
echo "$client: ok"
