// Framework HII 0.92, "Form Callback Protocol": what a driver installs on the CallbackHandle of
// its form set to serve its own variables and to hear about interactive questions.
#pragma once

#include "efi/framework/Hii.h"

inline constexpr EFI_GUID EFI_FORM_CALLBACK_PROTOCOL_GUID = {
    0xF3E4543D, 0xCF35, 0x6CEF, {0x35, 0xC4, 0x4F, 0xE6, 0x34, 0x4D, 0xFC, 0x54}};

// What the browser should do after a callback, in EFI_IFR_DATA_ENTRY.Flags.
constexpr UINT16 RESET_REQUIRED = 0x0001;
constexpr UINT16 EXIT_REQUIRED = 0x0002;
constexpr UINT16 SAVE_REQUIRED = 0x0004;
constexpr UINT16 NV_CHANGED = 0x0008;
constexpr UINT16 NV_NOT_CHANGED = 0x0010;

#pragma pack(push, 1)

// Length counts this header and the data that follows it in place of the Data field.
struct EFI_IFR_DATA_ENTRY {
    UINT8 OpCode;
    UINT8 Length;
    UINT16 Flags;
    VOID* Data;
};
static_assert(sizeof(EFI_IFR_DATA_ENTRY) == 12);
static_assert(offsetof(EFI_IFR_DATA_ENTRY, Flags) == 2);
static_assert(offsetof(EFI_IFR_DATA_ENTRY, Data) == 4);

// NvRamMap points at the browser's copy of the form set's variable.
struct EFI_IFR_DATA_ARRAY {
    VOID* NvRamMap;
    UINT32 EntryCount;
    EFI_IFR_DATA_ENTRY Data[1];
};
static_assert(sizeof(EFI_IFR_DATA_ARRAY) == 24);
static_assert(offsetof(EFI_IFR_DATA_ARRAY, EntryCount) == 8);
static_assert(offsetof(EFI_IFR_DATA_ARRAY, Data) == 12);

// Returned by Callback in pool memory the browser frees; String is a NUL-terminated message for
// the user when the callback failed.
struct EFI_HII_CALLBACK_PACKET {
    EFI_IFR_DATA_ARRAY DataArray;
    CHAR16 String[1];
};
static_assert(offsetof(EFI_HII_CALLBACK_PACKET, String) == 24);

#pragma pack(pop)

struct EFI_FORM_CALLBACK_PROTOCOL;

// The variable services of GetVariable and SetVariable, for variables the driver keeps itself.
typedef EFI_STATUS(EFIAPI* EFI_NV_READ)(EFI_FORM_CALLBACK_PROTOCOL* This,
                                        const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                        UINT32* Attributes, UINTN* DataSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_NV_WRITE)(EFI_FORM_CALLBACK_PROTOCOL* This,
                                         const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                         UINT32 Attributes, UINTN DataSize, VOID* Buffer,
                                         BOOLEAN* ResetRequired);
typedef EFI_STATUS(EFIAPI* EFI_FORM_CALLBACK)(EFI_FORM_CALLBACK_PROTOCOL* This, UINT16 KeyValue,
                                              EFI_IFR_DATA_ARRAY* Data,
                                              EFI_HII_CALLBACK_PACKET** Packet);

// A member may be null when the driver does not offer it.
struct EFI_FORM_CALLBACK_PROTOCOL {
    EFI_NV_READ NvRead;
    EFI_NV_WRITE NvWrite;
    EFI_FORM_CALLBACK Callback;
};
static_assert(sizeof(EFI_FORM_CALLBACK_PROTOCOL) == 24);
static_assert(offsetof(EFI_FORM_CALLBACK_PROTOCOL, Callback) == 16);
