// The numeric, date and time controls under arbitrary records, clock readings and keys: the
// input gives the control kind, the bytes of its IFR op (placed in a buffer of exactly that size,
// so a read past the op is caught), what the clock reports and whether it takes a setting, and a
// run of keys and timer ticks. Each control is created, initialised, focused, driven and drawn
// after every event, then destroyed. No read outside the op, the value or the screen, no hang,
// and the pool as it was.
#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "efi/SimpleTextInput.h"
#include "forms/ListBuffers.h"
#include "forms/SetupData.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/SetupDataBuilder.h"
#include "ui/controls/DateControl.h"
#include "ui/controls/NumericControl.h"
#include "ui/controls/TimeControl.h"

#include <cstdlib>
#include <cstring>

namespace {

const EFI_GUID STORE = {0xF022A003, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr size_t LONGEST_OP = 80;
constexpr UINT16 SCAN_CODES[] = {SCAN_NULL, SCAN_UP,  SCAN_DOWN, SCAN_RIGHT,
                                 SCAN_LEFT, SCAN_ESC, SCAN_F10};
constexpr CHAR16 CHARACTERS[] = {u'0', u'5', u'9', u'+', u'-', u'\r', u'\t', u'\b', u'a', u' '};

struct Clock {
    EFI_TIME time;
    bool takesSettings;
};
Clock TheClock;

EFI_STATUS EFIAPI ReportTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
    *time = TheClock.time;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TakeTime(EFI_TIME* time) {
    if (!TheClock.takesSettings) {
        return EFI_INVALID_PARAMETER;
    }
    TheClock.time = *time;
    return EFI_SUCCESS;
}

// The owner reads `width` bytes of the value, as the value cache does.
void EFIAPI ReadValue(void*, UiObject*, NotifyRecord* record) {
    auto* value = reinterpret_cast<NotifyValueRecord*>(record);
    UINT8 copy[256];
    std::memcpy(copy, value->value, value->width);
    (void)SetQuestionValue(value->variable, value->offset, value->width, copy);
}

std::vector<uint8_t>& Blob() {
    static std::vector<uint8_t> blob = [] {
        SetupDataBuilder builder;
        builder.variables = {{STORE, u"Store", 3, 0}};
        return builder.Build();
    }();
    return blob;
}

host::Firmware& Machine() {
    static host::Firmware* firmware = [] {
        LanguageStrings strings;
        for (int token = 0; token < 75; token++) {
            strings.strings.push_back(token < 68 ? u"Prompt" : u"A weekday of a long name");
        }
        PackageList list({StringRun({strings})});
        host::Firmware* created = NewHiiFuzzMachine(list, &DriverStringsHandle);
        RuntimeServices->GetTime = ReportTime;
        RuntimeServices->SetTime = TakeTime;
        ScreenColumns = 80;
        ScreenRows = 25;
        if (InitScreenBuffer(0x07) != EFI_SUCCESS) {
            std::abort();
        }
        return created;
    }();
    return *firmware;
}

InputEvent EventOf(uint8_t first, uint8_t second) {
    if (first == 0xFF) {
        return {EVENT_TICK, second};
    }
    UINT16 scanCode = SCAN_CODES[first % (sizeof(SCAN_CODES) / sizeof(SCAN_CODES[0]))];
    CHAR16 character = scanCode != SCAN_NULL ? 0 : CHARACTERS[second % 10];
    return {EVENT_KEY, scanCode | static_cast<UINT32>(character) << 16};
}

void Drive(UINT16 kind, const UINT8* op, const uint8_t* keys, size_t count) {
    EFI_STATUS(EFIAPI * create)
    (UiObject**) = kind == CONTROL_KIND_NUMERIC ? NumericControlCreate
                   : kind == CONTROL_KIND_DATE  ? DateControlCreate
                                                : TimeControlCreate;
    ControlRecord record = {};
    record.handle = OWN_STRINGS_HANDLE;
    record.kind = kind;
    record.flags = CONTROL_FLAG_VALID;
    record.refreshTicks = 3;
    record.ifrOp = reinterpret_cast<UINTN>(op);
    UiObject* object = nullptr;
    if (create(&object) != EFI_SUCCESS) {
        std::abort();
    }
    static NotifyValueRecord notify = {{NOTIFY_VALUE, sizeof(NotifyValueRecord)}, 0, 0, 0, nullptr};
    object->table->SetNotify(object, nullptr, ReadValue, &notify.header);
    Control* control = reinterpret_cast<Control*>(object);
    if (object->table->Initialize(object, &record) == EFI_SUCCESS) {
        ControlTableOf(control)->SetPosition(control, 2, 5);
        ControlTableOf(control)->SetSize(control, 76, 1);
        ControlTableOf(control)->SetFocus(control, 1);
        (void)object->table->Draw(object);
        for (size_t at = 0; at + 1 < count; at += 2) {
            InputEvent event = EventOf(keys[at], keys[at + 1]);
            (void)object->table->HandleEvent(object, &event);
            (void)object->table->Draw(object);
        }
    }
    object->table->Destroy(object, TRUE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::PoolStats before = Machine().poolStats();
    if (size < 2 + sizeof(EFI_TIME) + 1) {
        return 0;
    }
    const UINT16 kinds[] = {CONTROL_KIND_NUMERIC, CONTROL_KIND_DATE, CONTROL_KIND_TIME};
    UINT16 kind = kinds[data[0] % 3];
    size_t length = data[1] % (LONGEST_OP + 1);
    size_t rest = size - 2;
    length = length < rest ? length : rest;
    if (IndexSetupData(Blob().data(), Blob().size()) != EFI_SUCCESS ||
        BuildValueCache(&CurrentValues, nullptr) != EFI_SUCCESS) {
        std::abort();
    }
    UINT8* op = AllocateListBuffer(length == 0 ? 1 : length);
    std::memcpy(op, data + 2, length);
    const uint8_t* tail = data + 2 + length;
    size_t tailSize = rest - length;
    if (tailSize >= sizeof(EFI_TIME) + 1) {
        std::memcpy(&TheClock.time, tail, sizeof(EFI_TIME));
        TheClock.takesSettings = (tail[sizeof(EFI_TIME)] & 1) != 0;
        tail += sizeof(EFI_TIME) + 1;
        tailSize -= sizeof(EFI_TIME) + 1;
    }
    Drive(kind, length == 0 ? nullptr : op, tail, tailSize);
    ReleaseListBuffers();
    ReleaseValueCache(&CurrentValues);
    // The console keeps every call it served; a long campaign would pile them up.
    Machine().console().clearCalls();
    ResetSetupData();
    (void)IndexSetupData(nullptr, 0);
    if (Machine().poolStats().liveAllocations != before.liveAllocations) {
        std::abort();
    }
    return 0;
}
