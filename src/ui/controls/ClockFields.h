// What the date and the time controls share: the record both classes lay out after the Control
// fields, the three fields on the real-time clock with a current one, typing digits into a field,
// committing them with SetTime, the keys that move between fields, the redraw on timer ticks and
// the weekday of a date. Each class supplies how its fields map onto the clock and how it steps
// and draws them.
#pragma once

#include "efi/RuntimeServices.h"
#include "ui/UiObject.h"

struct ClockControl {
    Control control;
    UINT8 promptFocusFg;
    UINT8 promptFg;
    // Cells from the column to the value.
    UINT8 valueOffset;
    // The current field: 0, 1 or 2.
    UINT8 field;
    UINT8 fieldFocusFg;
    UINT8 fieldFocusBg;
    // The time only: the current field's IFR minimum and maximum.
    UINT16 fieldMinimum;
    UINT16 fieldMaximum;
    // Ticks left until the next redraw request.
    UINT8 refreshCountdown;
};
static_assert(offsetof(ClockControl, promptFocusFg) == 112);
static_assert(offsetof(ClockControl, promptFg) == 113);
static_assert(offsetof(ClockControl, valueOffset) == 114);
static_assert(offsetof(ClockControl, field) == 115);
static_assert(offsetof(ClockControl, fieldFocusFg) == 116);
static_assert(offsetof(ClockControl, fieldFocusBg) == 117);
static_assert(offsetof(ClockControl, fieldMinimum) == 118);
static_assert(offsetof(ClockControl, fieldMaximum) == 120);
static_assert(offsetof(ClockControl, refreshCountdown) == 122);
static_assert(sizeof(ClockControl) == 128);

constexpr UINT8 CLOCK_FIELD_COUNT = 3;
// The IFR of a date or a time: three numeric-shaped records of 20 bytes.
constexpr UINTN CLOCK_IFR_RECORD_SIZE = 20;
constexpr UINTN CLOCK_IFR_SIZE = CLOCK_FIELD_COUNT * CLOCK_IFR_RECORD_SIZE;
// The driver's own tokens of Sunday ... Saturday.
constexpr UINT16 WEEKDAY_FIRST_TOKEN = 68;

// How one class puts its three fields on the clock.
struct ClockKind {
    // The class's digit buffer, shared by all its controls, and the digits each field takes.
    CHAR16* digits;
    UINT8 (*Window)(UINT8 field);
    UINT16 (*FieldValue)(const EFI_TIME* time, UINT8 field);
    void (*SetFieldValue)(EFI_TIME* time, UINT8 field, UINT16 value);
    // Where the key handling reads the clock and commits typed digits.
    EFI_TIME* image;
    // Increase (up) or decrease the current field on a fresh reading of the clock.
    void (*Step)(ClockControl* self, BOOLEAN up);
    // The help token (and the time's field limits) of the current field.
    void (*UpdateHelp)(ClockControl* self);
    EFI_STATUS(EFIAPI* Draw)(UiObject* object);
};

// The clock now; a failing GetTime leaves the time zeroed, which no clock accepts back.
void ReadClock(EFI_TIME* time);
[[nodiscard]] EFI_STATUS WriteClock(EFI_TIME* time);

// 0 Sunday ... 6 Saturday, for any field values the clock may report.
UINT8 Weekday(UINT16 year, UINT8 month, UINT8 day);

// The slots both classes share.
EFI_STATUS EFIAPI ClockControlInitialize(UiObject* object, const void* record);
EFI_STATUS ClockControlSetFocus(ClockControl* self, UINT8 take, const ClockKind* kind);
EFI_STATUS ClockControlHandleEvent(ClockControl* self, InputEvent* event, const ClockKind* kind);

// The 16-bit IFR field at `offset` of the control's three records.
UINT16 ClockIfrWord(const ClockControl* self, UINTN offset);

// The foregrounds of a draw (prompt, value) and what Draw returns: 0, 3 greyed, or
// EFI_UNSUPPORTED for a hidden control, which draws nothing.
EFI_STATUS ClockDrawColors(const ClockControl* self, UINT8* promptFg, UINT8* valueFg);

// Drawing: the prompt cut before the value, and one field at its cell with the focus pair when
// it is current (`normal` otherwise), showing the typed digits while they are being typed.
void DrawClockPrompt(const ClockControl* self, UINT8 attribute);
void DrawClockField(const ClockControl* self, const ClockKind* kind, const EFI_TIME* time,
                    UINT8 field, UINTN column, UINT8 normal);
