// The test loader's device paths in UEFI's text form: each node kind it names, the generic forms
// of the rest, short nodes, instances, and text cut at the buffer's end.
#include "platform/uefi/testloader/DevicePathText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Node(uint8_t type, uint8_t subType, const Bytes& payload) {
    size_t length = 4 + payload.size();
    Bytes node = {type, subType, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    node.insert(node.end(), payload.begin(), payload.end());
    return node;
}

Bytes Path(const std::vector<Bytes>& nodes) {
    Bytes path;
    for (const Bytes& node : nodes) {
        path.insert(path.end(), node.begin(), node.end());
    }
    Bytes end = Node(0x7F, 0xFF, {});
    path.insert(path.end(), end.begin(), end.end());
    return path;
}

std::string Text(const Bytes& path, size_t capacity = 512) {
    std::vector<CHAR16> text(capacity, 0xFFFF);
    UINTN length = DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                                    32, text.data(), capacity);
    std::string ascii;
    for (UINTN i = 0; i < length; i++) {
        ascii.push_back(static_cast<char>(text[i]));
    }
    EXPECT_EQ(text[length], 0);
    return ascii;
}

const Bytes PCI_ROOT = Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
const Bytes GPT_GUID = {0x21, 0x7C, 0x3A, 0x0F, 0x44, 0x9B, 0x0D, 0x4E,
                        0x8A, 0x61, 0x2C, 0x5B, 0x7D, 0x9E, 0x1F, 0x30};

Bytes HardDrive(uint8_t signatureType, const Bytes& signature) {
    Bytes payload = {1, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0, 0, 0, 0, 0, 0};
    payload.insert(payload.end(), signature.begin(), signature.end());
    payload.resize(36, 0);
    payload.push_back(signatureType == 2 ? 2 : 1);
    payload.push_back(signatureType);
    return Node(4, 1, payload);
}

Bytes File(const std::u16string& name) {
    Bytes payload;
    for (char16_t unit : name + u'\0') {
        payload.push_back(static_cast<uint8_t>(unit));
        payload.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return Node(4, 4, payload);
}

TEST(DevicePathTextTest, NodesShowInTheirTextForm) {
    Bytes mac = {0x00, 0x13, 0x20, 0x8A, 0x4C, 0x5E};
    mac.resize(32, 0);
    mac.push_back(1);
    struct Case {
        Bytes path;
        const char* text;
    };
    const Case CASES[] = {
        {Path({PCI_ROOT, Node(1, 1, {0, 0x1D}), Node(3, 5, {0, 0}), HardDrive(2, GPT_GUID),
               File(u"\\EFI\\BOOT\\BOOTX64.EFI")}),
         "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x0,0x0)/"
         "HD(1,GPT,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,0x800,0x8000)/\\EFI\\BOOT\\BOOTX64.EFI"},
        {Path({Node(2, 1, {0xD0, 0x41, 0x08, 0x0A, 1, 0, 0, 0}),
               Node(3, 0x12, {2, 0, 0xFF, 0xFF, 0, 0}), HardDrive(1, {0x78, 0x56, 0x34, 0x12})}),
         "PcieRoot(0x1)/Sata(0x2,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x8000)"},
        {Path({Node(2, 1, {0xD0, 0x41, 0x01, 0x05, 0, 0, 0, 0}),
               Node(3, 0x17, {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})}),
         "Acpi(PNP0501,0x0)/NVMe(0x1,01-02-03-04-05-06-07-08)"},
        {Path({Node(1, 1, {0, 0x19}), Node(3, 0x0B, mac)}), "Pci(0x19,0x0)/MAC(0013208A4C5E,0x1)"},
        {Path({Node(5, 1, {2, 0, 0, 0, 'D', 'i', 's', 'k', 0})}), "BBS(HD,Disk,0x0)"},
        {Path({Node(5, 1, {0x80, 0, 1, 0, 0})}), "BBS(0x80,,0x1)"},
        {Path({Node(4, 6, GPT_GUID)}), "FvFile(0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30)"},
        {Path({File(u"\\EFI\\BOOT"), File(u"BOOTX64.EFI")}), "\\EFI\\BOOT/BOOTX64.EFI"},
        // An end-instance node separates two paths.
        {Path({Node(1, 1, {0, 2}), Node(0x7F, 0x01, {}), Node(1, 1, {1, 3})}),
         "Pci(0x2,0x0),Pci(0x3,0x1)"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Text(row.path), row.text);
    }
}

TEST(DevicePathTextTest, UnknownAndShortNodesTakeTheGenericForms) {
    struct Case {
        Bytes path;
        const char* text;
    };
    const Case CASES[] = {
        {Path({Node(1, 9, {0xAB})}), "HardwarePath(9,AB)"},
        {Path({Node(3, 0x7E, {})}), "Msg(126,)"},
        {Path({Node(0x42, 3, {1, 2})}), "Path(66,3,0102)"},
        // Too short for their fields: shown as they are rather than read past their end.
        {Path({Node(1, 1, {7})}), "HardwarePath(1,07)"},
        {Path({Node(4, 1, {1, 0, 0, 0})}), "MediaPath(1,01000000)"},
        {Path({Node(2, 1, {0xD0, 0x41})}), "AcpiPath(1,D041)"},
        // A node of type 0xFF is no end.
        {Path({Node(0xFF, 0xFF, {}), Node(1, 1, {0, 2})}), "Path(255,255,)/Pci(0x2,0x0)"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Text(row.path), row.text);
    }
}

TEST(DevicePathTextTest, TheWalkStopsAtABadLengthAndTheTextAtTheBuffersEnd) {
    Bytes path = Path({Node(1, 1, {0, 2})});
    Bytes broken = {1, 1, 2, 0};
    path.insert(path.begin() + 6, broken.begin(), broken.end());
    EXPECT_EQ(Text(path), "Pci(0x2,0x0)");
    EXPECT_EQ(Text(Path({Node(1, 1, {0, 0x1D})}), 6), "Pci(0");
    EXPECT_EQ(Text(Path({Node(1, 1, {0, 0x1D})}), 1), "");
}

} // namespace
