#include "boot/QuestionEncoding.h"

#include "boot/BootOptionList.h"
#include "boot/LanguageTable.h"
#include "boot/OrderList.h"
#include "boot/ValueCache.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

namespace {

// An index outside the table stores the caller's bytes unchanged.
EFI_STATUS EncodeLanguage(EncodedValue* encoded) {
    UINT16 index = OrderSlotAt(encoded->bytes, 0);
    if (LanguageTable == nullptr || index >= LanguageCount ||
        encoded->width > sizeof(LanguageEntry)) {
        return EFI_SUCCESS;
    }
    encoded->owned = static_cast<UINT8*>(AllocateBuffer(encoded->width));
    if (encoded->owned == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(encoded->owned, &LanguageTable[index], encoded->width);
    encoded->bytes = encoded->owned;
    return EFI_SUCCESS;
}

// The whole boot order, one slot per listed option, with the slot at the question's offset
// edited. Slots the cached value does not reach start out empty.
EFI_STATUS EncodeBootOrder(EncodedValue* encoded) {
    UINT16 value = OrderSlotAt(encoded->bytes, 0);
    UINTN width = 0;
    if (BootOptionCount == 0 || !CheckedMultiply(BootOptionCount, 2, &width)) {
        return EFI_INVALID_PARAMETER;
    }
    encoded->owned = static_cast<UINT8*>(AllocateBuffer(width));
    if (encoded->owned == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    FillBytes(encoded->owned, width, 0xFF);
    UINTN cached = ValueCacheCount(CurrentValues) > VARIABLE_NUMBER_BOOT_ORDER
                       ? CurrentValues[VARIABLE_NUMBER_BOOT_ORDER].size
                       : 0;
    if (cached != 0) {
        CopyBytes(encoded->owned, CurrentValues[VARIABLE_NUMBER_BOOT_ORDER].data,
                  cached < width ? cached : width);
    }
    EditOrderList(encoded->owned, BootOptionCount, encoded->offset / 2, value);
    encoded->bytes = encoded->owned;
    encoded->offset = 0;
    encoded->width = width;
    return EFI_SUCCESS;
}

// Where the current legacy group's slots start in the cached legacy order; false when there is
// no group or its slots do not lie inside the value.
bool LegacyGroupSlots(UINTN* start) {
    if (CurrentLegacyGroup == nullptr ||
        ValueCacheCount(CurrentValues) <= VARIABLE_NUMBER_LEGACY_ORDER) {
        return false;
    }
    UINTN size = CurrentValues[VARIABLE_NUMBER_LEGACY_ORDER].size;
    UINTN length = 2 * static_cast<UINTN>(CurrentLegacyGroup->LegacyDeviceCount);
    return CheckedAdd(CurrentLegacyGroup->LegacyOrderOffset, LEGACY_ORDER_SLOTS_OFFSET, start) &&
           RangeFits(*start, length, size);
}

// The whole legacy order with one slot of the current group edited; a question offset before
// the group's slots edits nothing.
EFI_STATUS EncodeLegacyOrder(EncodedValue* encoded) {
    UINT16 value = OrderSlotAt(encoded->bytes, 0);
    UINTN start = 0;
    if (!LegacyGroupSlots(&start)) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN size = 0;
    encoded->owned = CopyCachedVariable(VARIABLE_NUMBER_LEGACY_ORDER, &size);
    if (encoded->owned == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINTN count = CurrentLegacyGroup->LegacyDeviceCount;
    UINTN position = encoded->offset >= start ? (encoded->offset - start) / 2 : count;
    EditOrderList(encoded->owned + start, count, position, value);
    encoded->bytes = encoded->owned;
    encoded->offset = 0;
    encoded->width = size;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EncodeQuestionValue(UINTN number, UINTN offset, UINTN width, const void* value,
                               EncodedValue* encoded) {
    *encoded = EncodedValue{static_cast<const UINT8*>(value), offset, width, nullptr};
    // The encoded forms read a 16-bit value; a narrower one is stored as it stands.
    if (width < 2) {
        return EFI_SUCCESS;
    }
    switch (number) {
    case VARIABLE_NUMBER_LANGUAGE:
        return EncodeLanguage(encoded);
    case VARIABLE_NUMBER_BOOT_ORDER:
        return EncodeBootOrder(encoded);
    case VARIABLE_NUMBER_LEGACY_ORDER:
        return EncodeLegacyOrder(encoded);
    default:
        return EFI_SUCCESS;
    }
}
