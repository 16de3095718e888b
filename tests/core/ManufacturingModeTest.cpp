/*
 * Checks that clearing manufacturing mode deletes a one-byte variable and leaves a longer one, or
 * one under another vendor's GUID, in place. A test seeds the variable store, swaps the
 * SetVariable service for a recorder that still passes calls on, runs the code, then looks at both
 * the store and the recorded writes. Seeding has to come before recording, or the test's own write
 * would be counted.
 */
#include "core/ManufacturingMode.h"

#include "core/Globals.h"
#include "core/HookPoints.h"
#include "tests/support/HostTest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT32 NV_BS_RT =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Another vendor's variable of the same name, which must be left alone.
constexpr EFI_GUID OTHER_VENDOR = {
    0x12345678, 0x9ABC, 0xDEF0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};

struct VariableWrite {
    std::u16string name;
    UINT32 attributes;
    UINTN size;
};

// A service entry is a plain function pointer and can carry no state, so the recorder keeps the
// function it replaced and its log at file scope.
EFI_SET_VARIABLE StoreSetVariable;
std::vector<VariableWrite> Writes;

EFI_STATUS EFIAPI RecordingSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                       UINTN size, const VOID* data) {
    // Logged before the call is passed on, so a write that the store refuses would be counted too.
    Writes.push_back({FromChar16(name), attributes, size});
    return StoreSetVariable(name, guid, attributes, size, data);
}

class ManufacturingModeTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ExpectNoLeaks();
    }
    void TearDown() override {
        // The log outlives the fixture object, so it is emptied here to keep one test's writes out
        // of the next.
        Writes.clear();
        HostTest::TearDown();
    }

    void Seed(const EFI_GUID& guid, std::vector<uint8_t> data) {
        ASSERT_EQ(RuntimeServices->SetVariable(MFG_MODE_VARIABLE_NAME, &guid, NV_BS_RT, data.size(),
                                               data.data()),
                  EFI_SUCCESS);
    }

    // From here on every write the driver makes is recorded.
    void RecordWrites() {
        // The current function must be the real one here. A second call without restoring it first
        // would save the recorder as its own target, and the next write would recurse without end.
        StoreSetVariable = RuntimeServices->SetVariable;
        RuntimeServices->SetVariable = RecordingSetVariable;
    }

    // The size of the stored variable, or 0 when it is not there.
    UINTN StoredSize(const EFI_GUID& guid) {
        // Eight bytes are enough for the one- and two-byte values seeded here. A variable longer
        // than that would make GetVariable fail and so be reported as 0.
        uint8_t data[8];
        UINTN size = sizeof(data);
        UINT32 attributes = 0;
        EFI_STATUS status =
            RuntimeServices->GetVariable(MFG_MODE_VARIABLE_NAME, &guid, &attributes, &size, data);
        return EFI_ERROR(status) ? 0 : size;
    }
};

struct ClearCase {
    const char* name;
    std::vector<uint8_t> stored;
    EFI_STATUS status;
    UINTN storedAfter;
    size_t writes;
};

TEST_F(ManufacturingModeTest, DeletesOnlyAOneByteFlag) {
    const ClearCase cases[] = {
        {"flag set", {1}, EFI_SUCCESS, 0, 1},
        {"flag of value 0 still goes", {0}, EFI_SUCCESS, 0, 1},
        {"longer than a byte stays", {1, 0}, EFI_BUFFER_TOO_SMALL, 2, 0},
        {"no variable: nothing written", {}, EFI_NOT_FOUND, 0, 0},
    };
    for (const ClearCase& row : cases) {
        SCOPED_TRACE(row.name);
        // An empty vector stands for a variable that does not exist, so nothing is seeded.
        if (!row.stored.empty()) {
            Seed(MFG_MODE_VARIABLE_GUID, row.stored);
        }
        RecordWrites();
        EXPECT_EQ(ClearManufacturingMode(), row.status);
        EXPECT_EQ(StoredSize(MFG_MODE_VARIABLE_GUID), row.storedAfter);
        // This has to be an ASSERT, since Writes[0] is read next and does not exist when the log
        // is empty.
        ASSERT_EQ(Writes.size(), row.writes);
        if (row.writes != 0) {
            EXPECT_EQ(Writes[0].name, u"MfgMode");
            EXPECT_EQ(Writes[0].attributes, NV_BS_RT);
            // Deleting a variable is a SetVariable call with size 0, which is why the recorded
            // write carries no data.
            EXPECT_EQ(Writes[0].size, 0u);
        }
        // Put back at the end of the row, so that the next row's Seed is not recorded and
        // RecordWrites saves the real function again.
        RuntimeServices->SetVariable = StoreSetVariable;
        Writes.clear();
        // The two-byte row leaves its variable behind. Seeding with no data deletes it; otherwise
        // the last row, which expects EFI_NOT_FOUND, would still find those two bytes.
        if (row.storedAfter != 0) {
            Seed(MFG_MODE_VARIABLE_GUID, {});
        }
    }
}

TEST_F(ManufacturingModeTest, IgnoresTheSameNameOfAnotherVendor) {
    Seed(OTHER_VENDOR, {1});
    RecordWrites();
    EXPECT_EQ(ClearManufacturingMode(), EFI_NOT_FOUND);
    EXPECT_EQ(StoredSize(OTHER_VENDOR), 1u);
    EXPECT_TRUE(Writes.empty());
}

struct HookCase {
    const char* name;
    std::function<EFI_STATUS()> hook;
};

// Saving setup and loading its defaults both end by clearing the flag; the hook point returns the
// result of that, its last handler.
TEST_F(ManufacturingModeTest, SaveAndLoadDefaultsClearTheFlag) {
    const HookCase cases[] = {
        {"AfterSetupSavedHook", AfterSetupSavedHook},
        {"AfterDefaultsLoadedHook", AfterDefaultsLoadedHook},
    };
    for (const HookCase& row : cases) {
        SCOPED_TRACE(row.name);
        Seed(MFG_MODE_VARIABLE_GUID, {1});
        EXPECT_EQ(row.hook(), EFI_SUCCESS);
        EXPECT_EQ(StoredSize(MFG_MODE_VARIABLE_GUID), 0u);
        // The first call deleted the flag, so a second one has nothing left to clear.
        EXPECT_EQ(row.hook(), EFI_NOT_FOUND);
    }
}

} // namespace
