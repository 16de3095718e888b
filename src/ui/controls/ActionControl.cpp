#include "ui/controls/ActionControl.h"

#include "console/ScreenBuffer.h"
#include "core/ColorScheme.h"
#include "core/HookPoints.h"
#include "core/KeyClasses.h"
#include "core/Memory.h"
#include "forms/Conditions.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// The action record: prompt token at offset 2, help token at offset 4.
constexpr UINTN ACTION_PROMPT_OFFSET = 2;
constexpr UINTN ACTION_HELP_OFFSET = 4;

ActionControl* AsAction(UiObject* object) {
    return reinterpret_cast<ActionControl*>(object);
}

EFI_STATUS EFIAPI Initialize(UiObject* object, const void* record) {
    EFI_STATUS status = ControlTable.object.Initialize(object, record);
    if (EFI_ERROR(status)) {
        return status;
    }
    ActionControl* self = AsAction(object);
    self->control.record.helpToken = IfrOpWord(&self->control, ACTION_HELP_OFFSET);
    self->focusBg = ColorSchemeAttribute(5);
    self->focusFg = ColorSchemeAttribute(6);
    self->control.background = ColorSchemeAttribute(7);
    self->control.foreground = ColorSchemeAttribute(8);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Draw(UiObject* object) {
    ActionControl* self = AsAction(object);
    Control* control = &self->control;
    UINT8 foreground = control->foreground;
    EFI_STATUS result = GreyByDisplayState(control, &foreground);
    if (EFI_ERROR(result)) {
        return result;
    }
    UINT8 attribute =
        control->focused ? (self->focusBg | self->focusFg) : (control->background | foreground);
    if (!PutControlPrompt(control, IfrOpWord(control, ACTION_PROMPT_OFFSET), control->width,
                          attribute)) {
        return EFI_OUT_OF_RESOURCES;
    }
    FlushScreenRows(control->row, control->row);
    return result;
}

EFI_STATUS EFIAPI HandleEvent(UiObject* object, InputEvent* event) {
    if (event->kind != EVENT_KEY || ClassifyKeyHook(event->key) != KEY_ENTER) {
        return EFI_UNSUPPORTED;
    }
    if (object->notify != nullptr) {
        ActionControl* self = AsAction(object);
        object->notify(object->notifyContext, object,
                       reinterpret_cast<NotifyRecord*>(&self->control.record));
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI ActionControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(ActionControl), &ControlTable.object,
                               &ActionControlTable);
}

constinit const ActionControlClass ActionControlTable = {{
    {ActionControlCreate, ControlDestroy, Initialize, Draw, HandleEvent, UiObjectSetNotify},
    SetFocusByDisplayState,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
}};
