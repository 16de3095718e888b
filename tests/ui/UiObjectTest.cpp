// The roots of the object model and the key binding: creation in place and on a fresh
// allocation, the record a control copies, the colours it keeps, and which keys a binding takes.
#include "tests/ui/UiTestSupport.h"

namespace {

// Checks the base classes of the control hierarchy directly, through ControlTable and
// KeyBindingTable, with no page or frame around them. Objects come from a table's Create, take
// their record in Initialize and are then called through the table they carry. A notify routine
// that writes into a log shows whether a key event was passed on, and the status codes show which
// inputs are refused.
class UiObjectTest : public UiTest {};

// Passed as the notify context, since a plain function pointer can carry no state; `calls` staying
// 0 shows that the routine did not run.
struct NotifyLog {
    int calls = 0;
    void* context = nullptr;
    UiObject* object = nullptr;
    NotifyRecord* record = nullptr;
};

void EFIAPI RecordNotify(void* context, UiObject* object, NotifyRecord* record) {
    NotifyLog* log = static_cast<NotifyLog*>(context);
    log->calls++;
    log->object = object;
    log->record = record;
}

TEST_F(UiObjectTest, CreateAllocatesOrConstructsInPlace) {
    // The pointer's value on entry picks the path: null makes Create allocate and store the new
    // address, anything else is taken as the storage to build in.
    UiObject* fresh = nullptr;
    ASSERT_EQ(ControlTable.object.Create(&fresh), EFI_SUCCESS);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->table, &ControlTable.object);
    EXPECT_EQ(reinterpret_cast<Control*>(fresh)->width, 0);

    Control inPlace = {};
    UiObject* address = &inPlace.object;
    ASSERT_EQ(KeyBindingTable.Create(&address), EFI_SUCCESS);
    EXPECT_EQ(address, &inPlace.object);
    EXPECT_EQ(inPlace.object.table, &KeyBindingTable);

    // Destroy without freeing leaves the memory and the table alone.
    EXPECT_EQ(fresh->table->Destroy(fresh, FALSE), EFI_SUCCESS);
    // Reading the table here is valid only because FALSE kept the memory; the second Destroy, with
    // TRUE, gives it back.
    EXPECT_EQ(fresh->table, &ControlTable.object);
    EXPECT_EQ(fresh->table->Destroy(fresh, TRUE), EFI_SUCCESS);
}

TEST_F(UiObjectTest, CreateWithoutMemoryLeavesNoObject) {
    // With 0 not even the first allocation succeeds; -1 at the end lifts the limit again. The
    // pointer starts as null, so Create has to allocate and cannot build in place.
    firmware().failAllocationsAfter(0);
    UiObject* object = nullptr;
    EXPECT_EQ(ControlTable.object.Create(&object), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(object, nullptr);
    firmware().failAllocationsAfter(-1);
}

TEST_F(UiObjectTest, ControlTakesOnlyUsableRecords) {
    UINT8 op[4] = {0x02, 4, 1, 0};
    struct Case {
        const char* name;
        UINTN ifrOp;
        UINT8 flags;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"valid", reinterpret_cast<UINTN>(op), CONTROL_FLAG_VALID, EFI_SUCCESS},
        {"no IFR op", 0, CONTROL_FLAG_VALID, EFI_UNSUPPORTED},
        {"valid flag clear", reinterpret_cast<UINTN>(op), CONTROL_FLAG_RESET_REQUIRED,
         EFI_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The control starts zeroed, so a variable that is still 0 after Initialize shows that a
        // refused record was not copied, not even in part.
        Control control = {};
        UiObject* object = &control.object;
        ASSERT_EQ(ControlTable.object.Create(&object), EFI_SUCCESS);
        ControlRecord record = {};
        record.variable = 5;
        record.ifrOp = c.ifrOp;
        record.flags = c.flags;
        EXPECT_EQ(object->table->Initialize(object, &record), c.expected);
        EXPECT_EQ(control.record.variable, c.expected == EFI_SUCCESS ? 5u : 0u);
    }
}

TEST_F(UiObjectTest, SetColorsKeepsWhatIsGivenAsZero) {
    Control control = {};
    UiObject* object = &control.object;
    ASSERT_EQ(ControlTable.object.Create(&object), EFI_SUCCESS);
    ControlTableOf(&control)->SetColors(&control, 0x0F, 0x20);
    // A 0 means "keep this colour": after (0x0F, 0x20) and (0, 0x10) the foreground is still 0x0F,
    // while the background has moved to 0x10.
    ControlTableOf(&control)->SetColors(&control, 0, 0x10);
    EXPECT_EQ(control.foreground, 0x0F);
    EXPECT_EQ(control.background, 0x10);
    // The base control takes neither focus nor keys; a class that wants them has to supply its own
    // methods.
    EXPECT_EQ(ControlTableOf(&control)->SetFocus(&control, 1), EFI_UNSUPPORTED);
    InputEvent event = KeyEvent(SCAN_UP);
    EXPECT_EQ(object->table->HandleEvent(object, &event), EFI_UNSUPPORTED);
}

TEST_F(UiObjectTest, KeyBindingTakesOnlyItsWholeKey) {
    // F10: scan code 0x14, character 0.
    struct BindingRecord {
        UINT32 key;
        UINT32 reserved;
        void* routine;
        UINT32 value;
        UINT32 padding;
    } init = {0x14, 0, nullptr, 9, 0};
    // Initialize receives this record as an untyped pointer, so its layout has to be exact: 4 + 4
    // + 8 + 4 + 4 bytes with 8-byte pointers.
    static_assert(sizeof(BindingRecord) == 24);
    struct Case {
        const char* name;
        InputEvent event;
        EFI_STATUS expected;
    };
    // The data word holds the scan code in its low 16 bits and the character in the high 16. Scan
    // code 0x14 with 'a' (0x61) is 0x00610014, which differs from the bound 0x14, so comparing the
    // low half alone would wrongly take it. The tick carries the bound value too and is refused
    // for its kind.
    const Case cases[] = {
        {"its key", {EVENT_KEY, 0x14}, EFI_SUCCESS},
        {"a tick", {EVENT_TICK, 0x14}, EFI_UNSUPPORTED},
        {"same character, other scan code", {EVENT_KEY, 0x13}, EFI_UNSUPPORTED},
        {"a character with its scan code", {EVENT_KEY, 0x14 | (u'a' << 16)}, EFI_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiObject* binding = nullptr;
        ASSERT_EQ(KeyBindingTable.Create(&binding), EFI_SUCCESS);
        ASSERT_EQ(binding->table->Initialize(binding, &init), EFI_SUCCESS);
        EXPECT_EQ(reinterpret_cast<KeyBinding*>(binding)->value, 9u);
        NotifyLog log;
        NotifyRecord record = {NOTIFY_VALUE, 8};
        // The init record has a null routine, so the notify has to be set before the event is
        // sent.
        binding->table->SetNotify(binding, &log, RecordNotify, &record);
        // HandleEvent changes the event it takes, so it gets a copy and the case keeps the
        // original kind for the comparison below.
        InputEvent event = c.event;
        EXPECT_EQ(binding->table->HandleEvent(binding, &event), c.expected);
        bool taken = c.expected == EFI_SUCCESS;
        EXPECT_EQ(log.calls, taken ? 1 : 0);
        EXPECT_EQ(log.record, taken ? &record : nullptr);
        // A taken key is consumed; a refused one is left as it came.
        EXPECT_EQ(event.kind, taken ? EVENT_NONE : c.event.kind);
        binding->table->Destroy(binding, TRUE);
    }
}

} // namespace
