"""FAT disk images for the firmware under test, made with dosfstools and mtools.

Two shapes: a bare FAT volume that fills the whole disk (the firmware mounts it as a
"superfloppy"), and a disk with an MBR whose single partition has the EFI system partition type,
which is what an installed machine has. Files are given as {path on the volume: host file}.
"""

import os
import struct
import subprocess

SECTOR = 512
# Partitions start on a 1 MiB boundary, as partitioning tools place them.
PARTITION_START_SECTOR = 2048
MBR_TYPE_EFI_SYSTEM = 0xEF
DEFAULT_VOLUME_MIB = 34  # room for our images; FAT16 keeps mtools and the firmware on one layout


def _run(arguments):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"{arguments[0]} failed: {result.stderr.strip()}")


def _format_volume(path, mib, label):
    with open(path, "wb") as volume:
        volume.truncate(mib * 1024 * 1024)
    _run(["mkfs.fat", "-F", "16", "-n", label, path])


def _directories_of(volume_path):
    parts = volume_path.replace("\\", "/").strip("/").split("/")[:-1]
    return ["/".join(parts[: count + 1]) for count in range(len(parts))]


def _copy_files(volume, files):
    made = set()
    for volume_path, host_path in files.items():
        for directory in _directories_of(volume_path):
            if directory.upper() not in made:
                _run(["mmd", "-D", "s", "-i", volume, "::/" + directory])
                made.add(directory.upper())
        target = "::/" + volume_path.replace("\\", "/").strip("/")
        _run(["mcopy", "-o", "-i", volume, host_path, target])


def make_fat_volume(path, files, mib=DEFAULT_VOLUME_MIB, label="TESTDISK"):
    """A disk that is one FAT volume, no partition table."""
    _format_volume(path, mib, label)
    _copy_files(path, files)
    return path


def _mbr(volume_sectors, signature):
    entry = struct.pack(
        "<B3sB3sII",
        0x00,
        b"\xff\xff\xfe",  # CHS fields say "use LBA"
        MBR_TYPE_EFI_SYSTEM,
        b"\xff\xff\xfe",
        PARTITION_START_SECTOR,
        volume_sectors,
    )
    assert len(entry) == 16
    sector = bytearray(SECTOR)
    sector[440:444] = struct.pack("<I", signature)
    sector[446:462] = entry
    sector[510:512] = b"\x55\xaa"
    return bytes(sector)


def make_system_partition_disk(path, files, mib=DEFAULT_VOLUME_MIB, label="EFISYSTEM", signature=0):
    """A disk with an MBR and one EFI system partition holding `files`; `signature` is the
    MBR's disk signature, which hard-drive device-path nodes name."""
    volume = path + ".volume"
    try:
        make_fat_volume(volume, files, mib, label)
        volume_sectors = os.path.getsize(volume) // SECTOR
        with open(path, "wb") as disk, open(volume, "rb") as source:
            disk.write(_mbr(volume_sectors, signature))
            disk.write(bytes(SECTOR * (PARTITION_START_SECTOR - 1)))
            while chunk := source.read(1024 * 1024):
                disk.write(chunk)
    finally:
        if os.path.exists(volume):
            os.remove(volume)
    return path


def read_file(disk, volume_path, partitioned=False):
    """The bytes of one file on a disk made here, read back through mtools."""
    image = f"{disk}@@{PARTITION_START_SECTOR * SECTOR}" if partitioned else disk
    source = "::/" + volume_path.replace("\\", "/").strip("/")
    result = subprocess.run(["mtype", "-i", image, source], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise FileNotFoundError(f"{volume_path} on {disk}: {result.stderr.decode().strip()}")
    return result.stdout
