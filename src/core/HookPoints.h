// Hook points: 22 places where the driver calls through a build-time registration list instead of
// a fixed routine, so that a board changes the logo, hot keys, warnings, passwords or colours
// without touching the code that reaches them. A hook point with a registered run calls each of
// its handlers in list order and not its default; only an unregistered one runs its default.
#pragma once

#include "efi/Status.h"

// The fixed order of the hook points; the lookup relies on it.
enum HookPoint : UINT32 {
    HOOK_SHOW_LOGO,
    HOOK_BOOT_WARNINGS,
    HOOK_SETUP_ENTRY,
    HOOK_BEFORE_BOOT_ATTEMPT,
    HOOK_DRIVER_LOADED,
    HOOK_BOOT_MANAGER_START,
    HOOK_CLASSIFY_KEY,
    HOOK_POLL_HOT_KEYS,
    HOOK_BEFORE_LEGACY_BOOT,
    HOOK_AFTER_LEGACY_BOOT,
    HOOK_BEFORE_IMAGE_START,
    HOOK_AFTER_IMAGE_START,
    HOOK_AFTER_SETUP_SAVED,
    HOOK_AFTER_DEFAULTS_LOADED,
    HOOK_WAIT_TICK,
    HOOK_NETWORK_BOOT_FLOW,
    HOOK_UPDATE_REQUEST_FLOW,
    HOOK_SPARE_1,
    HOOK_SPARE_2,
    HOOK_ENCODE_PASSWORD,
    HOOK_GET_COLOR_SCHEME,
    HOOK_LIST_END,
};
constexpr UINT32 HOOK_POINT_COUNT = HOOK_LIST_END + 1;

// The seven shapes of handler; each has its own dispatcher. HookListEnd has none.
enum HookShape : UINT8 {
    HOOK_SHAPE_NONE,
    HOOK_SHAPE_PLAIN,
    HOOK_SHAPE_BOOLEAN,
    HOOK_SHAPE_KEY,
    HOOK_SHAPE_TWO_POINTERS,
    HOOK_SHAPE_POINTER,
    HOOK_SHAPE_BUFFER,
    HOOK_SHAPE_FIFTEEN_OUTPUTS,
};

constexpr UINTN HOOK_OUTPUT_COUNT = 15;

typedef EFI_STATUS (*PlainHookHandler)();
typedef BOOLEAN (*BooleanHookHandler)();
typedef UINT32 (*KeyHookHandler)(UINT32 key);
typedef EFI_STATUS (*TwoPointerHookHandler)(VOID* first, VOID* second);
typedef EFI_STATUS (*PointerHookHandler)(VOID* pointer);
typedef VOID (*BufferHookHandler)(VOID* buffer, UINT64 length);
typedef VOID* (*FifteenOutputHookHandler)(UINT8* output1, UINT8* output2, UINT8* output3,
                                          UINT8* output4, UINT8* output5, UINT8* output6,
                                          UINT8* output7, UINT8* output8, UINT8* output9,
                                          UINT8* output10, UINT8* output11, UINT8* output12,
                                          UINT8* output13, UINT8* output14, UINT8* output15);

union HookHandler {
    PlainHookHandler plain;
    BooleanHookHandler boolean;
    KeyHookHandler key;
    TwoPointerHookHandler twoPointers;
    PointerHookHandler pointer;
    BufferHookHandler buffer;
    FifteenOutputHookHandler fifteenOutputs;
};

enum HookEntryKind : UINT8 {
    // The null end of a registration list.
    HOOK_ENTRY_END,
    // A hook point's own entry; its handlers follow it.
    HOOK_ENTRY_POINT,
    HOOK_ENTRY_HANDLER,
};

// One entry of a registration list. Handler entries carry their shape so that a dispatcher only
// ever calls a handler through the type it was registered with.
struct HookEntry {
    HookEntryKind kind;
    // HOOK_SHAPE_NONE except on handler entries.
    HookShape shape;
    // Which hook point a HOOK_ENTRY_POINT entry stands for; unused on the others.
    HookPoint point;
    HookHandler handler;
};

constexpr HookEntry HookListEndEntry() {
    return {HOOK_ENTRY_END, HOOK_SHAPE_NONE, HOOK_SHOW_LOGO, {}};
}
constexpr HookEntry HookPointEntry(HookPoint point) {
    return {HOOK_ENTRY_POINT, HOOK_SHAPE_NONE, point, {}};
}
constexpr HookEntry HookHandlerEntry(PlainHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_PLAIN, HOOK_SHOW_LOGO, {.plain = handler}};
}
constexpr HookEntry HookHandlerEntry(BooleanHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_BOOLEAN, HOOK_SHOW_LOGO, {.boolean = handler}};
}
constexpr HookEntry HookHandlerEntry(KeyHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_KEY, HOOK_SHOW_LOGO, {.key = handler}};
}
constexpr HookEntry HookHandlerEntry(TwoPointerHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_TWO_POINTERS, HOOK_SHOW_LOGO, {.twoPointers = handler}};
}
constexpr HookEntry HookHandlerEntry(PointerHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_POINTER, HOOK_SHOW_LOGO, {.pointer = handler}};
}
constexpr HookEntry HookHandlerEntry(BufferHookHandler handler) {
    return {HOOK_ENTRY_HANDLER, HOOK_SHAPE_BUFFER, HOOK_SHOW_LOGO, {.buffer = handler}};
}
constexpr HookEntry HookHandlerEntry(FifteenOutputHookHandler handler) {
    return {HOOK_ENTRY_HANDLER,
            HOOK_SHAPE_FIFTEEN_OUTPUTS,
            HOOK_SHOW_LOGO,
            {.fifteenOutputs = handler}};
}

// The build's registration list: every hook point once, in hook-point order, each followed by
// its registered handlers, ended by the null entry.
extern const HookEntry HookRegistrationList[];

// Positions in the registration list of the run the latest lookup found. A run holds `first` to
// `last`; an empty run has last = first - 1, the hook point's own entry.
struct HookRun {
    UINTN first;
    UINTN last;
};

// Written by every lookup. A handler that reaches another hook point overwrites it, so each
// dispatcher copies it before the first handler runs.
extern HookRun HookLookupState;

// Whether `point` has a run in `list`; if so, records it in HookLookupState. A null list, a point
// missing from the list, a point followed directly by the null end, and a point whose successor in
// the order is missing after it have none; so has HOOK_LIST_END, which no point follows.
BOOLEAN LookUpHook(const HookEntry* list, HookPoint point);

// One dispatcher per shape: the run's handlers in order and the last one's result, or the
// default's result for an unregistered point. An empty run gives EFI_SUCCESS, FALSE, 0 or null.
EFI_STATUS DispatchPlainHook(const HookEntry* list, HookPoint point,
                             PlainHookHandler defaultRoutine);
BOOLEAN DispatchBooleanHook(const HookEntry* list, HookPoint point,
                            BooleanHookHandler defaultRoutine);
UINT32 DispatchKeyHook(const HookEntry* list, HookPoint point, KeyHookHandler defaultRoutine,
                       UINT32 key);
EFI_STATUS DispatchTwoPointerHook(const HookEntry* list, HookPoint point,
                                  TwoPointerHookHandler defaultRoutine, VOID* first, VOID* second);
EFI_STATUS DispatchPointerHook(const HookEntry* list, HookPoint point,
                               PointerHookHandler defaultRoutine, VOID* pointer);
VOID DispatchBufferHook(const HookEntry* list, HookPoint point, BufferHookHandler defaultRoutine,
                        VOID* buffer, UINT64 length);
VOID* DispatchFifteenOutputHook(const HookEntry* list, HookPoint point,
                                FifteenOutputHookHandler defaultRoutine,
                                UINT8* const outputs[HOOK_OUTPUT_COUNT]);

// The do-nothing handler, in each shape that registers it. Each returns EFI_SUCCESS (FALSE for
// the boolean shape) and ignores its arguments.
EFI_STATUS DoNothing();
BOOLEAN DoNothingBoolean();
EFI_STATUS DoNothingWithPointers(VOID* first, VOID* second);
EFI_STATUS DoNothingWithPointer(VOID* pointer);

// The 22 hook points, in their fixed order, each dispatching over HookRegistrationList.
EFI_STATUS ShowLogoHook();
// True when the checks took over the screen.
BOOLEAN BootWarningsHook();
EFI_STATUS SetupEntryHook();
EFI_STATUS BeforeBootAttemptHook();
EFI_STATUS DriverLoadedHook();
EFI_STATUS BootManagerStartHook();
// The key class (KEY_NONE ... KEY_DIGIT) of a packed EFI_INPUT_KEY.
UINT32 ClassifyKeyHook(UINT32 key);
EFI_STATUS PollHotKeysHook(VOID* event, VOID* context);
EFI_STATUS BeforeLegacyBootHook();
EFI_STATUS AfterLegacyBootHook();
EFI_STATUS BeforeImageStartHook();
EFI_STATUS AfterImageStartHook();
EFI_STATUS AfterSetupSavedHook();
EFI_STATUS AfterDefaultsLoadedHook();
EFI_STATUS WaitTickHook();
EFI_STATUS NetworkBootFlowHook(VOID* flowRecord);
EFI_STATUS UpdateRequestFlowHook(VOID* flowRecord);
EFI_STATUS SpareHook1(VOID* pointer);
EFI_STATUS SpareHook2(VOID* pointer);
// Encodes `length` bytes of a password buffer in place.
VOID EncodePasswordHook(VOID* buffer, UINT64 length);
// Stores the colour attribute of each position whose output is not null.
VOID* GetColorSchemeHook(UINT8* output1, UINT8* output2, UINT8* output3, UINT8* output4,
                         UINT8* output5, UINT8* output6, UINT8* output7, UINT8* output8,
                         UINT8* output9, UINT8* output10, UINT8* output11, UINT8* output12,
                         UINT8* output13, UINT8* output14, UINT8* output15);
// Marks the end of the order; it has no run and does nothing.
VOID HookListEnd();
