// The ordered list (control kind 15, IFR EFI_IFR_ORDERED_LIST): the options of a question in the
// order the user chose, one per line. The stored value is a byte array whose entry i holds the
// value of the option shown at position i. Enter opens a ListPopup; the cursor keys pick an
// entry, "+" moves it up and "-" down; closing the list (Enter or Escape) writes the order as it
// then stands through NOTIFY_VALUE. It is an option control and keeps that class's fields: items
// in the order shown, count, selected as the entry being moved.
#pragma once

#include "ui/controls/OptionControl.h"

struct OrderedListControl;

struct OrderedListControlClass {
    OptionControlClass option;
    // The rows the control takes: one per option.
    EFI_STATUS(EFIAPI* GetHeight)(OrderedListControl* list, UINT16* height);
};
static_assert(sizeof(OrderedListControlClass) == sizeof(OptionControlClass) + 8);
static_assert(offsetof(OrderedListControlClass, GetHeight) == 80);

struct OrderedListControl {
    OptionControl option;
};
static_assert(sizeof(OrderedListControl) == sizeof(OptionControl));

extern const OrderedListControlClass OrderedListControlTable;

EFI_STATUS EFIAPI OrderedListControlCreate(UiObject** object);

inline const OrderedListControlClass* OrderedListControlTableOf(const OrderedListControl* list) {
    return reinterpret_cast<const OrderedListControlClass*>(list->option.control.object.table);
}
