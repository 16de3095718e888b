#include "ui/controls/InfoTextControl.h"

#include "boot/ValueCache.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Memory.h"
#include "efi/framework/Ifr.h"
#include "forms/FormCallback.h"
#include "forms/FormStrings.h"
#include "forms/PageLayout.h"
#include "forms/RuntimeTables.h"
#include "ui/controls/ReferenceControl.h"

namespace {

InfoTextControl* AsInfo(UiObject* object) {
    return reinterpret_cast<InfoTextControl*>(object);
}

CHAR16* FetchIfrString(const Control* control, UINTN offset) {
    return GetFormString(control->record.handle, IfrOpWord(control, offset));
}

// Places the wrapped lines (each ended by a line feed) from the row on, at most `rows` of them.
void PaintLines(UINTN column, UINTN row, UINTN rows, CHAR16* lines, UINT8 attribute) {
    CHAR16* line = lines;
    for (UINTN i = 0; i < rows && *line != 0; i++) {
        CHAR16* end = line;
        while (*end != 0 && *end != u'\n') {
            end++;
        }
        CHAR16 terminator = *end;
        *end = 0;
        PutString(column, row + i, line, attribute);
        if (terminator == 0) {
            return;
        }
        line = end + 1;
    }
}

// The second text wrapped at INFO_TEXT_WRAP_CELLS, of which at most `lines` lines can be shown:
// a text longer than that many lines of single-cell characters is cut first, so that whatever a
// driver stores there costs no more to wrap than the rows it may fill. Null when there is none.
CHAR16* WrapSecondText(const CHAR16* textTwo, UINTN lines, UINT16* lineCount) {
    *lineCount = 0;
    if (textTwo == nullptr) {
        return nullptr;
    }
    CHAR16* copy = StrClone(textTwo);
    if (copy == nullptr) {
        return nullptr;
    }
    UINTN limit = (lines + 1) * INFO_TEXT_WRAP_CELLS;
    if (StrLength(copy) > limit) {
        copy[limit] = 0;
    }
    CHAR16* wrapped = WrapText(copy, INFO_TEXT_WRAP_CELLS, lineCount);
    FreeAndClear(&copy);
    return wrapped;
}

// The driver behind the form set is asked to refresh the second text; what it answers is not
// used beyond freeing a packet it handed over.
void RequestRefresh(InfoTextControl* self) {
    const Control* control = &self->control;
    InfoTextRefreshEntry entry = {control->record.handle,
                                  IfrOpWord(control, offsetof(EFI_IFR_TEXT, TextTwo))};
    InfoTextRefreshData data = {nullptr, 1, &entry};
    UINT8 flags = IfrOpByte(control, offsetof(EFI_IFR_TEXT, Flags));
    if ((flags & EFI_IFR_FLAG_NV_ACCESS) != 0 &&
        control->record.variable < ValueCacheCount(CurrentValues)) {
        data.nvRamMap = CurrentValues[control->record.variable].data;
    }
    EFI_FORM_CALLBACK_PROTOCOL* callback =
        FormCallbackOf(FindPackageByHandle(control->record.handle));
    if (callback == nullptr) {
        return;
    }
    EFI_HII_CALLBACK_PACKET* packet = nullptr;
    (void)callback->Callback(callback, IfrOpWord(control, offsetof(EFI_IFR_TEXT, Key)),
                             reinterpret_cast<EFI_IFR_DATA_ARRAY*>(&data), &packet);
    FreeAndClear(&packet);
}

EFI_STATUS EFIAPI Destroy(UiObject* object, UINT8 freeSelf) {
    InfoTextControl* self = AsInfo(object);
    (void)ControlTable.object.Destroy(object, FALSE);
    FreeAndClear(&self->text);
    FreeAndClear(&self->textTwo);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    InfoTextControl* self = AsInfo(object);
    Control* control = &self->control;
    control->background = ColorSchemeAttribute(1);
    control->foreground = INFO_TEXT_FOREGROUND;
    control->record.helpToken = IfrOpWord(control, offsetof(EFI_IFR_TEXT, Help));
    self->valueOffset = ValueColumnOffset;
    self->refreshCountdown = control->record.refreshTicks;
    FreeAndClear(&self->text);
    FreeAndClear(&self->textTwo);
    self->text = FetchIfrString(control, offsetof(EFI_IFR_TEXT, Text));
    self->textTwo = FetchIfrString(control, offsetof(EFI_IFR_TEXT, TextTwo));
    return status;
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    InfoTextControl* self = AsInfo(object);
    Control* control = &self->control;
    UINT8 state = DrawDisplayState(control);
    if (state != DISPLAY_NORMAL && state != DISPLAY_GREYED) {
        return EFI_UNSUPPORTED;
    }
    CHAR16* text = FetchIfrString(control, offsetof(EFI_IFR_TEXT, Text));
    CHAR16* textTwo = FetchIfrString(control, offsetof(EFI_IFR_TEXT, TextTwo));
    (void)InfoTextControlTable.SetTexts(self, text, textTwo);
    BOOLEAN missing = text == nullptr;
    FreeAndClear(&text);
    FreeAndClear(&textTwo);
    if (missing || self->text == nullptr) {
        return EFI_UNSUPPORTED;
    }
    UINT8 attribute = control->foreground | control->background;
    UINTN room = PromptRoom(control, self->valueOffset);
    CHAR16* left = StrClone(self->text);
    if (left != nullptr) {
        left[CharsThatFit(left, room)] = 0;
        PutString(control->column, control->row, left, attribute);
        FreeAndClear(&left);
    }
    UINT16 lineCount = 0;
    CHAR16* wrapped = WrapSecondText(self->textTwo, control->height, &lineCount);
    if (wrapped != nullptr) {
        PaintLines(UINTN{control->column} + self->valueOffset, control->row, control->height,
                   wrapped, attribute);
        FreeAndClear(&wrapped);
    }
    UINTN rows = control->height != 0 ? control->height : 1;
    FlushScreenRows(control->row, control->row + rows - 1);
    return state == DISPLAY_GREYED ? DRAWN_GREYED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    InfoTextControl* self = AsInfo(object);
    UINT8 period = self->control.record.refreshTicks;
    if (event->kind != EVENT_TICK || period == 0) {
        return EFI_UNSUPPORTED;
    }
    if (self->refreshCountdown > 1) {
        self->refreshCountdown--;
        return EFI_UNSUPPORTED;
    }
    self->refreshCountdown = period;
    if (object->notify != nullptr) {
        object->notify(object->notifyContext, object, object->notifyRecord);
    }
    RequestRefresh(self);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTexts(InfoTextControl* info, const CHAR16* text, const CHAR16* textTwo) {
    if (text != nullptr) {
        FreeAndClear(&info->text);
        info->text = StrClone(text);
    }
    if (textTwo != nullptr) {
        FreeAndClear(&info->textTwo);
        info->textTwo = StrClone(textTwo);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MeasureLines(InfoTextControl* info, UINT16* lineCount) {
    UINT16 count = 0;
    CHAR16* wrapped = WrapSecondText(info->textTwo, ScreenRows, &count);
    FreeAndClear(&wrapped);
    *lineCount = count != 0 ? count : 1;
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI InfoTextControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(InfoTextControl), &ControlTable.object,
                               &InfoTextControlTable);
}

constinit const InfoTextControlClass InfoTextControlTable = {
    {
        {InfoTextControlCreate, Destroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
        UnsupportedSetFocus,
        ControlSetPosition,
        ControlSetSize,
        ControlSetColors,
    },
    SetTexts,
    MeasureLines,
};
