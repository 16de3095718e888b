// The forms browser's object model. A class is one constant table of EFIAPI routines in a fixed
// slot order; an object is a record whose first field points to its class's table. A subclass's
// table starts with its base's table (the base table embedded as the first member) and appends
// its own slots; a subclass's record starts with its base's complete record. Boards receive these
// objects through the hook points, so the layouts below are a contract: no C++ virtual, whose
// layout differs between the two builds' ABIs.
//
// Every slot takes the base pointer type of the class that introduced it; an implementation
// casts to its own record type. A super-call is a direct call of the base class's table entry,
// never a call through the object's own table.
#pragma once

#include <stddef.h>

#include "efi/Base.h"
#include "forms/SetupData.h"

struct UiObject;
struct Control;

constexpr UINT16 EVENT_NONE = 0;
constexpr UINT16 EVENT_KEY = 1;
constexpr UINT16 EVENT_TICK = 2;

// The event the input source delivers. For EVENT_KEY, key is the EFI_INPUT_KEY packed with the
// scan code in the low 16 bits and the character in the high 16 bits; for EVENT_TICK, the number
// of timer ticks gathered since the last poll.
struct InputEvent {
    UINT16 kind;
    UINT32 key;
};
static_assert(sizeof(InputEvent) == 8);
static_assert(offsetof(InputEvent, key) == 4);

constexpr UINT32 NOTIFY_GOTO_FORM = 1;
constexpr UINT32 NOTIFY_VALUE = 2;
constexpr UINT32 NOTIFY_MESSAGE_BOX = 3;
constexpr UINT32 NOTIFY_STRING = 7;
constexpr UINT32 NOTIFY_SELECT_FORM = 8;

// Header of every notify record; the owner allocates the record and presets kind and size, the
// control fills the payload just before it calls notify.
struct NotifyRecord {
    UINT32 kind;
    UINT32 size;
};
static_assert(sizeof(NotifyRecord) == 8);

// NOTIFY_GOTO_FORM and NOTIFY_SELECT_FORM.
struct NotifyPageRecord {
    NotifyRecord header;
    UINT16 page;
};
static_assert(sizeof(NotifyPageRecord) == 12);

// NOTIFY_VALUE; value is valid only during the notify call.
struct NotifyValueRecord {
    NotifyRecord header;
    UINT32 variable;
    UINT32 offset;
    UINT32 width;
    const void* value;
};
static_assert(sizeof(NotifyValueRecord) == 32);
static_assert(offsetof(NotifyValueRecord, value) == 24);

// NOTIFY_STRING: value leads to a NUL-terminated UTF-16 string; encode asks the owner to store
// the one-way form of a password.
struct NotifyStringRecord {
    NotifyValueRecord value;
    UINT8 encode;
};
static_assert(sizeof(NotifyStringRecord) == 40);
static_assert(offsetof(NotifyStringRecord, encode) == 32);

// A message box's answer: 0 the first button, 1 the second button or Escape.
struct NotifyAnswerRecord {
    NotifyRecord header;
    UINT64 answer;
};
static_assert(sizeof(NotifyAnswerRecord) == 16);

using NotifyFunction = void(EFIAPI*)(void* context, UiObject* object, NotifyRecord* record);

// Slots of UiObject, in order.
struct UiObjectClass {
    EFI_STATUS(EFIAPI* Create)(UiObject** object);
    EFI_STATUS(EFIAPI* Destroy)(UiObject* object, UINT8 freeSelf);
    EFI_STATUS(EFIAPI* Initialize)(UiObject* object, const void* record);
    EFI_STATUS(EFIAPI* Draw)(UiObject* object);
    EFI_STATUS(EFIAPI* HandleEvent)(UiObject* object, InputEvent* event);
    EFI_STATUS(EFIAPI* SetNotify)
    (UiObject* object, void* context, NotifyFunction notify, NotifyRecord* record);
};
static_assert(sizeof(UiObjectClass) == 48);

struct UiObject {
    const UiObjectClass* table;
    NotifyFunction notify;
    void* notifyContext;
    NotifyRecord* notifyRecord;
};
static_assert(sizeof(UiObject) == 32);

// Slots of Control: the six of UiObject, then its own four.
struct ControlClass {
    UiObjectClass object;
    EFI_STATUS(EFIAPI* SetFocus)(Control* control, UINT8 take);
    EFI_STATUS(EFIAPI* SetPosition)(Control* control, UINT16 column, UINT16 row);
    EFI_STATUS(EFIAPI* SetSize)(Control* control, UINT16 width, UINT16 height);
    EFI_STATUS(EFIAPI* SetColors)(Control* control, UINT8 foreground, UINT8 background);
};
static_assert(sizeof(ControlClass) == 80);

struct Control {
    UiObject object;
    // Copy of the control's ControlRecord, taken at Initialize.
    ControlRecord record;
    UINT16 column;
    UINT16 row;
    UINT16 width;
    UINT16 height;
    // Text attribute bits; the attribute of a cell is always foreground | background.
    UINT8 foreground;
    UINT8 background;
    // 1 while the control holds the input focus.
    UINT8 focused;
    // 1 while the control runs a modal sub-dialog (an open list, an input pop-up).
    UINT8 editing;
};
static_assert(offsetof(Control, record) == 32);
static_assert(offsetof(Control, column) == 96);
static_assert(offsetof(Control, height) == 102);
static_assert(offsetof(Control, foreground) == 104);
static_assert(offsetof(Control, editing) == 107);
static_assert(sizeof(Control) == 112);

// A hot key bound to its owner's notify. Initialised from a record with the 4-byte key at
// offset 0 and a 32-bit value at offset 16.
struct KeyBinding {
    UiObject object;
    UINT32 key;
    UINT32 value;
};
static_assert(sizeof(KeyBinding) == 40);

// The class tables of the roots, for super-calls and for building subclass tables.
extern const UiObjectClass UiObjectTable;
extern const ControlClass ControlTable;
extern const UiObjectClass KeyBindingTable;

// The Create of every derived class: allocates `size` zero-filled bytes when *object is null,
// runs the base class's Create on the same address and, when it succeeds, installs `table`. A
// fresh allocation is released again (and *object cleared) when the base fails.
[[nodiscard]] EFI_STATUS CreateObjectOfClass(UiObject** object, UINTN size,
                                             const UiObjectClass* baseTable, const void* table);

// The routines of the roots, for the tables of classes that keep a root's behaviour in a slot
// (a table is a constant, so it names the routine rather than reading another table's entry).
EFI_STATUS EFIAPI UiObjectCreate(UiObject** object);
EFI_STATUS EFIAPI UiObjectDestroy(UiObject* object, UINT8 freeSelf);
EFI_STATUS EFIAPI UiObjectInitialize(UiObject* object, const void* record);
EFI_STATUS EFIAPI UiObjectDraw(UiObject* object);
EFI_STATUS EFIAPI UiObjectSetNotify(UiObject* object, void* context, NotifyFunction notify,
                                    NotifyRecord* record);
EFI_STATUS EFIAPI ControlCreate(UiObject** object);
EFI_STATUS EFIAPI ControlDestroy(UiObject* object, UINT8 freeSelf);
EFI_STATUS EFIAPI ControlInitialize(UiObject* object, const void* record);
EFI_STATUS EFIAPI ControlSetPosition(Control* control, UINT16 column, UINT16 row);
EFI_STATUS EFIAPI ControlSetSize(Control* control, UINT16 width, UINT16 height);
EFI_STATUS EFIAPI ControlSetColors(Control* control, UINT8 foreground, UINT8 background);
// The focus slot of an object that takes the focus whatever its state: focused takes the flag.
EFI_STATUS EFIAPI UnconditionalSetFocus(Control* control, UINT8 take);
EFI_STATUS EFIAPI UnsupportedHandleEvent(UiObject* object, InputEvent* event);
EFI_STATUS EFIAPI UnsupportedSetFocus(Control* control, UINT8 take);
EFI_STATUS EFIAPI UnsupportedSetNotify(UiObject* object, void* context, NotifyFunction notify,
                                       NotifyRecord* record);

// Fully dealt with: the event is cleared so that no later object sees it. The input source's
// own event goes through its ConsumeEvent slot; any other event record is cleared in place.
void ConsumeInputEvent(InputEvent* event);

// Whether both a notify and a record are set: a control fills its record only then.
inline BOOLEAN HasNotifyRecord(const UiObject* object) {
    return object->notify != nullptr && object->notifyRecord != nullptr;
}

// Table of an object as its Control class (only for objects of a Control class).
inline const ControlClass* ControlTableOf(const Control* control) {
    return reinterpret_cast<const ControlClass*>(control->object.table);
}
