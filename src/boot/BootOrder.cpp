#include "boot/BootOrder.h"

#include "boot/BootOptionList.h"
#include "boot/LegacyOrder.h"
#include "boot/LoadOption.h"
#include "boot/Variables.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "efi/UnicodeCollation.h"

namespace {

constexpr UINT32 BOOT_ORDER_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 COUNTER_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINTN LIST_GROWTH = 10;
constexpr UINTN FIRST_NAME_BUFFER_SIZE = 80;
// "Boot" and four hexadecimal digits, with the NUL.
constexpr UINTN BOOT_NAME_SIZE = 9 * sizeof(CHAR16);
constexpr UINTN BOOT_NAME_DIGITS_AT = 4;

// The walk over every variable name; the buffer keeps the last name, from which the store
// finds the next.
struct NameWalk {
    CHAR16* name;
    UINTN capacity;
    EFI_GUID guid;
};

EFI_STATUS LocateCollation(EFI_UNICODE_COLLATION_PROTOCOL** collation) {
    void* interface = nullptr;
    EFI_STATUS status =
        BootServices->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, nullptr, &interface);
    if (EFI_ERROR(status)) {
        status =
            BootServices->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL_GUID, nullptr, &interface);
    }
    *collation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL*>(interface);
    return status;
}

// The next name and its size. Any status but EFI_SUCCESS ends the walk: EFI_NOT_FOUND at the
// end, and any other failure too, so that a store that keeps failing is not asked for ever. A
// store that asks for a buffer no larger than the one it had would do the same.
EFI_STATUS NextVariableName(NameWalk* walk, UINTN* nameSize) {
    for (;;) {
        UINTN size = walk->capacity;
        EFI_STATUS status = RuntimeServices->GetNextVariableName(&size, walk->name, &walk->guid);
        if (status != EFI_BUFFER_TOO_SMALL) {
            *nameSize = size;
            return status;
        }
        if (size <= walk->capacity) {
            return EFI_DEVICE_ERROR;
        }
        void* larger = ReallocateBuffer(walk->name, walk->capacity, size);
        if (larger == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
        walk->name = static_cast<CHAR16*>(larger);
        walk->capacity = size;
    }
}

bool IsBootVariableName(EFI_UNICODE_COLLATION_PROTOCOL* collation, const CHAR16* name,
                        UINTN nameSize) {
    return nameSize == BOOT_NAME_SIZE && name[BOOT_NAME_SIZE / sizeof(CHAR16) - 1] == 0 &&
           collation->MetaiMatch(collation, name, u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]");
}

// A pool copy of `size` bytes; null for none or when memory is short, which leaves the field
// of the entry empty.
void* CopyOf(const void* bytes, UINTN size) {
    void* copy = size == 0 ? nullptr : AllocateZeroedBuffer(size);
    if (copy != nullptr) {
        CopyBytes(copy, bytes, size);
    }
    return copy;
}

void FillEntry(BootOption* entry, UINT16 number, const ParsedLoadOption& parsed) {
    entry->Number = number;
    entry->Attributes = parsed.attributes;
    entry->Description = static_cast<CHAR16*>(CopyOf(parsed.description, parsed.descriptionSize));
    entry->DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(
        CopyOf(parsed.filePathList, parsed.filePathListLength));
    entry->OptionalData = static_cast<UINT8*>(CopyOf(parsed.optionalData, parsed.optionalDataSize));
    entry->OptionalDataSize = entry->OptionalData == nullptr ? 0 : parsed.optionalDataSize;
}

// Makes room for one more entry, ten at a time; the new entries are zero-filled.
bool GrowList(UINTN* capacity) {
    if (BootOptionCount < *capacity) {
        return true;
    }
    UINTN oldBytes = *capacity * sizeof(BootOption);
    UINTN newBytes = 0;
    if (!CheckedMultiply(*capacity + LIST_GROWTH, sizeof(BootOption), &newBytes)) {
        return false;
    }
    void* larger = ReallocateBuffer(BootOptions, oldBytes, newBytes);
    if (larger == nullptr) {
        return false;
    }
    BootOptions = static_cast<BootOption*>(larger);
    *capacity += LIST_GROWTH;
    return true;
}

// Appends the option held in a Boot#### value. One that does not parse, or whose number is
// listed already (the same name under another vendor), is passed over.
EFI_STATUS AppendOption(const CHAR16* name, const UINT8* value, UINTN size, UINTN* capacity) {
    ParsedLoadOption parsed;
    UINT8 number[2] = {0, 0};
    UINTN numberSize = sizeof(number);
    if (EFI_ERROR(ParseLoadOption(value, size, &parsed)) ||
        EFI_ERROR(HexStringToBytes(number, &numberSize, name + BOOT_NAME_DIGITS_AT, nullptr))) {
        return EFI_SUCCESS;
    }
    UINT16 optionNumber = static_cast<UINT16>(number[0] | number[1] << 8);
    if (FindBootOption(optionNumber) != nullptr) {
        return EFI_SUCCESS;
    }
    if (!GrowList(capacity)) {
        return EFI_UNSUPPORTED;
    }
    FillEntry(&BootOptions[BootOptionCount], optionNumber, parsed);
    BootOptionCount++;
    return EFI_SUCCESS;
}

EFI_STATUS ReadAndAppend(const CHAR16* name, UINTN* capacity) {
    UINTN size = 0;
    UINT8* value = ReadVariable(name, &EFI_GLOBAL_VARIABLE, nullptr, &size);
    if (value == nullptr) {
        return EFI_SUCCESS;
    }
    EFI_STATUS status = AppendOption(name, value, size, capacity);
    FreeAndClear(&value);
    return status;
}

// EFI_SUCCESS when the store reported the end of its names; otherwise what stopped the walk.
EFI_STATUS WalkBootVariables(EFI_UNICODE_COLLATION_PROTOCOL* collation, UINTN* capacity) {
    NameWalk walk = {static_cast<CHAR16*>(AllocateZeroedBuffer(FIRST_NAME_BUFFER_SIZE)),
                     FIRST_NAME_BUFFER_SIZE,
                     {}};
    if (walk.name == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = EFI_SUCCESS;
    UINTN nameSize = 0;
    while (!EFI_ERROR(status)) {
        status = NextVariableName(&walk, &nameSize);
        if (status == EFI_SUCCESS && IsBootVariableName(collation, walk.name, nameSize)) {
            status = ReadAndAppend(walk.name, capacity);
        }
    }
    FreeAndClear(&walk.name);
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

// Cuts the array to the entries it holds; if that cannot be done the larger one stays.
void TrimList(UINTN capacity) {
    if (BootOptionCount == 0) {
        FreeAndClear(&BootOptions);
        return;
    }
    void* exact = ReallocateBuffer(BootOptions, capacity * sizeof(BootOption),
                                   BootOptionCount * sizeof(BootOption));
    if (exact != nullptr) {
        BootOptions = static_cast<BootOption*>(exact);
    }
}

bool OrderHolds(const UINT16* order, UINTN used, UINT16 number) {
    for (UINTN i = 0; i < used; i++) {
        if (order[i] == number) {
            return true;
        }
    }
    return false;
}

// Appends the entries of one activity, in list order, that the order does not hold yet.
void AppendUnplaced(UINT16* order, UINTN* used, bool active) {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        const BootOption& option = BootOptions[i];
        bool isActive = (option.Attributes & LOAD_OPTION_ACTIVE) != 0;
        if (isActive == active && !OrderHolds(order, *used, option.Number)) {
            order[(*used)++] = option.Number;
        }
    }
}

// The new order: the active options of the stored order in its order (each once), the other
// active options, then the inactive ones. An odd trailing byte of the stored order is ignored.
void BuildOrder(UINT16* order, const UINT8* stored, UINTN storedSize) {
    UINTN used = 0;
    for (UINTN at = 0; stored != nullptr && at + 1 < storedSize; at += 2) {
        UINT16 number = static_cast<UINT16>(stored[at] | stored[at + 1] << 8);
        const BootOption* option = FindBootOption(number);
        if (option != nullptr && (option->Attributes & LOAD_OPTION_ACTIVE) != 0 &&
            !OrderHolds(order, used, number)) {
            order[used++] = number;
        }
    }
    AppendUnplaced(order, &used, true);
    AppendUnplaced(order, &used, false);
}

// Writing the same bytes again would cost a flash write for nothing; an empty order deletes a
// stored one and leaves a missing one missing.
void WriteOrderIfChanged(const UINT16* order, UINTN size, const UINT8* stored, UINTN storedSize) {
    bool same = stored == nullptr ? size == 0
                                  : storedSize == size && CompareBytes(order, stored, size) == 0;
    if (!same) {
        (void)WriteVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, BOOT_ORDER_ATTRIBUTES, order, size);
    }
}

void RewriteStoredOrder() {
    UINTN size = 0;
    UINT16 none = 0;
    if (!CheckedMultiply(BootOptionCount, sizeof(UINT16), &size)) {
        return;
    }
    UINT16* order = size == 0 ? &none : static_cast<UINT16*>(AllocateZeroedBuffer(size));
    if (order == nullptr) {
        return;
    }
    UINTN storedSize = 0;
    UINT8* stored = ReadVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &storedSize);
    BuildOrder(order, stored, storedSize);
    // The legacy groups take their devices here, before the row count is published. The order
    // is settled first and written once, compared with what the store held at the start of the
    // boot: writing the list's order and then the legacy upkeep's would cost two flash writes on
    // every boot whose order names a legacy option without a record, for an unchanged value.
    UINTN count = BootOptionCount;
    MaintainLegacyOrder(order, &count);
    WriteOrderIfChanged(order, count * sizeof(UINT16), stored, storedSize);
    FreeAndClear(&stored);
    if (order != &none) {
        FreeAndClear(&order);
    }
}

UINT8 HexDigitValue(CHAR16 character, bool* isDigit) {
    *isDigit = true;
    if (character >= u'0' && character <= u'9') {
        return static_cast<UINT8>(character - u'0');
    }
    if (character >= u'A' && character <= u'F') {
        return static_cast<UINT8>(character - u'A' + 10);
    }
    if (character >= u'a' && character <= u'f') {
        return static_cast<UINT8>(character - u'a' + 10);
    }
    *isDigit = false;
    return 0;
}

UINTN CountHexDigits(const CHAR16* string) {
    UINTN count = 0;
    bool isDigit = true;
    while (HexDigitValue(string[count], &isDigit), isDigit) {
        count++;
    }
    return count;
}

} // namespace

// A walk the store cut short leaves a list that may lack options; rewriting BootOrder from it
// would drop them from the stored order for good, so the order is then left as it is.
EFI_STATUS EnumerateBootOptions() {
    ReleaseBootOptions();
    EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;
    EFI_STATUS status = LocateCollation(&collation);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINTN capacity = 0;
    status = WalkBootVariables(collation, &capacity);
    if (status == EFI_UNSUPPORTED) {
        return status;
    }
    TrimList(capacity);
    if (EFI_ERROR(status)) {
        return status;
    }
    (void)RewriteBootOrder();
    return EFI_SUCCESS;
}

EFI_STATUS RewriteBootOrder() {
    RewriteStoredOrder();
    UINT16 optionCount = static_cast<UINT16>(BootOptionCount);
    UINT16 rowCount = BootDeviceRowCount();
    (void)WriteVariable(u"BootManager", &BOOT_MANAGER_VARIABLE_GUID, COUNTER_ATTRIBUTES,
                        &optionCount, sizeof(optionCount));
    return WriteVariable(u"BootNowCount", &BOOT_NOW_COUNT_VARIABLE_GUID, COUNTER_ATTRIBUTES,
                         &rowCount, sizeof(rowCount));
}

EFI_STATUS HexStringToBytes(UINT8* buffer, UINTN* size, const CHAR16* string, UINTN* digitCount) {
    if (size == nullptr || string == nullptr || (buffer == nullptr && *size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN digits = CountHexDigits(string);
    UINTN given = *size;
    *size = digits == 0 ? 0 : (digits + 1) / 2;
    if (*size > given) {
        return EFI_BUFFER_TOO_SMALL;
    }
    for (UINTN j = 0; j < digits; j++) {
        bool isDigit = true;
        UINT8 value = HexDigitValue(string[digits - 1 - j], &isDigit);
        UINT8* byte = &buffer[j / 2];
        *byte = (j % 2 == 0) ? value : static_cast<UINT8>((*byte & 0x0F) | value << 4);
    }
    if (digitCount != nullptr) {
        *digitCount = digits;
    }
    return EFI_SUCCESS;
}
