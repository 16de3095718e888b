#include "ui/Frame.h"

#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/Conditions.h"
#include "forms/Page.h"
#include "ui/controls/TextControl.h"

UINT8 FrameTextRecords[5][4] = {
    {0x02, 4, 0, 0}, {0x02, 4, 0, 0}, {0x02, 4, 0, 0}, {0x02, 4, 0, 0}, {0x02, 4, 61, 0},
};

namespace {

constexpr CHAR16 SCROLL_UP_GLYPH = 0x25B2;
constexpr CHAR16 SCROLL_DOWN_GLYPH = 0x25BC;
constexpr CHAR16 SCROLL_THUMB_GLYPH = 0x2588;
constexpr CHAR16 SCROLL_TRACK_GLYPH = 0x2591;

Frame* AsFrame(UiObject* object) {
    return reinterpret_cast<Frame*>(object);
}

Control* FocusedControl(const Frame* frame) {
    if (frame->focus < 0 || static_cast<UINT32>(frame->focus) >= frame->count) {
        return nullptr;
    }
    return frame->controls[frame->focus];
}

EFI_STATUS SetControlFocus(Control* control, UINT8 take) {
    return ControlTableOf(control)->SetFocus(control, take);
}

EFI_STATUS EFIAPI FrameDestroy(UiObject* object, UINT8 freeSelf) {
    Frame* frame = AsFrame(object);
    for (UINT32 i = 0; frame->controls != nullptr && i < frame->count; i++) {
        Control* control = frame->controls[i];
        if (control != nullptr) {
            control->object.table->Destroy(&control->object, TRUE);
        }
    }
    FreeAndClear(&frame->controls);
    FreeAndClear(&frame->blankLine);
    FreeAndClear(&frame->positions);
    frame->count = 0;
    UiObjectTable.Destroy(object, FALSE);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameInitialize(UiObject* object, const void* record) {
    Frame* frame = AsFrame(object);
    if (record != nullptr) {
        CopyBytes(&frame->layout, record, sizeof(FrameLayout));
        if (frame->pageNumber != 0) {
            FreeAndClear(&frame->blankLine);
            frame->blankLine = StrOfSpaces(frame->layout.width);
        }
    }
    frame->first = 0;
    return EFI_SUCCESS;
}

// Places the controls from first on, row by row, while they fit (the frame's last row stays free
// unless a lone control needs it); a control that is no longer normal gives up the focus.
BOOLEAN LayOutControls(Frame* frame) {
    UINTN row = frame->layout.top;
    UINTN bottom = static_cast<UINTN>(frame->layout.top) + frame->layout.height;
    BOOLEAN refocus = FALSE;
    frame->last = frame->first;
    for (UINT32 i = frame->first; i < frame->count; i++) {
        Control* control = frame->controls[i];
        UINT8 state = ControlDisplayState(control);
        UINTN rowBefore = row;
        if (state == DISPLAY_NORMAL || state == DISPLAY_GREYED) {
            row += control->height;
            if (frame->count > 1 && row >= bottom) {
                break;
            }
            frame->last = i;
        }
        if (state != DISPLAY_NORMAL && static_cast<INT32>(i) == frame->focus) {
            SetControlFocus(control, 0);
            refocus = TRUE;
        }
        if (frame->positions != nullptr && control->column == 0) {
            control->column = frame->layout.left + 1;
        }
        ControlTableOf(control)->SetPosition(control, control->column,
                                             static_cast<UINT16>(rowBefore));
    }
    return refocus;
}

void Refocus(Frame* frame) {
    frame->focus = -1;
    for (UINT32 i = frame->first; i <= frame->last && i < frame->count; i++) {
        if (SetControlFocus(frame->controls[i], 1) == EFI_SUCCESS) {
            frame->focus = static_cast<INT32>(i);
            return;
        }
    }
}

CHAR16 ScrollGlyph(const Frame* frame, UINTN k) {
    UINTN height = frame->layout.height;
    if (k == 1) {
        return SCROLL_UP_GLYPH;
    }
    if (k == height) {
        return SCROLL_DOWN_GLYPH;
    }
    UINTN row = k - 1;
    BOOLEAN inThumb =
        row >= height * frame->first / frame->count && row < height * frame->last / frame->count;
    return inThumb ? SCROLL_THUMB_GLYPH : SCROLL_TRACK_GLYPH;
}

void DrawScrollIndicator(const Frame* frame) {
    if (frame->blankLine == nullptr || frame->layout.height < 1 || !frame->scrollIndicator) {
        return;
    }
    UINT8 attribute = frame->layout.scrollForeground | frame->layout.scrollBackground;
    for (UINTN k = 1; k <= frame->layout.height; k++) {
        CHAR16 glyph[2] = {ScrollGlyph(frame, k), 0};
        PutString(frame->layout.left + frame->layout.width, frame->layout.top + k - 1, glyph,
                  attribute);
    }
}

EFI_STATUS EFIAPI FrameDraw(UiObject* object) {
    Frame* frame = AsFrame(object);
    if (frame->count == 0) {
        return EFI_UNSUPPORTED;
    }
    Control* focused = FocusedControl(frame);
    if (focused != nullptr && focused->editing == 1) {
        return focused->object.table->Draw(&focused->object);
    }
    const FrameLayout& layout = frame->layout;
    for (UINTN i = 0; frame->blankLine != nullptr && layout.height > 1 && i + 1 < layout.height;
         i++) {
        PutString(layout.left, layout.top + i, frame->blankLine,
                  layout.foreground | layout.background);
    }
    if (LayOutControls(frame)) {
        Refocus(frame);
    }
    for (UINT32 i = frame->first; i <= frame->last && i < frame->count; i++) {
        Control* control = frame->controls[i];
        control->object.table->Draw(&control->object);
    }
    DrawScrollIndicator(frame);
    FlushScreenRows(layout.top, static_cast<UINTN>(layout.top) + layout.height);
    return EFI_SUCCESS;
}

// Ticks go to every control while one is focused and none runs a sub-dialog.
EFI_STATUS OfferTick(Frame* frame, InputEvent* event) {
    Control* focused = FocusedControl(frame);
    if (focused == nullptr || focused->editing != 0) {
        return EFI_UNSUPPORTED;
    }
    EFI_STATUS result = EFI_UNSUPPORTED;
    BOOLEAN anyTook = FALSE;
    for (UINT32 i = 0; i < frame->count; i++) {
        Control* control = frame->controls[i];
        result = control->object.table->HandleEvent(&control->object, event);
        anyTook = anyTook || result == EFI_SUCCESS;
    }
    ConsumeInputEvent(event);
    return anyTook ? EFI_SUCCESS : result;
}

EFI_STATUS EFIAPI FrameHandleEvent(UiObject* object, InputEvent* event) {
    Frame* frame = AsFrame(object);
    if (frame->count == 0) {
        return EFI_UNSUPPORTED;
    }
    if (event->kind == EVENT_TICK) {
        return OfferTick(frame, event);
    }
    if (event->kind != EVENT_KEY) {
        return EFI_UNSUPPORTED;
    }
    Control* focused = FocusedControl(frame);
    if (focused != nullptr) {
        EFI_STATUS status = focused->object.table->HandleEvent(&focused->object, event);
        if (!EFI_ERROR(status)) {
            return status;
        }
    }
    switch (ClassifyKeyHook(event->key)) {
    case KEY_UP:
        return MoveFocus(frame, TRUE);
    case KEY_DOWN:
        return MoveFocus(frame, FALSE);
    default:
        return EFI_UNSUPPORTED;
    }
}

} // namespace

EFI_STATUS EFIAPI FrameCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(Frame), &UiObjectTable, &FrameTable);
}

constinit const FrameClass FrameTable = {
    {FrameCreate, FrameDestroy, FrameInitialize, FrameDraw, FrameHandleEvent, UiObjectSetNotify},
    FrameAddControl,
};

UINT8 ControlDisplayState(const Control* control) {
    return EvaluateCondition(&control->record);
}

BOOLEAN IsListed(const Control* control) {
    if (control->record.condition == 0) {
        return TRUE;
    }
    UINT8 state = ControlDisplayState(control);
    return state == DISPLAY_NORMAL || state == DISPLAY_GREYED;
}

BOOLEAN FocusControl(Frame* frame, UINT32 index) {
    if (index >= frame->count) {
        return FALSE;
    }
    if (SetControlFocus(frame->controls[index], 1) != EFI_SUCCESS) {
        return FALSE;
    }
    for (UINT32 i = 0; i < frame->count; i++) {
        if (i != index) {
            SetControlFocus(frame->controls[i], 0);
        }
    }
    frame->focus = static_cast<INT32>(index);
    return TRUE;
}

// A control that is not listed joins the view without taking rows; the walk ends at the first
// listed control that no longer fits.
void FitWindow(Frame* frame, UINT8 end) {
    UINTN rows = 0;
    UINTN height = frame->layout.height;
    if (end == FIT_LAST) {
        for (UINT32 i = frame->first; i < frame->count; i++) {
            Control* control = frame->controls[i];
            if (IsListed(control)) {
                if (rows + control->height >= height) {
                    return;
                }
                rows += control->height;
            }
            frame->last = i;
        }
        return;
    }
    for (INT64 i = frame->last; i >= 0; i--) {
        Control* control = frame->controls[i];
        if (IsListed(control)) {
            if (rows + control->height >= height) {
                return;
            }
            rows += control->height;
        }
        frame->first = static_cast<UINT32>(i);
    }
}

namespace {

// The nearest listed control from `from` towards `to` (both inclusive, either direction); -1 when
// none.
INT64 NearestListed(const Frame* frame, INT64 from, INT64 to) {
    INT64 step = from <= to ? 1 : -1;
    for (INT64 i = from; i != to + step; i += step) {
        if (IsListed(frame->controls[i])) {
            return i;
        }
    }
    return -1;
}

// Focus on the first control from `from` towards `to` that takes it.
void FocusFirstTaker(Frame* frame, INT64 from, INT64 to) {
    INT64 step = from <= to ? 1 : -1;
    for (INT64 i = from; i != to + step; i += step) {
        if (FocusControl(frame, static_cast<UINT32>(i))) {
            return;
        }
    }
}

// Past either end of the list the view starts again at the other end.
EFI_STATUS Wrap(Frame* frame, BOOLEAN up) {
    INT64 last = static_cast<INT64>(frame->count) - 1;
    INT64 j = up ? NearestListed(frame, last, 0) : NearestListed(frame, 0, last);
    if (j < 0) {
        frame->first = 0;
        frame->last = 0;
        return EFI_UNSUPPORTED;
    }
    if (up) {
        frame->last = static_cast<UINT32>(j);
        FitWindow(frame, FIT_FIRST);
        FocusFirstTaker(frame, j, frame->first);
    } else {
        frame->first = static_cast<UINT32>(j);
        FitWindow(frame, FIT_LAST);
        FocusFirstTaker(frame, j, frame->last);
    }
    return EFI_SUCCESS;
}

// One listed control further, scrolled into view; false at the end of the list.
BOOLEAN Scroll(Frame* frame, BOOLEAN up) {
    INT64 j = -1;
    if (up && frame->first > 0) {
        j = NearestListed(frame, static_cast<INT64>(frame->first) - 1, 0);
    } else if (!up && frame->last + 1 < frame->count) {
        j = NearestListed(frame, frame->last + 1, static_cast<INT64>(frame->count) - 1);
    }
    if (j < 0) {
        return FALSE;
    }
    if (up) {
        frame->first = static_cast<UINT32>(j);
        FocusControl(frame, frame->first);
        FitWindow(frame, FIT_LAST);
    } else {
        frame->last = static_cast<UINT32>(j);
        FocusControl(frame, frame->last);
        FitWindow(frame, FIT_FIRST);
    }
    return TRUE;
}

} // namespace

EFI_STATUS MoveFocus(Frame* frame, BOOLEAN up) {
    if (frame->count == 0) {
        return EFI_UNSUPPORTED;
    }
    INT64 b = frame->focus >= 0 ? frame->focus : (up ? frame->first : frame->last);
    if (up) {
        b = b < frame->first ? frame->first : b;
        while (b > frame->first) {
            if (FocusControl(frame, static_cast<UINT32>(--b))) {
                return EFI_SUCCESS;
            }
        }
    } else {
        b = b > frame->last ? frame->last : b;
        while (b < frame->last) {
            if (FocusControl(frame, static_cast<UINT32>(++b))) {
                return EFI_SUCCESS;
            }
        }
    }
    if (!Scroll(frame, up) && EFI_ERROR(Wrap(frame, up))) {
        return EFI_UNSUPPORTED;
    }
    Control* focused = FocusedControl(frame);
    if (focused != nullptr && (static_cast<UINT32>(frame->focus) < frame->first ||
                               static_cast<UINT32>(frame->focus) > frame->last)) {
        SetControlFocus(focused, 0);
        frame->focus = -1;
    }
    return EFI_SUCCESS;
}

EFI_STATUS AddTextControl(Frame* frame, UINT8 frameKind) {
    UINTN count = frame->count;
    Control** grown = static_cast<Control**>(ReallocateBuffer(
        frame->controls, count * sizeof(Control*), (count + 1) * sizeof(Control*)));
    if (grown == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    frame->controls = grown;
    EFI_STATUS status = TextControlCreate(reinterpret_cast<UiObject**>(&grown[count]));
    if (EFI_ERROR(status)) {
        return status;
    }
    Control* control = grown[count];
    if (frameKind < FRAME_KIND_HEADER || frameKind > FRAME_KIND_BOTTOM) {
        control->object.table->Destroy(&control->object, TRUE);
        grown[count] = nullptr;
        return EFI_UNSUPPORTED;
    }
    ControlRecord record = {};
    record.handle = OWN_STRINGS_HANDLE;
    record.kind = CONTROL_KIND_SUBTITLE;
    record.flags = CONTROL_FLAG_VALID;
    record.ifrOp = reinterpret_cast<UINTN>(FrameTextRecords[frameKind - 1]);
    const ControlClass* table = ControlTableOf(control);
    table->object.Initialize(&control->object, &record);
    const FrameLayout& layout = frame->layout;
    table->SetPosition(control, layout.left, layout.top);
    table->SetSize(control, layout.width, layout.height);
    table->SetColors(control, layout.foreground, layout.background);
    frame->count++;
    return status;
}

EFI_STATUS PopulateFrame(Frame* frame, const PageRecord* page) {
    UINT32 added = 0;
    BOOLEAN focusFound = FALSE;
    for (UINT32 j = 0; j < page->controlCount; j++) {
        const ControlRecord* record = GetControlRecord(page, j);
        if (record == nullptr) {
            continue;
        }
        UINT32 before = frame->count;
        (void)FrameTableOf(frame)->AddControl(frame, record);
        if (frame->count == before) {
            continue;
        }
        if (!focusFound) {
            focusFound = FocusControl(frame, frame->count - 1);
        }
        added++;
    }
    return FinishListFrame(frame, added, focusFound);
}
