// The form tab bar (control kind 14): the row of top-level form titles under the title line.
// Left and right ask the owner, through NOTIFY_SELECT_FORM, for the previous or next form; the
// owner changes the page and the new page's bar shows the new selection. More tabs than fit are
// split into screens with pointers to the screens before and after; on a sub-page the bar shows
// only the tab of the form the page descends from.
#pragma once

#include "ui/UiObject.h"

// One tab: the form's string handle, page index and title token.
struct FormTab {
    UINT16 handle;
    UINT16 page;
    UINT16 titleToken;
};
static_assert(sizeof(FormTab) == 6);

struct FormTabBar;

struct FormTabBarClass {
    ControlClass control;
    // The cells the bar may use; visibleWidth becomes width - 2.
    EFI_STATUS(EFIAPI* SetTabWidth)(FormTabBar* bar, UINT16 width);
};
static_assert(offsetof(FormTabBarClass, SetTabWidth) == 80);
static_assert(sizeof(FormTabBarClass) == 88);

struct FormTabBar {
    Control control;
    // Colours of the current form's tab.
    UINT8 selectedBg;
    UINT8 selectedFg;
    UINT8 tabCount;
    UINT8 selectedTab;
    // 1 when the page that holds the bar descends from a top-level form.
    UINT8 onSubpage;
    UINT8 visibleWidth;
    // The top-level forms in page-table order.
    FormTab* tabs;
};
static_assert(offsetof(FormTabBar, selectedBg) == 112);
static_assert(offsetof(FormTabBar, tabCount) == 114);
static_assert(offsetof(FormTabBar, onSubpage) == 116);
static_assert(offsetof(FormTabBar, visibleWidth) == 117);
static_assert(offsetof(FormTabBar, tabs) == 120);
static_assert(sizeof(FormTabBar) == 128);

extern const FormTabBarClass FormTabBarTable;

EFI_STATUS EFIAPI FormTabBarCreate(UiObject** object);

inline const FormTabBarClass* FormTabBarTableOf(const FormTabBar* bar) {
    return reinterpret_cast<const FormTabBarClass*>(bar->control.object.table);
}
