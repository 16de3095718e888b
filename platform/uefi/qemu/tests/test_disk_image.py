"""Disk images as the firmware will see them: files read back, the partition where it belongs."""

import os
import struct
import tempfile
import unittest

import disk_image


class DiskImageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="disk-image-test-")
        self.loader = os.path.join(self.work.name, "loader.bin")
        with open(self.loader, "wb") as source:
            source.write(bytes(range(256)) * 40)
        self.files = {"EFI/BOOT/BOOTX64.EFI": self.loader, "\\EFI\\Tools\\Second.efi": self.loader}

    def tearDown(self):
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.work.name, name)

    def test_bare_volume_holds_the_files_in_their_folders(self):
        disk = disk_image.make_fat_volume(self.path("bare.img"), self.files)
        for volume_path in self.files:
            with self.subTest(volume_path):
                self.assertEqual(disk_image.read_file(disk, volume_path), bytes(range(256)) * 40)

    def test_system_partition_starts_on_the_first_mebibyte(self):
        disk = disk_image.make_system_partition_disk(self.path("esp.img"), self.files)
        with open(disk, "rb") as image:
            mbr = image.read(512)
        partition_type = mbr[446 + 4]
        start, sectors = struct.unpack_from("<II", mbr, 446 + 8)
        self.assertEqual(mbr[510:512], b"\x55\xaa")
        self.assertEqual(partition_type, 0xEF)
        self.assertEqual(start, 2048)
        self.assertEqual(os.path.getsize(disk), (start + sectors) * 512)
        self.assertEqual(mbr[446 + 16 : 510], bytes(48))  # one partition only
        content = disk_image.read_file(disk, "EFI/BOOT/BOOTX64.EFI", partitioned=True)
        self.assertEqual(content, bytes(range(256)) * 40)

    def test_missing_file_is_a_clear_error(self):
        disk = disk_image.make_fat_volume(self.path("bare.img"), self.files)
        with self.assertRaises(FileNotFoundError):
            disk_image.read_file(disk, "EFI/BOOT/MISSING.EFI")

    def test_missing_host_file_fails_the_build_of_the_image(self):
        with self.assertRaises(RuntimeError):
            disk_image.make_fat_volume(self.path("bad.img"), {"A.EFI": self.path("none")})

    def test_no_volume_file_is_left_behind(self):
        disk_image.make_system_partition_disk(self.path("esp.img"), self.files)
        self.assertEqual(sorted(os.listdir(self.work.name)), ["esp.img", "loader.bin"])


if __name__ == "__main__":
    unittest.main()
