"""The disk the boot manager starts from: the launcher, the drivers and the board's files.

Three ways in. With `takeover`, the disk's startup script makes the launcher's driver build a
Driver#### option and resets: from the next boot on the firmware loads it before its own boot
phase has done anything (no console connected, BootNext, OsIndications and BootOrder untouched),
and the boot manager is the one that boots the machine. Without a script the launcher is
\\EFI\\BOOT\\BOOTX64.EFI and the firmware boots it at once, as on a real machine. With a script
the disk holds no BOOTX64.EFI, the firmware falls back to its built-in shell, and the shell's
startup script sets the variables a scenario needs before it starts the launcher. The launcher
reads its files from \\BOOTMGR (see platform/uefi/launcher/LauncherFiles.h).
"""

import os
import subprocess

import disk_image
import firmware_variables as variables
from parallel_boots import build_output

BOARDC_VARIABLE = "BOOTMGR_BOARDC"
DEMO_BOARD = os.path.join(os.path.dirname(__file__), "..", "..", "..", "boards", "demo")
LAUNCHER_FOR_SCRIPT = "BOOTMGR/Launcher.efi"
LAUNCHER_DRIVER = "BOOTMGR/LauncherDriver.efi"
BOOT_MANAGER_DISK_PORT = 0
REMOVABLE_MEDIA_FILE = "EFI/BOOT/BOOTX64.EFI"
SHELL_DELAY_PROMPT = "Press ESC in"
# OVMF's own options on a fresh store (its setup application, the disks, its shell), which the
# scripts drop so that only the board's options stand in the store.
DROP_FIRMWARE_OPTIONS = [
    "for %a in 0 1 2 3 4 5 6 7 8 9",
    variables.delete_line("Boot000%a"),
    "endfor",
]
# The shell runs the script again when the boot manager starts the shell as a boot option; this
# volatile shell variable tells the second run from the first.
SECOND_RUN_FLAG = "bootmgr_started"


def compile_board(folder, board=DEMO_BOARD):
    """The board's firmware volume and form packages, as `boardc` writes them, in `folder`."""
    boardc = os.environ.get(BOARDC_VARIABLE)
    if not boardc or not os.access(boardc, os.X_OK):
        raise RuntimeError(f"{BOARDC_VARIABLE}={boardc!r}: no boardc there (a host build has one)")
    result = subprocess.run(
        [boardc, "--board", board, "--out", folder], capture_output=True, text=True, timeout=120
    )
    if result.returncode != 0:
        raise RuntimeError(f"boardc failed: {result.stderr.strip()}")
    return folder


def board_files(board_folder):
    files = {"BOOTMGR/BootManager.fv": os.path.join(board_folder, "BootManager.fv")}
    for name in sorted(os.listdir(board_folder)):
        if name.endswith(".ifr") or name.endswith(".strings"):
            files[f"BOOTMGR/FORMS/{name}"] = os.path.join(board_folder, name)
    return files


def startup_script(first_run_lines, second_run_lines=()):
    """A script that runs `first_run_lines` then the launcher; in the shell the boot manager
    starts later in the same boot, it runs `second_run_lines` instead."""
    lines = [f'if "%{SECOND_RUN_FLAG}%" == "yes" then', *second_run_lines, "endif"]
    lines += [f"set -v {SECOND_RUN_FLAG} yes", *first_run_lines]
    lines += ["fs0:", "\\" + LAUNCHER_FOR_SCRIPT.replace("/", "\\")]
    return "\r\n".join(lines) + "\r\n"


def takeover_script(first_run_lines):
    """A script that runs `first_run_lines`, makes the launcher's driver build on the boot
    manager's disk Driver0000, the only driver option, and resets."""
    path = variables.sata_disk_path(BOOT_MANAGER_DISK_PORT)
    path += variables.file_path_node("\\" + LAUNCHER_DRIVER.replace("/", "\\"))
    option = variables.load_option("Boot manager", path)
    lines = [*first_run_lines, variables.setvar_line("Driver0000", option)]
    lines += [variables.setvar_line("DriverOrder", variables.order(0x0000)), "reset"]
    return "\r\n".join(lines) + "\r\n"


def _write(path, text):
    with open(path, "w", newline="") as file:
        file.write(text)
    return path


def make_boot_manager_disk(work, board_folder, timeout_seconds=None, script=None, takeover=False):
    """The launcher's disk in `work`; with `script`, started from the shell's startup.nsh, or
    with `takeover` as a Driver#### option that the script (a takeover_script) sets up.
    Without a time-out the board's own (the default of "Setup") applies."""
    files = {}
    if takeover:
        files["startup.nsh"] = _write(os.path.join(work, "startup.nsh"), script)
        files[LAUNCHER_DRIVER] = build_output("BootManagerLauncherDriver.efi")
    elif script is None:
        files[REMOVABLE_MEDIA_FILE] = build_output("BootManagerLauncher.efi")
    else:
        files["startup.nsh"] = _write(os.path.join(work, "startup.nsh"), script)
        files[LAUNCHER_FOR_SCRIPT] = build_output("BootManagerLauncher.efi")
    if timeout_seconds is not None:
        timeout_file = _write(os.path.join(work, "Timeout.txt"), str(timeout_seconds))
        files["BOOTMGR/Timeout.txt"] = timeout_file
    files["BOOTMGR/Companion.efi"] = build_output("Companion.efi")
    files["BOOTMGR/BootManager.efi"] = build_output("BootManager.efi")
    files.update(board_files(board_folder))
    return disk_image.make_fat_volume(os.path.join(work, "bootmgr.img"), files, label="BOOTMGR")


def skip_shell_delay(machine, timeout=60):
    """Any key but Escape makes the shell run its startup script at once."""
    machine.wait_for_text(SHELL_DELAY_PROMPT, timeout)
    machine.send_key("ret")
