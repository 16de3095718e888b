// The information text (control kind 3, IFR EFI_IFR_TEXT): a read-only pair of the text on the
// left and the second text word-wrapped in the value column, as tall as the second text needs.
// It never takes the focus. When its record has a refresh period it asks the form set's driver
// for fresh contents: every period ticks it calls the Callback of the form set's
// EFI_FORM_CALLBACK_PROTOCOL with the text's key, and its next draw fetches both strings again,
// so that readings such as sensor values stay current on screen.
#pragma once

#include "ui/UiObject.h"

struct InfoTextControl;

struct InfoTextControlClass {
    ControlClass control;
    // Each text given (not null) replaces the stored one by a copy.
    EFI_STATUS(EFIAPI* SetTexts)(InfoTextControl* info, const CHAR16* text, const CHAR16* textTwo);
    // The line count of the second text wrapped at INFO_TEXT_WRAP_CELLS, at least 1.
    EFI_STATUS(EFIAPI* MeasureLines)(InfoTextControl* info, UINT16* lineCount);
};
static_assert(sizeof(InfoTextControlClass) == 96);
static_assert(offsetof(InfoTextControlClass, MeasureLines) == 88);

struct InfoTextControl {
    Control control;
    // The left text (IFR offset 4), owned, or null.
    CHAR16* text;
    // Cells from the column to the second text.
    UINT16 valueOffset;
    // The second text (IFR offset 6), owned, or null.
    CHAR16* textTwo;
    // Ticks left until the next callback.
    UINT8 refreshCountdown;
};
static_assert(offsetof(InfoTextControl, text) == 112);
static_assert(offsetof(InfoTextControl, valueOffset) == 120);
static_assert(offsetof(InfoTextControl, textTwo) == 128);
static_assert(offsetof(InfoTextControl, refreshCountdown) == 136);
static_assert(sizeof(InfoTextControl) == 144);

// What the refresh hands to Callback as its data: the cached bytes of the text's variable when
// its IFR flags ask for them (EFI_IFR_FLAG_NV_ACCESS), and one entry naming the string the
// driver is to refresh.
struct InfoTextRefreshEntry {
    UINT16 handle;
    UINT16 token;
};
static_assert(sizeof(InfoTextRefreshEntry) == 4);

struct InfoTextRefreshData {
    void* nvRamMap;
    UINT32 entryCount;
    InfoTextRefreshEntry* entry;
};
static_assert(sizeof(InfoTextRefreshData) == 24);
static_assert(offsetof(InfoTextRefreshData, entryCount) == 8);
static_assert(offsetof(InfoTextRefreshData, entry) == 16);

constexpr UINT16 INFO_TEXT_WRAP_CELLS = 36;
// The text's attributes: dark grey on the scheme's background (output 1).
constexpr UINT8 INFO_TEXT_FOREGROUND = 0x08;

extern const InfoTextControlClass InfoTextControlTable;

EFI_STATUS EFIAPI InfoTextControlCreate(UiObject** object);

inline const InfoTextControlClass* InfoTextControlTableOf(const InfoTextControl* info) {
    return reinterpret_cast<const InfoTextControlClass*>(info->control.object.table);
}
