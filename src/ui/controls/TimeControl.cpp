/*
 * Supplies the time-specific half of a clock control: the shared clock code handles events and
 * focus and is handed TimeKind, whose functions read, set and step a field. Step changes the
 * real-time clock directly, whereas Draw paints from TimeClockImage, which all time controls
 * share. Step depends on the limits UpdateHelp loads, so UpdateHelp has to run whenever the
 * current field changes.
 */
#include "ui/controls/TimeControl.h"

#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"

EFI_TIME TimeClockImage;

namespace {

constexpr UINT8 FIELD_HOUR = 0;
constexpr UINT8 FIELD_MINUTE = 1;
constexpr UINT8 LAST_HOUR = 23;
constexpr UINT8 LAST_MINUTE = 59;
// Help token, minimum and maximum of hour, minute and second in the three IFR records.
constexpr UINTN HELP_OFFSETS[CLOCK_FIELD_COUNT] = {7, 27, 47};
// The three records lie 20 bytes apart, so the minute's minimum is at 12 + 20 = 32.
constexpr UINTN MINIMUM_OFFSETS[CLOCK_FIELD_COUNT] = {12, 32, 52};
constexpr UINTN MAXIMUM_OFFSETS[CLOCK_FIELD_COUNT] = {14, 34, 54};
constexpr CHAR16 TIME_TEMPLATE[] = u"[  :  :  ]";

// One for all time controls: two digits and a NUL.
CHAR16 TimeDigits[3];

UINT8 Window(UINT8) {
    return 2;
}

// Any field other than hour and minute is taken as the second.
UINT8* FieldOf(EFI_TIME* time, UINT8 field) {
    return field == FIELD_HOUR     ? &time->Hour
           : field == FIELD_MINUTE ? &time->Minute
                                   : &time->Second;
}

UINT16 FieldValue(const EFI_TIME* time, UINT8 field) {
    return field == FIELD_HOUR ? time->Hour : field == FIELD_MINUTE ? time->Minute : time->Second;
}

void SetFieldValue(EFI_TIME* time, UINT8 field, UINT16 value) {
    *FieldOf(time, field) = static_cast<UINT8>(value);
}

// Going up wraps after the field's last value; going down wraps from 0 or the field's minimum
// to its maximum, kept to a value a clock can hold.
void Step(ClockControl* self, BOOLEAN up) {
    EFI_TIME time;
    // The whole time is read first, so the fields that are not stepped go back as they were read.
    ReadClock(&time);
    self->control.editing = 1;
    // Minute and second share 59. Going down from hour 0 with a maximum of 30 gives 23, not 30.
    UINT8 last = self->field == FIELD_HOUR ? LAST_HOUR : LAST_MINUTE;
    UINT8* value = FieldOf(&time, self->field);
    if (up) {
        *value = *value >= last ? 0 : *value + 1;
    } else if (*value != 0 && *value > self->fieldMinimum) {
        *value = *value - 1;
    } else {
        *value = static_cast<UINT8>(self->fieldMaximum < last ? self->fieldMaximum : last);
    }
    (void)WriteClock(&time);
    self->control.editing = 0;
}

void UpdateHelp(ClockControl* self) {
    self->control.record.helpToken = ClockIfrWord(self, HELP_OFFSETS[self->field]);
    self->fieldMinimum = ClockIfrWord(self, MINIMUM_OFFSETS[self->field]);
    self->fieldMaximum = ClockIfrWord(self, MAXIMUM_OFFSETS[self->field]);
}

// Declared early because TimeKind points to Draw and Draw passes TimeKind on.
EFI_STATUS EFIAPI Draw(UiObject* object);

constinit const ClockKind TimeKind = {
    TimeDigits, Window, FieldValue, SetFieldValue, &TimeClockImage, Step, UpdateHelp, Draw,
};

EFI_STATUS EFIAPI Draw(UiObject* object) {
    ClockControl* self = reinterpret_cast<ClockControl*>(object);
    const Control* control = &self->control;
    UINT8 promptFg = 0;
    UINT8 valueFg = 0;
    // Reading the clock during editing would overwrite digits already typed into the image.
    if (!control->editing) {
        ReadClock(&TimeClockImage);
    }
    // EFI_UNSUPPORTED ends the draw before anything is painted; any other status is returned after
    // painting.
    EFI_STATUS result = ClockDrawColors(self, &promptFg, &valueFg);
    if (result == EFI_UNSUPPORTED) {
        return result;
    }
    DrawClockPrompt(self, control->background | promptFg);
    UINTN x = UINTN{control->column} + self->valueOffset;
    UINT8 normal = control->background | valueFg;
    PutString(x, control->row, TIME_TEMPLATE, normal);
    for (UINT8 field = 0; field < CLOCK_FIELD_COUNT; field++) {
        // The digits go over the template's blanks, at offsets 1, 4 and 7 from its opening
        // bracket.
        DrawClockField(self, &TimeKind, &TimeClockImage, field, x + 1 + 3 * field, normal);
    }
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    return ClockControlHandleEvent(reinterpret_cast<ClockControl*>(object), event, &TimeKind);
}

EFI_STATUS EFIAPI SetFocus(Control* control, UINT8 take) {
    return ClockControlSetFocus(reinterpret_cast<ClockControl*>(control), take, &TimeKind);
}

} // namespace

EFI_STATUS EFIAPI TimeControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(TimeControl), &ControlTable.object,
                               &TimeControlTable);
}

constinit const TimeControlClass TimeControlTable = {{
    {TimeControlCreate, ControlDestroy, ClockControlInitialize, Draw, HandleEvent,
     UnsupportedSetNotify},
    SetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
