#include "ui/UiObject.h"

#include "core/Memory.h"
#include "forms/InputSource.h"

EFI_STATUS EFIAPI UiObjectCreate(UiObject** object) {
    if (*object == nullptr) {
        *object = static_cast<UiObject*>(AllocateZeroedBuffer(sizeof(UiObject)));
        if (*object == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    (*object)->table = &UiObjectTable;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UiObjectDestroy(UiObject* object, UINT8 freeSelf) {
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UiObjectInitialize(UiObject*, const void*) {
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UiObjectDraw(UiObject*) {
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(Control), &UiObjectTable, &ControlTable);
}

EFI_STATUS EFIAPI ControlDestroy(UiObject* object, UINT8 freeSelf) {
    UiObjectTable.Destroy(object, FALSE);
    if (freeSelf) {
        FreeAndClear(&object);
    }
    return EFI_SUCCESS;
}

// A control is only as good as its record: without an IFR op or the valid flag there is nothing
// to show, and the factory discards the control.
EFI_STATUS EFIAPI ControlInitialize(UiObject* object, const void* record) {
    EFI_STATUS status = UiObjectTable.Initialize(object, record);
    const ControlRecord* source = static_cast<const ControlRecord*>(record);
    if (source == nullptr || source->ifrOp == 0 || (source->flags & CONTROL_FLAG_VALID) == 0) {
        return EFI_UNSUPPORTED;
    }
    CopyBytes(&reinterpret_cast<Control*>(object)->record, source, sizeof(ControlRecord));
    return status;
}

EFI_STATUS EFIAPI ControlSetPosition(Control* control, UINT16 column, UINT16 row) {
    control->column = column;
    control->row = row;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetSize(Control* control, UINT16 width, UINT16 height) {
    control->width = width;
    control->height = height;
    return EFI_SUCCESS;
}

// A 0 argument leaves that colour as it was, so an owner can change one of the two.
EFI_STATUS EFIAPI ControlSetColors(Control* control, UINT8 foreground, UINT8 background) {
    if (foreground != 0) {
        control->foreground = foreground;
    }
    if (background != 0) {
        control->background = background;
    }
    return EFI_SUCCESS;
}

EFI_STATUS CreateObjectOfClass(UiObject** object, UINTN size, const UiObjectClass* baseTable,
                               const void* table) {
    BOOLEAN fresh = *object == nullptr;
    if (fresh) {
        *object = static_cast<UiObject*>(AllocateZeroedBuffer(size));
        if (*object == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    EFI_STATUS status = baseTable->Create(object);
    if (EFI_ERROR(status)) {
        if (fresh) {
            FreeAndClear(object);
        }
        return status;
    }
    (*object)->table = static_cast<const UiObjectClass*>(table);
    return status;
}

EFI_STATUS EFIAPI UiObjectSetNotify(UiObject* object, void* context, NotifyFunction notify,
                                    NotifyRecord* record) {
    object->notifyContext = context;
    object->notify = notify;
    object->notifyRecord = record;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnsupportedHandleEvent(UiObject*, InputEvent*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnsupportedSetFocus(Control*, UINT8) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UnconditionalSetFocus(Control* control, UINT8 take) {
    control->focused = take;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnsupportedSetNotify(UiObject*, void*, NotifyFunction, NotifyRecord*) {
    return EFI_UNSUPPORTED;
}

void ConsumeInputEvent(InputEvent* event) {
    if (TheInputSource != nullptr && event == &TheInputSource->event) {
        TheInputSource->table->ConsumeEvent(TheInputSource);
        return;
    }
    event->kind = EVENT_NONE;
    event->key = 0;
}

constinit const UiObjectClass UiObjectTable = {
    UiObjectCreate, UiObjectDestroy,        UiObjectInitialize,
    UiObjectDraw,   UnsupportedHandleEvent, UiObjectSetNotify,
};

constinit const ControlClass ControlTable = {
    {ControlCreate, ControlDestroy, ControlInitialize, UiObjectDraw, UnsupportedHandleEvent,
     UiObjectSetNotify},
    UnsupportedSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
};
