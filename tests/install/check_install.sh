#!/bin/bash
# Installs the build into a fresh prefix and checks what the ecosystem finds there: the module and
# KelvoPerformRsa side by side, p11-kit's module file naming the installed module, KelvoKonfig in bin/, the
# three stripped in every build type, with their debug information found by build id where the build has
# any, and the installed module loadable by a PKCS#11 client, directly and through p11-kit's proxy.
# Usage: check_install.sh <build dir> <source dir> <module> <KelvoPerformRsa> <KelvoKonfig>   (the last three
# as built)
set -euo pipefail
build=$1
source "$2/tests/support/require_program.sh"
built_module=$3 built_program=$4 built_konfig=$5
require_program readelf binutils
require_program pkcs11-tool opensc
prefix=$(mktemp -d)
chmod 755 "$prefix"
trap 'rm -rf "$prefix"' EXIT
export HOME=$prefix/home XDG_CONFIG_HOME=$prefix/home/.config
mkdir -p "$HOME"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
module_dir=$(ls -d "$prefix"/lib*/kelvo)
[ -f "$module_dir/libTorvi_PKCS11.so" ] || fail "no module in $module_dir"
[ -x "$module_dir/KelvoPerformRsa" ] || fail "no KelvoPerformRsa beside the module"
[ -x "$prefix/bin/KelvoKonfig" ] || fail "no KelvoKonfig in bin/"

# The deliverables install stripped; where the build has debug information, gdb finds their symbols and lines
# by build id in <prefix>/lib/debug.
for file in "$module_dir/libTorvi_PKCS11.so:$built_module:C_GetFunctionList" \
    "$module_dir/KelvoPerformRsa:$built_program:main" "$prefix/bin/KelvoKonfig:$built_konfig:main"; do
  IFS=: read -r binary built function <<<"$file"
  sections=$(readelf --wide --section-headers "$binary")
  ! grep -qE '\.(debug_info|symtab) ' <<<"$sections" || fail "$binary keeps its debug information or symbols"
  id=$(readelf --notes "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  [ -n "$id" ] || fail "$binary has no build id"
  debug_file=$prefix/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if ! grep -q '\.debug_info ' <<<"$(readelf --wide --section-headers "$built")"; then
    # Built without debug information: nothing to link to.
    ! grep -q '\.gnu_debuglink ' <<<"$sections" || fail "$binary links to a debug file"
    [ ! -e "$debug_file" ] || fail "a debug file for $binary"
    continue
  fi
  grep -q '\.gnu_debuglink ' <<<"$sections" || fail "$binary has no link to its debug file"
  [ -f "$debug_file" ] || fail "no debug file for $binary (build id '$id')"
  require_program gdb gdb
  line=$(gdb -nx -batch -iex "set debug-file-directory $prefix/lib/debug" -ex "info line $function" "$binary" 2>&1)
  grep -q '^Line [0-9]* of ".*\.\(cpp\|h\)"' <<<"$line" || fail "gdb finds no line of $function in $binary: $line"
done

module_file=$prefix/share/p11-kit/modules/kelvo.module
[ -f "$module_file" ] || fail "no p11-kit module file"
grep -qx "module: $module_dir/libTorvi_PKCS11.so" "$module_file" || fail "module file: $(cat "$module_file")"

pkcs11-tool --module "$module_dir/libTorvi_PKCS11.so" --list-token-slots >/dev/null || fail "installed module"

# p11-kit's proxy finds the module through the module file, here from the user's module directory. p11-kit
# reads no user configuration for root, so as root the proxy runs as nobody.
proxy=$(ls /usr/lib/*/p11-kit-proxy.so 2>/dev/null | head -n1)
[ -n "$proxy" ] || fail "no p11-kit proxy"
mkdir -p "$HOME/.config/pkcs11/modules"
cp "$module_file" "$HOME/.config/pkcs11/modules/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod -R a+rX "$prefix"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
slots=$("${as_user[@]}" env HOME="$HOME" pkcs11-tool --module "$proxy" --list-token-slots 2>&1) ||
  fail "p11-kit proxy: $slots"
grep -q "token label *: Kelvo central server" <<<"$slots" || fail "p11-kit's proxy does not find the module: $slots"
echo "install: ok"
