/*
 * Fills DefaultValues in layers, each laid over the one before: the cache built from the store,
 * then the defaults of controls on bound pages, then whole entries read from the default
 * variables. Only a failure of the first layer is reported; a default variable that is missing
 * leaves what the earlier layers put there.
 */
#include "boot/DefaultValues.h"

#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "core/Memory.h"
#include "forms/SetupData.h"

UINT8 StartupLanguage[STARTUP_LANGUAGE_SIZE];

namespace {

// The id follows the opcode's two-byte header, one byte of opcode and one of length.
constexpr UINTN QUESTION_ID_OFFSET = 2;

// The language, boot-order and legacy-order questions have browser-side forms of their own, so
// their defaults never come from a control.
bool HasOwnDefault(const ControlRecord* control) {
    UINT32 number = control->variable;
    return number == VARIABLE_NUMBER_LANGUAGE || number == VARIABLE_NUMBER_BOOT_ORDER ||
           number == VARIABLE_NUMBER_LEGACY_ORDER;
}

void ApplyControlDefault(ControlRecord* control) {
    // With a width of zero there is nothing to write, and with ifrOp zero there is no opcode to
    // read the offset from.
    if (HasOwnDefault(control) || control->valueWidth == 0 || control->ifrOp == 0) {
        return;
    }
    // In Framework IFR the QuestionId is the question's byte offset in its variable.
    UINT16 offset = 0;
    CopyBytes(&offset, reinterpret_cast<const UINT8*>(control->ifrOp) + QUESTION_ID_OFFSET,
              sizeof(offset));
    (void)AccessCachedValue(CACHE_ACCESS_WRITE, DefaultValues, control->variable, offset,
                            control->valueWidth, DefaultValueOf(control));
}

void ApplyControlDefaults() {
    UINT32 pageCount = PageCount();
    for (UINT32 index = 0; index < pageCount; index++) {
        PageRecord* page = GetPageRecord(index);
        if (page == nullptr || page->handle == PAGE_HANDLE_UNBOUND) {
            continue;
        }
        for (UINT32 i = 0; i < page->controlCount; i++) {
            ControlRecord* control = GetControlRecord(page, i);
            if (control != nullptr) {
                ApplyControlDefault(control);
            }
        }
    }
}

// Replaces a whole entry by the variable's stored bytes, as they are; false when it is missing.
bool ReplaceEntry(UINTN number, const CHAR16* name, const EFI_GUID* guid) {
    if (number >= ValueCacheCount(DefaultValues)) {
        return false;
    }
    UINTN size = 0;
    UINT8* data = ReadVariable(name, guid, nullptr, &size);
    if (data == nullptr) {
        return false;
    }
    // The old buffer is freed only once the new one is in hand, so a failed read leaves the entry
    // as it was. The entry keeps the buffer just read, and its size follows the variable's.
    ValueCacheEntry* entry = &DefaultValues[number];
    FreeAndClear(&entry->data);
    entry->data = data;
    entry->size = size;
    return true;
}

} // namespace

EFI_STATUS LoadDefaults() {
    EFI_STATUS status = BuildValueCache(&DefaultValues, nullptr);
    if (EFI_ERROR(status)) {
        return status;
    }
    ApplyControlDefaults();
    (void)GetQuestionValue(VARIABLE_NUMBER_LANGUAGE, 0, 3, StartupLanguage);
    // Whole entries must go in after the control defaults, which would otherwise overwrite parts
    // of them.
    ReplaceEntry(VARIABLE_NUMBER_BOOT_ORDER, u"DefaultBootOrder", &DEFAULT_BOOT_ORDER_GUID);
    ReplaceEntry(VARIABLE_NUMBER_LEGACY_ORDER, u"DefaultLegacyDevOrder",
                 &DEFAULT_LEGACY_DEV_ORDER_GUID);
    // SetupDefault is only a fallback, tried when OemDefault gave nothing.
    if (!ReplaceEntry(VARIABLE_NUMBER_SETUP, u"OemDefault", &SETUP_DEFAULTS_GUID)) {
        ReplaceEntry(VARIABLE_NUMBER_SETUP, u"SetupDefault", &SETUP_DEFAULTS_GUID);
    }
    return status;
}
