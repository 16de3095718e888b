#include "platform/uefi/testloader/DevicePathText.h"

namespace {

struct Writer {
    CHAR16* text;
    UINTN capacity;
    UINTN length;

    void Put(CHAR16 unit) {
        if (length + 1 < capacity) {
            text[length++] = unit;
            text[length] = 0;
        }
    }

    void Ascii(const char* ascii) {
        for (; *ascii != 0; ascii++) {
            Put(static_cast<CHAR16>(*ascii));
        }
    }

    void HexDigits(UINT64 value, UINTN digits) {
        constexpr char DIGITS[] = "0123456789ABCDEF";
        for (UINTN i = digits; i > 0; i--) {
            Put(static_cast<CHAR16>(DIGITS[(value >> ((i - 1) * 4)) & 0xF]));
        }
    }

    // "0x1D": hexadecimal without leading zeros, as the text form writes numbers.
    void Hex(UINT64 value) {
        Ascii("0x");
        UINTN digits = 1;
        while (digits < 16 && (value >> (digits * 4)) != 0) {
            digits++;
        }
        HexDigits(value, digits);
    }

    void Decimal(UINT64 value) {
        char digits[21];
        UINTN count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            Put(static_cast<CHAR16>(digits[--count]));
        }
    }
};

// A node's bytes, read little-endian at offsets checked against its length.
struct Node {
    const UINT8* bytes;
    UINT16 length;

    UINT64 Read(UINTN offset, UINTN size) const {
        UINT64 value = 0;
        for (UINTN i = size; i > 0; i--) {
            value = value << 8 | bytes[offset + i - 1];
        }
        return value;
    }
    bool Holds(UINTN end) const { return end <= length; }
};

constexpr UINTN HEADER = 4;

void Guid(Writer& out, const Node& node, UINTN offset) {
    out.HexDigits(node.Read(offset, 4), 8);
    out.Put(u'-');
    out.HexDigits(node.Read(offset + 4, 2), 4);
    out.Put(u'-');
    out.HexDigits(node.Read(offset + 6, 2), 4);
    out.Put(u'-');
    for (UINTN i = 8; i < 16; i++) {
        out.HexDigits(node.bytes[offset + i], 2);
        if (i == 9) {
            out.Put(u'-');
        }
    }
}

void HexBytes(Writer& out, const Node& node, UINTN from) {
    for (UINTN i = from; i < node.length; i++) {
        out.HexDigits(node.bytes[i], 2);
    }
}

// Indexed by node type. These tables of pointers also give the image its base relocations, which
// a firmware must apply for the loader to print these names at all.
constexpr const char* GENERIC_NAMES[] = {nullptr, "HardwarePath(", "AcpiPath(",
                                         "Msg(",  "MediaPath(",    "BbsPath("};
// Indexed by BBS device type.
constexpr const char* BBS_TYPE_NAMES[] = {nullptr,  "Floppy", "HD",     "CDROM",
                                          "PCMCIA", "USB",    "Network"};

// "Path(type,subtype,data)", or the generic form of a type the text form names.
void Generic(Writer& out, UINT8 type, UINT8 subType, const Node& node) {
    if (type >= 1 && type <= 5) {
        out.Ascii(GENERIC_NAMES[type]);
    } else {
        out.Ascii("Path(");
        out.Decimal(type);
        out.Put(u',');
    }
    out.Decimal(subType);
    out.Put(u',');
    HexBytes(out, node, HEADER);
    out.Put(u')');
}

struct Field {
    UINTN offset;
    UINTN size;
};

// "Name(a,b)" with the fields at the given offsets and sizes, in hex.
template <UINTN COUNT>
bool Fields(Writer& out, const Node& node, const char* name, const Field (&fields)[COUNT]) {
    UINTN end = HEADER;
    for (const Field& field : fields) {
        end = field.offset + field.size > end ? field.offset + field.size : end;
    }
    if (!node.Holds(end)) {
        return false;
    }
    out.Ascii(name);
    out.Put(u'(');
    bool first = true;
    for (const Field& field : fields) {
        if (!first) {
            out.Put(u',');
        }
        first = false;
        out.Hex(node.Read(field.offset, field.size));
    }
    out.Put(u')');
    return true;
}

bool Vendor(Writer& out, const Node& node, const char* name) {
    if (!node.Holds(HEADER + 16)) {
        return false;
    }
    out.Ascii(name);
    out.Put(u'(');
    Guid(out, node, HEADER);
    if (node.length > HEADER + 16) {
        out.Put(u',');
        HexBytes(out, node, HEADER + 16);
    }
    out.Put(u')');
    return true;
}

bool Hardware(Writer& out, UINT8 subType, const Node& node) {
    switch (subType) {
    case HW_PCI_DP:
        return Fields(out, node, "Pci", {{5, 1}, {4, 1}});
    case 0x04:
        return Vendor(out, node, "VenHw");
    case 0x05:
        return Fields(out, node, "Ctrl", {{4, 4}});
    default:
        return false;
    }
}

// An EISA id compressed into 32 bits (three letters of five bits, then a 16-bit number), as
// "PNP0A03".
void EisaId(Writer& out, UINT32 id) {
    for (int shift = 10; shift >= 0; shift -= 5) {
        out.Put(static_cast<CHAR16>(u'@' + ((id >> shift) & 0x1F)));
    }
    out.HexDigits(id >> 16, 4);
}

bool Acpi(Writer& out, UINT8 subType, const Node& node) {
    constexpr UINT32 EISA_PNP_PREFIX = 0x41D0;
    if (subType != ACPI_DP || !node.Holds(12)) {
        return false;
    }
    UINT32 hid = static_cast<UINT32>(node.Read(4, 4));
    UINT32 uid = static_cast<UINT32>(node.Read(8, 4));
    if ((hid & 0xFFFF) == EISA_PNP_PREFIX && (hid >> 16 == 0x0A03 || hid >> 16 == 0x0A08)) {
        out.Ascii(hid >> 16 == 0x0A03 ? "PciRoot(" : "PcieRoot(");
    } else {
        out.Ascii("Acpi(");
        EisaId(out, hid);
        out.Put(u',');
    }
    out.Hex(uid);
    out.Put(u')');
    return true;
}

bool MacAddress(Writer& out, const Node& node) {
    if (!node.Holds(37)) {
        return false;
    }
    UINT8 ifType = node.bytes[36];
    // Ethernet and the unset type carry a 6-byte address; the other types use all 32.
    UINTN size = ifType == 0 || ifType == 1 ? 6 : 32;
    out.Ascii("MAC(");
    for (UINTN i = 0; i < size; i++) {
        out.HexDigits(node.bytes[4 + i], 2);
    }
    out.Put(u',');
    out.Hex(ifType);
    out.Put(u')');
    return true;
}

bool Nvme(Writer& out, const Node& node) {
    if (!node.Holds(16)) {
        return false;
    }
    out.Ascii("NVMe(");
    out.Hex(node.Read(4, 4));
    out.Put(u',');
    for (UINTN i = 0; i < 8; i++) {
        out.HexDigits(node.bytes[8 + i], 2);
        if (i < 7) {
            out.Put(u'-');
        }
    }
    out.Put(u')');
    return true;
}

bool Messaging(Writer& out, UINT8 subType, const Node& node) {
    switch (subType) {
    case MSG_ATAPI_DP:
        return Fields(out, node, "Ata", {{4, 1}, {5, 1}, {6, 2}});
    case MSG_SCSI_DP:
        return Fields(out, node, "Scsi", {{4, 2}, {6, 2}});
    case MSG_USB_DP:
        return Fields(out, node, "USB", {{4, 1}, {5, 1}});
    case MSG_MAC_ADDR_DP:
        return MacAddress(out, node);
    case 0x0A:
        return Vendor(out, node, "VenMsg");
    case 0x11:
        return Fields(out, node, "Unit", {{4, 1}});
    case MSG_SATA_DP:
        return Fields(out, node, "Sata", {{4, 2}, {6, 2}, {8, 2}});
    case MSG_NVME_NAMESPACE_DP:
        return Nvme(out, node);
    default:
        return false;
    }
}

bool HardDrive(Writer& out, const Node& node) {
    if (!node.Holds(42)) {
        return false;
    }
    UINT8 signatureType = node.bytes[41];
    out.Ascii("HD(");
    out.Decimal(node.Read(4, 4));
    if (signatureType == SIGNATURE_TYPE_GUID) {
        out.Ascii(",GPT,");
        Guid(out, node, 24);
    } else if (signatureType == SIGNATURE_TYPE_MBR) {
        out.Ascii(",MBR,");
        out.Hex(node.Read(24, 4));
    } else {
        out.Put(u',');
        out.Decimal(signatureType);
        out.Ascii(",0");
    }
    out.Put(u',');
    out.Hex(node.Read(8, 8));
    out.Put(u',');
    out.Hex(node.Read(16, 8));
    out.Put(u')');
    return true;
}

// The name's units up to its NUL; the node's length bounds it, since it may lack the NUL.
bool FilePath(Writer& out, const Node& node) {
    for (UINTN offset = HEADER; offset + 1 < node.length; offset += 2) {
        CHAR16 unit = static_cast<CHAR16>(node.Read(offset, 2));
        if (unit == 0) {
            break;
        }
        out.Put(unit);
    }
    return true;
}

bool GuidNode(Writer& out, const Node& node, const char* name) {
    if (!node.Holds(20)) {
        return false;
    }
    out.Ascii(name);
    out.Put(u'(');
    Guid(out, node, HEADER);
    out.Put(u')');
    return true;
}

bool Media(Writer& out, UINT8 subType, const Node& node) {
    switch (subType) {
    case MEDIA_HARDDRIVE_DP:
        return HardDrive(out, node);
    case MEDIA_CDROM_DP:
        return Fields(out, node, "CDROM", {{4, 4}, {8, 8}, {16, 8}});
    case MEDIA_VENDOR_DP:
        return Vendor(out, node, "VenMedia");
    case MEDIA_FILEPATH_DP:
        return FilePath(out, node);
    case 0x05:
        return GuidNode(out, node, "Media");
    case MEDIA_PIWG_FW_FILE_DP:
        return GuidNode(out, node, "FvFile");
    case MEDIA_PIWG_FW_VOL_DP:
        return GuidNode(out, node, "Fv");
    default:
        return false;
    }
}

bool Bbs(Writer& out, UINT8 subType, const Node& node) {
    if (subType != BBS_BBS_DP || !node.Holds(8)) {
        return false;
    }
    UINT16 type = static_cast<UINT16>(node.Read(4, 2));
    out.Ascii("BBS(");
    if (type >= 1 && type <= 6) {
        out.Ascii(BBS_TYPE_NAMES[type]);
    } else {
        out.Hex(type);
    }
    out.Put(u',');
    for (UINTN i = 8; i < node.length && node.bytes[i] != 0; i++) {
        out.Put(static_cast<CHAR16>(node.bytes[i]));
    }
    out.Put(u',');
    out.Hex(node.Read(6, 2));
    out.Put(u')');
    return true;
}

bool Named(Writer& out, UINT8 type, UINT8 subType, const Node& node) {
    switch (type) {
    case HARDWARE_DEVICE_PATH:
        return Hardware(out, subType, node);
    case ACPI_DEVICE_PATH:
        return Acpi(out, subType, node);
    case MESSAGING_DEVICE_PATH:
        return Messaging(out, subType, node);
    case MEDIA_DEVICE_PATH:
        return Media(out, subType, node);
    case BBS_DEVICE_PATH:
        return Bbs(out, subType, node);
    default:
        return false;
    }
}

void AppendNode(Writer& out, const EFI_DEVICE_PATH_PROTOCOL* path, UINT16 length) {
    Node node{reinterpret_cast<const UINT8*>(path), length};
    // A node that does not hold its kind's fields is shown from where it stood.
    UINTN mark = out.length;
    if (!Named(out, path->Type, path->SubType, node)) {
        out.length = mark;
        if (mark < out.capacity) {
            out.text[mark] = 0;
        }
        Generic(out, path->Type, path->SubType, node);
    }
}

} // namespace

UINTN DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN maxNodes, CHAR16* text,
                       UINTN capacity) {
    Writer out{text, capacity, 0};
    if (capacity > 0) {
        text[0] = 0;
    }
    bool separate = false;
    for (UINTN count = 0; path != nullptr && count < maxNodes; count++) {
        UINT16 length = DevicePathNodeLength(path);
        if (length < HEADER || (path->Type == END_DEVICE_PATH_TYPE &&
                                path->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
            break;
        }
        if (path->Type == END_DEVICE_PATH_TYPE &&
            path->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE) {
            out.Put(u',');
            separate = false;
        } else {
            if (separate) {
                out.Put(u'/');
            }
            AppendNode(out, path, length);
            separate = true;
        }
        path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
            reinterpret_cast<const UINT8*>(path) + length);
    }
    return out.length;
}
