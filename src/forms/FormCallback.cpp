#include "forms/FormCallback.h"

#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/BrowserActions.h"
#include "forms/BrowserMessages.h"
#include "forms/FormStrings.h"
#include "forms/RuntimeTables.h"

namespace {

// The data array handed to a callback, zero-filled, with room for what any question sends.
constexpr UINTN CALLBACK_DATA_SIZE = 64 * 1024;
constexpr UINTN ENTRY_OFFSET = offsetof(EFI_IFR_DATA_ARRAY, Data);
constexpr UINTN ENTRY_DATA_OFFSET = ENTRY_OFFSET + offsetof(EFI_IFR_DATA_ENTRY, Data);
// An entry's Length counts its 4-byte header.
constexpr UINTN ENTRY_HEADER_SIZE = offsetof(EFI_IFR_DATA_ENTRY, Data);

// The token of the last callback error shown, reused for the next one.
STRING_REF CallbackErrorToken;

// The question's bytes at its offset, as the browser holds them now.
void CopyQuestion(const ControlRecord* record, const IfrOp& op, UINTN width, UINT8* data) {
    UINT16 offset = IfrWord(op, offsetof(EFI_IFR_ONE_OF, QuestionId));
    (void)AccessCachedValue(CACHE_ACCESS_READ, CurrentValues, record->variable, offset, width,
                            data);
}

// The one entry the array carries, by the question's op; false when it carries none.
bool FillEntry(const ControlRecord* record, UINT8* array) {
    IfrOp op = {};
    if (!ReadIfrOp(IfrBytesFrom(record->handle, record->ifrOp), 0, &op)) {
        return false;
    }
    UINT8* data = array + ENTRY_DATA_OFFSET;
    UINTN length = 0;
    switch (op.opCode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
        length = IfrByte(op, offsetof(EFI_IFR_ONE_OF, Width)) + ENTRY_HEADER_SIZE;
        CopyQuestion(record, op, length - ENTRY_HEADER_SIZE, data);
        break;
    case EFI_IFR_STRING_OP:
        length = (IfrByte(op, offsetof(EFI_IFR_STRING, MaxSize)) + 2) * sizeof(CHAR16);
        CopyQuestion(record, op, length - ENTRY_HEADER_SIZE, data);
        break;
    case EFI_IFR_REF_OP: {
        UINT16 formId = IfrWord(op, offsetof(EFI_IFR_REF, FormId));
        length = ENTRY_HEADER_SIZE + sizeof(formId);
        CopyBytes(data, &formId, sizeof(formId));
        break;
    }
    default:
        return false;
    }
    array[ENTRY_OFFSET + offsetof(EFI_IFR_DATA_ENTRY, OpCode)] = op.opCode;
    array[ENTRY_OFFSET + offsetof(EFI_IFR_DATA_ENTRY, Length)] = static_cast<UINT8>(length);
    return true;
}

void FillDataArray(const ControlRecord* record, UINT8* array) {
    void* map = nullptr;
    if (record->variable < ValueCacheCount(CurrentValues)) {
        map = CurrentValues[record->variable].data;
    }
    CopyBytes(array + offsetof(EFI_IFR_DATA_ARRAY, NvRamMap), &map, sizeof(map));
    UINT32 count = FillEntry(record, array) ? 1 : 0;
    CopyBytes(array + offsetof(EFI_IFR_DATA_ARRAY, EntryCount), &count, sizeof(count));
}

// The driver's message goes into the driver's own strings under one reused token.
void ShowCallbackError(EFI_HII_CALLBACK_PACKET* packet) {
    STRING_REF token = SetHiiString(DriverStringsHandle, CallbackErrorToken, packet->String);
    if (token == INVALID_STRING_TOKEN) {
        return;
    }
    CallbackErrorToken = token;
    MessageBoxRecord message = {0, CALLBACK_ERROR_TITLE_TOKEN, OWN_STRINGS_HANDLE, token};
    (void)Ask(&message, BUTTONS_ACKNOWLEDGE);
}

} // namespace

EFI_FORM_CALLBACK_PROTOCOL* FormCallbackOf(const EFI_IFR_FORM_SET* formSet) {
    if (formSet == nullptr) {
        return nullptr;
    }
    EFI_PHYSICAL_ADDRESS address = 0;
    CopyBytes(&address,
              reinterpret_cast<const UINT8*>(formSet) + offsetof(EFI_IFR_FORM_SET, CallbackHandle),
              sizeof(address));
    void* protocol = nullptr;
    auto handle = reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(address));
    if (handle == nullptr || EFI_ERROR(BootServices->HandleProtocol(
                                 handle, &EFI_FORM_CALLBACK_PROTOCOL_GUID, &protocol))) {
        return nullptr;
    }
    auto* callback = static_cast<EFI_FORM_CALLBACK_PROTOCOL*>(protocol);
    return callback != nullptr && callback->Callback != nullptr ? callback : nullptr;
}

EFI_STATUS InvokeFormCallback(const ControlRecord* record, UINT16 key) {
    const EFI_IFR_FORM_SET* formSet = FindPackageByHandle(record->handle);
    auto* array = static_cast<UINT8*>(AllocateZeroedBuffer(CALLBACK_DATA_SIZE));
    if (array == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    FillDataArray(record, array);
    EFI_STATUS status = EFI_UNSUPPORTED;
    EFI_FORM_CALLBACK_PROTOCOL* callback = FormCallbackOf(formSet);
    EFI_HII_CALLBACK_PACKET* packet = nullptr;
    if (callback != nullptr) {
        status = callback->Callback(callback, key, reinterpret_cast<EFI_IFR_DATA_ARRAY*>(array),
                                    &packet);
    }
    if (EFI_ERROR(status) && packet != nullptr) {
        ShowCallbackError(packet);
    }
    FreeAndClear(&packet);
    FreeAndClear(&array);
    return status;
}
