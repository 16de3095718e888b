"""Debian's Linux kernel booted by the boot manager in OVMF, and the operating system's own tools
talking back to it: efibootmgr for BootCurrent, BootNext and new options, efivarfs for
OsIndications, as `systemctl reboot --firmware-setup` writes it.

One machine goes through five boots. The first, from a fresh store, is the firmware's own: its
shell's startup script drops the firmware's boot options, stores the kernel's and the test
loader's, makes the launcher a Driver#### option and resets. From then on every boot is taken
over by the boot manager before the firmware's boot phase runs (no "BdsDxe" line, so the
firmware never looked at BootNext, OsIndications or BootOrder); the test types into Linux's shell
on the serial line and reboots it with `reboot -f`.
"""

import os
import tempfile
import unittest

import boot_manager_disk
import firmware_variables as variables
import linux_disk
from parallel_boots import build_output
from qemu_machine import QemuMachine
from test_qemu_boot_manager import SETUP_UP, leave_setup

LAUNCHED = "LAUNCHER: running the boot manager"
ENTERING_SETUP = "Entering Setup..."
FIRMWARE_BOOT_PHASE = "BdsDxe"
KERNEL_OPTION, LOADER_OPTION = 0x0001, 0x0002
OS_INDICATIONS_FILE = "/sys/firmware/efi/efivars/OsIndications-8be4df61-93ca-11d2-aa0d-00e098032b8c"
SUPPORTED_FILE = (
    "/sys/firmware/efi/efivars/OsIndicationsSupported-8be4df61-93ca-11d2-aa0d-00e098032b8c"
)
# efivarfs takes the attributes (non-volatile, boot-service, runtime) before the 8 data bytes.
BOOT_TO_SETUP = "\\007\\000\\000\\000\\001\\000\\000\\000\\000\\000\\000\\000"
CREATED_LABEL = "Made in Linux"
RUN_SECONDS = 600
BOOT_SECONDS = 150


def setup_lines(disk):
    return boot_manager_disk.DROP_FIRMWARE_OPTIONS + [
        variables.setvar_line(f"Boot{KERNEL_OPTION:04X}", linux_disk.kernel_option(disk)),
        variables.setvar_line(
            f"Boot{LOADER_OPTION:04X}", linux_disk.loader_option(disk, "from-boot-next")
        ),
        variables.setvar_line("BootOrder", variables.order(KERNEL_OPTION, LOADER_OPTION)),
    ]


class LinuxShell:
    """Commands typed into the shell of the boot that is up; each answer ends at a marker that
    the shell computes, so that the echo of the typed line never passes for it."""

    def __init__(self, machine):
        self.machine = machine
        self.boots = 0
        self.commands = 0

    def wait_for_boot(self):
        self.boots += 1
        self.machine.wait_for_count(linux_disk.READY_LINE, self.boots, timeout=BOOT_SECONDS)

    def run(self, command):
        self.commands += 1
        marker = f"END-{self.commands}"
        before = len(self.machine.serial_text())
        self.machine.type_serial(f"{command}; echo END-$(({self.commands}+0))\n".encode())
        self.machine.wait_for_text(marker, timeout=60)
        answer = self.machine.serial_text()[before:]
        return answer[: answer.rfind(marker)]

    def reboot(self, command, in_setup=None):
        self.machine.type_serial(f"{command} && reboot -f\n".encode())
        if in_setup is not None:
            in_setup(self.machine)
        self.wait_for_boot()


def linux_session(work):
    board = boot_manager_disk.compile_board(os.path.join(work, "board"))
    disk = linux_disk.make_linux_disk(work, build_output("TestLoader.efi"))
    script = boot_manager_disk.takeover_script(setup_lines(disk))
    launcher = boot_manager_disk.make_boot_manager_disk(work, board, 0, script, takeover=True)
    answers = {}
    with QemuMachine(
        [launcher, disk], run_seconds=RUN_SECONDS, work=work, display=False, reboot=True
    ) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        shell = LinuxShell(machine)
        shell.wait_for_boot()
        answers["listing"] = shell.run("efibootmgr -v")
        shell.reboot(f"efibootmgr -n {LOADER_OPTION:04X}")
        answers["after boot next"] = shell.run("efibootmgr")
        shell.reboot(f"printf '{BOOT_TO_SETUP}' > {OS_INDICATIONS_FILE}", in_setup=leave_setup)
        answers["after setup"] = shell.run(f"od -An -tx1 {OS_INDICATIONS_FILE} {SUPPORTED_FILE}")
        create = f"efibootmgr -c -d $disk -p 1 -L '{CREATED_LABEL}'"
        shell.reboot(f"disk=$(load-disks) && {create} -l '{linux_disk.LOADER_FILE}'")
        answers["after create"] = shell.run("efibootmgr")
        machine.type_serial(b"poweroff -f\n")
        answers["exit code"] = machine.wait_for_exit(timeout=60)
        transcript = machine.serial_text()
    return transcript, answers


def taken_over_boots(transcript):
    """The serial text of each boot the boot manager took over, from its launcher line on."""
    return [LAUNCHED + part for part in transcript.split(LAUNCHED)[1:]]


class LinuxWithTheBootManagerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="qemu-linux-test-")
        try:
            cls.transcript, cls.answers = linux_session(cls.work.name)
        except linux_disk.MissingPackage as missing:
            cls.work.cleanup()
            raise cls.failureException(str(missing)) from None
        cls.boots = taken_over_boots(cls.transcript)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_boot_after_the_first_was_the_boot_managers(self):
        self.assertEqual(len(self.boots), 4, self.transcript[-3000:])
        for boot in self.boots:
            self.assertNotIn(FIRMWARE_BOOT_PHASE, boot)
            self.assertIn(linux_disk.READY_LINE, boot)
        self.assertEqual(self.answers["exit code"], 0)

    def test_efibootmgr_lists_the_options_and_the_kernel_as_boot_current(self):
        listing = self.answers["listing"]
        self.assertIn(f"BootCurrent: {KERNEL_OPTION:04X}", listing)
        self.assertIn(f"Boot{KERNEL_OPTION:04X}* Debian Linux", listing)
        self.assertIn("File(\\LINUX\\VMLINUZ.EFI)", listing)
        self.assertIn(f"Boot{LOADER_OPTION:04X}* Test loader", listing)

    def test_boot_next_starts_the_loader_once_then_the_kernel_by_boot_order(self):
        boot = self.boots[1]
        loader = boot.find("TESTLOADER: load options from-boot-next")
        self.assertNotEqual(loader, -1, boot)
        self.assertLess(loader, boot.find(linux_disk.READY_LINE))
        self.assertEqual(boot.count("TESTLOADER: started"), 1)
        answer = self.answers["after boot next"]
        self.assertNotIn("BootNext", answer)
        self.assertIn(f"BootCurrent: {KERNEL_OPTION:04X}", answer)
        self.assertIn(f"BootOrder: {KERNEL_OPTION:04X},{LOADER_OPTION:04X}", answer)
        self.assertNotIn("TESTLOADER", self.boots[2].split(ENTERING_SETUP)[0])

    def test_boot_to_setup_from_linux_opens_setup_and_clears_the_bit(self):
        boot = self.boots[2]
        setup = boot.find(ENTERING_SETUP)
        self.assertNotEqual(setup, -1, boot)
        self.assertLess(setup, boot.find(SETUP_UP))
        self.assertLess(boot.find(SETUP_UP), boot.find(linux_disk.READY_LINE))
        self.assertNotIn(ENTERING_SETUP, self.boots[1] + self.boots[3])
        # OsIndications: its attributes, then 8 bytes without the bit. OsIndicationsSupported:
        # boot-service and runtime access, with the bit (the firmware writes and locks its own
        # before any driver option runs, and that one has the bit too).
        words = self.answers["after setup"].split()
        dumped = words[words.index("07") :]
        self.assertEqual(dumped[:12], ["07"] + ["00"] * 11, words)
        self.assertEqual(dumped[12:16], ["06", "00", "00", "00"], words)
        self.assertEqual(int(dumped[16], 16) & 0x01, 0x01, words)

    def test_an_option_made_by_efibootmgr_boots_first_on_the_next_reset(self):
        boot = self.boots[3]
        started = boot.find("TESTLOADER: started")
        self.assertNotEqual(started, -1, boot)
        self.assertLess(started, boot.find(linux_disk.READY_LINE))
        self.assertIn(f"TESTLOADER: file path {linux_disk.LOADER_FILE}", boot)
        answer = self.answers["after create"]
        created = [line for line in answer.splitlines() if CREATED_LABEL in line]
        self.assertEqual(len(created), 1, answer)
        number = created[0][len("Boot") : len("Boot") + 4]
        self.assertIn(f"BootOrder: {number},", answer)


if __name__ == "__main__":
    unittest.main()
