#!/usr/bin/env bash
# Builds and installs the deliverables (the PKCS#11 module and the RSA program side by side into
# build/install/lib/kelvo, KelvoKonfig into build/install/bin), then signs a document through the installed
# module as a mail program would: the local test signature server runs with a test identity whose
# certificates go into a temporary store, pkcs11-tool asks the module for a signature, the module starts
# KelvoPerformRsa, whose sign-in windows appear, and openssl verifies the signature with the certificate.
# With a display ($DISPLAY) the windows are yours to answer; without one they appear on a private Xvfb
# display and are answered by the script.
# Usage: scripts/run.sh [document]   (default: README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
document=$(realpath "${1:-README.md}")
[ -f "$document" ] || { echo "No document $document" >&2; exit 1; }

bash scripts/install-packages.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake --preset release -B build/run -DTORVI_WITH_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)"
cmake --install build/run --prefix build/install >/dev/null
module_dir=$(ls -d "$source_dir"/build/install/lib*/kelvo)
module=$module_dir/libTorvi_PKCS11.so
echo "Installed into $source_dir/build/install"

source tests/e2e/road.sh
work=$(mktemp -d)
trap 'road_cleanup; rm -rf "$work"' EXIT
# From here on HOME and XDG_CONFIG_HOME are temporary: the store and the settings of this run only.
road_setup "$work" "$source_dir" "$module_dir/KelvoPerformRsa"
echo "Test signature server: $(road_state 's["port"]') on 127.0.0.1; certificate $ROAD_ID in $HOME/.kelvo"

sign() {
  pkcs11-tool --module "$module" --sign -m SHA256-RSA-PKCS --id "$ROAD_ID" -i "$document" -o "$work/signature"
}
if [ -n "${DISPLAY:-}" ]; then
  echo
  echo "Sign in in the windows that appear:"
  echo "  Bruger ID: $ROAD_USER    Adgangskode: $ROAD_PASSWORD"
  echo "  Nøgle: the code beside the key number the window shows, from this code card:"
  for i in 0 1 2 3; do echo "    $(road_challenge $i)  $(road_code $i)"; done
  sign
else
  echo "No display: the windows appear on a private Xvfb display and are answered here."
  road_start_display
  sign &
  signing=$!
  road_sign_in "$ROAD_USER" "$ROAD_PASSWORD"
  road_enter_code "$(road_code 0)"
  wait "$signing"
fi

openssl x509 -in "$work/certificate.pem" -pubkey -noout >"$work/public.pem"
echo "Signature of $document by $(openssl x509 -in "$work/certificate.pem" -noout -subject):"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/signature" "$document"
