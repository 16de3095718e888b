/*
 * Turns a hook call into calls of the handlers registered for it. A wrapper such as ShowLogoHook
 * names its hook point and default; the dispatcher for that shape asks LookUpHook for the run, and
 * RunHandlers calls it in list order and keeps the last result. The run passes between the two
 * through the global HookLookupState, so no other lookup may come between a successful one and the
 * copy RunHandlers takes. The build's own list is checked at compile time, while a list passed to
 * the dispatchers is searched for missing points at run time.
 */
#include "core/HookPoints.h"

#include "bootflow/BootFlow.h"
#include "bootflow/BootTimeChecks.h"
#include "bootflow/HotKeys.h"
#include "bootflow/NetworkBoot.h"
#include "bootflow/PostCodeDisplay.h"
#include "bootflow/PasswordPrompt.h"
#include "core/BlankGraphicsScreen.h"
#include "core/ColorScheme.h"
#include "core/KeyClasses.h"
#include "core/ManufacturingMode.h"
#include "core/PasswordEncoder.h"
#include "logo/LogoDisplay.h"

// Describes the latest successful lookup only: when LookUpHook returns FALSE, the previous run is
// still here.
HookRun HookLookupState;

// Serves both as a default and as a registered handler. Placed before another handler, as at
// HOOK_DRIVER_LOADED, its result is overwritten; placed last, it would turn an earlier handler's
// failure into EFI_SUCCESS.
EFI_STATUS DoNothing() {
    return EFI_SUCCESS;
}
BOOLEAN DoNothingBoolean() {
    return FALSE;
}
EFI_STATUS DoNothingWithPointers(VOID* first, VOID* second) {
    return EFI_SUCCESS;
}
EFI_STATUS DoNothingWithPointer(VOID* pointer) {
    return EFI_SUCCESS;
}

// A hook point followed directly by the next one has an empty run, which replaces its default as
// any run does.
constexpr HookEntry HookRegistrationList[] = {
    HookPointEntry(HOOK_SHOW_LOGO),
    HookHandlerEntry(&ShowLogo),
    HookPointEntry(HOOK_BOOT_WARNINGS),
    HookHandlerEntry(&RunBootTimeChecks),
    HookPointEntry(HOOK_SETUP_ENTRY),
    HookHandlerEntry(&CheckSetupEntry),
    HookPointEntry(HOOK_BEFORE_BOOT_ATTEMPT),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_DRIVER_LOADED),
    HookHandlerEntry(&DoNothing),
    HookHandlerEntry(&RegisterPostCodeDisplay),
    HookPointEntry(HOOK_BOOT_MANAGER_START),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_CLASSIFY_KEY),
    HookHandlerEntry(&DefaultKeyClass),
    HookPointEntry(HOOK_POLL_HOT_KEYS),
    HookHandlerEntry(&PollHotKeys),
    HookPointEntry(HOOK_BEFORE_LEGACY_BOOT),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_AFTER_LEGACY_BOOT),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_BEFORE_IMAGE_START),
    HookHandlerEntry(&BlankGraphicsScreen),
    HookPointEntry(HOOK_AFTER_IMAGE_START),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_AFTER_SETUP_SAVED),
    HookHandlerEntry(&DoNothing),
    HookHandlerEntry(&ClearManufacturingMode),
    HookPointEntry(HOOK_AFTER_DEFAULTS_LOADED),
    HookHandlerEntry(&DoNothing),
    HookHandlerEntry(&ClearManufacturingMode),
    HookPointEntry(HOOK_WAIT_TICK),
    HookHandlerEntry(&DoNothing),
    HookPointEntry(HOOK_NETWORK_BOOT_FLOW),
    HookHandlerEntry(&BootFromNetwork),
    HookPointEntry(HOOK_UPDATE_REQUEST_FLOW),
    HookHandlerEntry(&RequestUpdate),
    HookPointEntry(HOOK_SPARE_1),
    HookHandlerEntry(&DoNothingWithPointer),
    HookPointEntry(HOOK_SPARE_2),
    HookHandlerEntry(&DoNothingWithPointer),
    HookPointEntry(HOOK_ENCODE_PASSWORD),
    HookHandlerEntry(&EncodePassword),
    HookPointEntry(HOOK_GET_COLOR_SCHEME),
    HookHandlerEntry(&GetColorScheme),
    HookPointEntry(HOOK_LIST_END),
    HookListEndEntry(),
};

namespace {

// The shape of each hook point, by its position in the order.
constexpr HookShape HOOK_POINT_SHAPES[HOOK_POINT_COUNT] = {
    HOOK_SHAPE_PLAIN,           HOOK_SHAPE_BOOLEAN, HOOK_SHAPE_PLAIN,   HOOK_SHAPE_PLAIN,
    HOOK_SHAPE_PLAIN,           HOOK_SHAPE_PLAIN,   HOOK_SHAPE_KEY,     HOOK_SHAPE_TWO_POINTERS,
    HOOK_SHAPE_PLAIN,           HOOK_SHAPE_PLAIN,   HOOK_SHAPE_PLAIN,   HOOK_SHAPE_PLAIN,
    HOOK_SHAPE_PLAIN,           HOOK_SHAPE_PLAIN,   HOOK_SHAPE_PLAIN,   HOOK_SHAPE_POINTER,
    HOOK_SHAPE_POINTER,         HOOK_SHAPE_POINTER, HOOK_SHAPE_POINTER, HOOK_SHAPE_BUFFER,
    HOOK_SHAPE_FIFTEEN_OUTPUTS, HOOK_SHAPE_NONE};

// Reads just the union member that the shape names, because a constant expression may not read a
// member other than the one that was set. HOOK_SHAPE_NONE counts as having no routine.
constexpr bool HasRoutine(const HookEntry& entry) {
    switch (entry.shape) {
    case HOOK_SHAPE_PLAIN:
        return entry.handler.plain != nullptr;
    case HOOK_SHAPE_BOOLEAN:
        return entry.handler.boolean != nullptr;
    case HOOK_SHAPE_KEY:
        return entry.handler.key != nullptr;
    case HOOK_SHAPE_TWO_POINTERS:
        return entry.handler.twoPointers != nullptr;
    case HOOK_SHAPE_POINTER:
        return entry.handler.pointer != nullptr;
    case HOOK_SHAPE_BUFFER:
        return entry.handler.buffer != nullptr;
    case HOOK_SHAPE_FIFTEEN_OUTPUTS:
        return entry.handler.fifteenOutputs != nullptr;
    default:
        return false;
    }
}

// The build's list must hold every hook point once and in order, each followed only by non-null
// handlers of its own shape, and end after HookListEnd; a board that gets it wrong fails to build.
constexpr bool IsWellFormedHookList(const HookEntry* list) {
    UINTN position = 0;
    // For HOOK_SHOW_LOGO, position 0 must be its own entry, position 1 holds ShowLogo and is
    // checked as a handler, and position 2 ends the inner loop and must then be
    // HOOK_BOOT_WARNINGS.
    for (UINT32 point = 0; point < HOOK_POINT_COUNT; point++) {
        if (list[position].kind != HOOK_ENTRY_POINT || list[position].point != point) {
            return false;
        }
        for (position++; list[position].kind == HOOK_ENTRY_HANDLER; position++) {
            // HOOK_LIST_END expects HOOK_SHAPE_NONE, which HasRoutine refuses, so no handler can
            // pass after it.
            if (list[position].shape != HOOK_POINT_SHAPES[point] || !HasRoutine(list[position])) {
                return false;
            }
        }
    }
    // A surplus hook point entry after HOOK_LIST_END would be left at this position and fail the
    // test.
    return list[position].kind == HOOK_ENTRY_END;
}
// A list without its end entry fails here too, since constant evaluation does not allow a read
// past the array.
static_assert(IsWellFormedHookList(HookRegistrationList));

// Position of the entry of `point` at or after `start`, or of the null end when none comes first.
UINTN FindPointEntry(const HookEntry* list, UINTN start, UINT32 point) {
    UINTN position = start;
    while (list[position].kind != HOOK_ENTRY_END) {
        // The kind is tested along with the point because handler entries carry HOOK_SHOW_LOGO as
        // filler; by the point alone, a search for HOOK_SHOW_LOGO could stop at a handler.
        if (list[position].kind == HOOK_ENTRY_POINT && list[position].point == point) {
            break;
        }
        position++;
    }
    return position;
}

// Calls the run recorded by the lookup that just happened. The run is copied first, because a
// handler may reach another hook point and so overwrite the lookup state. Entries that are not
// handlers of the dispatcher's shape, which only a malformed list puts in a run, are passed over.
template <typename Result, typename Call>
Result RunHandlers(const HookEntry* list, HookShape shape, Result result, Call call) {
    const HookRun run = HookLookupState;
    // With first 5 and last 4, an empty run, the loop is skipped and the caller's starting result
    // is returned. The subtraction behind last cannot wrap, because first is at least 1.
    for (UINTN position = run.first; position <= run.last; position++) {
        const HookEntry& entry = list[position];
        if (entry.kind == HOOK_ENTRY_HANDLER && entry.shape == shape) {
            // Results are replaced, not combined, and a failure does not stop the run:
            // EFI_NOT_FOUND followed by EFI_SUCCESS reaches the caller as EFI_SUCCESS.
            result = call(entry.handler);
        }
    }
    return result;
}

// Spreads the array into the fifteen separate arguments of the handler type. Element n becomes
// argument n + 1, the same order in which GetColorSchemeHook fills the array.
VOID* CallWithOutputs(FifteenOutputHookHandler routine, UINT8* const outputs[HOOK_OUTPUT_COUNT]) {
    return routine(outputs[0], outputs[1], outputs[2], outputs[3], outputs[4], outputs[5],
                   outputs[6], outputs[7], outputs[8], outputs[9], outputs[10], outputs[11],
                   outputs[12], outputs[13], outputs[14]);
}

} // namespace

BOOLEAN LookUpHook(const HookEntry* list, HookPoint point) {
    if (list == nullptr || point >= HOOK_POINT_COUNT) {
        return FALSE;
    }
    UINTN own = FindPointEntry(list, 0, point);
    // The order of the tests matters: own + 1 is read only once own is known not to be the end
    // entry, after which the list may hold nothing.
    if (list[own].kind == HOOK_ENTRY_END || list[own + 1].kind == HOOK_ENTRY_END) {
        return FALSE;
    }
    // The last hook point has no successor to end its run, so it never has one.
    if (point + 1 == HOOK_POINT_COUNT) {
        return FALSE;
    }
    // The run ends at the successor in the enum, not at whichever hook point entry comes next, so
    // a list in another order can leave a point without a run.
    UINTN next = FindPointEntry(list, own + 1, point + 1);
    if (list[next].kind == HOOK_ENTRY_END) {
        return FALSE;
    }
    // In the build's list HOOK_DRIVER_LOADED is at position 8 and HOOK_BOOT_MANAGER_START at 11,
    // which records the run 9 to 10: DoNothing and RegisterPostCodeDisplay.
    HookLookupState = {own + 1, next - 1};
    return TRUE;
}

// The pattern the other dispatchers repeat for their shapes. The default is called without a null
// test, so a caller must pass a real routine. To keep a default's work beside a new handler, both
// have to be in the list.
EFI_STATUS DispatchPlainHook(const HookEntry* list, HookPoint point,
                             PlainHookHandler defaultRoutine) {
    if (!LookUpHook(list, point)) {
        return defaultRoutine();
    }
    return RunHandlers(list, HOOK_SHAPE_PLAIN, EFI_SUCCESS,
                       [](const HookHandler& handler) { return handler.plain(); });
}

// The last handler's answer stands: a TRUE from an earlier one is lost when a later one returns
// FALSE.
BOOLEAN DispatchBooleanHook(const HookEntry* list, HookPoint point,
                            BooleanHookHandler defaultRoutine) {
    if (!LookUpHook(list, point)) {
        return defaultRoutine();
    }
    return RunHandlers(list, HOOK_SHAPE_BOOLEAN, FALSE,
                       [](const HookHandler& handler) { return handler.boolean(); });
}

// Each handler gets the original key, not the class an earlier handler chose, so the last one has
// to decide the class by itself.
UINT32 DispatchKeyHook(const HookEntry* list, HookPoint point, KeyHookHandler defaultRoutine,
                       UINT32 key) {
    if (!LookUpHook(list, point)) {
        return defaultRoutine(key);
    }
    // The 0 is given its type because Result is deduced from it; a plain 0 would carry the class
    // as an int.
    return RunHandlers(list, HOOK_SHAPE_KEY, UINT32(0),
                       [key](const HookHandler& handler) { return handler.key(key); });
}

EFI_STATUS DispatchTwoPointerHook(const HookEntry* list, HookPoint point,
                                  TwoPointerHookHandler defaultRoutine, VOID* first, VOID* second) {
    if (!LookUpHook(list, point)) {
        return defaultRoutine(first, second);
    }
    return RunHandlers(
        list, HOOK_SHAPE_TWO_POINTERS, EFI_SUCCESS,
        [first, second](const HookHandler& handler) { return handler.twoPointers(first, second); });
}

// The handlers share one pointer, so what one of them changes behind it is what the next one
// finds.
EFI_STATUS DispatchPointerHook(const HookEntry* list, HookPoint point,
                               PointerHookHandler defaultRoutine, VOID* pointer) {
    if (!LookUpHook(list, point)) {
        return defaultRoutine(pointer);
    }
    return RunHandlers(list, HOOK_SHAPE_POINTER, EFI_SUCCESS,
                       [pointer](const HookHandler& handler) { return handler.pointer(pointer); });
}

VOID DispatchBufferHook(const HookEntry* list, HookPoint point, BufferHookHandler defaultRoutine,
                        VOID* buffer, UINT64 length) {
    if (!LookUpHook(list, point)) {
        defaultRoutine(buffer, length);
        return;
    }
    // This shape returns nothing, but RunHandlers needs a value to carry, so the lambda supplies a
    // 0 that is dropped. Handlers work on the same buffer in turn, so two encoders in one run
    // would be applied one on top of the other.
    RunHandlers(list, HOOK_SHAPE_BUFFER, 0, [buffer, length](const HookHandler& handler) {
        handler.buffer(buffer, length);
        return 0;
    });
}

VOID* DispatchFifteenOutputHook(const HookEntry* list, HookPoint point,
                                FifteenOutputHookHandler defaultRoutine,
                                UINT8* const outputs[HOOK_OUTPUT_COUNT]) {
    if (!LookUpHook(list, point)) {
        return CallWithOutputs(defaultRoutine, outputs);
    }
    // The cast makes Result a VOID*; a bare nullptr would deduce a type that cannot hold the
    // pointer a handler returns.
    return RunHandlers(list, HOOK_SHAPE_FIFTEEN_OUTPUTS, static_cast<VOID*>(nullptr),
                       [outputs](const HookHandler& handler) {
                           return CallWithOutputs(handler.fifteenOutputs, outputs);
                       });
}

// The compile-time check puts every hook point in the build's list, so removing ShowLogo from it
// leaves an empty run that returns EFI_SUCCESS; it does not bring the default back. The same holds
// for the wrappers below.
EFI_STATUS ShowLogoHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_SHOW_LOGO, &DoNothing);
}

// The list registers the same routine that is named here as default. With an empty run the answer
// would be FALSE and no checks would run.
BOOLEAN BootWarningsHook() {
    return DispatchBooleanHook(HookRegistrationList, HOOK_BOOT_WARNINGS, &RunBootTimeChecks);
}

EFI_STATUS SetupEntryHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_SETUP_ENTRY, &CheckSetupEntry);
}

EFI_STATUS BeforeBootAttemptHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_BEFORE_BOOT_ATTEMPT, &DoNothing);
}

// Two handlers are registered, so the status returned is that of RegisterPostCodeDisplay, the
// later one.
EFI_STATUS DriverLoadedHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_DRIVER_LOADED, &DoNothing);
}

EFI_STATUS BootManagerStartHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_BOOT_MANAGER_START, &DoNothing);
}

// An empty run would give 0, which equals KEY_NONE, so no key would be recognised.
UINT32 ClassifyKeyHook(UINT32 key) {
    return DispatchKeyHook(HookRegistrationList, HOOK_CLASSIFY_KEY, &DefaultKeyClass, key);
}

EFI_STATUS PollHotKeysHook(VOID* event, VOID* context) {
    return DispatchTwoPointerHook(HookRegistrationList, HOOK_POLL_HOT_KEYS, &PollHotKeys, event,
                                  context);
}

EFI_STATUS BeforeLegacyBootHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_BEFORE_LEGACY_BOOT, &DoNothing);
}

EFI_STATUS AfterLegacyBootHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_AFTER_LEGACY_BOOT, &DoNothing);
}

// A board that registers another handler here must list BlankGraphicsScreen as well if the screen
// is still to be blanked.
EFI_STATUS BeforeImageStartHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_BEFORE_IMAGE_START, &BlankGraphicsScreen);
}

EFI_STATUS AfterImageStartHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_AFTER_IMAGE_START, &DoNothing);
}

// ClearManufacturingMode is last in the run, so its status is returned: EFI_NOT_FOUND here means
// that the flag was already gone, not that the save failed.
EFI_STATUS AfterSetupSavedHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_AFTER_SETUP_SAVED, &DoNothing);
}

// Returns the status of ClearManufacturingMode in the same way as AfterSetupSavedHook.
EFI_STATUS AfterDefaultsLoadedHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_AFTER_DEFAULTS_LOADED, &DoNothing);
}

EFI_STATUS WaitTickHook() {
    return DispatchPlainHook(HookRegistrationList, HOOK_WAIT_TICK, &DoNothing);
}

EFI_STATUS NetworkBootFlowHook(VOID* flowRecord) {
    return DispatchPointerHook(HookRegistrationList, HOOK_NETWORK_BOOT_FLOW, &BootFromNetwork,
                               flowRecord);
}

EFI_STATUS UpdateRequestFlowHook(VOID* flowRecord) {
    return DispatchPointerHook(HookRegistrationList, HOOK_UPDATE_REQUEST_FLOW, &RequestUpdate,
                               flowRecord);
}

EFI_STATUS SpareHook1(VOID* pointer) {
    return DispatchPointerHook(HookRegistrationList, HOOK_SPARE_1, &DoNothingWithPointer, pointer);
}

EFI_STATUS SpareHook2(VOID* pointer) {
    return DispatchPointerHook(HookRegistrationList, HOOK_SPARE_2, &DoNothingWithPointer, pointer);
}

// If the run were empty the buffer would be left as it was, because EncodePassword as default
// would not step in.
VOID EncodePasswordHook(VOID* buffer, UINT64 length) {
    DispatchBufferHook(HookRegistrationList, HOOK_ENCODE_PASSWORD, &EncodePassword, buffer, length);
}

VOID* GetColorSchemeHook(UINT8* output1, UINT8* output2, UINT8* output3, UINT8* output4,
                         UINT8* output5, UINT8* output6, UINT8* output7, UINT8* output8,
                         UINT8* output9, UINT8* output10, UINT8* output11, UINT8* output12,
                         UINT8* output13, UINT8* output14, UINT8* output15) {
    // Only the pointers are gathered, and null ones are kept in their places, so that each handler
    // still sees every output at its own position.
    UINT8* const outputs[HOOK_OUTPUT_COUNT] = {output1,  output2,  output3,  output4,  output5,
                                               output6,  output7,  output8,  output9,  output10,
                                               output11, output12, output13, output14, output15};
    return DispatchFifteenOutputHook(HookRegistrationList, HOOK_GET_COLOR_SCHEME, &GetColorScheme,
                                     outputs);
}

// Dispatches nothing: HOOK_LIST_END is in the list as the successor that closes the run of
// HOOK_GET_COLOR_SCHEME.
VOID HookListEnd() {}
