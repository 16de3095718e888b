// One page (form) of the run-time PageTable on the screen: six frames (the page's controls, the
// header line, the help box, the key-hint box, the form tab bar and the bottom line), their
// texts, and Escape as the way back to the parent page.
#pragma once

#include "forms/PageLayout.h"
#include "ui/UiObject.h"

struct Frame;

struct PageClass {
    UiObjectClass object;
};
static_assert(sizeof(PageClass) == 48);

struct Page {
    UiObject object;
    // The first 32 bytes of the page's PageRecord: its fields and the first control offset.
    union {
        PageRecord record;
        UINT8 bytes[32];
    } header;
    UINT32 frameCount;
    // Indexed by frame number; an entry stays null when its creation failed.
    Frame** frames;
    // A page has no key bindings of its own.
    UINT32 bindingCount;
    KeyBinding** bindings;
};
static_assert(offsetof(Page, header) == 32);
static_assert(offsetof(Page, frameCount) == 64);
static_assert(offsetof(Page, frames) == 72);
static_assert(offsetof(Page, bindingCount) == 80);
static_assert(offsetof(Page, bindings) == 88);
static_assert(sizeof(Page) == 96);

extern const PageClass PageTable;

EFI_STATUS EFIAPI PageCreate(UiObject** object);

// The frame of that number, or null.
Frame* PageFrame(const Page* page, UINT32 frameNumber);

// Points the first control of the frame at the handle and, for a text control, its text record
// at the token. Nothing for a frame number out of range, token 0 or a frame without controls.
void SetFrameText(Page* page, UINT32 frameNumber, UINT16 handle, UINT16 token);

// The consistency check of a page being left: true when one of its checks is violated and the
// user has been told.
BOOLEAN PageConsistencyViolated(UINT32 pageIndex);

// The finishing step of the list frame after PopulateFrame: the built-in page (page index 0)
// replaces what was added by its six action lines.
EFI_STATUS FinishListFrame(Frame* frame, UINT32 added, BOOLEAN focusFound);

// The built-in page's action records, 8 bytes each, and the tab bar's 4-byte record just before
// them (its help token at offset 6 is the first action's first token).
extern UINT8 TabBarAndActionRecords[4 + 6 * 8];
inline UINT8* TabBarRecord() {
    return TabBarAndActionRecords;
}
inline UINT8* ActionRecord(UINTN line) {
    return TabBarAndActionRecords + 4 + 8 * line;
}
