#!/usr/bin/env python3
"""Boot time in OVMF under QEMU: from QEMU's start to the test loader's first line.

Two ways to the same test-loader disk, measured in turns in the same run so that both see the
same machine load: OVMF's own boot manager booting the disk's \\EFI\\BOOT\\BOOTX64.EFI, and our
boot manager (started by the launcher from a disk of its own, time-out 0) booting it. Prints the
median and spread of each, the ratio of ours to OVMF's, and the sizes of our PE images.

Usage: bench/qemu_boot_time.py [--build build/uefi] [--boardc build/host/tools/boardc/boardc]
                               [--boots 5]
"""

import argparse
import os
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "platform", "uefi", "qemu"))

import boot_manager_disk  # noqa: E402
import disk_image  # noqa: E402
from parallel_boots import BUILD_DIRECTORY_VARIABLE, build_output  # noqa: E402
from qemu_machine import QemuMachine  # noqa: E402

FIRST_LINE = "TESTLOADER: started"
LAUNCHED = "LAUNCHER: running the boot manager"
IMAGES = ["BootManager.efi", "Companion.efi", "BootManagerLauncher.efi", "TestLoader.efi"]


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "uefi"))
    parser.add_argument("--boardc", default=os.path.join(ROOT, "build", "host", "tools",
                                                         "boardc", "boardc"))
    parser.add_argument("--boots", type=int, default=5)
    return parser.parse_args()


def seconds_to_first_line(disks, through_ours=False):
    with QemuMachine(disks, run_seconds=120) as machine:
        seconds = machine.wait_for_text(FIRST_LINE, timeout=110)
        # Should the launcher fail, OVMF would boot the loader disk itself and the figure would
        # measure the wrong path.
        text = machine.serial_text()
        if through_ours and not 0 <= text.find(LAUNCHED) < text.find(FIRST_LINE):
            raise RuntimeError(f"the loader did not start through our boot manager:\n{text}")
        return seconds


def make_disks(work):
    loader = disk_image.make_fat_volume(
        os.path.join(work, "loader.img"), {"EFI/BOOT/BOOTX64.EFI": build_output("TestLoader.efi")}
    )
    board = boot_manager_disk.compile_board(os.path.join(work, "board"))
    ours = boot_manager_disk.make_boot_manager_disk(work, board, timeout_seconds=0)
    return [loader], [ours, loader]


def summary(label, times):
    median = statistics.median(times)
    print(f"{label:<28} median {median:6.2f} s   spread {min(times):6.2f} - {max(times):6.2f} s")
    return median


def main():
    options = arguments()
    os.environ[BUILD_DIRECTORY_VARIABLE] = os.path.abspath(options.build)
    os.environ[boot_manager_disk.BOARDC_VARIABLE] = os.path.abspath(options.boardc)
    with tempfile.TemporaryDirectory(prefix="qemu-boot-time-") as work:
        firmware_alone, through_ours = make_disks(work)
        pairs = [
            (seconds_to_first_line(firmware_alone), seconds_to_first_line(through_ours, True))
            for _ in range(options.boots)
        ]
    print(f"{options.boots} boots each, QEMU start to {FIRST_LINE!r} (TCG)")
    alone = summary("OVMF's own boot manager", [pair[0] for pair in pairs])
    ours = summary("our boot manager, time-out 0", [pair[1] for pair in pairs])
    ratios = [pair[1] / pair[0] for pair in pairs]
    print(f"{'ratio ours / OVMF':<28} median {statistics.median(ratios):6.2f}     spread "
          f"{min(ratios):6.2f} - {max(ratios):6.2f}   (of medians {ours / alone:.2f})")
    print()
    for name in IMAGES:
        print(f"{name:<28} {os.path.getsize(build_output(name)):>9} bytes")


if __name__ == "__main__":
    main()
