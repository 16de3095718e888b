#!/usr/bin/env python3
"""Starts the boot manager in OVMF under QEMU for a person at the terminal (scripts/qemu).

The boot manager takes over from the firmware: the launcher on the first disk is a Driver####
option, which the firmware loads before its own boot phase does anything, and it brings up the
boot manager with the demo board; what shows from then on is the board's, not the firmware's.
The store holds only the board's boot option, the test loader on the second disk, so that a boot
has something to start. The first run sets this up from the firmware's shell (its startup
script, after the shell's 5-second delay) and resets; the variable store stays in the work
folder between runs, as a machine's flash would. The serial console is the terminal (Ctrl-A X
quits).

Usage: interactive.py <uefi build folder> <boardc program> <work folder>
"""

import os
import sys

import boot_manager_disk
import disk_image
import firmware_variables as variables
from parallel_boots import BUILD_DIRECTORY_VARIABLE, build_output
from qemu_machine import VariableStore, qemu_command_line

LOADER_PORT = 1
LOADER_FILE = "\\LOADER\\TestLoader.efi"


def loader_option_lines():
    path = variables.sata_disk_path(LOADER_PORT) + variables.file_path_node(LOADER_FILE)
    option = variables.load_option("Test loader", path, variables.utf16z("from the demo"))
    return [
        variables.setvar_line("Boot0001", option),
        variables.setvar_line("BootOrder", variables.order(0x0001)),
    ]


def make_disks(work):
    board = boot_manager_disk.compile_board(os.path.join(work, "board"))
    lines = boot_manager_disk.DROP_FIRMWARE_OPTIONS + loader_option_lines()
    script = boot_manager_disk.takeover_script(lines)
    launcher_disk = boot_manager_disk.make_boot_manager_disk(
        work, board, script=script, takeover=True
    )
    loader = {LOADER_FILE.replace("\\", "/").lstrip("/"): build_output("TestLoader.efi")}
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
