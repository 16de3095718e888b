// The machine-description lines read beside the main reader (sim/MachineLines.h): what each
// sets, and the malformed forms refused with their line and reason.
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A failed parse is recorded as a non-fatal failure with the formatted error, and an empty
// description is returned in its place. The calling test then keeps running without dereferencing
// an empty optional, so callers must still assert that a field or list is filled before they read
// into it.
sim::MachineDescription Parse(const std::string& text) {
    sim::MachineError error;
    std::optional<sim::MachineDescription> machine = sim::ParseMachine(text, &error);
    EXPECT_TRUE(machine.has_value()) << error.Format("machine");
    return machine.value_or(sim::MachineDescription{});
}

TEST(MachineLinesTest, TheClockLineSetsTheStartTime) {
    sim::MachineDescription machine = Parse("clock 2027-02-28 23:59:58\n");
    ASSERT_TRUE(machine.clock.has_value());
    EXPECT_EQ(machine.clock->Year, 2027);
    EXPECT_EQ(machine.clock->Month, 2);
    EXPECT_EQ(machine.clock->Day, 28);
    EXPECT_EQ(machine.clock->Hour, 23);
    EXPECT_EQ(machine.clock->Minute, 59);
    EXPECT_EQ(machine.clock->Second, 58);
    // Empty text is a valid machine. It leaves the clock unset rather than at some default time,
    // so a reader can tell "no clock line" from any time that was written.
    EXPECT_FALSE(Parse("").clock.has_value());
}

TEST(MachineLinesTest, BbsEntriesKeepTheirIndexesAndOptions) {
    // The first entry sits at upper ends: index 255 is accepted where the refusal table below has
    // 256, and its device type is given as a number instead of a word. The second entry takes the
    // options that carry values.
    sim::MachineDescription machine =
        Parse("bbs-entry 255 0x80 priority 0xFFFC no-media\n"
              "bbs-entry 3 harddisk description \"Disk\" disk 2 identify \"MODEL\" returns\n");
    ASSERT_EQ(machine.bbsEntries.size(), 2u);
    const sim::MachineBbsEntry& bev = machine.bbsEntries[0];
    EXPECT_EQ(bev.index, 255);
    EXPECT_EQ(bev.deviceType, 0x80);
    EXPECT_EQ(bev.priority, 0xFFFC);
    EXPECT_FALSE(bev.mediaPresent);
    EXPECT_FALSE(bev.description.has_value());
    const sim::MachineBbsEntry& disk = machine.bbsEntries[1];
    EXPECT_EQ(disk.description, "Disk");
    EXPECT_EQ(disk.disk, 2u);
    EXPECT_EQ(disk.identifyModel, "MODEL");
    EXPECT_FALSE(disk.identifySata);
    EXPECT_TRUE(disk.bootReturns);
    // Media counts as present unless the line says no-media, which only the first entry does.
    EXPECT_TRUE(disk.mediaPresent);
}

TEST(MachineLinesTest, MalformedLinesAreRefusedWithTheirLineAndReason) {
    struct Case {
        std::string text;
        // A fragment looked up inside the reported message, so the wording around it may change
        // without breaking the row.
        const char* message;
    };
    // Many rows sit just past a limit. 2027 is not a leap year, so February 29 is refused while
    // the 28th parses above; hour 24, index 256, priority 0x10000 and a 41-character model each
    // exceed their range by one. Others drop a required value or add a word after a complete line.
    const Case CASES[] = {
        {"clock", "clock takes"},
        {"clock 2027-02-29 10:00:00", "clock takes"},
        {"clock 2027-01-01 24:00:00", "clock takes"},
        {"clock 2027-01-01 10:00", "clock takes"},
        {"clock 2027-01-01x 10:00:00", "clock takes"},
        {"clock 1899-12-31 10:00:00", "clock takes"},
        {"bbs-entry 256 harddisk", "bbs-entry takes"},
        {"bbs-entry 1 tape", "bbs-entry takes"},
        {"bbs-entry 1", "bbs-entry takes"},
        {"bbs-entry 1 cdrom description", "needs a value"},
        {"bbs-entry 1 cdrom description unquoted", "quoted text"},
        {"bbs-entry 1 cdrom path warp(1)", "bad device-path node"},
        {"bbs-entry 1 cdrom disk 0", "bad disk"},
        {"bbs-entry 1 cdrom priority 0x10000", "bad priority"},
        {"bbs-entry 1 cdrom frobnicate 1", "bad frobnicate"},
        {"bbs-entry 1 cdrom disk 1 path pci(1,0)", "not both"},
        {"bbs-entry 17 harddisk identify \"M\"", "IDE entries"},
        {"bbs-entry 1 harddisk identify \"" + std::string(41, 'M') + "\"", "at most 40"},
        {"bbs-entry 4 cdrom\nbbs-entry 4 floppy", "described twice"},
        {"badging", "badging takes"},
        {"badging logo f.jpg png", "badging takes"},
        {"badging crest f.jpg jpeg", "badging takes"},
        {"badging logo f.jpg jpeg middle", "badging takes"},
        {"badging logo f.jpg jpeg center 1", "badging takes"},
        {"hob", "hob takes"},
        {"hob guid", "hob guid takes"},
        {"hob guid 1234 u8:1", "hob guid takes"},
        {"hob guid 12345678-1234-1234-1234-123456789ABC zeros:5000", "at most 4096"},
        {"hob other 4 12", "multiple of 8"},
        {"hob other 0xFFFF 8", "hob other takes"},
        {"hob manufacturing-mode unquoted", "optional quoted"},
        {"hob end now", "hob takes"},
        {"at", "at takes TIME"},
        {"at 2 print \"x\"", "at takes TIME"},
        {"at 25h print \"x\"", "at takes TIME"},
        {"at 1s shout \"x\"", "at takes TIME print"},
        {"at 1s print unquoted", "at takes TIME print"},
        {"at 1s print-in-place \"x\"", "at takes TIME print"},
        {"at 1s draw-string \"x\" 1 2 3 4", "at takes TIME print"},
        {"at 1s hide-logo now", "at takes TIME print"},
        {"at 1s variable V global bs", "variable takes"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.text);
        sim::MachineError error;
        EXPECT_FALSE(sim::ParseMachine("# first\n" + row.text, &error).has_value());
        EXPECT_GE(error.line, 2);
        EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
    }
}

} // namespace
