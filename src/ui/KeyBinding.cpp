#include "core/Memory.h"
#include "ui/UiObject.h"

namespace {

// The initialisation record of a binding: the packed key at offset 0 and the owner's value at
// offset 16 (the hot-key table's 24-byte entries).
struct KeyBindingRecord {
    UINT32 key;
    UINT32 reserved;
    void* routine;
    UINT32 value;
};
static_assert(offsetof(KeyBindingRecord, value) == 16);

EFI_STATUS EFIAPI KeyBindingCreate(UiObject** object) {
    return CreateObjectOfClass(object, sizeof(KeyBinding), &UiObjectTable, &KeyBindingTable);
}

EFI_STATUS EFIAPI KeyBindingInitialize(UiObject* object, const void* record) {
    KeyBinding* binding = reinterpret_cast<KeyBinding*>(object);
    const UINT8* bytes = static_cast<const UINT8*>(record);
    CopyBytes(&binding->key, bytes, sizeof(binding->key));
    CopyBytes(&binding->value, bytes + offsetof(KeyBindingRecord, value), sizeof(binding->value));
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyBindingDraw(UiObject*) {
    return EFI_SUCCESS;
}

// Only the whole key matches: the same character with another scan code is another key.
EFI_STATUS EFIAPI KeyBindingHandleEvent(UiObject* object, InputEvent* event) {
    KeyBinding* binding = reinterpret_cast<KeyBinding*>(object);
    if (event->kind != EVENT_KEY ||
        CompareBytes(&event->key, &binding->key, sizeof(binding->key)) != 0) {
        return EFI_UNSUPPORTED;
    }
    if (object->notify != nullptr) {
        object->notify(object->notifyContext, object, object->notifyRecord);
    }
    ConsumeInputEvent(event);
    return EFI_SUCCESS;
}

} // namespace

constinit const UiObjectClass KeyBindingTable = {
    KeyBindingCreate, UiObjectDestroy,       KeyBindingInitialize,
    KeyBindingDraw,   KeyBindingHandleEvent, UiObjectSetNotify,
};
