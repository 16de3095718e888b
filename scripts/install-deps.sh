#!/usr/bin/env bash
# Installs, through apt, the Debian packages the builds and tests need and the machine lacks.
set -euo pipefail

packages=(
    cmake ninja-build clang lld libclang-rt-14-dev libgtest-dev libgmock-dev
    python3 valgrind unifont mtools dosfstools gdisk ovmf qemu-system-x86
    busybox-static efibootmgr
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
# The Linux test downloads the kernel's package file, not installed here
# (platform/uefi/qemu/kernel_package.py): that needs apt's lists even when nothing is missing.
lists=yes
apt-get download --print-uris linux-image-amd64 > /dev/null 2>&1 || lists=no
[ ${#missing[@]} -eq 0 ] && [ $lists = yes ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
