#include "ui/controls/TabBar.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "forms/FormStrings.h"
#include "forms/Page.h"
#include "ui/controls/ReferenceControl.h"

namespace {

constexpr CHAR16 EARLIER_SCREENS = 0x25C4;
constexpr CHAR16 LATER_SCREENS = 0x25BA;
// A tab takes its title and two cells on each side when the bar is split into screens.
constexpr UINTN TAB_SHARE = 4;
constexpr UINTN TAB_COUNT_LIMIT = 0xFF;
constexpr UINTN TAB_BAR_HELP_OFFSET = 6;

FormTabBar* AsBar(UiObject* object) {
    return reinterpret_cast<FormTabBar*>(object);
}

UINTN ApplicationPageCount() {
    return TheApplication != nullptr && TheApplication->pages != nullptr ? TheApplication->pageCount
                                                                         : 0;
}

const PageRecord* ApplicationPageRecord(UINTN index) {
    if (index >= ApplicationPageCount() || TheApplication->pages[index] == nullptr) {
        return nullptr;
    }
    return &TheApplication->pages[index]->header.record;
}

// Page i as the bar reads it: the page object's copy when the table has fewer entries than the
// application has pages, else the table's record.
const PageRecord* PageAt(UINTN index) {
    return PageCount() < ApplicationPageCount() ? ApplicationPageRecord(index)
                                                : GetPageRecord(index);
}

// The page of that page index among the application's pages (the table's without an
// application).
const PageRecord* PageByIndex(UINT16 pageIndex) {
    bool fromApplication = ApplicationPageCount() != 0;
    UINTN count = fromApplication ? ApplicationPageCount() : PageCount();
    for (UINTN i = 0; i < count; i++) {
        const PageRecord* page = fromApplication ? ApplicationPageRecord(i) : GetPageRecord(i);
        if (page != nullptr && page->pageIndex == pageIndex) {
            return page;
        }
    }
    return nullptr;
}

// The page index of the top-level form the page descends from; the walk gives up after as many
// steps as there are pages, so a loop of parents cannot hold it.
bool FindTopAncestor(const PageRecord* page, UINTN pageCount, UINT16* ancestor) {
    UINT16 parent = page->parentPage;
    for (UINTN steps = 0; steps <= pageCount; steps++) {
        const PageRecord* next = PageByIndex(parent);
        if (next == nullptr) {
            return false;
        }
        if (next->parentPage == 0) {
            *ancestor = next->pageIndex;
            return true;
        }
        parent = next->parentPage;
    }
    return false;
}

void SelectAncestorTab(FormTabBar* self, const PageRecord* page, UINTN pageCount) {
    self->onSubpage = 1;
    UINT16 ancestor = 0;
    if (!FindTopAncestor(page, pageCount, &ancestor)) {
        return;
    }
    for (UINT8 t = 0; t < self->tabCount; t++) {
        if (self->tabs[t].page == ancestor) {
            self->selectedTab = t;
            return;
        }
    }
}

EFI_STATUS RebuildTabs(FormTabBar* self) {
    self->onSubpage = 0;
    FreeAndClear(&self->tabs);
    self->tabCount = 0;
    self->selectedTab = 0;
    UINTN pageCount = PageCount();
    if (ApplicationPageCount() > pageCount) {
        pageCount = ApplicationPageCount();
    }
    if (pageCount == 0) {
        return EFI_SUCCESS;
    }
    self->tabs = static_cast<FormTab*>(AllocateZeroedBuffer(pageCount * sizeof(FormTab)));
    if (self->tabs == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT16 barPage = self->control.record.page;
    for (UINTN i = 0; i < pageCount && i < TAB_COUNT_LIMIT; i++) {
        const PageRecord* page = PageAt(i);
        if (page == nullptr || page->pageIndex == 0) {
            continue;
        }
        if (page->parentPage == 0) {
            self->tabs[self->tabCount] = {page->handle, page->pageIndex, page->titleToken};
            if (page->pageIndex == barPage) {
                self->selectedTab = self->tabCount;
            }
            if (page->handle != 0) {
                self->tabCount++;
            }
        } else if (page->pageIndex == barPage) {
            SelectAncestorTab(self, page, pageCount);
        }
    }
    return EFI_SUCCESS;
}

// A null record rebuilds the tabs only, and answers EFI_UNSUPPORTED.
EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    EFI_STATUS status = EFI_UNSUPPORTED;
    if (record != nullptr) {
        status = ControlInitialize(object, record);
        if (EFI_ERROR(status)) {
            return status;
        }
    }
    FormTabBar* self = AsBar(object);
    if (EFI_ERROR(RebuildTabs(self))) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (self->control.record.ifrOp != 0) {
        self->control.record.helpToken = IfrOpWord(&self->control, TAB_BAR_HELP_OFFSET);
    }
    self->control.focused = 0;
    self->selectedBg = ColorSchemeAttribute(3);
    self->selectedFg = ColorSchemeAttribute(4);
    self->control.foreground = ColorSchemeAttribute(14);
    self->control.background = ColorSchemeAttribute(15);
    return status;
}

EFI_STATUS EFIAPI Destroy(UiObject* object, UINT8 freeSelf) {
    FreeAndClear(&AsBar(object)->tabs);
    return ControlDestroy(object, freeSelf);
}

UINTN TitleCells(const FormTab& tab) {
    return FormStringCells(tab.handle, tab.titleToken);
}

// The tabs shown together: the screen that holds the selected tab.
struct TabScreen {
    UINTN first;
    UINTN count;
    UINTN index;
    bool more;
};

TabScreen FindScreen(const FormTabBar* self) {
    UINTN limit = self->visibleWidth >= 2 ? self->visibleWidth - 2U : 0;
    TabScreen screen = {0, 0, 0, false};
    bool found = false;
    UINTN running = 0;
    UINTN start = 0;
    UINTN index = 0;
    for (UINTN k = 0; k < self->tabCount; k++) {
        UINTN share = TitleCells(self->tabs[k]) + TAB_SHARE;
        running += share;
        if (k > start && running >= limit) {
            if (found) {
                screen.count = k - screen.first;
                screen.more = true;
                return screen;
            }
            start = k;
            running = share;
            index++;
        }
        if (k == self->selectedTab) {
            screen.first = start;
            screen.index = index;
            found = true;
        }
    }
    screen.count = self->tabCount - screen.first;
    return screen;
}

void PutGlyph(UINTN column, UINTN row, CHAR16 glyph, UINT8 attribute) {
    const CHAR16 text[] = {glyph, 0};
    PutString(column, row, text, attribute);
}

// " title " of the tab at the column; the cells of the title through the result.
UINTN DrawTab(const FormTab& tab, UINTN column, UINTN row, UINT8 attribute, bool paint) {
    CHAR16* title = GetFormString(tab.handle, tab.titleToken);
    UINTN cells = MeasureText(title) / GLYPH_BYTES_PER_CELL;
    UINTN length = StrLength(title);
    CHAR16* text = static_cast<CHAR16*>(AllocateZeroedBuffer((length + 3) * sizeof(CHAR16)));
    if (text != nullptr && paint) {
        text[0] = u' ';
        StrAppend(text, title != nullptr ? title : u"");
        StrAppend(text, u" ");
        PutString(column, row, text, attribute);
    }
    FreeAndClear(&text);
    FreeAndClear(&title);
    return cells;
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    FormTabBar* self = AsBar(object);
    const Control* control = &self->control;
    UINT8 attribute = control->background | control->foreground;
    for (UINTN i = 0; i + 1 < self->visibleWidth; i++) {
        PutGlyph(control->column + i, control->row, u' ', attribute);
    }
    EFI_STATUS result = EFI_SUCCESS;
    UINT8 state = DrawDisplayState(control);
    if (state == DISPLAY_GREYED) {
        result = DRAWN_GREYED;
    } else if (state != DISPLAY_NORMAL) {
        return EFI_UNSUPPORTED;
    }
    TabScreen screen = FindScreen(self);
    if (screen.index > 0 && !self->onSubpage) {
        PutGlyph(control->column, control->row, EARLIER_SCREENS, attribute);
    }
    UINTN column = control->column + 1U;
    for (UINTN t = screen.first; t < screen.first + screen.count; t++) {
        bool selected = t == self->selectedTab;
        UINT8 tabAttribute = selected ? (self->selectedBg | self->selectedFg) : attribute;
        column += DrawTab(self->tabs[t], column, control->row, tabAttribute,
                          selected || !self->onSubpage) +
                  2;
    }
    if (screen.more && !self->onSubpage) {
        PutGlyph(ScreenColumns - 1, control->row, LATER_SCREENS, attribute);
    }
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY) {
        return EFI_UNSUPPORTED;
    }
    UINT32 keyClass = ClassifyKeyHook(event->key);
    if (keyClass != KEY_LEFT && keyClass != KEY_RIGHT) {
        return EFI_UNSUPPORTED;
    }
    FormTabBar* self = AsBar(object);
    if (self->onSubpage || !HasNotifyRecord(object) || self->tabCount == 0) {
        return EFI_SUCCESS;
    }
    UINTN picked = self->selectedTab;
    if (keyClass == KEY_LEFT) {
        picked = picked == 0 ? self->tabCount - 1U : picked - 1;
    } else {
        picked = picked + 1 >= self->tabCount ? 0 : picked + 1;
    }
    reinterpret_cast<NotifyPageRecord*>(object->notifyRecord)->page = self->tabs[picked].page;
    object->notify(object->notifyContext, object, object->notifyRecord);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetSize(Control* control, UINT16 width, UINT16 height) {
    return ControlSetSize(control, width >= 2 ? width - 2 : 0, height);
}

EFI_STATUS EFIAPI SetTabWidth(FormTabBar* bar, UINT16 width) {
    UINTN visible = width >= 2 ? width - 2U : 0;
    bar->visibleWidth = static_cast<UINT8>(visible > 0xFF ? 0xFF : visible);
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI FormTabBarCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(FormTabBar), &ControlTable.object, &FormTabBarTable);
}

constinit const FormTabBarClass FormTabBarTable = {
    {
        {FormTabBarCreate, Destroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
        // The bar takes the focus whatever its state: its frame holds nothing else.
        UnconditionalSetFocus,
        ControlSetPosition,
        SetSize,
        ControlSetColors,
    },
    SetTabWidth,
};
