// The machine-description reader: the demo board's description, the byte layouts it writes
// (load options, hard-drive nodes, data items), and every kind of bad input.
#include "sim/Machine.h"

#include "efi/framework/LegacyBios.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

using Bytes = std::vector<uint8_t>;

// Reads the description that ships with the demo board. If the file cannot be opened the result is
// an empty string, so callers have to notice that themselves.
std::string DemoText() {
    std::ifstream file(sim::DemoBoardFolder() + "/machine.desc");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// For texts that are meant to be valid. A refusal is recorded as a failure with its position, and
// the empty description returned lets the caller's own size checks end the test.
sim::MachineDescription Parse(const std::string& text) {
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text, &error);
    EXPECT_TRUE(machine.has_value()) << error.Format("text");
    return machine.value_or(sim::MachineDescription{});
}

// Writes the low byte of each unit first and adds no terminator: u"A" gives 41 00. Where a layout
// needs a NUL, the caller puts it into the text.
Bytes Utf16(const std::u16string& text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Tied to the board's own machine.desc: disks, legacy devices and the first variables are checked
// by position, so reordering lines there breaks this test.
TEST(MachineTest, TheDemoMachineHoldsItsDisksDevicesAndVariables) {
    sim::MachineDescription machine = Parse(DemoText());
    ASSERT_EQ(machine.disks.size(), 2u);
    const sim::MachineDisk& nvme = machine.disks[0];
    EXPECT_EQ(nvme.bus, sim::DiskBus::Nvme);
    ASSERT_EQ(nvme.partitions.size(), 2u);
    EXPECT_EQ(nvme.partitions[0].volume.fatBits, 16);
    ASSERT_EQ(nvme.partitions[0].volume.files.size(), 1u);
    EXPECT_TRUE(nvme.partitions[0].volume.files[0].testLoader);
    // 0 stands for a partition without a FAT file system.
    EXPECT_EQ(nvme.partitions[1].volume.fatBits, 0);
    EXPECT_TRUE(machine.disks[1].removable);
    EXPECT_EQ(machine.disks[1].wholeDisk.files[0].path, "EFI/BOOT/BOOTX64.EFI");
    const uint16_t TYPES[] = {BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM, BBS_FLOPPY};
    ASSERT_EQ(machine.bbsDevices.size(), std::size(TYPES));
    for (size_t i = 0; i < std::size(TYPES); i++) {
        EXPECT_EQ(machine.bbsDevices[i].deviceType, TYPES[i]) << i;
    }
    // Only a lower bound, so the description may gain variables at its end; those at positions 2
    // to 4 are read below.
    ASSERT_GE(machine.variables.size(), 5u);
    EXPECT_EQ(machine.variables[2].name, u"BootOrder");
    // Two 16-bit option numbers with the low byte first: Boot0000, then Boot0001.
    EXPECT_EQ(machine.variables[2].data, (Bytes{0, 0, 1, 0}));
    // Six letters and nothing more: an ascii item gets no terminator.
    EXPECT_EQ(machine.variables[3].data, (Bytes{'e', 'n', 'g', 'f', 'r', 'a'}));
    const sim::MachineVariable& setup = machine.variables[4];
    // The same 420-byte layout that the boot scenarios use, with the time-out at offset 0 and the
    // UEFI-first switch at 396.
    ASSERT_EQ(setup.data.size(), 420u);
    EXPECT_EQ(setup.data[0], 5);
    EXPECT_EQ(setup.data[396], 1);
    // nv is 1, bs is 2 and rt is 4, which together make 7.
    EXPECT_EQ(setup.attributes, 7u);
    EXPECT_EQ(machine.graphicsModes,
              (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}, {1024, 768}}));
}

// Numbers may be decimal or hexadecimal. Repeated warning and graphics lines add to their lists in
// the order given, while the other settings hold one value.
TEST(MachineTest, PlatformLinesSetWhatTheEarlierPhaseAndTheBoardLeave) {
    sim::MachineDescription machine =
        Parse("warning 8\nwarning 0x20\nboot-mode 5\nmanufacturing-mode\npost-code 0x3C\n"
              "graphics 640x480\ngraphics 1024x768\n");
    EXPECT_EQ(machine.warnings, (std::vector<uint32_t>{8, 0x20}));
    EXPECT_EQ(machine.bootMode, 5u);
    EXPECT_TRUE(machine.manufacturingMode);
    EXPECT_EQ(machine.postCode, 0x3C);
    EXPECT_EQ(machine.graphicsModes,
              (std::vector<std::pair<uint32_t, uint32_t>>{{640, 480}, {1024, 768}}));
}

// UEFI 2.x, 3.1.3: attributes, the path list's length, the description, the path, the data.
TEST(MachineTest, ALoadOptionIsWrittenInTheLayoutOfTheStandard) {
    sim::MachineDescription machine =
        Parse("variable Boot0003 global nv,bs,rt load-option 9 \"Ab\" file(\\x) \"o\"\n");
    ASSERT_EQ(machine.variables.size(), 1u);
    // The attributes take four bytes and the path length two; the length written here is replaced
    // once the path has been built.
    Bytes expected = {9, 0, 0, 0, 12, 0};
    // The s suffix keeps the NUL inside the literal, so the description is three units or six
    // bytes. A plain literal would be cut at the NUL when converted to a string.
    Bytes description = Utf16(u"Ab\0"s);
    expected.insert(expected.end(), description.begin(), description.end());
    // File node: type 4, sub-type 4, length 8, "\x" with its NUL; then the end node.
    Bytes path = {4, 4, 10, 0, '\\', 0, 'x', 0, 0, 0, 0x7F, 0xFF, 4, 0};
    expected.insert(expected.end(), path.begin(), path.end());
    // The optional data is UTF-16 without a terminator, unlike the description.
    expected.insert(expected.end(), {'o', 0});
    // The length covers the file node and the end node. The file node has a 4-byte header and
    // three 2-byte units, so 10, and with the 4 bytes of the end node the field becomes 14. It
    // counts neither the description nor the data.
    expected[4] = static_cast<uint8_t>(path.size());
    EXPECT_EQ(machine.variables[0].data, expected);
}

TEST(MachineTest, AHardDriveNodeCarriesTheGptSignature) {
    sim::MachineDescription machine =
        Parse("variable B global bs load-option 1 \"d\" "
              "hd(2,gpt,0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30,2048,4096)\n");
    // at() throws if parsing yielded no variable, where plain indexing would read past the end.
    const Bytes& data = machine.variables.at(0).data;
    // After attributes, length and "d\0".
    size_t node = 4 + 2 + 4;
    ASSERT_GE(data.size(), node + 42);
    // Type 4, sub-type 1 and length 42 form the header, followed by the partition number at offset
    // 4.
    EXPECT_EQ(data[node], 4);
    EXPECT_EQ(data[node + 1], 1);
    EXPECT_EQ(data[node + 2], 42);
    EXPECT_EQ(data[node + 4], 2);
    // The start block at offset 8 is stored low byte first: 2048 is 0x800, so 00 08.
    EXPECT_EQ(data[node + 8], 0x00);
    EXPECT_EQ(data[node + 9], 0x08);
    // The signature starts at offset 24. The first field of a GUID is stored low byte first, so
    // 0F3A7C21 begins with 21 and its fourth byte is 0F.
    EXPECT_EQ(data[node + 24], 0x21);
    EXPECT_EQ(data[node + 27], 0x0F);
    // The last two bytes describe the partition table: format 2 is GPT and signature type 2 is a
    // GUID.
    EXPECT_EQ(data[node + 40], 2);
    EXPECT_EQ(data[node + 41], 2);
}

TEST(MachineTest, DataItemsLayOutTheirBytes) {
    struct Case {
        const char* items;
        Bytes bytes;
    };
    // Numbers are stored low byte first, so u16:0x3456 gives 56 34. at:4 after a single byte fills
    // three zeros before the next item. utf16 text ends with a NUL and ascii text does not, so
    // "hi" is followed directly by the number.
    const Case CASES[] = {
        {"u8:0x12 u16:0x3456 u32:1", {0x12, 0x56, 0x34, 1, 0, 0, 0}},
        {"hex:A0b1 zeros:2", {0xA0, 0xB1, 0, 0}},
        {"u8:1 at:4 u8:2", {1, 0, 0, 0, 2}},
        {"utf16:\"A\"", {'A', 0, 0, 0}},
        {"ascii:\"hi\" u64:0x0102030405060708", {'h', 'i', 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.items);
        sim::MachineDescription machine = Parse(std::string("variable V global bs ") + row.items);
        ASSERT_EQ(machine.variables.size(), 1u);
        EXPECT_EQ(machine.variables[0].data, row.bytes);
    }
}

TEST(MachineTest, MalformedLinesAreRefusedWithTheirLineAndReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Beside wrong words the rows probe limits: 0x100 as a cmos index, 0x100000000 as a warning
    // beyond 32 bits, 256 for a one-byte item, an odd count of hex digits, and at:2 after four
    // bytes, which would have to go back. A partition or file line without a fitting disk before
    // it is refused as well.
    const Case CASES[] = {
        {"frobnicate", "unknown line"},
        {"text-modes 40x10", "bad text mode"},
        {"text-modes 80x", "bad text mode"},
        {"cmos 0x100 1", "cmos takes"},
        {"graphics", "graphics needs"},
        {"graphics 320x200", "bad resolution"},
        {"graphics 800x600x2", "bad resolution"},
        {"graphics 8192x600", "bad resolution"},
        {"warning", "warning takes"},
        {"warning 0x100000000", "warning takes"},
        {"boot-mode 256", "boot-mode takes"},
        {"manufacturing-mode now", "manufacturing-mode takes"},
        {"post-code 1 2", "post-code takes"},
        {"disk scsi gpt 5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E", "disk takes"},
        {"disk nvme gpt 5B0D4C2E-11A4-4F6B-9C1E", "bad disk GUID"},
        {"disk nvme ntfs X", "a disk is gpt"},
        {"partition ef00 0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30 32768", "follows a gpt disk"},
        {"disk nvme gpt 5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E\npartition ef00 X 1",
         "partition takes"},
        {"disk nvme gpt 5B0D4C2E-11A4-4F6B-9C1E-7A2D3B4C5D6E\n"
         "partition ef00 0F3A7C21-9B44-4E0D-8A61-2C5B7D9E1F30 99999999",
         "partition takes"},
        {"file A loader", "a file follows"},
        {"disk usb fat12 S\nfile A binary", "file takes"},
        {"bbs tape \"T\"", "bbs takes"},
        {"bbs cdrom unquoted", "bbs takes"},
        {"variable V global bs", "variable takes"},
        {"variable V nowhere bs u8:1", "bad variable"},
        {"variable V global xx u8:1", "bad variable"},
        {"variable V global bs u8:256", "bad data item"},
        {"variable V global bs hex:ABC", "bad data item"},
        {"variable V global bs u32:4 at:2", "bad data item"},
        {"variable V global bs zeros:70000", "bad data item"},
        {"variable V global bs plain", "expected KIND:VALUE"},
        {"variable V global bs load-option 1 \"d\"", "load-option takes"},
        {"variable V global bs load-option 1 \"d\" warp(1)", "bad device-path node"},
        {"variable V global bs load-option 1 \"d\" hd(1,apm,1,2,3)", "bad device-path node"},
        {"variable V global bs load-option 1 \"d\" mac(00112233)", "bad device-path node"},
        {"variable V global bs load-option 1 \"d\" pci(1)", "bad device-path node"},
        {"bbs cdrom \"open", "not closed"},
        {"bbs cdrom \"a\\q\"", "backslash"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        sim::MachineError error;
        EXPECT_FALSE(sim::ParseMachine(std::string("# first\n") + row.text, &error).has_value());
        // Not an exact number, since some rows set up a disk first and fail on the line after it.
        EXPECT_GE(error.line, 2);
        EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
    }
}

TEST(MachineTest, OversizedInputIsRefused) {
    sim::MachineError error;
    // The text is one huge comment. Its total size must be reported, although the line is too long
    // as well.
    EXPECT_FALSE(sim::ParseMachine(std::string(2 * 1024 * 1024, '#'), &error).has_value());
    EXPECT_NE(error.message.find("larger than"), std::string::npos);
    // The cmos line itself is well-formed; the comment behind it counts towards the length of the
    // line.
    EXPECT_FALSE(sim::ParseMachine("cmos 1 2 " + std::string(5000, '#'), &error).has_value());
    EXPECT_NE(error.message.find("longer than"), std::string::npos);
}

// Cut at every byte, or with any byte replaced by a quote or a byte that is not text, the demo
// description either still reads or is refused on a line of its own; it never crashes.
TEST(MachineTest, TruncatedAndCorruptedDescriptionsFailCleanly) {
    const std::string text = DemoText();
    // An empty text would let both loops run zero times and the test pass without trying anything.
    ASSERT_FALSE(text.empty());
    // Stops short of the full length, because the uncut description is read by the demo machine
    // test.
    for (size_t length = 0; length < text.size(); length++) {
        sim::MachineError error;
        if (!sim::ParseMachine(text.substr(0, length), &error)) {
            EXPECT_GT(error.line, 0) << length;
        }
    }
    for (size_t i = 0; i < text.size(); i++) {
        // A quote opens or closes a string in the wrong place, 0xFF cannot occur in UTF-8, and a
        // colon disturbs the split between kind and value.
        for (char replacement : {'"', '\xFF', ':'}) {
            // Starts from a fresh copy each time, so that one byte at most differs from the
            // description.
            std::string corrupted = text;
            corrupted[i] = replacement;
            sim::MachineError error;
            if (!sim::ParseMachine(corrupted, &error)) {
                EXPECT_FALSE(error.message.empty()) << i;
            }
        }
    }
}

} // namespace
