// Framework HII 0.92, "Form Browser Protocol": how a driver asks the browser to show its form
// sets, or a simple pop-up.
#pragma once

#include "efi/SimpleTextInput.h"
#include "efi/framework/Hii.h"

inline constexpr EFI_GUID EFI_FORM_BROWSER_PROTOCOL_GUID = {
    0xE5A1333E, 0xE1B4, 0x4D55, {0xCE, 0xEB, 0x35, 0xC3, 0xEF, 0x13, 0x34, 0x43}};

// The part of the screen the browser may use.
struct EFI_SCREEN_DESCRIPTOR {
    UINTN LeftColumn;
    UINTN RightColumn;
    UINTN TopRow;
    UINTN BottomRow;
};
static_assert(sizeof(EFI_SCREEN_DESCRIPTOR) == 32);

// Forms handed over directly instead of through the HII database.
struct EFI_IFR_PACKET {
    EFI_HII_IFR_PACK* IfrData;
    EFI_HII_STRING_PACK* StringData;
};
static_assert(sizeof(EFI_IFR_PACKET) == 16);

struct EFI_FORM_BROWSER_PROTOCOL;

// UseDatabase picks the HandleCount HII handles of Handle; otherwise Packet holds the forms.
// Packet, CallbackHandle, NvMapOverride, ScreenDimensions and ResetRequired may be null.
typedef EFI_STATUS(EFIAPI* EFI_SEND_FORM)(EFI_FORM_BROWSER_PROTOCOL* This, BOOLEAN UseDatabase,
                                          EFI_HII_HANDLE* Handle, UINTN HandleCount,
                                          EFI_IFR_PACKET* Packet, EFI_HANDLE CallbackHandle,
                                          UINT8* NvMapOverride,
                                          EFI_SCREEN_DESCRIPTOR* ScreenDimensions,
                                          BOOLEAN* ResetRequired);
// NumberOfLines CHAR16* strings follow String as further arguments. With HotKey the first key
// pressed is returned in KeyValue; otherwise typed text goes to StringBuffer, which holds
// MaximumStringSize bytes.
typedef EFI_STATUS(EFIAPI* EFI_CREATE_POP_UP)(UINTN NumberOfLines, BOOLEAN HotKey,
                                              UINTN MaximumStringSize, CHAR16* StringBuffer,
                                              EFI_INPUT_KEY* KeyValue, const CHAR16* String, ...);

struct EFI_FORM_BROWSER_PROTOCOL {
    EFI_SEND_FORM SendForm;
    EFI_CREATE_POP_UP CreatePopUp;
};
static_assert(sizeof(EFI_FORM_BROWSER_PROTOCOL) == 16);
