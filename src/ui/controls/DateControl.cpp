#include "ui/controls/DateControl.h"

#include "console/Print.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"

namespace {

constexpr UINT8 FIELD_MONTH = 0;
constexpr UINT8 FIELD_DAY = 1;
constexpr UINT8 FIELD_YEAR = 2;
constexpr UINT8 LAST_MONTH = 12;
constexpr UINT8 LONGEST_MONTH = 31;
constexpr UINT8 SHORTEST_MONTH = 28;
// Help tokens of month, day and year: the year's record comes first in the IFR.
constexpr UINTN HELP_OFFSETS[CLOCK_FIELD_COUNT] = {27, 47, 7};
constexpr UINTN VALUE_BUFFER_CHARS = 100;
constexpr CHAR16 DATE_TEMPLATE[] = u"XX/XX/XXXX]";
// A weekday name longer than this is cut, so that the template always fits behind it.
constexpr UINTN LONGEST_NAME = VALUE_BUFFER_CHARS - sizeof(DATE_TEMPLATE) / sizeof(CHAR16) - 2;

// One for all date controls: up to four digits and a NUL.
CHAR16 DateDigits[5];
// Where the key handling reads the clock and commits typed digits.
EFI_TIME DateImage;

UINT8 Window(UINT8 field) {
    return field == FIELD_YEAR ? 4 : 2;
}

UINT16 FieldValue(const EFI_TIME* time, UINT8 field) {
    return field == FIELD_MONTH ? time->Month : field == FIELD_DAY ? time->Day : time->Year;
}

void SetFieldValue(EFI_TIME* time, UINT8 field, UINT16 value) {
    if (field == FIELD_MONTH) {
        time->Month = static_cast<UINT8>(value);
    } else if (field == FIELD_DAY) {
        time->Day = static_cast<UINT8>(value);
    } else {
        time->Year = value;
    }
}

void Increase(EFI_TIME* time, UINT8 field) {
    if (field == FIELD_MONTH) {
        time->Month = time->Month >= LAST_MONTH ? 1 : time->Month + 1;
    } else if (field == FIELD_DAY) {
        time->Day++;
    } else {
        time->Year++;
    }
}

void Decrease(EFI_TIME* time, UINT8 field) {
    if (field == FIELD_MONTH) {
        time->Month = time->Month <= 1 ? LAST_MONTH : time->Month - 1;
    } else if (field == FIELD_DAY) {
        time->Day = time->Day <= 1 ? LONGEST_MONTH : time->Day - 1;
    } else {
        time->Year--;
    }
}

// A day the month lacks is settled by the clock's refusal: going up it becomes the 1st, going
// down it falls back towards the 28th. Each retry lowers the day, so the loop ends.
void Step(ClockControl* self, BOOLEAN up) {
    EFI_TIME time;
    ReadClock(&time);
    if (up) {
        Increase(&time, self->field);
        if (EFI_ERROR(WriteClock(&time))) {
            time.Day = 1;
            (void)WriteClock(&time);
        }
        return;
    }
    Decrease(&time, self->field);
    EFI_STATUS status = WriteClock(&time);
    while (EFI_ERROR(status) && time.Day > SHORTEST_MONTH) {
        time.Day--;
        status = WriteClock(&time);
    }
}

void UpdateHelp(ClockControl* self) {
    self->control.record.helpToken = ClockIfrWord(self, HELP_OFFSETS[self->field]);
}

// "[name " and the template in one buffer; the cells of the name through *cells.
void FormatValue(const EFI_TIME* time, CHAR16* value, UINTN* cells) {
    UINT16 token = WEEKDAY_FIRST_TOKEN + Weekday(time->Year, time->Month, time->Day);
    CHAR16* name = GetFormString(OWN_STRINGS_HANDLE, token);
    if (name != nullptr && StrLength(name) > LONGEST_NAME) {
        name[LONGEST_NAME] = 0;
    }
    value[0] = 0;
    (void)PrintToBuffer(value, VALUE_BUFFER_CHARS, u"[%s ", name != nullptr ? name : u"");
    *cells = name != nullptr ? MeasureText(name) / GLYPH_BYTES_PER_CELL : 0;
    FreeAndClear(&name);
    StrAppend(value, DATE_TEMPLATE);
}

EFI_STATUS EFIAPI Draw(UiObject* object);

constinit const ClockKind DateKind = {
    DateDigits, Window, FieldValue, SetFieldValue, &DateImage, Step, UpdateHelp, Draw,
};

EFI_STATUS EFIAPI Draw(UiObject* object) {
    ClockControl* self = reinterpret_cast<ClockControl*>(object);
    const Control* control = &self->control;
    UINT8 promptFg = 0;
    UINT8 valueFg = 0;
    EFI_TIME time;
    ReadClock(&time);
    EFI_STATUS result = ClockDrawColors(self, &promptFg, &valueFg);
    if (result == EFI_UNSUPPORTED) {
        return result;
    }
    DrawClockPrompt(self, control->background | promptFg);
    CHAR16 value[VALUE_BUFFER_CHARS];
    UINTN cells = 0;
    FormatValue(&time, value, &cells);
    UINTN x = UINTN{control->column} + self->valueOffset;
    UINT8 normal = control->background | valueFg;
    PutString(x, control->row, value, normal);
    DrawClockField(self, &DateKind, &time, FIELD_MONTH, x + cells + 2, normal);
    DrawClockField(self, &DateKind, &time, FIELD_DAY, x + cells + 5, normal);
    DrawClockField(self, &DateKind, &time, FIELD_YEAR, x + cells + 8, normal);
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    return ClockControlHandleEvent(reinterpret_cast<ClockControl*>(object), event, &DateKind);
}

EFI_STATUS EFIAPI SetFocus(Control* control, UINT8 take) {
    return ClockControlSetFocus(reinterpret_cast<ClockControl*>(control), take, &DateKind);
}

} // namespace

EFI_STATUS EFIAPI DateControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(DateControl), &ControlTable.object,
                               &DateControlTable);
}

constinit const DateControlClass DateControlTable = {{
    {DateControlCreate, ControlDestroy, ClockControlInitialize, Draw, HandleEvent,
     UnsupportedSetNotify},
    SetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
