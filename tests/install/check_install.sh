#!/bin/bash
# Installs the build into a fresh prefix and checks what the ecosystem finds there: the module and
# KelvoPerformRsa side by side, p11-kit's module file naming the installed module, KelvoKonfig in bin/, and
# the installed module loadable by a PKCS#11 client.
# Usage: check_install.sh <build dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
export HOME=$prefix/home XDG_CONFIG_HOME=$prefix/home/.config
mkdir -p "$HOME"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
module_dir=$(ls -d "$prefix"/lib*/kelvo)
[ -f "$module_dir/libTorvi_PKCS11.so" ] || fail "no module in $module_dir"
[ -x "$module_dir/KelvoPerformRsa" ] || fail "no KelvoPerformRsa beside the module"
[ -x "$prefix/bin/KelvoKonfig" ] || fail "no KelvoKonfig in bin/"

module_file=$prefix/share/p11-kit/modules/kelvo.module
[ -f "$module_file" ] || fail "no p11-kit module file"
grep -qx "module: $module_dir/libTorvi_PKCS11.so" "$module_file" || fail "module file: $(cat "$module_file")"

pkcs11-tool --module "$module_dir/libTorvi_PKCS11.so" --list-token-slots >/dev/null || fail "installed module"
echo "install: ok"
