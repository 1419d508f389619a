#!/usr/bin/env bash
# Builds the three deliverables and installs them into build/install (the PKCS#11 module and the RSA program
# into one directory, since the module starts the program found beside itself).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake --preset release -DTORVI_WITH_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
cmake --install build/release --prefix build/install
echo "Installed into $(pwd)/build/install"
