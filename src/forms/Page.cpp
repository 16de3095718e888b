#include "forms/Page.h"

#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "forms/Conditions.h"
#include "ui/Frame.h"
#include "ui/controls/TextControl.h"

// One action record per line: 16-bit 0, the line's text token, its help token, 16-bit 0.
// clang-format off
UINT8 TabBarAndActionRecords[4 + 6 * 8] = {
    0x0E, 0x02, 0x00, 0x00,    // the tab bar
    0, 0, 0x15, 0, 0x16, 0, 0, 0,  // discard changes
    0, 0, 0x18, 0, 0x19, 0, 0, 0,  // load defaults
    0, 0, 0x1B, 0, 0x1C, 0, 0, 0,  // save and exit
    0, 0, 0x24, 0, 0x25, 0, 0, 0,  // exit discarding
    0, 0, 0x1E, 0, 0x1F, 0, 0, 0,  // save and reset
    0, 0, 0x27, 0, 0x28, 0, 0, 0,  // exit and reset
};
// clang-format on

namespace {

constexpr UINT16 TOKEN_KEY_HINTS = 11;
constexpr UINT16 TOKEN_NO_HELP = 0x55;
constexpr UINT16 TOKEN_BOTTOM_LINE = 3;
constexpr UINT8 HEADER_BACKGROUND = 0x30;
constexpr UINT8 BOTTOM_BACKGROUND = 0x70;
constexpr UINTN ACTION_LINE_COUNT = 6;
constexpr UINTN UNCHECKED_ACTION_LINE = 3;

// The bottom line's own text record: the firmware version.
UINT8 BottomLineRecord[4] = {0x02, 4, TOKEN_BOTTOM_LINE, 0};

Page* AsPage(UiObject* object) {
    return reinterpret_cast<Page*>(object);
}

TextControl* FirstText(Frame* frame) {
    return reinterpret_cast<TextControl*>(frame->controls[0]);
}

EFI_STATUS FillTextFrame(Frame* frame, UINT32 n) {
    BOOLEAN title = n == FRAME_HEADER || n == FRAME_BOTTOM;
    if (title) {
        frame->layout.foreground = ColorSchemeAttribute(14);
        frame->layout.background = ColorSchemeAttribute(15);
    }
    EFI_STATUS status = AddTextControl(frame, static_cast<UINT8>(n));
    if (EFI_ERROR(status) || frame->count == 0) {
        return status;
    }
    TextControl* text = FirstText(frame);
    if (title) {
        text->control.foreground = 0;
        text->control.background = n == FRAME_HEADER ? HEADER_BACKGROUND : BOTTOM_BACKGROUND;
        if (n == FRAME_BOTTOM) {
            text->control.record.ifrOp = reinterpret_cast<UINTN>(BottomLineRecord);
        }
        TextControlTableOf(text)->SetAlignment(text, ALIGN_CENTERED);
    } else {
        text->control.foreground = ColorSchemeAttribute(8);
        TextControlTableOf(text)->SetAlignment(text, ALIGN_LEFT);
    }
    return status;
}

EFI_STATUS FillTabBarFrame(Frame* frame, const Page* page) {
    frame->layout.foreground = ColorSchemeAttribute(14);
    frame->layout.background = ColorSchemeAttribute(15);
    ControlRecord record = {};
    record.handle = DriverStringsHandle;
    record.flags = CONTROL_FLAG_VALID;
    record.kind = CONTROL_KIND_TAB_BAR;
    record.page = page->header.record.pageIndex;
    record.ifrOp = reinterpret_cast<UINTN>(TabBarRecord());
    return FrameTableOf(frame)->AddControl(frame, &record);
}

EFI_STATUS FillFrame(Page* page, Frame* frame, UINT32 n, const PageRecord* record) {
    EFI_STATUS status = EFI_SUCCESS;
    switch (n) {
    case FRAME_LIST:
        status = PopulateFrame(frame, record);
        break;
    case FRAME_HEADER:
    case FRAME_HELP:
    case FRAME_KEY_HINTS:
    case FRAME_BOTTOM:
        status = FillTextFrame(frame, n);
        break;
    case FRAME_TAB_BAR:
        status = FillTabBarFrame(frame, page);
        break;
    default:
        return n == PAGE_FRAME_COUNT ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    FrameLayout& layout = frame->layout;
    layout.scrollForeground = layout.foreground != 0 ? layout.foreground : ColorSchemeAttribute(4);
    layout.scrollBackground = layout.background != 0 ? layout.background : ColorSchemeAttribute(3);
    return status;
}

EFI_STATUS EFIAPI PageDestroy(UiObject* object, UINT8 freeSelf) {
    Page* page = AsPage(object);
    UiObjectTable.Destroy(object, FALSE);
    for (UINT32 i = 0; page->bindings != nullptr && i < page->bindingCount; i++) {
        if (page->bindings[i] != nullptr) {
            page->bindings[i]->object.table->Destroy(&page->bindings[i]->object, TRUE);
        }
    }
    FreeAndClear(&page->bindings);
    for (UINT32 i = 0; page->frames != nullptr && i < page->frameCount; i++) {
        if (page->frames[i] != nullptr) {
            page->frames[i]->object.table->Destroy(&page->frames[i]->object, TRUE);
        }
    }
    FreeAndClear(&page->frames);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PageInitialize(UiObject* object, const void* record) {
    Page* page = AsPage(object);
    const PageRecord* pageRecord = static_cast<const PageRecord*>(record);
    UINTN size = PageRecordSize(pageRecord);
    CopyBytes(page->header.bytes, pageRecord,
              size < sizeof(page->header) ? size : sizeof(page->header));
    page->frameCount = PAGE_FRAME_COUNT;
    page->frames = static_cast<Frame**>(AllocateZeroedBuffer(PAGE_FRAME_COUNT * sizeof(Frame*)));
    if (page->frames == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = EFI_SUCCESS;
    for (UINT32 n = 0; n < PAGE_FRAME_COUNT; n++) {
        if (EFI_ERROR(FrameCreate(reinterpret_cast<UiObject**>(&page->frames[n])))) {
            continue;
        }
        Frame* frame = page->frames[n];
        frame->pageNumber = page->header.record.pageIndex;
        frame->object.table->Initialize(&frame->object, &FrameLayoutTable[n]);
        status = FillFrame(page, frame, n, pageRecord);
    }
    return status;
}

Control* FocusedListControl(const Page* page) {
    Frame* list = PageFrame(page, FRAME_LIST);
    if (list == nullptr || list->count == 0 || list->focus < 0 ||
        static_cast<UINT32>(list->focus) >= list->count) {
        return nullptr;
    }
    return list->controls[list->focus];
}

void SetPageTexts(Page* page) {
    const PageRecord& header = page->header.record;
    SetFrameText(page, FRAME_HELP, DriverStringsHandle, TOKEN_NO_HELP);
    Control* focused = FocusedListControl(page);
    if (focused != nullptr && focused->focused) {
        SetFrameText(page, FRAME_HELP, focused->record.handle, focused->record.helpToken);
    }
    UINT16 defaultHeader = DefaultTexts != nullptr ? DefaultTexts->headerToken : 0;
    UINT16 defaultTitle = DefaultTexts != nullptr ? DefaultTexts->titleToken : 0;
    if (header.headerToken != 0) {
        SetFrameText(page, FRAME_HEADER, header.handle, header.headerToken);
    } else {
        SetFrameText(page, FRAME_HEADER, DriverStringsHandle, defaultHeader);
    }
    if (header.titleToken != 0) {
        SetFrameText(page, FRAME_TAB_BAR, header.handle, header.titleToken);
    } else {
        SetFrameText(page, FRAME_TAB_BAR, DriverStringsHandle, defaultTitle);
    }
    SetFrameText(page, FRAME_KEY_HINTS, DriverStringsHandle, TOKEN_KEY_HINTS);
}

// While a sub-dialog of the focused control is open only the list frame is drawn, so the dialog
// stays on top.
EFI_STATUS EFIAPI PageDraw(UiObject* object) {
    Page* page = AsPage(object);
    SetPageTexts(page);
    Control* focused = FocusedListControl(page);
    if (focused != nullptr && focused->editing) {
        Frame* list = PageFrame(page, FRAME_LIST);
        list->object.table->Draw(&list->object);
        return EFI_SUCCESS;
    }
    for (INT32 n = PAGE_FRAME_COUNT - 1; n >= 0; n--) {
        Frame* frame = PageFrame(page, static_cast<UINT32>(n));
        if (frame != nullptr) {
            frame->object.table->Draw(&frame->object);
        }
    }
    return EFI_SUCCESS;
}

// Escape on a sub-page goes back to its parent, with the focus on the first control again the
// next time the sub-page opens.
EFI_STATUS ReturnToParent(Page* page) {
    const PageRecord& header = page->header.record;
    if (PageConsistencyViolated(header.pageIndex)) {
        return EFI_SUCCESS;
    }
    Frame* list = PageFrame(page, FRAME_LIST);
    for (UINT32 i = 0; list != nullptr && i < list->count; i++) {
        if (FocusControl(list, i)) {
            list->first = 0;
            break;
        }
    }
    if (TheApplication != nullptr) {
        TheApplication->currentPage = header.parentPage;
        TheApplication->rebuildRequest = 1;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PageHandleEvent(UiObject* object, InputEvent* event) {
    Page* page = AsPage(object);
    for (UINT32 n = 0; n < PAGE_FRAME_COUNT; n++) {
        Frame* frame = PageFrame(page, n);
        if (frame != nullptr &&
            frame->object.table->HandleEvent(&frame->object, event) == EFI_SUCCESS) {
            return EFI_SUCCESS;
        }
    }
    for (UINT32 i = 0; page->bindings != nullptr && i < page->bindingCount; i++) {
        UiObject* binding = &page->bindings[i]->object;
        if (binding->table->HandleEvent(binding, event) == EFI_SUCCESS) {
            return EFI_SUCCESS;
        }
    }
    const PageRecord& header = page->header.record;
    if (event->kind == EVENT_KEY && ClassifyKeyHook(event->key) == KEY_ESCAPE &&
        header.parentPage != 0 && header.parentPage != header.pageIndex) {
        return ReturnToParent(page);
    }
    return EFI_UNSUPPORTED;
}

} // namespace

EFI_STATUS EFIAPI PageCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(Page), &UiObjectTable, &PageTable);
}

constinit const PageClass PageTable = {
    {PageCreate, PageDestroy, PageInitialize, PageDraw, PageHandleEvent, UiObjectSetNotify},
};

BOOLEAN PageConsistencyViolated(UINT32 pageIndex) {
    const PageRecord* record = GetPageRecord(pageIndex);
    return record != nullptr && CheckPageConsistency(record);
}

Frame* PageFrame(const Page* page, UINT32 frameNumber) {
    if (page->frames == nullptr || frameNumber >= page->frameCount) {
        return nullptr;
    }
    return page->frames[frameNumber];
}

void SetFrameText(Page* page, UINT32 frameNumber, UINT16 handle, UINT16 token) {
    Frame* frame = PageFrame(page, frameNumber);
    if (frame == nullptr || token == 0 || frame->count == 0 || frame->controls[0] == nullptr) {
        return;
    }
    Control* control = frame->controls[0];
    control->record.handle = handle;
    if (control->record.kind == CONTROL_KIND_SUBTITLE && control->record.ifrOp != 0) {
        UINT8* op = reinterpret_cast<UINT8*>(control->record.ifrOp);
        op[2] = static_cast<UINT8>(token);
        op[3] = static_cast<UINT8>(token >> 8);
    }
}

// The built-in page shows the six actions instead of whatever its record lists.
EFI_STATUS FinishListFrame(Frame* frame, UINT32 added, BOOLEAN focusFound) {
    if (frame->pageNumber != 0) {
        return EFI_SUCCESS;
    }
    for (UINT32 i = 0; i < frame->count; i++) {
        if (frame->controls[i] != nullptr) {
            frame->controls[i]->object.table->Destroy(&frame->controls[i]->object, TRUE);
            frame->controls[i] = nullptr;
        }
    }
    frame->count = 0;
    frame->rejected = 0;
    BOOLEAN focused = FALSE;
    for (UINTN line = 0; line < ACTION_LINE_COUNT; line++) {
        ControlRecord record = {};
        record.handle = OWN_STRINGS_HANDLE;
        record.flags = CONTROL_FLAG_VALID;
        record.kind = CONTROL_KIND_ACTION;
        record.ifrOp = reinterpret_cast<UINTN>(ActionRecord(line));
        EFI_STATUS status = FrameTableOf(frame)->AddControl(frame, &record);
        if (EFI_ERROR(status) && line != UNCHECKED_ACTION_LINE) {
            return status;
        }
        if (!EFI_ERROR(status) && !focused) {
            focused = FocusControl(frame, frame->count - 1);
        }
    }
    return EFI_SUCCESS;
}
