// The one-time boot through "BootNext", against a store that answers with values no conforming
// store would keep (no bytes, runtime access alone, 64 KiB): each is deleted or ignored, and only
// a well-formed one naming an option of the list starts it, once, after it was deleted.
#include "boot/BootNext.h"

#include "boot/BootOptionList.h"
#include "boot/DevicePathUtil.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "tests/support/HostTest.h"

#include <string>
#include <vector>

namespace {

// What the store says of "BootNext" and what the driver did with it and with "BootCurrent".
struct FakeBootNext {
    // When false, GetBootNext answers EFI_NOT_FOUND whatever value and attributes hold.
    bool present = true;
    std::vector<uint8_t> value;
    UINT32 attributes = 0;
    // The answer to each write of BootNext. The fake leaves value as it is even when this is a
    // success, so a row of the tests has to set its own value.
    EFI_STATUS deleteStatus = EFI_SUCCESS;
    std::vector<std::string> events;
    // The services' own functions, saved by SetUp; calls about other variables are passed on to
    // them.
    EFI_GET_VARIABLE realGet = nullptr;
    EFI_SET_VARIABLE realSet = nullptr;
};

// The EFIAPI callbacks take no context argument, so they reach the running test's state through
// this pointer. SetUp sets it and TearDown clears it.
FakeBootNext* Fake = nullptr;

// Answers for BootNext from the fake state and forwards other names. The vendor GUID is not
// compared.
EFI_STATUS EFIAPI GetBootNext(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                              UINTN* size, VOID* data) {
    if (FromChar16(name) != u"BootNext") {
        return Fake->realGet(name, guid, attributes, size, data);
    }
    if (!Fake->present) {
        return EFI_NOT_FOUND;
    }
    // Filled in before the size check, so a caller with too small a buffer learns the attributes
    // too.
    if (attributes != nullptr) {
        *attributes = Fake->attributes;
    }
    // The full size is reported on both outcomes. A 64 KiB value asked for with a 2-byte buffer
    // gives size 65536 and EFI_BUFFER_TOO_SMALL, while an empty value passes the check with any
    // buffer and gives EFI_SUCCESS with size 0.
    UINTN available = *size;
    *size = Fake->value.size();
    if (available < Fake->value.size()) {
        return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(Fake->value.begin(), Fake->value.end(), static_cast<uint8_t*>(data));
    return EFI_SUCCESS;
}

// Turns variable writes into a readable order of events. Writes of BootNext stop here with
// deleteStatus; BootCurrent is noted and still reaches the real store.
EFI_STATUS EFIAPI RecordSet(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                            const VOID* data) {
    std::u16string text = FromChar16(name);
    if (text == u"BootNext") {
        Fake->events.push_back(size == 0 ? "delete BootNext" : "write BootNext");
        return Fake->deleteStatus;
    }
    // Two bytes mean that an option is about to start. The deletion of BootCurrent has size 0 and
    // so leaves no event.
    if (text == u"BootCurrent" && size == 2) {
        Fake->events.push_back("start " + std::to_string(*static_cast<const UINT16*>(data)));
    }
    return Fake->realSet(name, guid, attributes, size, data);
}

class BootNextTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Fake = &fake_;
        EFI_RUNTIME_SERVICES* services = firmware().runtimeServices();
        // Both originals must be saved before the table is changed, or the fakes would forward to
        // themselves.
        fake_.realGet = services->GetVariable;
        fake_.realSet = services->SetVariable;
        services->GetVariable = GetBootNext;
        services->SetVariable = RecordSet;
        // Option 1 names a file no disk holds: its start is seen by its BootCurrent alone.
        DevicePathBytes path = MakeDevicePath({FilePathNode(u"\\Missing.efi")});
        // Comes from the pool because ReleaseBootOptions hands the list back in TearDown.
        BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(sizeof(BootOption)));
        BootOptions[0].Number = 1;
        BootOptions[0].Attributes = LOAD_OPTION_ACTIVE;
        BootOptions[0].DevicePath = DevPathClone(AsDevicePath(path));
        BootOptionCount = 1;
    }

    void TearDown() override {
        ReleaseBootOptions();
        Fake = nullptr;
        HostTest::TearDown();
    }

    FakeBootNext fake_;
};

using Events = std::vector<std::string>;

TEST_F(BootNextTest, OnlyAWellFormedValueNamingAnOptionStartsItAfterTheDelete) {
    constexpr UINT32 NV_BS_RT =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        UINT32 attributes;
        Events expected;
    };
    const Events STARTED = {"delete BootNext", "start 1"};
    const Events DROPPED = {"delete BootNext"};
    // The value is little-endian: {1, 0} is option 1 and {2, 0} is option 2, which the list lacks.
    // The row without bytes expects no event at all, not even the delete.
    const Case CASES[] = {
        {"as an operating system writes it", {1, 0}, NV_BS_RT, STARTED},
        {"volatile",
         {1, 0},
         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
         STARTED},
        {"no bytes: nothing to read", {}, NV_BS_RT, {}},
        {"one byte", {1}, NV_BS_RT, DROPPED},
        {"three bytes", {1, 0, 0}, NV_BS_RT, DROPPED},
        {"64 KiB", std::vector<uint8_t>(64 * 1024, 1), NV_BS_RT, DROPPED},
        {"names no option", {2, 0}, NV_BS_RT, DROPPED},
        {"runtime access only", {1, 0}, EFI_VARIABLE_RUNTIME_ACCESS, DROPPED},
        {"no runtime access",
         {1, 0},
         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
         DROPPED},
        {"an authenticated write", {1, 0}, NV_BS_RT | 0x20, DROPPED},
    };
    // Only the events are compared; the returned status is dropped.
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.what);
        fake_.value = row.value;
        fake_.attributes = row.attributes;
        fake_.events.clear();
        (void)StartBootNext();
        EXPECT_EQ(fake_.events, row.expected);
    }
}

TEST_F(BootNextTest, NothingStartsWhenTheStoreKeepsBootNext) {
    fake_.value = {1, 0};
    fake_.attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // The value is well-formed and names option 1, so the refused delete alone keeps it from
    // starting.
    fake_.deleteStatus = EFI_WRITE_PROTECTED;
    EXPECT_EQ(StartBootNext(), EFI_NOT_FOUND);
    EXPECT_EQ(fake_.events, (Events{"delete BootNext"}));
}

TEST_F(BootNextTest, WithoutBootNextNothingIsWrittenOrStarted) {
    fake_.present = false;
    EXPECT_EQ(StartBootNext(), EFI_NOT_FOUND);
    EXPECT_TRUE(fake_.events.empty());
}

} // namespace
