// The forms browser's one application object: its pages, its input source, its hot keys and the
// requests through which pages, controls and actions steer the page loop.
#pragma once

#include "ui/UiObject.h"

struct Application;
struct InputSource;
struct Page;

struct ApplicationClass {
    UiObjectClass object;
    // Grows pages by one entry: a Page for a bound record, a null entry for an unbound one.
    EFI_STATUS(EFIAPI* AddPage)(Application* application, const PageRecord* record);
};
static_assert(sizeof(ApplicationClass) == 56);

struct Application {
    UiObject object;
    InputSource* inputSource;
    // Index of the page to show.
    UINT32 currentPage;
    UINT32 pageCount;
    // Entry i is the page of PageTable entry i, or null when that page has no Page object.
    Page** pages;
    UINT64 bindingCount;
    KeyBinding** bindings;
    // 1: rebuild the current page's controls and frames before the next draw.
    UINT8 rebuildRequest;
    // 1: clear the screen before the next draw, then rebuild.
    UINT8 clearRequest;
    // 1: the page loop ends.
    UINT8 exitRequest;
};
static_assert(offsetof(Application, inputSource) == 32);
static_assert(offsetof(Application, currentPage) == 40);
static_assert(offsetof(Application, pageCount) == 44);
static_assert(offsetof(Application, pages) == 48);
static_assert(offsetof(Application, bindingCount) == 56);
static_assert(offsetof(Application, bindings) == 64);
static_assert(offsetof(Application, rebuildRequest) == 72);
static_assert(offsetof(Application, exitRequest) == 74);
static_assert(sizeof(Application) == 80);

extern const ApplicationClass ApplicationTable;

EFI_STATUS EFIAPI ApplicationCreate(UiObject** object);

// Creates TheApplication and initialises it on the setup data's pages, on a screen cleared to the
// attribute in the text mode and frame layout the console offers.
[[nodiscard]] EFI_STATUS OpenApplicationOnScreen(UINT8 screenAttribute);

// Set while an application exists.
inline Application* TheApplication;

inline const ApplicationClass* ApplicationTableOf(const Application* application) {
    return reinterpret_cast<const ApplicationClass*>(application->object.table);
}

// The hot keys, called as notify routines with the application as context.
void EFIAPI OnEscapeKey(void* context, UiObject* object, NotifyRecord* record);
void EFIAPI OnSaveKey(void* context, UiObject* object, NotifyRecord* record);
void EFIAPI OnDefaultsKey(void* context, UiObject* object, NotifyRecord* record);
