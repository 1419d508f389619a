#!/bin/bash
# Runs one real PKCS#11 client against the module with a store of test certificates: a user certificate
# whose key the stand-in RSA program holds, and a root. The module and the stand-in (as KelvoPerformRsa)
# are copied side by side into a fresh directory; HOME and XDG_CONFIG_HOME are fresh too. Every signature
# is verified and every decryption made by openssl.
# Usage: run_store_client.sh <module> <stand-in program> <pkcs11-tool|nss|p11tool>
set -euo pipefail
module_file=$1
standin=$2
client=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
contains() { grep -qF -- "$2" <<<"$1" || fail "missing \"$2\" in: $1"; }

mkdir lib
cp "$module_file" lib/libTorvi_PKCS11.so
cp "$standin" lib/KelvoPerformRsa
module=$work/lib/libTorvi_PKCS11.so

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null
openssl req -x509 -new -key key.pem -subj "/CN=Test Bruger/O=Kelvo Test" -days 365 -outform DER -out user.der
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj "/CN=Test Rod" \
  -addext basicConstraints=critical,CA:TRUE -days 365 -outform DER -out root.der 2>/dev/null
openssl x509 -inform DER -in user.der -pubkey -noout >public.pem
id=$(sha256sum user.der | cut -d' ' -f1)
mkdir -p .kelvo/user_certificates .kelvo/root_certificates
cp user.der ".kelvo/user_certificates/_$id.cer"
cp root.der ".kelvo/root_certificates/$(sha256sum root.der | cut -d' ' -f1).cer"
export TORVI_FAKE_RSA_KEY=$work/key.pem
head -c 1000 /dev/urandom >data
head -c 32 /dev/urandom >secret

case $client in
pkcs11-tool)
  objects=$(pkcs11-tool --module "$module" -O 2>/dev/null)
  contains "$objects" "Private Key Object; RSA"
  contains "$objects" "Public Key Object; RSA 2048 bits"
  contains "$objects" "Certificate Object; type = X.509 cert"
  contains "$objects" "subject:    DN: CN=Test Rod"
  contains "$objects" "ID:         $id"
  [ "$(grep -c "ID:         $id" <<<"$objects")" -eq 3 ] || fail "the three objects of the user certificate share one CKA_ID"

  pkcs11-tool --module "$module" --sign -m SHA256-RSA-PKCS --id "$id" -i data -o signature 2>/dev/null
  openssl dgst -sha256 -verify public.pem -signature signature data >/dev/null || fail "SHA256-RSA-PKCS signature"
  pkcs11-tool --module "$module" --sign -m SHA256-RSA-PKCS-PSS --mgf MGF1-SHA256 --salt-len 32 --id "$id" \
    -i data -o pss 2>/dev/null
  openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -verify public.pem \
    -signature pss data >/dev/null || fail "SHA256-RSA-PKCS-PSS signature"

  openssl pkeyutl -encrypt -pubin -inkey public.pem -in secret -out pkcs1
  pkcs11-tool --module "$module" --decrypt -m RSA-PKCS --id "$id" -i pkcs1 -o plain 2>/dev/null
  cmp -s plain secret || fail "RSA-PKCS decryption"
  openssl pkeyutl -encrypt -pubin -inkey public.pem -in secret -out oaep -pkeyopt rsa_padding_mode:oaep
  pkcs11-tool --module "$module" --decrypt -m RSA-PKCS-OAEP --hash-algorithm SHA-1 --mgf MGF1-SHA1 --id "$id" \
    -i oaep -o plain 2>/dev/null
  cmp -s plain secret || fail "RSA-PKCS-OAEP decryption"
  ;;
nss)
  db=sql:$work/nssdb
  mkdir "$work/nssdb"
  certutil -N -d "$db" --empty-password
  modutil -dbdir "$db" -add Kelvo -libfile "$module" -force </dev/null >/dev/null
  listed=$(certutil -L -h all -d "$db")
  contains "$listed" "Kelvo central server:O=Kelvo Test,CN=Test Bruger; Gyldigt fra: "
  # The root is a trusted issuer for SSL and e-mail.
  grep -E "^Kelvo central server:CN=Test Rod; Gyldigt fra: .* CT?,C," <<<"$listed" >/dev/null ||
    fail "root not trusted for SSL and e-mail: $listed"
  ;;
p11tool)
  all=$(p11tool --provider "$module" --list-all)
  contains "$all" "Type: Private key (RSA-2048)"
  contains "$all" "Type: Public key (RSA-2048)"
  contains "$all" "Label: CN=Test Rod; Gyldigt fra: "
  [ "$(grep -c "Type: X.509 Certificate" <<<"$all")" -eq 2 ] || fail "two certificates expected: $all"
  ;;
*)
  fail "unknown client $client"
  ;;
esac
echo "$client with a store: ok"
