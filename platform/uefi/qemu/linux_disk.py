"""A disk with Debian's own Linux kernel, booted by the boot manager through a Boot#### option.

The kernel is the EFI-stub vmlinuz of Debian's kernel package, the `linux-image-<abi>-amd64`
that `linux-image-amd64` depends on, taken from the package file with the modules below
(kernel_package says how, and which kernel wins when the file can't be had); it is started as an
EFI image, its command line the option's optional data. The initramfs is made here, at test
time: `busybox-static` for the shell and `efibootmgr` with the libraries it links, both from the
machine's own packages, and the few kernel modules the tests need (efivarfs always; the AHCI
disk stack only for `load-disks`, which prints the disk's name, before `efibootmgr -c`). Its
/init mounts efivarfs, prints READY_LINE and runs a shell on the serial console for the test to
type into.

The disk has an MBR with one EFI system partition, as an installed machine's has, so that
`efibootmgr -c` can describe it: \\LINUX holds the kernel and the initramfs, \\LOADER the test
loader.
"""

import os
import re
import struct
import subprocess

import disk_image
import firmware_variables as variables
import kernel_package
from kernel_package import MissingPackage

READY_LINE = "LINUX: ready"
KERNEL_FILE = "\\LINUX\\VMLINUZ.EFI"
INITRD_FILE = "\\LINUX\\INITRD.IMG"
LOADER_FILE = "\\LOADER\\TestLoader.efi"
# Quiet and bounded: no kernel messages on the console, a panic resets at once.
COMMAND_LINE = f"console=ttyS0 initrd={INITRD_FILE} quiet loglevel=1 panic=-1 rdinit=/init"
# The MBR disk signature the hard-drive node names; any non-zero value.
DISK_SIGNATURE = 0x0B007E57
EFIVARFS_MODULE = "fs/efivarfs/efivarfs.ko"
# libata's AHCI driver and the SCSI disk driver, in the order their dependencies need.
DISK_MODULES = [
    "drivers/scsi/scsi_common.ko",
    "drivers/scsi/scsi_mod.ko",
    "drivers/ata/libata.ko",
    "drivers/ata/libahci.ko",
    "drivers/ata/ahci.ko",
    "crypto/crct10dif_common.ko",
    "lib/crc-t10dif.ko",
    "lib/crc64.ko",
    "lib/crc64-rocksoft.ko",
    "block/t10-pi.ko",
    "drivers/scsi/sd_mod.ko",
]
PROGRAMS = ["/bin/busybox", "/usr/bin/efibootmgr"]

INIT_SCRIPT = f"""#!/bin/busybox sh
/bin/busybox mkdir -p /usr/sbin /sbin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
insmod /modules/efivarfs.ko
mount -t efivarfs efivarfs /sys/firmware/efi/efivars
echo "{READY_LINE}"
exec sh
"""

# Loads the disk stack and prints the disk that has a partition, which is this disk: the SATA
# disks are probed in parallel, so their names come in either order.
LOAD_DISKS_SCRIPT = """#!/bin/sh
for module in {modules}; do insmod /modules/$module >&2 || exit 1; done
for wait in $(seq 30); do
    for partition in /dev/sd?1; do [ -e $partition ] && echo ${{partition%1}} && exit 0; done
    sleep 1
done
echo "no partitioned disk" >&2; cat /proc/partitions >&2; exit 1
"""


def shared_libraries(program):
    """The libraries `program` loads, the dynamic loader included, as ldd lists them."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30)
    if listing.returncode != 0:
        return []  # a static program
    libraries = []
    for line in listing.stdout.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            libraries.append(match.group(1))
    return libraries


def _cpio_entry(name, mode, data=b""):
    # The "newc" format: a 110-byte ASCII header, the name with its NUL, the data, each padded
    # to 4 bytes.
    fields = [0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
    header = b"070701" + b"".join(b"%08X" % field for field in fields)
    entry = header + name.encode() + b"\0"
    entry += b"\0" * (-len(entry) % 4) + data
    return entry + b"\0" * (-len(entry) % 4)


def _read(path):
    with open(path, "rb") as source:
        return source.read()


def initramfs_files(kernel):
    """{path in the initramfs: (mode, bytes)} of everything the initramfs holds."""
    files = {}
    for program in PROGRAMS:
        if not os.path.exists(program):
            raise MissingPackage(f"{program} is missing: apt-get install busybox-static efibootmgr")
        for path in [program, *shared_libraries(program)]:
            files[path.lstrip("/")] = (0o100755, _read(path))
    for module in [EFIVARFS_MODULE, *DISK_MODULES]:
        files["modules/" + os.path.basename(module)] = (0o100644, kernel.module(module))
    files["init"] = (0o100755, INIT_SCRIPT.encode())
    names = " ".join(os.path.basename(module) for module in DISK_MODULES)
    files["bin/load-disks"] = (0o100755, LOAD_DISKS_SCRIPT.format(modules=names).encode())
    return files


def make_initramfs(path, kernel):
    files = initramfs_files(kernel)
    folders = {"proc", "sys", "dev", "tmp"}
    for name in files:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[: count + 1]) for count in range(len(parts)))
    archive = b"".join(_cpio_entry(folder, 0o040755) for folder in sorted(folders))
    archive += b"".join(_cpio_entry(name, mode, data) for name, (mode, data) in files.items())
    with open(path, "wb") as output:
        output.write(archive + _cpio_entry("TRAILER!!!", 0))
    return path


def make_linux_disk(work, test_loader):
    """The partitioned disk with the kernel, the initramfs and the test loader, in `work`."""
    kernel = kernel_package.find_kernel([EFIVARFS_MODULE, *DISK_MODULES])
    initramfs = make_initramfs(os.path.join(work, "initrd.img"), kernel)
    files = {
        _volume_path(KERNEL_FILE): kernel.vmlinuz,
        _volume_path(INITRD_FILE): initramfs,
        _volume_path(LOADER_FILE): test_loader,
    }
    path = os.path.join(work, "linux.img")
    return disk_image.make_system_partition_disk(path, files, signature=DISK_SIGNATURE)


def _volume_path(file):
    return file.replace("\\", "/").lstrip("/")


def partition_node(disk):
    """The hard-drive node of the disk's one partition (UEFI 2.x, 10.3.5.1), as the short form of
    a path to a file on it starts."""
    start = disk_image.PARTITION_START_SECTOR
    sectors = os.path.getsize(disk) // disk_image.SECTOR - start
    signature = struct.pack("<I", DISK_SIGNATURE) + bytes(12)
    body = struct.pack("<IQQ", 1, start, sectors) + signature + bytes([0x01, 0x01])
    return struct.pack("<BBH", 0x04, 0x01, 4 + len(body)) + body


def kernel_option(disk, description="Debian Linux", command_line=COMMAND_LINE):
    """The Boot#### value that starts the kernel with the command line, by a short-form path."""
    path = partition_node(disk) + variables.file_path_node(KERNEL_FILE)
    return variables.load_option(description, path, variables.utf16z(command_line))


def loader_option(disk, options, description="Test loader"):
    path = partition_node(disk) + variables.file_path_node(LOADER_FILE)
    return variables.load_option(description, path, variables.utf16z(options))
