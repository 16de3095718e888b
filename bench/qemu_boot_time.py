#!/usr/bin/env python3
"""Boot time in OVMF under QEMU: OVMF's own boot manager against ours, on the same disks.

Two cases, each from QEMU's start to the first line of what is booted: the test loader (as the
loader disk's \\EFI\\BOOT\\BOOTX64.EFI) and Debian's Linux kernel (by a Boot#### option, to its EFI
stub's first line). Ours takes over as a Driver#### option, so no shell and no startup script
lie on its path; each machine starts from a copy of a variable store prepared once per path.

Every figure is split at the moment a boot manager takes over: OVMF's first "BdsDxe: loading"
line, our launcher's "running the boot manager" line. The span from there to the first line is
what the boot manager spends on the boot (ours: the boot-time screens, the option list, the
attempt, loading and starting the image; OVMF's: loading and starting the image). OVMF's
"BdsDxe: starting" line comes only after its LoadImage, so a span from there (shown as well) leaves
out the load that ours includes. Before the split lies the firmware's start, for ours with the
launcher's loading of the companion, the driver and the forms. Boots of the two paths alternate
in the same run, so that both see the same machine load.
Prints medians and spreads, the ratios of ours to OVMF's, and the sizes of our PE images.

Usage: bench/qemu_boot_time.py [--build build/uefi] [--boardc build/host/tools/boardc/boardc]
                               [--boots 5]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "platform", "uefi", "qemu"))

import boot_manager_disk  # noqa: E402
import disk_image  # noqa: E402
import firmware_variables as variables  # noqa: E402
import linux_disk  # noqa: E402
from parallel_boots import BUILD_DIRECTORY_VARIABLE, build_output  # noqa: E402
from qemu_machine import QemuMachine, VariableStore  # noqa: E402

LOADER_LINE = "TESTLOADER: started"
KERNEL_LINE = "EFI stub: "
OURS_TAKES_OVER = "LAUNCHER: running the boot manager"
OVMF_TAKES_OVER = "BdsDxe: loading"
OVMF_STARTS_IMAGE = "BdsDxe: starting"
# The EFI stub says what it loaded only at the kernel's default log level: no "quiet" here.
KERNEL_COMMAND_LINE = f"console=ttyS0 initrd={linux_disk.INITRD_FILE} panic=-1 rdinit=/init"
IMAGES = [
    "BootManager.efi",
    "Companion.efi",
    "BootManagerLauncherDriver.efi",
    "TestLoader.efi",
]


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "uefi"))
    parser.add_argument(
        "--boardc", default=os.path.join(ROOT, "build", "host", "tools", "boardc", "boardc")
    )
    parser.add_argument("--boots", type=int, default=5)
    return parser.parse_args()


class Path:
    """One way to boot a case: the disks, the store folder every boot starts from a copy of, the
    line at which its boot manager takes over, and a later line of its own to split at too (or
    None)."""

    def __init__(self, name, disks, store_folder, takes_over, later=None):
        self.name = name
        self.disks = disks
        self.store_folder = store_folder
        self.takes_over = takes_over
        self.later = later

    def boot(self, work, first_line):
        """(seconds to the take-over line, to the later line or None, to the first line)."""
        folder = tempfile.mkdtemp(dir=work)
        shutil.copy(os.path.join(self.store_folder, "OVMF_VARS.fd"), folder)
        store = VariableStore(folder, keep=True)
        with QemuMachine(self.disks, run_seconds=150, variable_store=store) as machine:
            # The take-over line comes first; each wait ends as its line is drawn.
            taken = machine.wait_for_text(self.takes_over, timeout=140)
            later = self.later and machine.wait_for_text(self.later, timeout=140)
            first = machine.wait_for_text(first_line, timeout=140)
            text = machine.serial_text()
        if text.find(self.takes_over) > text.find(first_line):
            raise RuntimeError(f"{self.name}: {self.takes_over!r} after the first line:\n{text}")
        if self.takes_over == OURS_TAKES_OVER and "BdsDxe" in text:
            raise RuntimeError(f"{self.name}: the firmware's boot phase ran:\n{text}")
        return taken, later, first


def prepare_store(work, name, disk):
    """The variable store after one boot of the firmware's shell that runs the startup script
    of `disk` (which ends in a reset)."""
    folder = os.path.join(work, f"store-{name}")
    os.makedirs(folder)
    with QemuMachine([disk], run_seconds=120, variable_store=VariableStore(folder)) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_exit(timeout=100)
    return folder


def script_disk(work, name, lines):
    script = os.path.join(work, f"{name}.nsh")
    with open(script, "w", newline="") as text:
        text.write("\r\n".join([*lines, "reset"]) + "\r\n")
    return disk_image.make_fat_volume(os.path.join(work, f"{name}.img"), {"startup.nsh": script})


def our_disk(work, name, board, lines):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    script = boot_manager_disk.takeover_script(boot_manager_disk.DROP_FIRMWARE_OPTIONS + lines)
    return boot_manager_disk.make_boot_manager_disk(folder, board, 0, script, takeover=True)


def loader_case(work, board):
    loader = disk_image.make_fat_volume(
        os.path.join(work, "loader.img"), {"EFI/BOOT/BOOTX64.EFI": build_output("TestLoader.efi")}
    )
    ours = our_disk(work, "ours-loader", board, [])
    # OVMF boots the disk's default file by the option it made for the disk on the first port,
    # in a store that one boot has set up, as ours has.
    setup = script_disk(work, "ovmf-loader", [])
    ovmf_store = prepare_store(work, "ovmf-loader", setup)
    return LOADER_LINE, [
        Path("OVMF", [loader], ovmf_store, OVMF_TAKES_OVER, OVMF_STARTS_IMAGE),
        Path("ours", [ours, loader], prepare_store(work, "ours-loader", ours), OURS_TAKES_OVER),
    ]


def linux_case(work, board):
    disk = linux_disk.make_linux_disk(work, build_output("TestLoader.efi"))
    option = linux_disk.kernel_option(disk, command_line=KERNEL_COMMAND_LINE)
    lines = [
        variables.setvar_line("Boot0001", option),
        variables.setvar_line("BootOrder", variables.order(0x0001)),
    ]
    ours = our_disk(work, "ours-linux", board, lines)
    setup = script_disk(work, "ovmf-linux", boot_manager_disk.DROP_FIRMWARE_OPTIONS + lines)
    # Both machines hold both disks; without a driver option OVMF boots the kernel by BootOrder.
    return KERNEL_LINE, [
        Path(
            "OVMF",
            [ours, disk],
            prepare_store(work, "ovmf-linux", setup),
            OVMF_TAKES_OVER,
            OVMF_STARTS_IMAGE,
        ),
        Path("ours", [ours, disk], prepare_store(work, "ours-linux", ours), OURS_TAKES_OVER),
    ]


def median_line(label, values):
    median = statistics.median(values)
    print(f"  {label:<36} median {median:6.3f}   spread {min(values):6.3f} - {max(values):6.3f}")
    return median


def report(case, first_line, boots):
    """`boots` maps a path's name to its (take-over, later line, first line) times."""
    print(f"{case}: QEMU start to {first_line!r}, {len(boots['ours'])} boots each (TCG, seconds)")
    medians = {}
    for name, times in boots.items():
        medians[name] = (
            median_line(f"{name}: total", [first for _, _, first in times]),
            median_line(f"{name}: until it takes over", [taken for taken, _, _ in times]),
            median_line(f"{name}: from take-over on", [first - taken for taken, _, first in times]),
        )
        if times[0][1] is not None:
            spans = [first - later for _, later, first in times]
            median_line(f"{name}: from {OVMF_STARTS_IMAGE!r} on", spans)
    ours, ovmf = medians["ours"], medians["OVMF"]
    print(
        f"  ratio ours / OVMF of the medians: total {ours[0] / ovmf[0]:.2f}, until the take-over "
        f"{ours[1] / ovmf[1]:.2f}, from the take-over on {ours[2] / ovmf[2]:.2f}"
    )
    print()


def main():
    options = arguments()
    os.environ[BUILD_DIRECTORY_VARIABLE] = os.path.abspath(options.build)
    os.environ[boot_manager_disk.BOARDC_VARIABLE] = os.path.abspath(options.boardc)
    with tempfile.TemporaryDirectory(prefix="qemu-boot-time-") as work:
        board = boot_manager_disk.compile_board(os.path.join(work, "board"))
        cases = [("test loader",) + loader_case(work, board), ("Linux",) + linux_case(work, board)]
        for case, first_line, paths in cases:
            boots = {path.name: [] for path in paths}
            for _ in range(options.boots):
                for path in paths:
                    boots[path.name].append(path.boot(work, first_line))
            report(case, first_line, boots)
    for name in IMAGES:
        print(f"{name:<30} {os.path.getsize(build_output(name)):>9} bytes")


if __name__ == "__main__":
    main()
