#!/usr/bin/env bash
# Installs, through apt, the Debian packages the builds and tests need and the machine lacks.
set -euo pipefail

packages=(
    cmake ninja-build clang lld libclang-rt-14-dev libgtest-dev libgmock-dev
    python3 valgrind unifont mtools dosfstools gdisk ovmf qemu-system-x86
    linux-image-amd64 busybox-static efibootmgr
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
