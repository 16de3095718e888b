#include "ui/ListPopup.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormStrings.h"
#include "ui/controls/OptionControl.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr UINT8 SELECTED_ATTRIBUTE = 0x0F;
constexpr UINTN TEXT_MARGIN = 4;
constexpr UINTN SCROLLING_TEXT_MARGIN = 5;
constexpr CHAR16 SCROLL_UP = 0x25B2;
constexpr CHAR16 SCROLL_DOWN = 0x25BC;
constexpr CHAR16 SCROLL_THUMB = 0x2588;
constexpr CHAR16 SCROLL_TRACK = 0x2591;

ListPopup* AsList(UiObject* object) {
    return reinterpret_cast<ListPopup*>(object);
}

Control* ControlOf(ListPopup* list) {
    return &list->popup.control;
}

// The caption and the tokens are released whatever the flag says, so that a list destroyed in
// place leaks nothing.
EFI_STATUS EFIAPI Destroy(UiObject* object, UINT8 freeSelf) {
    ListPopup* self = AsList(object);
    (void)PopupWindowTable.control.object.Destroy(object, FALSE);
    RestoreScreen(self->savedScreen);
    self->savedScreen = nullptr;
    FreeAndClear(&self->popup.caption);
    FreeAndClear(&self->tokens);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

// Width and height from the choices and the caption, colours, and the screen to restore.
void FinishSetup(ListPopup* self) {
    Control* control = ControlOf(self);
    control->width += 4;
    self->selection = 0;
    self->first = 0;
    if (control->height > LIST_MAX_HEIGHT) {
        control->height = LIST_MAX_HEIGHT;
        self->last = LIST_VISIBLE_ITEMS - 1;
        control->width += 1;
    } else {
        self->last = control->height >= 3 ? control->height - 3 : 0;
    }
    control->foreground = ColorSchemeAttribute(14);
    control->background = ColorSchemeAttribute(15);
    self->popup.outlined = 1;
    self->savedScreen = SaveScreen();
}

EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    EFI_STATUS status = PopupWindowTable.control.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    ListPopup* self = AsList(object);
    Control* control = ControlOf(self);
    control->record.helpToken = IfrOpWord(control, offsetof(EFI_IFR_ONE_OF, Help));
    OptionChoices choices = ReadOptionChoices(&control->record, nullptr);
    FreeAndClear(&self->tokens);
    OptionItem* items = nullptr;
    if (choices.count != 0) {
        items = static_cast<OptionItem*>(
            AllocateZeroedBuffer(UINTN{choices.count} * sizeof(OptionItem)));
        self->tokens =
            static_cast<UINT16*>(AllocateZeroedBuffer(UINTN{choices.count} * sizeof(UINT16)));
        if (items == nullptr || self->tokens == nullptr) {
            FreeAndClear(&items);
            FreeAndClear(&self->tokens);
            return EFI_OUT_OF_RESOURCES;
        }
    }
    choices = ReadOptionChoices(&control->record, items);
    self->count = choices.count;
    self->optionHandle = choices.optionHandle;
    control->height = static_cast<UINT16>(self->count + 2);
    for (UINT16 i = 0; i < self->count; i++) {
        self->tokens[i] = items[i].token;
        UINTN cells = FormStringCells(self->optionHandle, self->tokens[i]);
        if (cells > control->width) {
            control->width = static_cast<UINT16>(cells);
        }
    }
    FreeAndClear(&items);
    FreeAndClear(&self->popup.caption);
    self->popup.caption =
        GetFormString(control->record.handle, IfrOpWord(control, offsetof(EFI_IFR_ONE_OF, Prompt)));
    if (self->popup.caption != nullptr) {
        UINTN cells = MeasureText(self->popup.caption) / GLYPH_BYTES_PER_CELL;
        if (control->width < cells + 7) {
            control->width = static_cast<UINT16>(cells + 7);
        }
    }
    FinishSetup(self);
    return status;
}

// Moves the window of shown items so that it holds the selection.
void BringSelectionIntoView(ListPopup* self) {
    UINTN span = ControlOf(self)->height - 3U;
    UINTN selection = self->selection;
    UINTN count = self->count;
    if (selection < self->first) {
        self->first = static_cast<UINT16>(selection);
        self->last = static_cast<UINT16>(selection + span);
        return;
    }
    if (selection <= self->last) {
        return;
    }
    if (selection + span <= count - 1 && selection > self->last + 1U) {
        self->first = static_cast<UINT16>(selection);
        self->last = static_cast<UINT16>(selection + span);
    } else if (selection < count - 1) {
        self->last = static_cast<UINT16>(selection);
        self->first = static_cast<UINT16>(selection - span);
    } else {
        self->last = static_cast<UINT16>(count - 1);
        self->first = static_cast<UINT16>(count - span - 1);
    }
}

void DrawScrollBar(ListPopup* self) {
    const Control* control = ControlOf(self);
    UINT8 attribute = control->foreground | control->background;
    UINTN column = UINTN{control->column} + control->width - 2;
    UINTN track = control->height - 2U;
    UINTN thumbTop = control->row + 2U + UINTN{self->first} * track / self->count;
    UINTN thumbEnd = control->row + 2U + UINTN{self->last} * track / self->count;
    CHAR16 glyph[2] = {SCROLL_UP, 0};
    PutString(column, control->row + 1U, glyph, attribute);
    glyph[0] = SCROLL_DOWN;
    PutString(column, control->row + control->height - 2U, glyph, attribute);
    for (UINTN row = control->row + 2U; row + 3 <= UINTN{control->row} + control->height; row++) {
        glyph[0] = row >= thumbTop && row < thumbEnd ? SCROLL_THUMB : SCROLL_TRACK;
        PutString(column, row, glyph, attribute);
    }
}

void DrawItems(ListPopup* self, UINTN margin) {
    const Control* control = ControlOf(self);
    UINTN room = control->width > margin ? control->width - margin : 0;
    for (UINTN i = self->first; i <= self->last && i < self->count; i++) {
        CHAR16* text = GetFormString(self->optionHandle, self->tokens[i]);
        if (text == nullptr) {
            continue;
        }
        text[CharsThatFit(text, room)] = 0;
        UINT8 attribute =
            i == self->selection ? SELECTED_ATTRIBUTE : (control->foreground | control->background);
        PutString(control->column + 2U, control->row + 1U + i - self->first, text, attribute);
        FreeAndClear(&text);
    }
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    EFI_STATUS status = PopupWindowTable.control.object.Draw(object);
    if (EFI_ERROR(status)) {
        return status;
    }
    ListPopup* self = AsList(object);
    UINTN margin = TEXT_MARGIN;
    if (self->count > LIST_VISIBLE_ITEMS) {
        margin = SCROLLING_TEXT_MARGIN;
        BringSelectionIntoView(self);
        DrawScrollBar(self);
    }
    DrawItems(self, margin);
    const Control* control = ControlOf(self);
    FlushScreenRows(control->row, UINTN{control->row} + control->height - 1);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind == EVENT_TICK) {
        return EFI_UNSUPPORTED;
    }
    ListPopup* self = AsList(object);
    if (event->kind != EVENT_KEY) {
        return EFI_SUCCESS;
    }
    switch (ClassifyKeyHook(event->key)) {
    case KEY_UP:
        if (self->count != 0) {
            self->selection = self->selection == 0 ? self->count - 1 : self->selection - 1;
        }
        break;
    case KEY_DOWN:
        if (self->count != 0) {
            self->selection = self->selection + 1 >= self->count ? 0 : self->selection + 1;
        }
        break;
    case KEY_ENTER:
        if (object->notify != nullptr) {
            object->notify(object->notifyContext, object,
                           reinterpret_cast<NotifyRecord*>(&self->selection));
        }
        break;
    case KEY_ESCAPE:
        if (object->notify != nullptr) {
            object->notify(object->notifyContext, object, nullptr);
        }
        break;
    default:
        break;
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI ListPopupCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(ListPopup), &PopupWindowTable.control.object,
                               &ListPopupTable);
}

constinit const ListPopupClass ListPopupTable = {{{
    {ListPopupCreate, Destroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
    UnconditionalSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}}};
