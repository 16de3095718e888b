#include "ui/MessageBox.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

namespace {

constexpr UINT8 SUBTITLE_OPCODE = 0x02;
constexpr UINT8 SUBTITLE_LENGTH = 4;
constexpr UINTN YES_NO_MAX_CELLS = 10;
constexpr CHAR16 BOX_HORIZONTAL = 0x2500;
constexpr CHAR16 BOX_TEE_RIGHT = 0x251C;
constexpr CHAR16 BOX_TEE_LEFT = 0x2524;

MessageBox* AsBox(UiObject* object) {
    return reinterpret_cast<MessageBox*>(object);
}

UINT8 ButtonStyle(const MessageBox* box) {
    return box->buttons & 0x0F;
}

UINT16 TextCells(const CHAR16* text) {
    return text == nullptr ? 0 : static_cast<UINT16>(MeasureText(text) / GLYPH_BYTES_PER_CELL);
}

// The body's 4-byte subtitle op naming the message text; the box owns it.
UINT8* NewSubtitleRecord(UINT16 token) {
    UINT8* op = static_cast<UINT8*>(AllocateZeroedBuffer(SUBTITLE_LENGTH));
    if (op != nullptr) {
        op[0] = SUBTITLE_OPCODE;
        op[1] = SUBTITLE_LENGTH;
        op[2] = static_cast<UINT8>(token);
        op[3] = static_cast<UINT8>(token >> 8);
    }
    return op;
}

void InitializeBody(MessageBox* box, const MessageBoxRecord* message) {
    Control* control = &box->popup.control;
    TextControl* body = box->body;
    ControlRecord record = {};
    record.handle = message->textHandle;
    record.flags = CONTROL_FLAG_VALID;
    record.ifrOp = reinterpret_cast<UINTN>(NewSubtitleRecord(message->textToken));
    const TextControlClass* table = TextControlTableOf(body);
    if (EFI_ERROR(table->control.object.Initialize(&body->control.object, &record))) {
        FreeAndClear(reinterpret_cast<UINT8**>(&record.ifrOp));
    }
    body->control.width = control->width - 2;
    UINT16 lines = 1;
    (void)table->MeasureLines(body, &lines);
    control->height = lines + 4;
    table->control.SetColors(&body->control, control->foreground, control->background);
    (void)table->control.SetSize(&body->control, control->width - 2, control->height - 3);
    (void)table->SetAlignment(body, ALIGN_CENTERED);
}

EFI_STATUS EFIAPI MessageBoxDestroy(UiObject* object, UINT8 freeSelf) {
    MessageBox* box = AsBox(object);
    PopupWindowDestroy(object, FALSE);
    if (box->body != nullptr) {
        UINT8* op = reinterpret_cast<UINT8*>(box->body->control.record.ifrOp);
        FreeAndClear(&op);
        TextControlTableOf(box->body)->control.object.Destroy(&box->body->control.object, TRUE);
        box->body = nullptr;
    }
    RestoreScreen(box->savedScreen);
    box->savedScreen = nullptr;
    FreeAndClear(&box->popup.caption);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = PopupWindowInitialize(object, record);
    MessageBox* box = AsBox(object);
    if (EFI_ERROR(status) || box->body == nullptr) {
        return status;
    }
    Control* control = &box->popup.control;
    const MessageBoxRecord* message =
        reinterpret_cast<const MessageBoxRecord*>(control->record.ifrOp);
    control->foreground = ColorSchemeAttribute(2);
    control->background = ColorSchemeAttribute(15);
    box->popup.outlined = 1;
    if (message->captionToken != 0) {
        box->popup.caption = GetFormString(control->record.handle, message->captionToken);
    }
    UINTN textCells = FormStringCells(message->textHandle, message->textToken);
    UINTN captionCells = TextCells(box->popup.caption);
    UINTN width = (textCells > captionCells ? textCells : captionCells) + 4;
    control->width =
        static_cast<UINT16>(width > MESSAGE_BOX_MAX_WIDTH ? MESSAGE_BOX_MAX_WIDTH : width);
    box->savedScreen = SaveScreen();
    InitializeBody(box, message);
    return status;
}

void DrawSeparator(const Control* control, UINTN row) {
    CHAR16* line = static_cast<CHAR16*>(AllocateBuffer((control->width + 1) * sizeof(CHAR16)));
    if (line == nullptr || control->width < 2) {
        FreeAndClear(&line);
        return;
    }
    line[0] = BOX_TEE_RIGHT;
    Fill16(line + 1, control->width - 2, BOX_HORIZONTAL);
    line[control->width - 1] = BOX_TEE_LEFT;
    line[control->width] = 0;
    PutStringKeepAttributes(control->column, row, line);
    FreeAndClear(&line);
}

void DrawButton(UINT16 token, UINTN maxCells, UINTN column, UINTN row, UINT8 attribute) {
    CHAR16* text = GetFormString(OWN_STRINGS_HANDLE, token);
    if (text == nullptr) {
        return;
    }
    UINTN fitting = CharsThatFit(text, maxCells);
    if (fitting < StrLength(text)) {
        text[fitting] = 0;
    }
    PutString(column, row, text, attribute);
    FreeAndClear(&text);
}

// The separator and the buttons of the style; with two buttons the chosen one stands out on
// background 0.
void DrawButtonArea(MessageBox* box) {
    Control* control = &box->popup.control;
    UINTN row = control->row + control->height - 2;
    DrawSeparator(control, row - 1);
    UINT8 plain = control->foreground | control->background;
    UINT8 chosen = control->foreground;
    UINTN first = control->column + control->width / 3 - 2;
    UINTN second = control->column + 2 * (control->width / 3) - 2;
    switch (ButtonStyle(box)) {
    case MESSAGE_BUTTONS_OK_CANCEL:
        DrawButton(TOKEN_BUTTON_OK, control->width, first, row, box->choice == 0 ? chosen : plain);
        DrawButton(TOKEN_BUTTON_CANCEL, control->width, second, row,
                   box->choice == 1 ? chosen : plain);
        break;
    case MESSAGE_BUTTONS_YES_NO:
        DrawButton(TOKEN_BUTTON_YES, YES_NO_MAX_CELLS, first, row,
                   box->choice == 0 ? chosen : plain);
        DrawButton(TOKEN_BUTTON_NO, YES_NO_MAX_CELLS, second, row,
                   box->choice == 1 ? chosen : plain);
        break;
    default:
        DrawButton(TOKEN_BUTTON_OK, control->width, control->column + control->width / 2 - 2, row,
                   chosen);
        break;
    }
    FlushScreenRows(row - 1, row + 2);
}

EFI_STATUS EFIAPI MessageBoxDraw(UiObject* object) {
    EFI_STATUS status = PopupWindowDraw(object);
    if (EFI_ERROR(status)) {
        return status;
    }
    MessageBox* box = AsBox(object);
    Control* control = &box->popup.control;
    if (ButtonStyle(box) != MESSAGE_BUTTONS_NONE) {
        DrawButtonArea(box);
    }
    if (box->body != nullptr) {
        const TextControlClass* table = TextControlTableOf(box->body);
        table->control.SetPosition(&box->body->control, control->column + 1, control->row + 2);
        (void)table->SetAlignment(box->body, box->buttons >> 4);
        table->control.object.Draw(&box->body->control.object);
    }
    FlushScreenRows(control->row, control->row + control->height);
    return EFI_SUCCESS;
}

void Answer(MessageBox* box) {
    UiObject* object = &box->popup.control.object;
    if (!HasNotifyRecord(object)) {
        return;
    }
    reinterpret_cast<NotifyAnswerRecord*>(object->notifyRecord)->answer = box->choice;
    object->notify(object->notifyContext, object, object->notifyRecord);
}

// Enter answers and leaves the event for the owner, whose modal loop ends on it; Escape answers
// the second button whatever the style and consumes the event.
EFI_STATUS EFIAPI MessageBoxHandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind == EVENT_TICK) {
        return EFI_UNSUPPORTED;
    }
    if (event->kind != EVENT_KEY) {
        return EFI_SUCCESS;
    }
    MessageBox* box = AsBox(object);
    switch (ClassifyKeyHook(event->key)) {
    case KEY_LEFT:
    case KEY_RIGHT:
        if (ButtonStyle(box) != MESSAGE_BUTTONS_OK) {
            box->choice ^= 1;
        }
        MessageBoxDraw(object);
        break;
    case KEY_ENTER:
        Answer(box);
        break;
    case KEY_ESCAPE:
        box->choice = 1;
        Answer(box);
        ConsumeInputEvent(event);
        break;
    default:
        break;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxSetButtons(MessageBox* box, UINT8 style) {
    box->buttons = style;
    if ((style & 0x0F) != 0) {
        box->popup.control.height += 2;
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI MessageBoxCreate(UiObject** object) {
    EFI_STATUS status = CreateObjectOfClass(object, sizeof(MessageBox),
                                            &PopupWindowTable.control.object, &MessageBoxTable);
    if (EFI_ERROR(status)) {
        return status;
    }
    return TextControlCreate(reinterpret_cast<UiObject**>(&AsBox(*object)->body));
}

constinit const MessageBoxClass MessageBoxTable = {
    {{
        {MessageBoxCreate, MessageBoxDestroy, MessageBoxInitialize, MessageBoxDraw,
         MessageBoxHandleEvent, UiObjectSetNotify},
        UnconditionalSetFocus,
        ControlSetPosition,
        ControlSetSize,
        ControlSetColors,
    }},
    MessageBoxSetButtons,
};
