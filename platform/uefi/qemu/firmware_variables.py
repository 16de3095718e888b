"""Firmware variables for a test, written and read through the firmware's built-in shell.

The firmware is a black box: a test sets `Boot####`, `BootOrder` and the like by a startup script
that calls `setvar`, and reads them back from `dmpstore` output on the serial screen. The byte
layouts are the public ones: UEFI 2.x, load options (3.1.3) and device paths (10.3).
"""

import re
import struct

GLOBAL_VARIABLE_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
BOOT_FLOW_GUID = "EF152FB4-7B2F-427D-BDB4-7E0A05826E64"
LOAD_OPTION_ACTIVE = 0x00000001
END_OF_PATH = bytes([0x7F, 0xFF, 0x04, 0x00])
# The q35 machine's AHCI controller is device 0x1F, function 2, under the PCI root bridge; QEMU
# puts the n-th -drive on its port n.
PCI_ROOT_HID = 0x0A0341D0
AHCI_DEVICE, AHCI_FUNCTION = 0x1F, 0x2
NO_PORT_MULTIPLIER = 0xFFFF


def _node(node_type, sub_type, body):
    return struct.pack("<BBH", node_type, sub_type, 4 + len(body)) + body


def sata_disk_path(port):
    """The device path of the whole disk on AHCI port `port`, without an end node."""
    acpi = _node(0x02, 0x01, struct.pack("<II", PCI_ROOT_HID, 0))
    pci = _node(0x01, 0x01, struct.pack("<BB", AHCI_FUNCTION, AHCI_DEVICE))
    sata = _node(0x03, 0x12, struct.pack("<HHH", port, NO_PORT_MULTIPLIER, 0))
    return acpi + pci + sata


def file_path_node(path):
    return _node(0x04, 0x04, utf16z(path))


def utf16z(text):
    return text.encode("utf-16-le") + b"\x00\x00"


def load_option(description, device_path, optional_data=b"", attributes=LOAD_OPTION_ACTIVE):
    """An EFI_LOAD_OPTION; `device_path` is given without its end node."""
    paths = device_path + END_OF_PATH
    header = struct.pack("<IH", attributes, len(paths))
    return header + utf16z(description) + paths + optional_data


def order(*numbers):
    return b"".join(struct.pack("<H", number) for number in numbers)


def setvar_line(name, data, guid=GLOBAL_VARIABLE_GUID, non_volatile=True):
    flags = "-nv -bs -rt" if non_volatile else "-bs -rt"
    return f"setvar {name} -guid {guid} {flags} ={data.hex().upper()}"


def delete_line(name, guid=GLOBAL_VARIABLE_GUID):
    return f"dmpstore -d {name} -guid {guid}"


def dmpstore_line(name, guid=GLOBAL_VARIABLE_GUID):
    return f"dmpstore {name} -guid {guid}"


_DUMP_HEADER = re.compile(r"Variable [A-Z+]+ '[^':]+:(\w+)' DataSize = 0x([0-9A-Fa-f]+)")
_DUMP_ROW = re.compile(r"^\s*[0-9A-Fa-f]{8}: ((?:[0-9A-Fa-f]{2}[ -]?)+)")


def dumped_variables(transcript):
    """{name: bytes} of every variable that `dmpstore` printed, from the terminal's text."""
    variables, current, size = {}, None, 0
    for line in transcript.splitlines():
        header = _DUMP_HEADER.search(line)
        if header:
            current, size = header.group(1), int(header.group(2), 16)
            variables[current] = b""
            continue
        row = _DUMP_ROW.match(line)
        if current is not None and row and len(variables[current]) < size:
            digits = row.group(1).replace("-", " ").split()
            data = variables[current] + bytes(int(digit, 16) for digit in digits)
            variables[current] = data[:size]
    return variables


def numbers_of(order_bytes):
    return list(struct.unpack(f"<{len(order_bytes) // 2}H", order_bytes))
