#!/usr/bin/env bash
# The one command that tests everything on a fresh machine: installs what is missing, builds the
# host build (with AddressSanitizer and UBSan) and the PE32+ build, and runs every test of both.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset host
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

cmake --preset uefi
cmake --build --preset uefi -j "$jobs"
ctest --preset uefi
