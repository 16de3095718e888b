#include "bootflow/BootMenu.h"

#include "boot/DefaultValues.h"
#include "boot/LanguageTable.h"
#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "bootflow/SetupEntry.h"
#include "console/ScreenBuffer.h"
#include "core/BrowserState.h"
#include "core/Globals.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/SimpleTextInput.h"
#include "efi/framework/Ifr.h"
#include "forms/Application.h"
#include "forms/FormStrings.h"
#include "forms/GeneratedLists.h"
#include "forms/InputSource.h"
#include "forms/ListBuffers.h"
#include "forms/Page.h"
#include "forms/SetupData.h"

namespace {

constexpr UINT8 BOOT_MENU_SCREEN_ATTRIBUTE = 0x7F;
constexpr STRING_REF KEY_HINTS_TOKEN = 11;
constexpr STRING_REF EMPTY_TOKEN = 85;
constexpr STRING_REF HEADER_TOKEN = 87;
constexpr STRING_REF FOOTER_TOKEN = 88;
constexpr STRING_REF TITLE_TOKEN = 89;
constexpr UINTN PAGE_RECORD_OFFSET = 8;
constexpr UINTN DEVICE_LINE_RECORD = 2;
constexpr UINT16 LIST_TEMPLATE_VALUE = 0xFFFF;
constexpr CHAR16 CHAR_ENTER = 13;
constexpr UINTN MAX_SAVED_LANGUAGES = 16;

#pragma pack(push, 1)
// The device line's condition (a template for every list item) followed by its reference op.
struct DeviceLineBlock {
    EFI_IFR_SUPPRESS suppress;
    EFI_IFR_EQ_ID_LIST compare;
    EFI_IFR_REF reference;
};
#pragma pack(pop)
static_assert(sizeof(DeviceLineBlock) == 23);

// The page table with its one page record, and the form-set record behind them, in one block:
// the page base is what the setup data's release frees, and the form-set record goes with it.
struct MenuTables {
    UINT8 pageBase[BOOT_MENU_PAGE_BASE_SIZE];
    FormSetRecord formSet;
};
static_assert(PAGE_RECORD_OFFSET + sizeof(PageRecord) + 4 * BOOT_MENU_CONTROL_COUNT <=
              BOOT_MENU_PAGE_BASE_SIZE);

// The five lines: header, blank, the device template, blank, footer.
constexpr STRING_REF LINE_TOKENS[BOOT_MENU_CONTROL_COUNT] = {HEADER_TOKEN, EMPTY_TOKEN, 0,
                                                             EMPTY_TOKEN, FOOTER_TOKEN};

// The IFR records live in list buffers: the readers of IFR bytes find where each one ends, and
// the release at the end of the menu frees them with the other list buffers.
UINT8* NewSubtitle(STRING_REF token) {
    auto* op = reinterpret_cast<EFI_IFR_SUBTITLE*>(AllocateListBuffer(sizeof(EFI_IFR_SUBTITLE)));
    if (op != nullptr) {
        *op = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, token};
    }
    return reinterpret_cast<UINT8*>(op);
}

DeviceLineBlock* NewDeviceLine() {
    auto* block = reinterpret_cast<DeviceLineBlock*>(AllocateListBuffer(sizeof(DeviceLineBlock)));
    if (block != nullptr) {
        block->suppress = {{EFI_IFR_SUPPRESS_IF_OP, sizeof(EFI_IFR_SUPPRESS)}, 0};
        block->compare = {
            {EFI_IFR_EQ_ID_LIST_OP, sizeof(EFI_IFR_EQ_ID_LIST)}, 0, 2, 1, {LIST_TEMPLATE_VALUE}};
        block->reference = {
            {EFI_IFR_REF_OP, sizeof(EFI_IFR_REF)}, 0, EMPTY_TOKEN, EMPTY_TOKEN, 0, 0};
    }
    return block;
}

// Record `index` of the control area; false when its IFR record cannot be made.
BOOLEAN BuildLine(ControlRecord* record, UINTN index) {
    record->handle = DriverStringsHandle;
    record->flags = CONTROL_FLAG_VALID;
    record->helpToken = EMPTY_TOKEN;
    record->kind = CONTROL_KIND_SUBTITLE;
    if (index != DEVICE_LINE_RECORD) {
        record->ifrOp = reinterpret_cast<UINTN>(NewSubtitle(LINE_TOKENS[index]));
        return record->ifrOp != 0;
    }
    DeviceLineBlock* block = NewDeviceLine();
    if (block == nullptr) {
        return FALSE;
    }
    record->kind = CONTROL_KIND_REFERENCE;
    record->conditionVariable = BOOT_MENU_LIST_VARIABLE;
    record->condition = reinterpret_cast<UINTN>(block);
    record->ifrOp = reinterpret_cast<UINTN>(&block->reference);
    return TRUE;
}

void BuildPageRecord(PageRecord* page) {
    page->handle = DriverStringsHandle;
    page->headerToken = TITLE_TOKEN;
    page->titleToken = TITLE_TOKEN;
    page->controlCount = BOOT_MENU_CONTROL_COUNT;
    for (UINTN i = 0; i < BOOT_MENU_CONTROL_COUNT; i++) {
        SetControlOffsetAt(page, i, static_cast<UINT32>(i * sizeof(ControlRecord)));
    }
}

// Makes the menu's tables the current ones. On failure whatever was made is current too, so that
// the release frees it.
EFI_STATUS BuildMenuTables() {
    auto* tables = static_cast<MenuTables*>(AllocateZeroedBuffer(sizeof(MenuTables)));
    UINT8* controls =
        static_cast<UINT8*>(AllocateZeroedBuffer(BOOT_MENU_CONTROL_COUNT * sizeof(ControlRecord)));
    ControlArea = controls;
    if (tables == nullptr || controls == nullptr) {
        FreeAndClear(&tables);
        return EFI_OUT_OF_RESOURCES;
    }
    // One page: a second table entry would fall on the page record's own bytes.
    auto* pageTable = reinterpret_cast<OffsetTable*>(tables->pageBase);
    pageTable->count = 1;
    pageTable->offsets[0] = PAGE_RECORD_OFFSET;
    BuildPageRecord(reinterpret_cast<PageRecord*>(tables->pageBase + PAGE_RECORD_OFFSET));
    PageBase = tables->pageBase;
    CurrentPageTable = pageTable;
    FirstFormSetRecord = &tables->formSet;
    for (UINTN i = 0; i < BOOT_MENU_CONTROL_COUNT; i++) {
        auto* record = reinterpret_cast<ControlRecord*>(controls + i * sizeof(ControlRecord));
        if (!BuildLine(record, i)) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    return EFI_SUCCESS;
}

// The reduced loop: up, down and enter go to the page, escape leaves, nothing else counts.
BOOLEAN OfferMenuKey(Page* page, InputEvent* event) {
    UINT16 scanCode = static_cast<UINT16>(event->key & 0xFFFF);
    CHAR16 character = static_cast<CHAR16>(event->key >> 16);
    if (scanCode == SCAN_ESC) {
        TheApplication->exitRequest = 1;
        return FALSE;
    }
    if (scanCode != SCAN_UP && scanCode != SCAN_DOWN &&
        !(scanCode == 0 && character == CHAR_ENTER)) {
        return FALSE;
    }
    return page->object.table->HandleEvent(&page->object, event) == EFI_SUCCESS;
}

void DrawMenuPage(Application* application, UINT32 shown, Page* page) {
    if (application->clearRequest) {
        application->rebuildRequest = 1;
        ClearWholeScreen(BOOT_MENU_SCREEN_ATTRIBUTE);
        application->clearRequest = 0;
    }
    if (application->rebuildRequest) {
        DrawPageBorders();
        application->rebuildRequest = 0;
        RebuildPage(shown);
    }
    page->object.table->Draw(&page->object);
}

void RunMenuLoop(Application* application) {
    InputSource* source = application->inputSource;
    UINT32 shown = application->currentPage;
    BOOLEAN redraw = TRUE;
    while (!application->exitRequest) {
        Page* page = shown < application->pageCount ? application->pages[shown] : nullptr;
        if (page == nullptr) {
            return;
        }
        if (source->event.kind != EVENT_NONE) {
            source->table->ConsumeEvent(source);
        }
        if (redraw) {
            DrawMenuPage(application, shown, page);
            redraw = FALSE;
        }
        if (EFI_ERROR(source->table->Poll(source)) || source->event.kind != EVENT_KEY) {
            continue;
        }
        redraw = OfferMenuKey(page, &source->event);
    }
}

EFI_STATUS OpenMenuApplication() {
    EFI_STATUS status = OpenApplicationOnScreen(BOOT_MENU_SCREEN_ATTRIBUTE);
    if (EFI_ERROR(status)) {
        return status;
    }
    if (TheApplication->pages == nullptr) {
        TheApplication->exitRequest = 1;
    }
    // The menu has one page: a start page a flow chose for setup does not exist here.
    TheApplication->currentPage = StartPageIndex < TheApplication->pageCount ? StartPageIndex : 0;
    return status;
}

// The key-hint box shows nothing in the menu, but the string is shared with setup: its text in
// every language is kept and put back when the menu closes.
struct SavedKeyHints {
    CHAR16* texts[MAX_SAVED_LANGUAGES];
    UINTN count;
};

void SaveKeyHints(SavedKeyHints* saved) {
    saved->count = LanguageTable == nullptr ? 0 : LanguageCount;
    if (saved->count > MAX_SAVED_LANGUAGES) {
        saved->count = MAX_SAVED_LANGUAGES;
    }
    for (UINTN i = 0; i < saved->count; i++) {
        saved->texts[i] =
            GetHiiString(DriverStringsHandle, KEY_HINTS_TOKEN, LanguageTable[i].unicodeCode);
    }
}

void RestoreKeyHints(SavedKeyHints* saved) {
    for (UINTN i = 0; i < saved->count; i++) {
        STRING_REF token = KEY_HINTS_TOKEN;
        if (saved->texts[i] != nullptr && BindHii() == EFI_SUCCESS) {
            (void)HiiProtocol->NewString(HiiProtocol, LanguageTable[i].unicodeCode,
                                         DriverStringsHandle, &token, saved->texts[i]);
        }
        FreeAndClear(&saved->texts[i]);
    }
}

} // namespace

EFI_STATUS RunBootMenu(const BootFlowRecord*) {
    EFI_STATUS status = BuildMenuTables();
    PrepareSetupEntry();
    if (!EFI_ERROR(status)) {
        status = LoadDefaults();
    }
    if (!EFI_ERROR(status)) {
        status = BuildValueCache(&CurrentValues, DefaultValues);
    }
    if (!EFI_ERROR(status)) {
        status = OpenMenuApplication();
    }
    SavedKeyHints saved = {};
    if (!EFI_ERROR(status)) {
        SaveKeyHints(&saved);
        (void)SetHiiString(DriverStringsHandle, KEY_HINTS_TOKEN, u"");
        RunMenuLoop(TheApplication);
        RestoreKeyHints(&saved);
    }
    // Frees the application, CurrentValues, the lines' IFR records, the menu's page base and
    // control area, and makes the stored tables current again.
    return ReleaseBrowserState(status);
}
