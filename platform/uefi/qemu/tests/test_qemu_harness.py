"""The harness against the firmware alone, before our boot manager takes part.

The firmware boots the test loader by itself, its built-in shell runs a script that ends in a
write to the debug-exit port, and text typed on the serial line and keys sent through QMP reach
the shell, the keys shutting the machine down. The three boots run at once.
"""

import os
import tempfile
import unittest

import disk_image
from parallel_boots import build_output, run_boots
from qemu_machine import QemuMachine, debug_exit_value

VERDICT = 0x2A
SCRIPT = "fs0:\\TestLoader.efi status=0 from-script\r\nmm F4 2A -IO -w 1 -n\r\n"
SHUTDOWN_KEYS = ["r", "e", "s", "e", "t", "spc", "minus", "s", "ret"]


class Boot:
    """What a finished boot leaves for the tests."""

    def __init__(self, machine, exit_code=None, **extra):
        self.text = machine.screen.text()
        self.serial = machine.serial_text()
        self.exit_code = exit_code
        self.__dict__.update(extra)


def removable_media_boot(work):
    disk = disk_image.make_system_partition_disk(
        os.path.join(work, "esp.img"), {"EFI/BOOT/BOOTX64.EFI": build_output("TestLoader.efi")}
    )
    with QemuMachine([disk], run_seconds=90) as machine:
        machine.wait_for_text("TESTLOADER: load options", timeout=60)
        return Boot(machine)


def script_verdict_boot(work):
    script = os.path.join(work, "startup.nsh")
    with open(script, "w", newline="") as text:
        text.write(SCRIPT)
    files = {"startup.nsh": script, "TestLoader.efi": build_output("TestLoader.efi")}
    disk = disk_image.make_fat_volume(os.path.join(work, "script.img"), files)
    with QemuMachine([disk], run_seconds=90) as machine:
        return Boot(machine, machine.wait_for_exit(timeout=80))


def keyed_shutdown_boot(work):
    disk = disk_image.make_fat_volume(os.path.join(work, "empty.img"), {})
    dump = os.path.join(work, "screen.ppm")
    with QemuMachine([disk], run_seconds=90) as machine:
        machine.wait_for_screen("Shell>", timeout=60)
        machine.type_serial(b"echo typed-on-serial\r")
        machine.wait_for_text("\ntyped-on-serial", timeout=30)
        machine.screendump(dump)
        for key in SHUTDOWN_KEYS:
            machine.send_key(key)
        exit_code = machine.wait_for_exit(timeout=30)
        with open(dump, "rb") as image:
            header = image.read(16)
        return Boot(machine, exit_code, dump_header=header)


class FirmwareHarnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="qemu-harness-test-")
        boots = {"removable": removable_media_boot, "script": script_verdict_boot}
        boots["keys"] = keyed_shutdown_boot
        cls.boots = run_boots({name: _in_own_folder(cls.work.name, name, boot)
                               for name, boot in boots.items()})

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_firmware_boots_the_removable_media_file_and_the_screen_shows_it(self):
        boot = self.boots.get("removable")
        self.assertIn("TESTLOADER: started", boot.text)
        self.assertIn("TESTLOADER: file path \\EFI\\BOOT\\BOOTX64.EFI", boot.text)
        self.assertIn("TESTLOADER: load options (none)", boot.text)

    def test_debug_exit_port_gives_the_verdict(self):
        boot = self.boots.get("script")
        self.assertEqual(debug_exit_value(boot.exit_code), VERDICT, boot.text)
        options = "fs0:\\TestLoader.efi status=0 from-script"
        self.assertIn(f"TESTLOADER: load options {options}", boot.text)

    def test_text_typed_on_the_serial_line_reaches_the_firmware(self):
        self.assertIn("\ntyped-on-serial\n", self.boots.get("keys").serial)

    def test_keys_reach_the_firmware_and_a_shutdown_exits_cleanly(self):
        boot = self.boots.get("keys")
        self.assertIn("reset -s", boot.text)
        self.assertEqual(boot.exit_code, 0, boot.text)
        self.assertIsNone(debug_exit_value(boot.exit_code))

    def test_screendump_captures_the_graphics_screen(self):
        header = self.boots.get("keys").dump_header
        self.assertTrue(header.startswith(b"P6\n"), header)
        width, height = header[3:].split(b"\n")[0].split(b" ")
        self.assertGreaterEqual(int(width), 640)
        self.assertGreaterEqual(int(height), 480)


def _in_own_folder(work, name, boot):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    return lambda: boot(folder)


if __name__ == "__main__":
    unittest.main()
