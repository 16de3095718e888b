// A one-line text-entry field: the prompt, then a value field of fixed visible width in which the
// user types, deletes with backspace, confirms with Enter or abandons with Escape (the text from
// before the edit comes back). It keeps a saved copy of the text from the first keystroke of an
// edit until the edit ends. In this system it is the base of the numeric control.
#pragma once

#include "ui/UiObject.h"

struct EditFieldClass {
    ControlClass control;
};
static_assert(sizeof(EditFieldClass) == sizeof(ControlClass));

struct EditField {
    Control control;
    // maxChars + 1 characters: the value as shown and edited.
    CHAR16* text;
    // The same size: the text as it was before the current edit.
    CHAR16* savedText;
    // Cells from the control's column to the value field.
    UINT16 valueOffset;
    // Characters the text may hold; a subclass sets it before Initialize, else IFR width / 2.
    UINT16 maxChars;
    // Cells of the value field: the smaller of maxChars and 38.
    UINT16 visibleChars;
    UINT8 promptFocusFg;
    UINT8 promptFg;
    // While focused and not editing.
    UINT8 valueFocusFg;
    UINT8 valueFocusBg;
    // While focused and editing.
    UINT8 valueEditFg;
    // 0, or the character shown in place of each typed character.
    UINT16 mask;
};
static_assert(offsetof(EditField, text) == 112);
static_assert(offsetof(EditField, savedText) == 120);
static_assert(offsetof(EditField, valueOffset) == 128);
static_assert(offsetof(EditField, maxChars) == 130);
static_assert(offsetof(EditField, visibleChars) == 132);
static_assert(offsetof(EditField, promptFocusFg) == 134);
static_assert(offsetof(EditField, valueEditFg) == 138);
static_assert(offsetof(EditField, mask) == 140);
static_assert(sizeof(EditField) == 144);

extern const EditFieldClass EditFieldTable;

EFI_STATUS EFIAPI EditFieldCreate(UiObject** object);

// The slots a subclass keeps or calls as its base's (super-calls name the routine: a table is a
// constant, so a subclass's table cannot read another table's entry).
EFI_STATUS EFIAPI EditFieldDestroy(UiObject* object, UINT8 freeSelf);
EFI_STATUS EFIAPI EditFieldInitialize(UiObject* object, const void* record);
EFI_STATUS EFIAPI EditFieldDraw(UiObject* object);
EFI_STATUS EFIAPI EditFieldHandleEvent(UiObject* object, InputEvent* event);
EFI_STATUS EFIAPI EditFieldSetFocus(Control* control, UINT8 take);

// The field's key handling by key class, for a subclass that hands a key on to it.
EFI_STATUS EditFieldHandleKey(EditField* field, InputEvent* event);

// The widest value field in cells.
constexpr UINT16 EDIT_FIELD_MAX_VISIBLE = 38;
// The edit field's IFR fields read at these offsets; an op shorter than this is unusable.
constexpr UINTN EDIT_FIELD_IFR_MINIMUM = 7;

// The question's offset in its variable and its width (IFR offsets 2 and 4).
UINT16 EditFieldQuestionOffset(const EditField* field);
UINT8 EditFieldQuestionWidth(const EditField* field);
