#!/usr/bin/env python3
"""Checks that a file is a PE32+ image for x86-64 with the expected subsystem."""
import argparse
import struct
import sys

PE32_PLUS_MAGIC = 0x20B
MACHINE_X64 = 0x8664


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("image")
    parser.add_argument("--subsystem", type=int, required=True)
    args = parser.parse_args()
    data = open(args.image, "rb").read()
    if data[:2] != b"MZ" or len(data) < 0x40:
        print(f"{args.image}: no DOS header")
        return 1
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        print(f"{args.image}: no PE signature")
        return 1
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + 68)
    print(f"{args.image}: machine {machine:#x}, magic {magic:#x}, subsystem {subsystem}")
    ok = machine == MACHINE_X64 and magic == PE32_PLUS_MAGIC and subsystem == args.subsystem
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
