"""The kernel taken from a kernel package's file: what is unpacked, what is re-used, and which
kernel wins when apt can't fetch the package. apt itself is a fake that hands out small package
files built here."""

import contextlib
import io
import lzma
import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

import kernel_package
from kernel_package import AptFailed, MissingPackage

RELEASE = "9.9.0-1-amd64"
KERNEL_BYTES = b"MZ a kernel"
MODULES = {"fs/efivarfs/efivarfs.ko": b"\x7fELF efivarfs", "drivers/ata/ahci.ko": b"\x7fELF ahci"}
SHOW = (
    "Package: linux-image-amd64\nVersion: {version}\n"
    "Depends: linux-image-{abi}-amd64 (= {version})\n"
)


def package_file(folder, version, modules=MODULES, compressed=("drivers/ata/ahci.ko",)):
    """A kernel package file holding the kernel, `modules` (those in `compressed` as .xz) and one
    module nobody asks for."""
    root = os.path.join(folder, f"root-{version}")
    files = {f"boot/vmlinuz-{RELEASE}": KERNEL_BYTES, f"boot/config-{RELEASE}": b"CONFIG"}
    tree = f"lib/modules/{RELEASE}/kernel/"
    files[tree + "fs/other/other.ko"] = b"\x7fELF other"
    for name, data in modules.items():
        packed = name in compressed
        files[tree + name + (".xz" if packed else "")] = lzma.compress(data) if packed else data
    files["DEBIAN/control"] = (
        f"Package: linux-image-{RELEASE}\nVersion: {version}\nArchitecture: amd64\n"
        "Maintainer: tests <tests@localhost>\nDescription: test kernel\n"
    ).encode()
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as output:
            output.write(data)
    path = os.path.join(folder, f"linux-image-{RELEASE}_{version}_amd64.deb")
    subprocess.run(
        ["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, path],
        check=True,
        capture_output=True,
    )
    shutil.rmtree(root)
    return path


class FakeApt:
    """apt-cache show, apt-get download and apt-get update, each able to fail; offline, update
    still succeeds, with warnings, as apt's does."""

    def __init__(self, package, version="9.9.0-1"):
        self.package, self.version = package, version
        self.downloads = self.updates = 0
        self.download_fails = self.update_fails = False

    def __call__(self, command, cwd=None, output="stdout"):
        if command[:2] == ["apt-cache", "show"]:
            return SHOW.format(version=self.version, abi=RELEASE[: -len("-amd64")])
        if command[:2] == ["apt-get", "download"]:
            if self.download_fails:
                raise AptFailed("`apt-get download` failed: 404 Not Found")
            self.downloads += 1
            shutil.copy(self.package, cwd)
            return ""
        self.updates += 1
        return "W: Failed to fetch InRelease  Could not connect" if self.update_fails else ""


class KernelPackageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="kernel-package-test-")
        self.folder = self.work.name
        self.cache = os.path.join(self.folder, "cache")
        self.apt = FakeApt(package_file(self.folder, "9.9.0-1"))
        self.boot = os.path.join(self.folder, "boot")
        self.installed_modules = os.path.join(self.folder, "modules")
        os.mkdir(self.boot)
        patches = [
            mock.patch.object(kernel_package, "CACHE", self.cache),
            mock.patch.object(kernel_package, "_apt", self.apt),
            mock.patch.object(kernel_package, "INSTALLED_BOOT", self.boot),
            mock.patch.object(kernel_package, "INSTALLED_MODULES", self.installed_modules),
        ]
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)

    def tearDown(self):
        self.work.cleanup()

    def find(self):
        log = io.StringIO()
        with contextlib.redirect_stderr(log):
            kernel = kernel_package.find_kernel(list(MODULES))
        return kernel, log.getvalue()

    def install_kernel(self, release):
        with open(os.path.join(self.boot, f"vmlinuz-{release}"), "wb") as output:
            output.write(b"MZ installed")
        for name, data in MODULES.items():
            path = os.path.join(self.installed_modules, release, "kernel", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as output:
                output.write(data)

    def test_candidate_is_the_version_the_meta_package_pins(self):
        debian = SHOW.format(version="6.1.1-1", abi="6.1.0-6")
        later = "Depends: kmod, linux-image-6.12-amd64 (= 6.12-1)"
        cases = [
            (debian, ("linux-image-6.1.0-6-amd64", "6.1.1-1")),
            (later, ("linux-image-6.12-amd64", "6.12-1")),
            ("Depends: linux-image-6.1.0-60-amd64\n", None),  # no version pinned
            ("Depends: -o=x (= 1)\n", None),  # not a kernel package's name
            ("Depends: linux-image-6.1.0-60-amd64 (= ../../x)\n", None),
            ("Package: linux-image-amd64\n", None),
            ("", None),
        ]
        for output, expected in cases:
            with self.subTest(output):
                self.assertEqual(kernel_package.candidate(output), expected)

    def test_only_the_kernel_and_the_named_modules_are_unpacked_plain(self):
        kernel, log = self.find()
        self.assertEqual(kernel.release, RELEASE)
        self.assertEqual(kernel_package._read(kernel.vmlinuz), KERNEL_BYTES)
        for name, data in MODULES.items():
            self.assertEqual(kernel.module(name), data)
        unpacked = [name for _, _, names in os.walk(self.cache) for name in names]
        self.assertEqual(len(unpacked), 3, unpacked)  # no config, no other module, no package file
        self.assertIn("from the package file of linux-image-9.9.0-1-amd64 9.9.0-1", log)

    def test_the_next_run_reuses_what_was_unpacked(self):
        first, _ = self.find()
        self.apt.download_fails = True
        second, log = self.find()
        self.assertEqual((self.apt.downloads, self.apt.updates), (1, 0))
        self.assertEqual(second.vmlinuz, first.vmlinuz)
        self.assertIn("from the package file", log)

    def test_a_new_version_replaces_the_old_unpacking(self):
        old, _ = self.find()
        self.apt.version = "9.9.0-2"
        new, _ = self.find()
        self.assertEqual(self.apt.downloads, 2)
        self.assertFalse(os.path.exists(old.vmlinuz))
        self.assertEqual(os.listdir(self.cache), ["linux-image-9.9.0-1-amd64_9.9.0-2"])
        self.assertTrue(os.path.isfile(new.vmlinuz))

    def test_a_failed_download_refreshes_the_lists_once(self):
        self.apt.download_fails = True
        original = self.apt.__call__

        def mended(command, cwd=None, output="stdout"):
            if "update" in command:
                self.apt.download_fails = False
            return original(command, cwd, output)

        with mock.patch.object(kernel_package, "_apt", mended):
            _, log = self.find()
        self.assertEqual((self.apt.updates, self.apt.downloads), (1, 1))
        self.assertIn("from the package file", log)

    def test_offline_the_earlier_unpacking_wins_over_the_installed_kernel(self):
        self.find()
        self.install_kernel("9.10.0-1-amd64")
        self.apt.version = "9.9.0-2"
        self.apt.download_fails = self.apt.update_fails = True
        kernel, log = self.find()
        self.assertEqual(kernel.release, RELEASE)
        self.assertIn("earlier unpacked package linux-image-9.9.0-1-amd64_9.9.0-1", log)

    def test_offline_without_an_unpacking_the_newest_installed_kernel_is_used(self):
        self.apt.download_fails = self.apt.update_fails = True
        for release in ["9.2.0-1-amd64", "9.10.0-1-amd64", "9.10.0-rt-amd64"]:
            self.install_kernel(release)
        lacking = os.path.join(self.installed_modules, "9.10.0-rt-amd64/kernel")
        os.remove(os.path.join(lacking, "drivers/ata/ahci.ko"))
        kernel, log = self.find()
        self.assertEqual(kernel.release, "9.10.0-1-amd64")
        self.assertIn("from the installed kernel", log)

    def test_no_kernel_at_all_says_what_is_missing(self):
        self.apt.download_fails = self.apt.update_fails = True
        with self.assertRaises(MissingPackage) as raised:
            self.find()
        message = str(raised.exception)
        for said in ["404 Not Found", "Could not connect", "no kernel installed", "network"]:
            self.assertIn(said, message)

    def test_a_broken_package_file_is_a_clear_error(self):
        lacking = package_file(self.folder, "1.1", modules={"fs/efivarfs/efivarfs.ko": b"x"})
        corrupt_module = package_file(self.folder, "1.2")
        truncated = package_file(self.folder, "1.3")
        with open(truncated, "r+b") as package:
            package.truncate(os.path.getsize(truncated) // 2)
        self.corrupt_xz(corrupt_module)
        cases = [(lacking, "ahci.ko"), (truncated, "could not be unpacked"), (corrupt_module, "xz")]
        for path, said in cases:
            with self.subTest(path):
                tree = tempfile.mkdtemp(dir=self.folder)
                with self.assertRaises(MissingPackage) as raised:
                    kernel_package.unpack(path, tree, list(MODULES))
                self.assertIn(said, str(raised.exception))

    def corrupt_xz(self, path):
        """Rebuilds the package with the compressed module cut short."""
        root = tempfile.mkdtemp(dir=self.folder)
        subprocess.run(["dpkg-deb", "-R", path, root], check=True)
        module = os.path.join(root, f"lib/modules/{RELEASE}/kernel/drivers/ata/ahci.ko.xz")
        with open(module, "r+b") as data:
            data.truncate(10)
        command = ["dpkg-deb", "--root-owner-group", "--build", root, path]
        subprocess.run(command, check=True, capture_output=True)


if __name__ == "__main__":
    unittest.main()
