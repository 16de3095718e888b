#include "forms/Application.h"

#include "bootflow/BootState.h"
#include "console/ScreenBuffer.h"
#include "core/Memory.h"
#include "efi/SimpleTextInput.h"
#include "forms/BrowserActions.h"
#include "forms/BrowserRequest.h"
#include "forms/InputSource.h"
#include "forms/Page.h"
#include "forms/PageLayout.h"
#include "forms/SetupData.h"

namespace {

// The initialisation record of one hot key's KeyBinding.
struct HotKeyEntry {
    UINT32 key;
    UINT32 reserved;
    NotifyFunction routine;
    UINT32 value;
    UINT32 padding;
};
static_assert(sizeof(HotKeyEntry) == 24);
static_assert(offsetof(HotKeyEntry, routine) == 8);
static_assert(offsetof(HotKeyEntry, value) == 16);

constexpr UINT32 ACTION_SAVE_AND_EXIT = 1;
constexpr UINT32 ACTION_EXIT_DISCARDING = 2;
constexpr UINT32 ACTION_LOAD_DEFAULTS = 5;

constinit const HotKeyEntry HotKeys[] = {
    {SCAN_ESC, 0, OnEscapeKey, 0, 0},
    {SCAN_F10, 0, OnSaveKey, 0, 0},
    {SCAN_F9, 0, OnDefaultsKey, 1, 0},
};
constexpr UINTN HOT_KEY_COUNT = sizeof(HotKeys) / sizeof(HotKeys[0]);

Application* AsApplication(UiObject* object) {
    return reinterpret_cast<Application*>(object);
}

void DestroyObject(UiObject* object) {
    if (object != nullptr) {
        object->table->Destroy(object, TRUE);
    }
}

EFI_STATUS EFIAPI ApplicationDestroy(UiObject* object, UINT8 freeSelf) {
    Application* application = AsApplication(object);
    if (application->inputSource != nullptr) {
        application->inputSource->table->Destroy(application->inputSource, TRUE);
        application->inputSource = nullptr;
    }
    for (UINT32 i = 0; application->pages != nullptr && i < application->pageCount; i++) {
        DestroyObject(reinterpret_cast<UiObject*>(application->pages[i]));
    }
    FreeAndClear(&application->pages);
    for (UINT64 i = 0; application->bindings != nullptr && i < application->bindingCount; i++) {
        DestroyObject(reinterpret_cast<UiObject*>(application->bindings[i]));
    }
    FreeAndClear(&application->bindings);
    UiObjectTable.Destroy(object, FALSE);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

void CreateHotKeys(Application* application) {
    application->bindingCount = HOT_KEY_COUNT;
    for (UINTN i = 0; i < HOT_KEY_COUNT; i++) {
        UiObject** binding = reinterpret_cast<UiObject**>(&application->bindings[i]);
        if (EFI_ERROR(KeyBindingTable.Create(binding))) {
            continue;
        }
        (*binding)->table->Initialize(*binding, &HotKeys[i]);
        (*binding)->table->SetNotify(*binding, application, HotKeys[i].routine, nullptr);
    }
}

// The page base is the one the current page table's offsets are measured from (PageBase), which
// GetPageRecord reads with its bounds checks.
EFI_STATUS EFIAPI ApplicationInitialize(UiObject* object, const void*) {
    Application* application = AsApplication(object);
    EFI_STATUS status = InputSourceTable.Create(&application->inputSource);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT32 count = PageCount();
    if (count == 0) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINT32 i = 0; i < count; i++) {
        const PageRecord* record = GetPageRecord(i);
        if (record != nullptr) {
            (void)ApplicationTableOf(application)->AddPage(application, record);
        }
    }
    application->bindings =
        static_cast<KeyBinding**>(AllocateZeroedBuffer(HOT_KEY_COUNT * sizeof(KeyBinding*)));
    if (application->bindings == nullptr) {
        return status;
    }
    CreateHotKeys(application);
    return status;
}

EFI_STATUS EFIAPI ApplicationHandleEvent(UiObject* object, InputEvent* event) {
    Application* application = AsApplication(object);
    for (UINT64 i = 0; application->bindings != nullptr && i < application->bindingCount; i++) {
        UiObject* binding = reinterpret_cast<UiObject*>(application->bindings[i]);
        if (binding != nullptr && binding->table->HandleEvent(binding, event) == EFI_SUCCESS) {
            return EFI_SUCCESS;
        }
    }
    return EFI_UNSUPPORTED;
}

// A page whose object cannot be made keeps a null entry, so that entry i stays the page of
// PageTable entry i.
EFI_STATUS EFIAPI ApplicationAddPage(Application* application, const PageRecord* record) {
    UINTN count = application->pageCount;
    Page** grown = static_cast<Page**>(
        ReallocateBuffer(application->pages, count * sizeof(Page*), (count + 1) * sizeof(Page*)));
    if (grown == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    application->pages = grown;
    application->pageCount++;
    if (record->handle == PAGE_HANDLE_UNBOUND) {
        return EFI_SUCCESS;
    }
    UiObject** slot = reinterpret_cast<UiObject**>(&grown[count]);
    EFI_STATUS status = PageCreate(slot);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = (*slot)->table->Initialize(*slot, record);
    if (EFI_ERROR(status)) {
        DestroyObject(*slot);
        *slot = nullptr;
    }
    return status;
}

} // namespace

EFI_STATUS EFIAPI ApplicationCreate(UiObject** object) {
    EFI_STATUS status =
        CreateObjectOfClass(object, sizeof(Application), &UiObjectTable, &ApplicationTable);
    if (!EFI_ERROR(status)) {
        AsApplication(*object)->rebuildRequest = 1;
    }
    return status;
}

EFI_STATUS OpenApplicationOnScreen(UINT8 screenAttribute) {
    EFI_STATUS status = ApplicationCreate(reinterpret_cast<UiObject**>(&TheApplication));
    if (EFI_ERROR(status)) {
        return status;
    }
    SelectTextMode();
    ClearWholeScreen(screenAttribute);
    SelectFrameLayout();
    return TheApplication->object.table->Initialize(&TheApplication->object, PageBase);
}

constinit const ApplicationClass ApplicationTable = {
    {ApplicationCreate, ApplicationDestroy, ApplicationInitialize, UiObjectDraw,
     ApplicationHandleEvent, UiObjectSetNotify},
    ApplicationAddPage,
};

// A browser started for a caller's handles leaves at once; setup asks first.
void EFIAPI OnEscapeKey(void* context, UiObject*, NotifyRecord*) {
    Application* application = static_cast<Application*>(context);
    if (BrowserRequest.handles != nullptr) {
        application->exitRequest = 1;
        return;
    }
    (void)RunBrowserAction(ACTION_EXIT_DISCARDING, &application->exitRequest);
}

void EFIAPI OnSaveKey(void* context, UiObject*, NotifyRecord*) {
    if (UserAccessLevel == 1) {
        return;
    }
    Application* application = static_cast<Application*>(context);
    (void)RunBrowserAction(ACTION_SAVE_AND_EXIT, &application->exitRequest);
}

void EFIAPI OnDefaultsKey(void* context, UiObject*, NotifyRecord*) {
    Application* application = static_cast<Application*>(context);
    if ((UserAccessLevel != 0 && UserAccessLevel != 3) || application->currentPage == 0) {
        return;
    }
    (void)RunBrowserAction(ACTION_LOAD_DEFAULTS, &application->exitRequest);
}
