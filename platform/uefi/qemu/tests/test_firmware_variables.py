"""Variables as the shell's script writes them and as its dumps show them."""

import struct
import unittest

import firmware_variables as variables

# A dump as the firmware's shell prints it, cut from a real run.
BOOT_ORDER_DUMP = """Shell> dmpstore BootOrder -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
Variable NV+RT+BS 'EFIGlobalVariable:BootOrder' DataSize = 0x0E
  00000000: 81 00 80 00 82 00 83 00-00 00 01 00 02 00        *..............*
Shell> dmpstore BootFlow -guid EF152FB4-7B2F-427D-BDB4-7E0A05826E64
Variable RT+BS 'EF152FB4-7B2F-427D-BDB4-7E0A05826E64:BootFlow' DataSize = 0x04
  00000000: 06 00 00 00                                      *....*
"""


class LoadOptionTest(unittest.TestCase):
    def test_option_fields_lie_where_uefi_puts_them(self):
        path = variables.sata_disk_path(2) + variables.file_path_node("\\A.EFI")
        option = variables.load_option("Disk", path, b"\x01\x02", attributes=0)
        attributes, path_length = struct.unpack_from("<IH", option)
        description_end = 6 + len("Disk\0") * 2
        self.assertEqual(attributes, 0)
        self.assertEqual(option[6:description_end], "Disk\0".encode("utf-16-le"))
        self.assertEqual(path_length, len(path) + 4)
        self.assertEqual(option[description_end + path_length - 4 :][:4], variables.END_OF_PATH)
        self.assertEqual(option[-2:], b"\x01\x02")

    def test_disk_path_names_the_ahci_port(self):
        path = variables.sata_disk_path(1)
        # (node start, type, sub-type, length)
        nodes = [(0, 0x02, 0x01, 12), (12, 0x01, 0x01, 6), (18, 0x03, 0x12, 10)]
        for start, node_type, sub_type, length in nodes:
            with self.subTest(start=start):
                header = struct.unpack_from("<BBH", path, start)
                self.assertEqual(header, (node_type, sub_type, length))
        self.assertEqual(path[16:18], b"\x02\x1f")  # function 2 of device 0x1F
        self.assertEqual(struct.unpack_from("<HHH", path, 22), (1, 0xFFFF, 0))
        self.assertEqual(len(path), 28)

    def test_setvar_line_carries_the_bytes_in_hex(self):
        line = variables.setvar_line("BootOrder", variables.order(0x81, 0x80))
        self.assertEqual(
            line, f"setvar BootOrder -guid {variables.GLOBAL_VARIABLE_GUID} -nv -bs -rt =81008000"
        )
        volatile = variables.setvar_line("X", b"\x01", guid="G", non_volatile=False)
        self.assertEqual(volatile, "setvar X -guid G -bs -rt =01")


class DumpTest(unittest.TestCase):
    def test_dumps_give_names_and_bytes(self):
        dumped = variables.dumped_variables(BOOT_ORDER_DUMP)
        order = variables.numbers_of(dumped["BootOrder"])
        self.assertEqual(order, [0x81, 0x80, 0x82, 0x83, 0, 1, 2])
        self.assertEqual(dumped["BootFlow"], b"\x06\x00\x00\x00")

    def test_a_dump_spanning_rows_is_joined(self):
        rows = "".join(f"  {offset:08X}: " + " ".join(["AB"] * 16) + "  *x*\n"
                       for offset in (0, 16))
        dumped = variables.dumped_variables(f"Variable BS 'G:Big' DataSize = 0x18\n{rows}")
        self.assertEqual(dumped["Big"], b"\xab" * 24)

    def test_broken_dumps_give_what_was_there(self):
        header = "Variable BS 'G:V' DataSize = 0x08"
        # (what, text, name, bytes expected)
        cases = [
            ("rows cut off", f"{header}\n  00000000: 01 02\n", "V", b"\x01\x02"),
            ("no rows", f"{header}\nShell> ", "V", b""),
            ("rows without a header", "  00000000: 01 02\n", None, None),
            ("garbage", "\x00\xff Variable ' DataSize\n", None, None),
        ]
        for what, text, name, expected in cases:
            with self.subTest(what):
                dumped = variables.dumped_variables(text)
                if name is None:
                    self.assertEqual(dumped, {})
                else:
                    self.assertEqual(dumped[name], expected)

    def test_every_cut_of_a_dump_gives_at_most_what_it_announced(self):
        for end in range(len(BOOT_ORDER_DUMP)):
            with self.subTest(end=end):
                dumped = variables.dumped_variables(BOOT_ORDER_DUMP[:end])
                self.assertLessEqual(len(dumped.get("BootOrder", b"")), 0x0E)
                self.assertLessEqual(len(dumped.get("BootFlow", b"")), 0x04)


if __name__ == "__main__":
    unittest.main()
