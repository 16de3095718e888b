/*
 * Checks the host firmware from the driver's side. The tests call through the global SystemTable,
 * BootServices, RuntimeServices and ImageHandle, or through the port functions, and compare the
 * outcome with what the fixture's firmware() object reports. Two fixture helpers serve them, one
 * recomputing a table's CRC and one looking up a protocol on a handle. The configuration table
 * steps rely on a machine that starts with no entries. The last two tests do without the fixture,
 * because one needs no firmware to exist and the other needs a start time of its own.
 */
#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "core/Ports.h"
#include "efi/UnicodeCollation.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The upper 16 bits hold the major revision and the lower 16 the minor one as two decimal digits:
// 0x0002 is 2 and 0x0046 is 70, so 2.70.
constexpr UINT32 REVISION_2_70 = 0x00020046;

// The two GUIDs differ only in their first field, so a lookup that did not compare that field
// would take one for the other.
constexpr EFI_GUID TABLE_ONE = {0x7AB1E001, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID TABLE_TWO = {0x7AB1E002, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Runs against the globals that HostTest provides; the helpers below report through EXPECT or a
// returned value, so a mismatch does not stop the calling test.
class FirmwareTest : public HostTest {
protected:
    // The CRC a reader computes: over HeaderSize bytes with the CRC field taken as zero.
    UINT32 ExpectedCrc(const EFI_TABLE_HEADER* header) {
        // HeaderSize spans the whole table, service pointers included, not just the header
        // structure. Working on a copy keeps the live table unchanged while its CRC field is
        // cleared.
        std::vector<uint8_t> copy(header->HeaderSize);
        std::memcpy(copy.data(), header, copy.size());
        reinterpret_cast<EFI_TABLE_HEADER*>(copy.data())->CRC32 = 0;
        UINT32 crc = 0;
        // The firmware's own CRC service does the sum, so this test also depends on CalculateCrc32
        // being right.
        EXPECT_EQ(BootServices->CalculateCrc32(copy.data(), copy.size(), &crc), EFI_SUCCESS);
        return crc;
    }

    // The lookup status is dropped. Callers judge the returned pointer instead, which starts out
    // null.
    void* Interface(EFI_HANDLE handle, const EFI_GUID& protocol) {
        void* interface = nullptr;
        BootServices->HandleProtocol(handle, &protocol, &interface);
        return interface;
    }
};

TEST_F(FirmwareTest, TableHeadersAreThoseOfRevision270) {
    // The expected size is the sizeof of the full structure, so a table that reported only its
    // header's length would fail.
    struct Case {
        const char* name;
        const EFI_TABLE_HEADER* header;
        UINT64 signature;
        UINT32 size;
    } cases[] = {
        {"system table", &SystemTable->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE)},
        {"boot services", &BootServices->Hdr, EFI_BOOT_SERVICES_SIGNATURE,
         sizeof(EFI_BOOT_SERVICES)},
        {"runtime services", &RuntimeServices->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE,
         sizeof(EFI_RUNTIME_SERVICES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.header->Signature, c.signature);
        EXPECT_EQ(c.header->Revision, REVISION_2_70);
        EXPECT_EQ(c.header->HeaderSize, c.size);
        EXPECT_EQ(c.header->Reserved, 0u);
        EXPECT_EQ(c.header->CRC32, ExpectedCrc(c.header));
    }
}

// A null member would be a crash in the driver rather than a status it can handle.
TEST_F(FirmwareTest, EveryServiceMemberIsFilled) {
    struct Case {
        const char* name;
        const void* table;
        size_t size;
        // Offset of the one member that has to stay null. The runtime table has none and gives 0,
        // which never matches because the walk starts behind the header, at offset 24.
        size_t reservedSlot;
    } cases[] = {
        {"boot services", BootServices, sizeof(EFI_BOOT_SERVICES),
         offsetof(EFI_BOOT_SERVICES, Reserved)},
        {"runtime services", RuntimeServices, sizeof(EFI_RUNTIME_SERVICES), 0},
    };
    for (const Case& c : cases) {
        // Treats everything behind the header as an array of pointer-sized slots, which holds for
        // both tables. The memcpy reads a slot without naming its member or its function type.
        for (size_t offset = sizeof(EFI_TABLE_HEADER); offset < c.size; offset += sizeof(void*)) {
            SCOPED_TRACE(testing::Message() << c.name << " at offset " << offset);
            void* member = nullptr;
            std::memcpy(&member, static_cast<const uint8_t*>(c.table) + offset, sizeof(member));
            // Comparing two booleans checks both directions: the reserved slot must be null and
            // each other slot must not be.
            EXPECT_EQ(member == nullptr, offset == c.reservedSlot);
        }
    }
}

// Output and error share one console protocol, while input sits on a different handle. The
// protocols found through the handles must be the very pointers the table carries, so both routes
// lead to the same object.
TEST_F(FirmwareTest, SystemTableCarriesTheConsolesOnTheirOwnHandles) {
    EXPECT_EQ(SystemTable->BootServices, firmware().bootServices());
    EXPECT_EQ(SystemTable->RuntimeServices, firmware().runtimeServices());
    EXPECT_FALSE(FromChar16(SystemTable->FirmwareVendor).empty());
    EXPECT_EQ(SystemTable->ConOut, firmware().console().protocol());
    EXPECT_EQ(SystemTable->StdErr, firmware().console().protocol());
    EXPECT_EQ(SystemTable->ConIn, firmware().keyboard().protocol());
    EXPECT_NE(SystemTable->ConsoleOutHandle, SystemTable->ConsoleInHandle);
    EXPECT_EQ(Interface(SystemTable->ConsoleOutHandle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID),
              SystemTable->ConOut);
    EXPECT_EQ(Interface(SystemTable->ConsoleInHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID),
              SystemTable->ConIn);
    EXPECT_EQ(SystemTable->NumberOfTableEntries, 0u);
}

// The assertion on the pointer comes first and stops the test, because the lines after it
// dereference the image. The null DeviceHandle and FilePath describe an image that was not loaded
// from a device.
TEST_F(FirmwareTest, DriverImageHandleCarriesItsLoadedImage) {
    auto* image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(
        Interface(ImageHandle, EFI_LOADED_IMAGE_PROTOCOL_GUID));
    ASSERT_EQ(image, firmware().driverLoadedImage());
    EXPECT_EQ(image->Revision, EFI_LOADED_IMAGE_PROTOCOL_REVISION);
    EXPECT_EQ(image->SystemTable, SystemTable);
    EXPECT_EQ(image->DeviceHandle, nullptr);
    EXPECT_EQ(image->FilePath, nullptr);
    EXPECT_EQ(image->ImageDataType, EfiBootServicesData);
}

// Both GUIDs lead to an interface of the same layout, but the language codes are written
// differently: the newer protocol uses "en", the older one the three-letter "eng".
TEST_F(FirmwareTest, CollationIsInstalledUnderBothGuids) {
    struct Case {
        const EFI_GUID* guid;
        const char* languages;
    } cases[] = {
        {&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, "en"},
        {&EFI_UNICODE_COLLATION_PROTOCOL_GUID, "eng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages);
        void* interface = nullptr;
        ASSERT_EQ(BootServices->LocateProtocol(c.guid, nullptr, &interface), EFI_SUCCESS);
        auto* collation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL*>(interface);
        EXPECT_STREQ(collation->SupportedLanguages, c.languages);
    }
    EXPECT_NE(Interface(firmware().collationHandle(), EFI_UNICODE_COLLATION_PROTOCOL2_GUID),
              nullptr);
}

TEST_F(FirmwareTest, ConfigurationTablesAreAddedReplacedAndRemoved) {
    // Only the addresses of these two variables matter; they serve as distinguishable table
    // pointers and their values are not read.
    int first = 0;
    int second = 0;
    // The steps build on each other, and `after` lists the complete table in order once the step
    // is done. Replacing therefore has to keep an entry's position, and removing the first entry
    // has to move the second down to index 0.
    struct Step {
        const char* name;
        const EFI_GUID* guid;
        void* table;
        EFI_STATUS expected;
        std::vector<std::pair<const EFI_GUID*, void*>> after;
    } steps[] = {
        {"add one", &TABLE_ONE, &first, EFI_SUCCESS, {{&TABLE_ONE, &first}}},
        {"add another",
         &TABLE_TWO,
         &second,
         EFI_SUCCESS,
         {{&TABLE_ONE, &first}, {&TABLE_TWO, &second}}},
        {"replace the first",
         &TABLE_ONE,
         &second,
         EFI_SUCCESS,
         {{&TABLE_ONE, &second}, {&TABLE_TWO, &second}}},
        {"remove the first", &TABLE_ONE, nullptr, EFI_SUCCESS, {{&TABLE_TWO, &second}}},
        {"remove it again", &TABLE_ONE, nullptr, EFI_NOT_FOUND, {{&TABLE_TWO, &second}}},
        {"no GUID", nullptr, &first, EFI_INVALID_PARAMETER, {{&TABLE_TWO, &second}}},
        {"remove the last", &TABLE_TWO, nullptr, EFI_SUCCESS, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(BootServices->InstallConfigurationTable(step.guid, step.table), step.expected);
        // Stops the test on a wrong count, since the loop below indexes the live array by the
        // expected length. After the last removal that length is 0 and nothing is read.
        ASSERT_EQ(SystemTable->NumberOfTableEntries, step.after.size());
        for (size_t i = 0; i < step.after.size(); i++) {
            EXPECT_TRUE(
                GuidEquals(SystemTable->ConfigurationTable[i].VendorGuid, *step.after[i].first));
            EXPECT_EQ(SystemTable->ConfigurationTable[i].VendorTable, step.after[i].second);
        }
        // The entry count lies inside the bytes the CRC covers, so the firmware has to renew the
        // checksum with each change. A refused step must leave it valid too.
        EXPECT_EQ(SystemTable->Hdr.CRC32, ExpectedCrc(&SystemTable->Hdr));
    }
}

TEST_F(FirmwareTest, PortsServeTheCmosAndThePostCodeLatch) {
    // The two indexes differ only in bit 7. If the port dropped that bit, index 0xFE would select
    // 0x7E and read 0xA5 instead of 0x5A.
    firmware().setCmos(0x7E, 0xA5);
    firmware().setCmos(0xFE, 0x5A);
    struct Case {
        const char* name;
        UINT16 indexValue;
        UINT8 expected;
    } reads[] = {
        {"a low byte", 0x7E, 0xA5},
        {"the upper half, reached with the whole index", 0xFE, 0x5A},
        {"a byte never written", 0x10, 0x00},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.name);
        PortWrite8(0x70, static_cast<UINT8>(c.indexValue));
        EXPECT_EQ(PortRead8(0x71), c.expected);
    }
    // The same pair of ports in the other direction: the index write selects the byte and the data
    // write stores it, where cmos() can see it.
    PortWrite8(0x70, 0x42);
    PortWrite8(0x71, 0x99);
    EXPECT_EQ(firmware().cmos(0x42), 0x99);
    PortWrite8(0x80, 0x3C);
    EXPECT_EQ(firmware().postCode(), 0x3C);
    EXPECT_EQ(PortRead8(0x80), 0x3C);
    // Ports that nothing answers read as all ones.
    for (UINT16 port : {UINT16(0x00), UINT16(0x64), UINT16(0x72), UINT16(0xF4)}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortRead8(port), 0xFF);
    }
}

TEST_F(FirmwareTest, ControllersHaveNoDriversToConnect) {
    EFI_HANDLE console = SystemTable->ConsoleOutHandle;
    // A value that was never handed out as a handle. It separates an unknown handle, which is an
    // invalid parameter, from a real one that merely has no driver: connecting that one finds
    // nothing, and disconnecting it succeeds.
    auto* bogus = reinterpret_cast<EFI_HANDLE>(0x1234);
    EXPECT_EQ(BootServices->ConnectController(console, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->ConnectController(bogus, nullptr, nullptr, TRUE),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->DisconnectController(console, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(BootServices->DisconnectController(bogus, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// A second firmware serves the tables while it lives; when it goes, the first serves again and
// nothing of the second is left (the leak checker of the sanitizer build sees the rest).
TEST_F(FirmwareTest, NewestFirmwareIsCurrentUntilItGoes) {
    // Taken before the inner firmware exists, because Current() answers with the inner one from
    // then on.
    host::Firmware* outer = &host::Firmware::Current();
    {
        host::Firmware inner;
        EXPECT_EQ(&host::Firmware::Current(), &inner);
        // Left unfreed on purpose, so that the inner firmware goes away with a live allocation it
        // has to clean up. The two checks below show that the pools are separate.
        void* buffer = nullptr;
        ASSERT_EQ(inner.bootServices()->AllocatePool(EfiBootServicesData, 32, &buffer),
                  EFI_SUCCESS);
        EXPECT_EQ(inner.poolStats().liveAllocations, 1u);
        EXPECT_EQ(outer->pool().isLivePool(buffer), false);
    }
    EXPECT_EQ(&host::Firmware::Current(), outer);
}

// A plain TEST, since the fixture would supply a firmware. The death test runs the call in a child
// process and matches the text against its error output.
TEST(FirmwareDeathTest, ServiceWithoutAFirmwareEndsTheRun) {
    EXPECT_DEATH(host::Firmware::Current(), "no host firmware");
}

TEST(FirmwareClockTest, TheClockStartsAtTheTimeTheOptionsGive) {
    host::FirmwareOptions options;
    options.clock = {2027, 6, 30, 23, 59, 59, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
    host::Firmware firmware(options);
    // The clock advances in units of 100 ns, so 10000000 is one second. From 23:59:59 on 30 June
    // that carries through minute, hour and day into 1 July, 00:00:00.
    firmware.advanceClock(10000000);
    EFI_TIME time{};
    ASSERT_EQ(firmware.runtimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2027);
    EXPECT_EQ(time.Month, 7);
    EXPECT_EQ(time.Day, 1);
    EXPECT_EQ(time.Hour, 0);
    EXPECT_EQ(time.Second, 0);
}

} // namespace
