// The fixture every host test stands on: the globals it sets, the leak check it offers and its
// small helpers.
#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "platform/host/TextConsole.h"

#include <gtest/gtest-spi.h>

namespace {

class HostFixtureTest : public HostTest {};

TEST_F(HostFixtureTest, ServiceGlobalsPointAtTheFirmware) {
    EXPECT_EQ(ImageHandle, firmware().driverImageHandle());
    EXPECT_EQ(SystemTable, firmware().systemTable());
    EXPECT_EQ(BootServices, firmware().bootServices());
    EXPECT_EQ(RuntimeServices, firmware().runtimeServices());
    // The fixture gives these two no value, so a test finds them empty until it sets them itself.
    EXPECT_EQ(DriverStringsHandle, 0);
    EXPECT_EQ(SetupDataBlob, nullptr);
}

// The test leaks on purpose; the fixture's check must say so, naming the allocation.
class LeakingTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Self = this;
    }
    void TearDown() override {
        // The leak is reported inside the base TearDown, so that call is what the macro must wrap;
        // the test fails if the message does not appear. 77 is the size allocated below and 4 is
        // the value of EfiBootServicesData.
        EXPECT_NONFATAL_FAILURE(Self->HostTest::TearDown(), "77 bytes of type 4 (pool)");
    }
    // EXPECT_NONFATAL_FAILURE cannot use non-static members of the current object in its
    // statement, so the running fixture is reached through a static pointer that SetUp fills.
    static LeakingTest* Self;
};

LeakingTest* LeakingTest::Self = nullptr;

TEST_F(LeakingTest, ForgottenBufferFailsTheLeakCheck) {
    void* buffer = nullptr;
    ASSERT_EQ(BootServices->AllocatePool(EfiBootServicesData, 77, &buffer), EFI_SUCCESS);
    // This only asks for the check; the pool is compared later, in TearDown.
    ExpectNoLeaks();
}

// What a fixture holds for all its tests is not a leak of the test.
class HoldingFixtureTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        BootServices->AllocatePool(EfiBootServicesData, 16, &held_);
        // Must follow the allocation: the mark is the baseline that the leak check compares with,
        // and a buffer taken after it would count as the test's own.
        MarkPool();
    }
    void* held_ = nullptr;
};

TEST_F(HoldingFixtureTest, AllocationsBeforeTheMarkAreNotCounted) {
    void* buffer = nullptr;
    ASSERT_EQ(BootServices->AllocatePool(EfiBootServicesData, 8, &buffer), EFI_SUCCESS);
    BootServices->FreePool(buffer);
    ExpectNoLeaks();
}

class WideConsoleTest : public HostTest {
protected:
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.textModes = {{100, 31}};
        return options;
    }
};

TEST_F(WideConsoleTest, DerivedOptionsReachTheFirmware) {
    EXPECT_EQ(firmware().console().columns(), 100u);
    EXPECT_EQ(firmware().console().rows(), 31u);
}

TEST(HostTestHelpers, Char16TextsConvertBothWays) {
    std::vector<CHAR16> buffer = ToChar16(u"Boot0001");
    // Eight characters and the terminating NUL.
    ASSERT_EQ(buffer.size(), 9u);
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_EQ(FromChar16(buffer.data()), u"Boot0001");
    EXPECT_EQ(FromChar16(buffer.data(), 4), u"Boot");
    EXPECT_EQ(FromChar16(nullptr), u"");
    // The accented letter becomes the two bytes C3 A9.
    EXPECT_EQ(ToUtf8(u"caf\u00E9"), "caf\xC3\xA9");
}

TEST(HostTestHelpers, DevicePathsAreBuiltByteForByte) {
    // PciNode takes the device first and the function second, while the node stores them the other
    // way round. The file path node is 8 bytes long: a header of 4 and two UTF-16 units, 'A' and
    // its NUL.
    DevicePathBytes path = MakeDevicePath({PciNode(2, 1), FilePathNode(u"A")});
    DevicePathBytes expected = {
        0x01, 0x01, 0x06, 0x00, 0x01, 0x02,             // PCI: function 1, device 2
        0x04, 0x04, 0x08, 0x00, 'A',  0x00, 0x00, 0x00, // file path "A" and its NUL
        0x7F, 0xFF, 0x04, 0x00,                         // end of the entire path
    };
    EXPECT_EQ(path, expected);
    EXPECT_EQ(ReadDevicePath(AsDevicePath(path)), expected);
}

TEST(HostTestHelpers, ReadDevicePathGivesNothingForABrokenPath) {
    DevicePathBytes shortNode = MakeDevicePath({PciNode(0, 0)});
    // Byte 2 is the low byte of the node's length. 3 is less than the 4 bytes of the header
    // itself.
    shortNode[2] = 3;
    // A lone node with nothing after it; the limit is what keeps the reader from walking on past
    // the vector.
    DevicePathBytes noEnd = PciNode(0, 0);
    struct Case {
        const char* name;
        DevicePathBytes* bytes;
        size_t limit;
    } cases[] = {
        {"node shorter than its header", &shortNode, shortNode.size()},
        {"no end node within the limit", &noEnd, noEnd.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadDevicePath(AsDevicePath(*c.bytes), c.limit).empty());
    }
}

} // namespace
