#include "bootflow/SetupMenu.h"

#include "boot/DefaultValues.h"
#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "bootflow/SetupEntry.h"
#include "console/ScreenBuffer.h"
#include "core/BrowserState.h"
#include "core/Globals.h"
#include "forms/Application.h"
#include "forms/GeneratedLists.h"
#include "forms/InputSource.h"
#include "forms/Page.h"
#include "forms/RuntimeTables.h"

namespace {

constexpr UINT8 SETUP_SCREEN_ATTRIBUTE = 0x7F;
constexpr UINT32 DEFAULT_START_PAGE = 1;

Page* PageAt(const Application* application, UINT32 index) {
    if (application->pages == nullptr || index >= application->pageCount) {
        return nullptr;
    }
    return application->pages[index];
}

// The requested start page, or page 1; a page without an object gives way to the first that has
// one. Without any page to show the loop ends at once.
void ChooseFirstPage(Application* application) {
    application->currentPage = StartPageIndex != 0 ? StartPageIndex : DEFAULT_START_PAGE;
    if (PageAt(application, application->currentPage) != nullptr) {
        return;
    }
    for (UINT32 i = 0; i < application->pageCount; i++) {
        if (application->pages[i] != nullptr) {
            application->currentPage = i;
            return;
        }
    }
    application->exitRequest = 1;
}

// A page change stands only when the new page exists and the page left is consistent.
UINT32 SettlePageChange(Application* application, UINT32 shown) {
    if (application->currentPage == shown) {
        return shown;
    }
    if (PageAt(application, application->currentPage) == nullptr ||
        PageConsistencyViolated(shown)) {
        application->currentPage = shown;
        return shown;
    }
    return application->currentPage;
}

void DrawShownPage(Application* application, UINT32 shown) {
    if (application->clearRequest) {
        application->rebuildRequest = 1;
        ClearWholeScreen(SETUP_SCREEN_ATTRIBUTE);
        application->clearRequest = 0;
    }
    if (application->rebuildRequest) {
        DrawPageBorders();
        application->rebuildRequest = 0;
        RebuildPage(shown);
    }
    Page* page = PageAt(application, shown);
    page->object.table->Draw(&page->object);
}

// The page takes the event first, then (unless the page swallows unhandled keys other than
// Escape) the application's hot keys. True when something acted on it.
BOOLEAN OfferEvent(Application* application, Page* page, InputEvent* event) {
    if (page->object.table->HandleEvent(&page->object, event) == EFI_SUCCESS) {
        return TRUE;
    }
    BOOLEAN swallow = (page->header.record.pageFlags & PAGE_FLAG_SWALLOW_KEYS) != 0;
    if (event->kind == EVENT_KEY && (event->key & 0xFFFF) != SCAN_ESC && swallow) {
        ConsumeInputEvent(event);
        return FALSE;
    }
    return application->object.table->HandleEvent(&application->object, event) == EFI_SUCCESS;
}

void RunPageLoop(Application* application) {
    InputSource* source = application->inputSource;
    UINT32 shown = application->currentPage;
    BOOLEAN redraw = TRUE;
    while (!application->exitRequest) {
        shown = SettlePageChange(application, shown);
        Page* page = PageAt(application, shown);
        if (page == nullptr) {
            application->exitRequest = 1;
            break;
        }
        if (source->event.kind != EVENT_NONE) {
            source->table->ConsumeEvent(source);
        }
        if (redraw) {
            DrawShownPage(application, shown);
            redraw = FALSE;
        }
        if (EFI_ERROR(source->table->Poll(source)) || source->event.kind == EVENT_NONE) {
            continue;
        }
        redraw = OfferEvent(application, page, &source->event);
    }
}

EFI_STATUS OpenApplication() {
    EFI_STATUS status = OpenApplicationOnScreen(SETUP_SCREEN_ATTRIBUTE);
    if (EFI_ERROR(status)) {
        return status;
    }
    TheInputSource = TheApplication->inputSource;
    return status;
}

} // namespace

EFI_STATUS RefreshFormData() {
    EFI_STATUS status = BuildRuntimeTables();
    if (EFI_ERROR(status)) {
        return status;
    }
    status = LoadDefaults();
    if (EFI_ERROR(status)) {
        return status;
    }
    return BuildValueCache(&CurrentValues, DefaultValues);
}

EFI_STATUS RunSetupMenu() {
    EnterSetupRequested = FALSE;
    PrepareSetupEntry();
    EFI_STATUS status = RefreshFormData();
    if (!EFI_ERROR(status)) {
        status = OpenApplication();
    }
    if (!EFI_ERROR(status)) {
        ChooseFirstPage(TheApplication);
        RunPageLoop(TheApplication);
    }
    if (ResetRequired && ConfigJumperMode == 0) {
        RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    }
    return ReleaseBrowserState(status);
}
