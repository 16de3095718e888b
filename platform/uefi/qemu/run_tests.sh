#!/usr/bin/env bash
# Runs the QEMU tests of the harness and of the boot manager in OVMF.
#
# Usage: platform/uefi/qemu/run_tests.sh <uefi build directory> [test module pattern]
# The pattern defaults to every test module; "test_[!q]*.py" runs those that start no machine.
# The boot manager's tests compile the demo board with the boardc that BOOTMGR_BOARDC names,
# by default the one of the host build.
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <uefi build directory> [test module pattern]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
export BOOTMGR_UEFI_BUILD=$(cd "$1" && pwd)
pattern=${2:-test_*.py}
export BOOTMGR_BOARDC=${BOOTMGR_BOARDC:-$here/../../../build/host/tools/boardc/boardc}

for needed in qemu-system-x86_64 mkfs.fat mcopy /usr/share/OVMF/OVMF_CODE_4M.fd; do
    if ! command -v "$needed" > /dev/null && [[ ! -e $needed ]]; then
        echo "$needed is missing: apt-get install ovmf qemu-system-x86 mtools dosfstools" >&2
        exit 1
    fi
done

export PYTHONPATH=$here${PYTHONPATH:+:$PYTHONPATH}
exec python3 -m unittest discover -s "$here/tests" -t "$here/tests" -p "$pattern" -v
