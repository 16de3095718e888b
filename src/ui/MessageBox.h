// A pop-up with a wrapped message and one or two buttons. Its initialisation record is a
// ControlRecord whose IFR pointer leads to a message record (MessageBoxRecord); Ask runs it modally
// and reads the answer from its notify record (NotifyAnswerRecord).
#pragma once

#include "console/ScreenBuffer.h"
#include "ui/PopupWindow.h"
#include "ui/controls/TextControl.h"

struct MessageBox;

struct MessageBoxClass {
    PopupWindowClass popup;
    // Low 4 bits: the buttons (MESSAGE_BUTTONS_*); high 4 bits: the body's alignment. Buttons add
    // the two rows of the button area to the height.
    EFI_STATUS(EFIAPI* SetButtons)(MessageBox* box, UINT8 style);
};
static_assert(sizeof(MessageBoxClass) == 88);

struct MessageBox {
    PopupWindow popup;
    // Taken at Initialize, restored by Destroy.
    ScreenBuffer* savedScreen;
    TextControl* body;
    UINT8 buttons;
    // 0 the first button, 1 the second.
    UINT8 choice;
};
static_assert(offsetof(MessageBox, savedScreen) == 128);
static_assert(offsetof(MessageBox, body) == 136);
static_assert(offsetof(MessageBox, buttons) == 144);
static_assert(offsetof(MessageBox, choice) == 145);
static_assert(sizeof(MessageBox) == 152);

#pragma pack(push, 1)
struct MessageBoxRecord {
    UINT16 reserved;
    // 0: no caption. Looked up under the control record's string handle.
    UINT16 captionToken;
    UINT16 textHandle;
    UINT16 textToken;
};
#pragma pack(pop)
static_assert(sizeof(MessageBoxRecord) == 8);

constexpr UINT8 MESSAGE_BUTTONS_NONE = 0;
constexpr UINT8 MESSAGE_BUTTONS_OK = 1;
constexpr UINT8 MESSAGE_BUTTONS_OK_CANCEL = 2;
constexpr UINT8 MESSAGE_BUTTONS_YES_NO = 3;

// Tokens of the driver's own strings on the buttons.
constexpr UINT16 TOKEN_BUTTON_OK = 64;
constexpr UINT16 TOKEN_BUTTON_CANCEL = 65;
constexpr UINT16 TOKEN_BUTTON_YES = 66;
constexpr UINT16 TOKEN_BUTTON_NO = 67;

// Widest box; a longer message wraps inside it.
constexpr UINT16 MESSAGE_BOX_MAX_WIDTH = 45;

extern const MessageBoxClass MessageBoxTable;

EFI_STATUS EFIAPI MessageBoxCreate(UiObject** object);

inline const MessageBoxClass* MessageBoxTableOf(const MessageBox* box) {
    return reinterpret_cast<const MessageBoxClass*>(box->popup.control.object.table);
}
