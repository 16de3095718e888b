// A rectangular region of a page that owns an ordered list of controls: it stacks them top to
// bottom, shows the part of the list that fits, keeps one of them focused, moves the focus with
// Up and Down (scrolling and wrapping), passes keys to the focused control and ticks to all. It is
// also the control factory (AddControl, ControlFactory.cpp).
#pragma once

#include "ui/UiObject.h"

struct Frame;

struct FrameLayout {
    UINT32 reserved;
    UINT8 width;
    UINT8 height;
    UINT8 top;
    UINT8 left;
    UINT8 foreground;
    UINT8 background;
    UINT8 scrollForeground;
    UINT8 scrollBackground;
};
static_assert(sizeof(FrameLayout) == 12);
static_assert(offsetof(FrameLayout, width) == 4);
static_assert(offsetof(FrameLayout, scrollBackground) == 11);

struct FrameClass {
    UiObjectClass object;
    // Creates the control class of the record's kind and adds it to the list.
    EFI_STATUS(EFIAPI* AddControl)(Frame* frame, const ControlRecord* record);
};
static_assert(sizeof(FrameClass) == 56);

// Where a control stood right after it was added.
struct FramePosition {
    UINT16 row;
    UINT16 column;
};

struct Frame {
    UiObject object;
    FrameLayout layout;
    // Written by the page before Initialize; not 0: the frame keeps a blank line.
    UINT32 pageNumber;
    UINT32 count;
    // Records of kind 0 offered to AddControl.
    UINT32 rejected;
    // The focused control; -1 for none.
    INT32 focus;
    Control** controls;
    CHAR16* blankLine;
    UINT8 scrollIndicator;
    // The controls in view.
    UINT32 first;
    UINT32 last;
    FramePosition* positions;
};
static_assert(offsetof(Frame, layout) == 32);
static_assert(offsetof(Frame, pageNumber) == 44);
static_assert(offsetof(Frame, count) == 48);
static_assert(offsetof(Frame, focus) == 56);
static_assert(offsetof(Frame, controls) == 64);
static_assert(offsetof(Frame, blankLine) == 72);
static_assert(offsetof(Frame, scrollIndicator) == 80);
static_assert(offsetof(Frame, first) == 84);
static_assert(offsetof(Frame, positions) == 96);
static_assert(sizeof(Frame) == 104);

extern const FrameClass FrameTable;

EFI_STATUS EFIAPI FrameCreate(UiObject** object);
EFI_STATUS EFIAPI FrameAddControl(Frame* frame, const ControlRecord* record);

inline const FrameClass* FrameTableOf(const Frame* frame) {
    return reinterpret_cast<const FrameClass*>(frame->object.table);
}

// Frame kinds of AddTextControl: 1 header, 2 help, 3 key hints, 4 tab bar, 5 bottom line.
constexpr UINT8 FRAME_KIND_HEADER = 1;
constexpr UINT8 FRAME_KIND_HELP = 2;
constexpr UINT8 FRAME_KIND_KEY_HINTS = 3;
constexpr UINT8 FRAME_KIND_TAB_BAR = 4;
constexpr UINT8 FRAME_KIND_BOTTOM = 5;

// The frame's one text control, over the shared subtitle record of the frame kind.
EFI_STATUS AddTextControl(Frame* frame, UINT8 frameKind);

// Adds the page's controls in order and focuses the first that takes the focus; the page's
// finishing step (FinishListFrame) gives the result.
EFI_STATUS PopulateFrame(Frame* frame, const PageRecord* page);

// True when control `index` took the focus; every other control has then let it go.
BOOLEAN FocusControl(Frame* frame, UINT32 index);

// Up (TRUE) or down, scrolling and wrapping; EFI_UNSUPPORTED when no control is listed.
EFI_STATUS MoveFocus(Frame* frame, BOOLEAN up);

// Recomputes last from first (FIT_LAST) or first from last (FIT_FIRST).
constexpr UINT8 FIT_LAST = 0;
constexpr UINT8 FIT_FIRST = 1;
void FitWindow(Frame* frame, UINT8 end);

// A control takes rows while its display state is normal or greyed; one without a condition is
// always listed for the focus moves.
BOOLEAN IsListed(const Control* control);
UINT8 ControlDisplayState(const Control* control);

// The subtitle records of the text frames, shared by every page and rewritten when a page sets
// its texts; index = frame kind - 1.
extern UINT8 FrameTextRecords[5][4];

// The owner routines the factory wires as notify.
void EFIAPI OnGotoForm(void* context, UiObject* object, NotifyRecord* record);
void EFIAPI OnSelectForm(void* context, UiObject* object, NotifyRecord* record);
void EFIAPI OnValueChanged(void* context, UiObject* object, NotifyRecord* record);
void EFIAPI OnStringChanged(void* context, UiObject* object, NotifyRecord* record);
