#include "ui/controls/ClockFields.h"

#include "console/Print.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "forms/PageLayout.h"
#include "forms/RuntimeTables.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr UINTN PROMPT_TOKEN_OFFSET = 5;
constexpr UINTN HELP_TOKEN_OFFSET = 7;

ClockControl* AsClock(UiObject* object) {
    return reinterpret_cast<ClockControl*>(object);
}

// A digit enters on the right of the field's window; a full window drops its oldest digit.
void TypeDigit(ClockControl* self, const ClockKind* kind, CHAR16 digit) {
    UINTN window = kind->Window(self->field);
    CHAR16* digits = kind->digits;
    if (!self->control.editing) {
        self->control.editing = 1;
        digits[0] = 0;
        (void)PrintToBuffer(digits, window + 1, u"%d",
                            UINT32{kind->FieldValue(kind->image, self->field)});
        digits[window] = 0;
    }
    UINTN length = StrLength(digits);
    if (length >= window) {
        for (UINTN i = 0; i + 1 < window; i++) {
            digits[i] = digits[i + 1];
        }
        length = window - 1;
    }
    digits[length] = digit;
    digits[length + 1] = 0;
    (void)kind->Draw(&self->control.object);
}

// The clock is told the typed value unchecked: one it refuses leaves it as it was.
void Commit(ClockControl* self, const ClockKind* kind) {
    if (!self->control.editing) {
        return;
    }
    UINT32 value = ParseNumber(kind->digits, NUMBER_BASE_DECIMAL);
    kind->SetFieldValue(kind->image, self->field, static_cast<UINT16>(value));
    (void)WriteClock(kind->image);
    self->control.editing = 0;
}

EFI_STATUS HandleKey(ClockControl* self, InputEvent* event, const ClockKind* kind) {
    ReadClock(kind->image);
    switch (ClassifyKeyHook(event->key)) {
    case KEY_ENTER:
    case KEY_TAB:
        Commit(self, kind);
        self->field = self->field + 1 >= CLOCK_FIELD_COUNT ? 0 : self->field + 1;
        return EFI_SUCCESS;
    case KEY_PLUS:
    case KEY_MINUS:
        Commit(self, kind);
        kind->Step(self, ClassifyKeyHook(event->key) == KEY_PLUS);
        return EFI_SUCCESS;
    case KEY_ESCAPE:
        if (!self->control.editing) {
            return EFI_UNSUPPORTED;
        }
        self->control.editing = 0;
        return EFI_SUCCESS;
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_UP:
    case KEY_DOWN:
        Commit(self, kind);
        return EFI_UNSUPPORTED;
    case KEY_DIGIT:
        TypeDigit(self, kind, static_cast<CHAR16>(event->key >> 16));
        return EFI_UNSUPPORTED;
    default:
        return EFI_UNSUPPORTED;
    }
}

} // namespace

void ReadClock(EFI_TIME* time) {
    FillBytes(time, sizeof(*time), 0);
    (void)RuntimeServices->GetTime(time, nullptr);
}

EFI_STATUS WriteClock(EFI_TIME* time) {
    return RuntimeServices->SetTime(time);
}

// The weekday of the Gregorian date by Zeller's congruence, with the year starting in March. A
// clock reporting a month or year out of range still gives one of the seven names.
UINT8 Weekday(UINT16 year, UINT8 month, UINT8 day) {
    INT32 y = year;
    INT32 m = month;
    if (month <= 2) {
        m = month + 10;
        y = y - 1;
    } else {
        m = month - 2;
    }
    INT32 century = y / 100;
    INT32 rest = y % 100;
    INT32 weekday = (day + (13 * m - 1) / 5 + rest + rest / 4 + century / 4 + 5 * century) % 7;
    return static_cast<UINT8>(weekday < 0 ? weekday + 7 : weekday);
}

UINT16 ClockIfrWord(const ClockControl* self, UINTN offset) {
    UINT16 value = 0;
    CopyBytes(&value, IfrOpOf(&self->control) + offset, sizeof(value));
    return value;
}

// The three records must lie inside the IFR buffer that holds them, else the record is unusable.
EFI_STATUS EFIAPI ClockControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    ClockControl* self = AsClock(object);
    Control* control = &self->control;
    if (IfrBytesFrom(control->record.handle, control->record.ifrOp).size < CLOCK_IFR_SIZE) {
        return EFI_UNSUPPORTED;
    }
    control->record.helpToken = ClockIfrWord(self, HELP_TOKEN_OFFSET);
    self->refreshCountdown = control->record.refreshTicks;
    self->valueOffset = ValueColumnOffset;
    self->field = 0;
    control->focused = 0;
    control->editing = 0;
    control->background = ColorSchemeAttribute(3);
    control->foreground = ColorSchemeAttribute(4);
    self->fieldFocusBg = ColorSchemeAttribute(5);
    self->fieldFocusFg = ColorSchemeAttribute(6);
    self->promptFocusFg = ColorSchemeAttribute(10);
    self->promptFg = ColorSchemeAttribute(11);
    return EFI_SUCCESS;
}

// Gaining or losing the focus starts again at the first field; digits typed but not committed
// are dropped when the focus goes.
EFI_STATUS ClockControlSetFocus(ClockControl* self, UINT8 take, const ClockKind* kind) {
    Control* control = &self->control;
    if (take == 1 && EvaluateCondition(&control->record) != DISPLAY_NORMAL) {
        return EFI_UNSUPPORTED;
    }
    if (take == 1 && control->focused) {
        return EFI_SUCCESS;
    }
    control->focused = take;
    if (take == 0) {
        control->editing = 0;
    }
    self->field = 0;
    kind->UpdateHelp(self);
    return EFI_SUCCESS;
}

EFI_STATUS ClockControlHandleEvent(ClockControl* self, InputEvent* event, const ClockKind* kind) {
    if (event->kind == EVENT_TICK) {
        self->refreshCountdown--;
        if (self->refreshCountdown != 0) {
            return EFI_UNSUPPORTED;
        }
        self->refreshCountdown = self->control.record.refreshTicks;
        return EFI_SUCCESS;
    }
    if (event->kind != EVENT_KEY || !self->control.focused) {
        return EFI_UNSUPPORTED;
    }
    EFI_STATUS status = HandleKey(self, event, kind);
    kind->UpdateHelp(self);
    return status;
}

EFI_STATUS ClockDrawColors(const ClockControl* self, UINT8* promptFg, UINT8* valueFg) {
    *promptFg = self->control.focused ? self->promptFocusFg : self->promptFg;
    *valueFg = self->control.foreground;
    return GreyByDisplayState(&self->control, promptFg, valueFg);
}

void DrawClockPrompt(const ClockControl* self, UINT8 attribute) {
    const Control* control = &self->control;
    UINTN room = PromptRoom(control, self->valueOffset);
    (void)PutControlPrompt(control, ClockIfrWord(self, PROMPT_TOKEN_OFFSET), room, attribute);
}

void DrawClockField(const ClockControl* self, const ClockKind* kind, const EFI_TIME* time,
                    UINT8 field, UINTN column, UINT8 normal) {
    const Control* control = &self->control;
    bool current = field == self->field;
    UINT8 attribute =
        current && control->focused ? (self->fieldFocusBg | self->fieldFocusFg) : normal;
    if (current && control->editing) {
        PutString(column, control->row, kind->digits, attribute);
        return;
    }
    CHAR16 text[10] = {};
    PutString(column, control->row, FormatTwoDigits(kind->FieldValue(time, field), text),
              attribute);
}
