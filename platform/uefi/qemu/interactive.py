#!/usr/bin/env python3
"""Starts the boot manager in OVMF under QEMU for a person at the terminal (scripts/qemu).

The firmware boots the launcher from the first disk, which brings up the boot manager with the
demo board; the second disk holds the test loader as \\EFI\\BOOT\\BOOTX64.EFI, so that a boot
has something to start. The serial console is the terminal (Ctrl-A X quits). The variable store
stays in the work folder between runs, as a machine's flash would.

Usage: interactive.py <uefi build folder> <boardc program> <work folder>
"""

import os
import sys

import boot_manager_disk
import disk_image
from parallel_boots import BUILD_DIRECTORY_VARIABLE, build_output
from qemu_machine import VariableStore, qemu_command_line


def make_disks(work):
    board = boot_manager_disk.compile_board(os.path.join(work, "board"))
    launcher_disk = boot_manager_disk.make_boot_manager_disk(work, board)
    loader = {"EFI/BOOT/BOOTX64.EFI": build_output("TestLoader.efi")}
    loader_disk = disk_image.make_fat_volume(os.path.join(work, "loader.img"), loader)
    return [launcher_disk, loader_disk]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    build, boardc, work = (os.path.abspath(argument) for argument in sys.argv[1:])
    os.environ[BUILD_DIRECTORY_VARIABLE] = build
    os.environ[boot_manager_disk.BOARDC_VARIABLE] = boardc
    os.makedirs(work, exist_ok=True)
    disks = make_disks(work)
    store = VariableStore(work, keep=True)
    line = qemu_command_line(disks, store.path, serial="mon:stdio")
    print(" ".join(line), flush=True)
    os.execvp(line[0], line)


if __name__ == "__main__":
    main()
