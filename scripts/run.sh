#!/usr/bin/env bash
# Builds the deliverables, installs them into build/install (the PKCS#11 module and the RSA program into one
# directory, since the module starts the program found beside itself), and shows the installed module through a
# real PKCS#11 client: its information, its slot and token, and its mechanisms.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake --preset release -B build/run -DTORVI_WITH_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)"
cmake --install build/run --prefix build/install >/dev/null
module=$(pwd)/build/install/lib/kelvo/libTorvi_PKCS11.so
echo "Installed into $(pwd)/build/install"
pkcs11-tool --module "$module" --show-info --list-slots --list-token-slots --list-mechanisms
