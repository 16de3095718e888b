#include "ui/controls/ReferenceControl.h"

#include "boot/BootOptionList.h"
#include "boot/BootStart.h"
#include "boot/LegacyDevices.h"
#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "console/Print.h"
#include "console/ScreenBuffer.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/ColorScheme.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "efi/framework/FormCallback.h"
#include "efi/framework/Ifr.h"
#include "forms/Application.h"
#include "forms/BrowserActions.h"
#include "forms/BrowserRequest.h"
#include "forms/Conditions.h"
#include "forms/FormStrings.h"
#include "forms/GeneratedLists.h"
#include "forms/RuntimeTables.h"

namespace {

// The variables a legacy-group item and a variable-6 item write.
constexpr UINTN VARIABLE_NUMBER_LEGACY_COUNT = 15;
constexpr UINTN VARIABLE_NUMBER_SIX = 6;

// The message shown when a list item could not start its device or file: no caption handle of
// its own, title 0x50 and text 0x54 of the driver's own strings.
constexpr UINT8 START_FAILED_MESSAGE[8] = {0, 0, 0x50, 0x00, 0xFF, 0xFF, 0x54, 0x00};
constexpr UINT8 ASK_ONE_BUTTON = 1;

constexpr CHAR16 PATH_SEPARATOR = u'|';

GotoControl* AsGoto(UiObject* object) {
    return reinterpret_cast<GotoControl*>(object);
}

EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    GotoControl* self = AsGoto(object);
    self->control.record.helpToken = IfrOpWord(&self->control, offsetof(EFI_IFR_REF, Help));
    self->control.focused = 0;
    self->control.background = ColorSchemeAttribute(1);
    self->control.foreground = ColorSchemeAttribute(2);
    self->focusBg = ColorSchemeAttribute(5);
    self->focusFg = ColorSchemeAttribute(6);
    self->normalBg = ColorSchemeAttribute(7);
    self->normalFg = ColorSchemeAttribute(8);
    return status;
}

// "  prompt" in a new buffer, cut with "..." when it is wider than width - 2 cells; null when
// memory is short.
CHAR16* FormatPrompt(const Control* control) {
    CHAR16* prompt =
        GetFormString(control->record.handle, IfrOpWord(control, offsetof(EFI_IFR_REF, Prompt)));
    UINTN cells = MeasureText(prompt) / GLYPH_BYTES_PER_CELL;
    UINTN length = cells * 2 + 6;
    CHAR16* text = static_cast<CHAR16*>(AllocateZeroedBuffer(length * sizeof(CHAR16)));
    if (text != nullptr) {
        PrintToBuffer(text, length, u"%c %s", u' ', prompt != nullptr ? prompt : u"");
    }
    FreeAndClear(&prompt);
    if (text == nullptr || control->width < 2 ||
        MeasureText(text) / GLYPH_BYTES_PER_CELL <= control->width - 2U) {
        return text;
    }
    UINTN cut = control->width >= 5 ? CharsThatFit(text, control->width - 5U) : 0;
    // A prompt of cell-less characters may have been cut short by the buffer; the mark must still
    // fit in it.
    if (cut + 4 > length) {
        cut = length - 4;
    }
    StrCopy(text + cut, ELLIPSIS);
    return text;
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    GotoControl* self = AsGoto(object);
    Control* control = &self->control;
    UINT8 foreground = self->normalFg;
    EFI_STATUS result = GreyByDisplayState(control, &foreground);
    if (EFI_ERROR(result)) {
        return result;
    }
    CHAR16* text = FormatPrompt(control);
    if (text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT8 attribute =
        control->focused ? (self->focusBg | self->focusFg) : (self->normalBg | foreground);
    // The space and the mark position stand left of the control's column.
    UINTN column = control->column >= 2 ? control->column - 2U : 0;
    PutString(column, control->row, text, attribute);
    FreeAndClear(&text);
    FlushScreenRows(control->row, control->row);
    return result;
}

// Runs SaveAndReset when a change waits for a reset, leaving its answer for the page loop.
bool SaveAndResetIfRequired() {
    if (!ResetRequired) {
        return false;
    }
    UINT8 answer = SaveAndReset();
    if (TheApplication != nullptr) {
        TheApplication->exitRequest = answer;
    }
    return true;
}

void RequestClear() {
    if (TheApplication != nullptr) {
        TheApplication->clearRequest = 1;
    }
}

// Tells the form set of the control's strings that link n was chosen; the data's NvRamMap leads
// to the list source.
void CallLinkOwner(const Control* control, UINT16 item, ListSourceRecord* source) {
    EFI_IFR_FORM_SET* formSet = FindPackageByHandle(control->record.handle);
    if (formSet == nullptr) {
        return;
    }
    EFI_PHYSICAL_ADDRESS handle = 0;
    CopyBytes(&handle, &formSet->CallbackHandle, sizeof(handle));
    EFI_FORM_CALLBACK_PROTOCOL* callback = nullptr;
    if (BootServices->HandleProtocol(reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(handle)),
                                     &EFI_FORM_CALLBACK_PROTOCOL_GUID,
                                     reinterpret_cast<void**>(&callback)) != EFI_SUCCESS ||
        callback == nullptr || callback->Callback == nullptr) {
        return;
    }
    EFI_IFR_DATA_ARRAY data{};
    data.NvRamMap = source;
    (void)callback->Callback(callback, item, &data, nullptr);
}

// Writes the cached variable 6 back unchanged, so that its owner sees it written.
void RewriteVariableSix() {
    UINTN size = 0;
    UINT8* copy = CopyCachedVariable(VARIABLE_NUMBER_SIX, &size);
    if (copy != nullptr && size != 0) {
        (void)SetQuestionValue(VARIABLE_NUMBER_SIX, 0, size, copy);
    }
    FreeAndClear(&copy);
}

void RunItemByKind(const Control* control, UINT16 item, ListSourceRecord* source) {
    switch (source->kind) {
    case LIST_KIND_BOOT_OPTIONS:
        if (SaveAndResetIfRequired() || ForcedSetupFlow) {
            return;
        }
        RequestClear();
        (void)BootDeviceAtRow(item);
        return;
    case LIST_KIND_ACTIONS: {
        UINT8 ignored = 0;
        (void)RunBrowserAction(item,
                               TheApplication != nullptr ? &TheApplication->exitRequest : &ignored);
        return;
    }
    case LIST_KIND_LINK_TABLE:
        CallLinkOwner(control, item, source);
        return;
    case LIST_KIND_LEGACY_DEVICES:
        SelectLegacyGroup(item);
        if (CurrentLegacyGroup != nullptr) {
            UINT16 count = CurrentLegacyGroup->LegacyDeviceCount;
            (void)SetQuestionValue(VARIABLE_NUMBER_LEGACY_COUNT, 0, sizeof(count), &count);
        }
        return;
    case LIST_KIND_VARIABLE_6:
        RewriteVariableSix();
        return;
    default:
        return;
    }
}

// Tries each "|"-separated path of the list source's name in turn; true on the first start.
bool StartFirstFilePath(const ListSourceRecord* source) {
    CHAR16 name[VARIABLE_NAME_LENGTH + 1] = {};
    CopyBytes(name, source->name, sizeof(source->name));
    CHAR16 path[VARIABLE_NAME_LENGTH + 1] = {};
    UINTN start = 0;
    while (name[start] != 0) {
        UINTN end = start;
        while (name[end] != 0 && name[end] != PATH_SEPARATOR) {
            end++;
        }
        CopyBytes(path, name + start, (end - start) * sizeof(CHAR16));
        path[end - start] = 0;
        if (!EFI_ERROR(StartFileOnAnyFileSystem(path))) {
            return true;
        }
        start = name[end] == 0 ? end : end + 1;
    }
    return false;
}

// A device or file item; true when it tried and failed to start anything.
bool StartItemTarget(const ListSourceRecord* source) {
    bool failed = false;
    if ((source->flags & LIST_FLAG_START_DEVICE) != 0) {
        if (SaveAndResetIfRequired()) {
            return false;
        }
        if (!ForcedSetupFlow) {
            EFI_GUID file = source->guid;
            if (!EFI_ERROR(StartFirmwareVolumeFile(&file))) {
                RequestClear();
                return false;
            }
            failed = true;
        }
    }
    if ((source->flags & LIST_FLAG_START_FILE_PATH) != 0) {
        if (SaveAndResetIfRequired()) {
            return false;
        }
        if (!ForcedSetupFlow) {
            if (StartFirstFilePath(source)) {
                RequestClear();
                return false;
            }
            failed = true;
        }
    }
    return failed;
}

void RunListItemAction(const Control* control) {
    ListSourceRecord* source = nullptr;
    UINT16 item = ListValueOf(&control->record, &source);
    if (item == LIST_VALUE_NONE || source == nullptr) {
        return;
    }
    if ((source->flags & LIST_FLAG_ENTER_BY_KIND) != 0) {
        RunItemByKind(control, item, source);
        return;
    }
    if (StartItemTarget(source)) {
        (void)Ask(START_FAILED_MESSAGE, ASK_ONE_BUTTON);
    }
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    GotoControl* self = AsGoto(object);
    Control* control = &self->control;
    if (event->kind != EVENT_KEY || !control->focused || ClassifyKeyHook(event->key) != KEY_ENTER) {
        return EFI_UNSUPPORTED;
    }
    if ((IfrOpByte(control, offsetof(EFI_IFR_REF, Flags)) & EFI_IFR_FLAG_INTERACTIVE) != 0) {
        (void)InvokeFormCallback(&control->record, IfrOpWord(control, offsetof(EFI_IFR_REF, Key)));
        if (BrowserRequest.handles != nullptr && TheApplication != nullptr) {
            TheApplication->exitRequest = 1;
        }
    }
    RunListItemAction(control);
    if (object->notify != nullptr) {
        if (object->notifyRecord != nullptr) {
            reinterpret_cast<NotifyPageRecord*>(object->notifyRecord)->page =
                control->record.targetPage;
        }
        object->notify(object->notifyContext, object, object->notifyRecord);
    }
    return EFI_SUCCESS;
}

} // namespace

bool PutControlPrompt(const Control* control, UINT16 token, UINTN room, UINT8 attribute) {
    CHAR16* prompt = GetFormString(control->record.handle, token);
    if (prompt == nullptr) {
        return false;
    }
    prompt[CharsThatFit(prompt, room)] = 0;
    PutString(control->column, control->row, prompt, attribute);
    FreeAndClear(&prompt);
    return true;
}

EFI_STATUS EFIAPI GotoControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(GotoControl), &ControlTable.object,
                               &GotoControlTable);
}

constinit const GotoControlClass GotoControlTable = {{
    {GotoControlCreate, ControlDestroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
    SetFocusByDisplayState,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
