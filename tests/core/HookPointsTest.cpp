/*
 * Checks how hook points are matched with handlers, how the handlers are run, and what this build
 * registers. A list is a flat array: a point's entry, its handlers, then the entry of the next
 * point in order. LookUpHook finds that run and leaves its first and last index in the global
 * HookLookupState. A dispatcher calls the handlers of its own shape in the run and returns the
 * last result, or calls the given default if there is no run. The logging handlers write to
 * CallLog, which HookDispatchTest clears before each test.
 */
#include "core/HookPoints.h"

#include "bootflow/BootFlow.h"
#include "bootflow/BootTimeChecks.h"
#include "bootflow/HotKeys.h"
#include "bootflow/NetworkBoot.h"
#include "bootflow/PasswordPrompt.h"
#include "bootflow/PostCodeDisplay.h"
#include "core/BlankGraphicsScreen.h"
#include "core/ColorScheme.h"
#include "core/KeyClasses.h"
#include "core/ManufacturingMode.h"
#include "core/PasswordEncoder.h"
#include "logo/LogoDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A global, because handlers are plain function pointers and cannot carry state of their own.
std::vector<std::string> CallLog;

// The plain handlers and the default each return a different value, so a result tells which of
// them ran last.
EFI_STATUS PlainA() {
    CallLog.push_back("A");
    return 0xA;
}
EFI_STATUS PlainB() {
    CallLog.push_back("B");
    return 0xB;
}
EFI_STATUS PlainC() {
    CallLog.push_back("C");
    return 0xC;
}
EFI_STATUS PlainDefault() {
    CallLog.push_back("default");
    return 0xD;
}
// Logs the key it received, so a dispatcher that passed one handler's result on to the next would
// show up in the log.
UINT32 KeyDouble(UINT32 key) {
    CallLog.push_back("key " + std::to_string(key));
    return key * 2;
}
UINT32 KeyDefault(UINT32 key) {
    CallLog.push_back("default");
    return 99;
}

// Takes a number instead of a HookPoint, so a list can also hold identifiers past the end of the
// order, such as P(23).
HookEntry P(UINT32 point) {
    return HookPointEntry(static_cast<HookPoint>(point));
}
// For plain handlers only, including captureless lambdas, which turn into the pointer type here.
// Other shapes go through HookHandlerEntry directly.
HookEntry H(PlainHookHandler handler) {
    return HookHandlerEntry(handler);
}
const HookEntry END = HookListEndEntry();

struct LookupCase {
    const char* name;
    std::vector<HookEntry> list;
    UINT32 point;
    bool registered;
    // First and last are indexes into the list, both inclusive. In rows that are not registered
    // they are fillers and are not compared.
    UINTN first;
    UINTN last;
};

// Each list is exactly as long as its entries, so a lookup that ran past the null end would be
// caught by the address sanitizer.
TEST(LookUpHook, FollowsTheRegistrationRules) {
    // In the first row point 0 is entry 0, its handlers are entries 1 to 3 and point 1 is entry 4,
    // so the run is 1 to 3. A run needs the entry of the next-numbered point somewhere after the
    // point's own; a higher number does not stand in for it. With nothing between the two, the
    // point still counts as registered and last, 0, is one below first, 1.
    const LookupCase cases[] = {
        {"run of three handlers",
         {P(0), H(PlainA), H(PlainB), H(PlainC), P(1), END},
         0,
         true,
         1,
         3},
        {"empty run: last is the point's own entry", {P(0), P(1), H(PlainA), END}, 0, true, 1, 0},
        {"point in the middle", {P(0), P(1), H(PlainA), P(2), END}, 1, true, 2, 2},
        {"point missing", {P(1), H(PlainA), P(2), END}, 0, false, 0, 0},
        {"point followed by the null end", {P(0), END}, 0, false, 0, 0},
        {"successor missing", {P(0), H(PlainA), P(2), H(PlainB), END}, 0, false, 0, 0},
        {"successor only before the point",
         {P(1), H(PlainB), P(0), H(PlainA), END},
         0,
         false,
         0,
         0},
        {"run reaches over other entries to the successor",
         {P(0), H(PlainA), P(5), H(PlainB), P(1), END},
         0,
         true,
         1,
         3},
        {"first of duplicate entries counts",
         {P(0), H(PlainA), P(0), H(PlainB), P(1), END},
         0,
         true,
         1,
         3},
        {"last point before HookListEnd",
         {P(20), H(PlainA), P(HOOK_LIST_END), END},
         20,
         true,
         1,
         1},
        {"HookListEnd never has a run",
         {P(HOOK_LIST_END), H(PlainA), P(0), END},
         HOOK_LIST_END,
         false,
         0,
         0},
        {"HookListEnd followed by an identifier past the order",
         {P(HOOK_LIST_END), H(PlainA), P(HOOK_POINT_COUNT), END},
         HOOK_LIST_END,
         false,
         0,
         0},
        {"identifier past the order", {P(22), H(PlainA), P(23), END}, 22, false, 0, 0},
        {"largest identifier", {P(0), P(1), END}, 0xFFFFFFFF, false, 0, 0},
        {"list of the null end alone", {END}, 0, false, 0, 0},
    };
    for (const LookupCase& row : cases) {
        SCOPED_TRACE(row.name);
        BOOLEAN registered = LookUpHook(row.list.data(), static_cast<HookPoint>(row.point));
        // The comparison turns the one-byte BOOLEAN into a bool, so any value other than FALSE
        // counts as registered.
        EXPECT_EQ(registered != FALSE, row.registered);
        if (registered) {
            EXPECT_EQ(HookLookupState.first, row.first);
            EXPECT_EQ(HookLookupState.last, row.last);
        }
    }
}

class HookDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { CallLog.clear(); }
};

TEST_F(HookDispatchTest, RunCallsEveryHandlerInOrderAndReturnsTheLast) {
    // HOOK_SHOW_LOGO has the number 0, so its run is what stands between P(0) and P(1).
    const HookEntry list[] = {P(0), H(PlainA), H(PlainB), H(PlainC), P(1), END};
    EXPECT_EQ(DispatchPlainHook(list, HOOK_SHOW_LOGO, &PlainDefault), 0xCu);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(HookDispatchTest, DoNothingAloneStillReplacesTheDefault) {
    // A registered handler that does nothing is still a handler: its EFI_SUCCESS is the result and
    // the default stays out of the log.
    const HookEntry list[] = {P(0), H(&DoNothing), P(1), END};
    EXPECT_EQ(DispatchPlainHook(list, HOOK_SHOW_LOGO, &PlainDefault), EFI_SUCCESS);
    EXPECT_TRUE(CallLog.empty());
}

TEST_F(HookDispatchTest, UnregisteredPointRunsItsDefault) {
    const HookEntry missing[] = {P(1), H(PlainA), P(2), END};
    EXPECT_EQ(DispatchPlainHook(missing, HOOK_SHOW_LOGO, &PlainDefault), 0xDu);
    // HOOK_LIST_END comes last in the order and has no successor to close a run, so a handler
    // placed after it is not reached.
    const HookEntry listEnd[] = {P(HOOK_LIST_END), H(PlainA), END};
    EXPECT_EQ(DispatchPlainHook(listEnd, HOOK_LIST_END, &PlainDefault), 0xDu);
    const HookEntry keyList[] = {P(HOOK_BOOT_WARNINGS), END};
    EXPECT_EQ(DispatchKeyHook(keyList, HOOK_CLASSIFY_KEY, &KeyDefault, 5), 99u);
    // A null list is treated like one that lacks the point.
    EXPECT_EQ(DispatchPlainHook(nullptr, HOOK_SHOW_LOGO, &PlainDefault), 0xDu);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"default", "default", "default", "default"}));
}

// An empty run replaces the default too, and each shape gives its own empty result.
TEST_F(HookDispatchTest, EmptyRunGivesTheShapesEmptyResult) {
    // Here first is 1 and last is 0: the point is registered, so the default is not called, but
    // there is no handler to give a result.
    const HookEntry list[] = {P(0), P(1), END};
    const HookPoint point = HOOK_SHOW_LOGO;
    EXPECT_EQ(DispatchPlainHook(list, point, &PlainDefault), EFI_SUCCESS);
    // This default would return TRUE, so FALSE can only be the empty result. In the same way the
    // key shape gives 0 and not KeyDefault's 99.
    EXPECT_EQ(DispatchBooleanHook(list, point, [] { return TRUE; }), FALSE);
    EXPECT_EQ(DispatchKeyHook(list, point, &KeyDefault, 5), 0u);
    EXPECT_EQ(DispatchTwoPointerHook(
                  list, point, [](VOID*, VOID*) { return EFI_NOT_FOUND; }, nullptr, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(DispatchPointerHook(
                  list, point, [](VOID*) { return EFI_NOT_FOUND; }, nullptr),
              EFI_SUCCESS);
    UINT8 buffer[2] = {1, 2};
    DispatchBufferHook(
        list, point, [](VOID* data, UINT64) { static_cast<UINT8*>(data)[0] = 0; }, buffer, 2);
    // The default would have set this byte to 0, so the surviving 1 shows that it did not run.
    EXPECT_EQ(buffer[0], 1);
    UINT8* outputs[HOOK_OUTPUT_COUNT] = {};
    EXPECT_EQ(DispatchFifteenOutputHook(list, point, &GetColorScheme, outputs), nullptr);
    EXPECT_TRUE(CallLog.empty());
}

// Every shape hands its arguments to each handler unchanged.
TEST_F(HookDispatchTest, ArgumentsReachEveryHandler) {
    const HookEntry keyList[] = {P(0), HookHandlerEntry(&KeyDouble), HookHandlerEntry(&KeyDouble),
                                 P(1), END};
    // Both handlers receive the original 21 and the last one's 42 is returned. If the results were
    // chained, the log would show 42 as the second key and the result would be 84.
    EXPECT_EQ(DispatchKeyHook(keyList, HOOK_SHOW_LOGO, &KeyDefault, 21), 42u);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"key 21", "key 21"}));

    // Static, because the handler has to be a captureless lambda to become a function pointer.
    static VOID* seen[2];
    const HookEntry pairList[] = {P(0), HookHandlerEntry([](VOID* first, VOID* second) {
                                      seen[0] = first;
                                      seen[1] = second;
                                      return EFI_ABORTED;
                                  }),
                                  P(1), END};
    int a = 0, b = 0;
    // Two different addresses show that the pointers arrive in order and are not swapped.
    EXPECT_EQ(DispatchTwoPointerHook(pairList, HOOK_SHOW_LOGO, &DoNothingWithPointers, &a, &b),
              EFI_ABORTED);
    EXPECT_EQ(seen[0], &a);
    EXPECT_EQ(seen[1], &b);

    const HookEntry pointerList[] = {P(0), HookHandlerEntry([](VOID* pointer) {
                                         return EFI_STATUS(*static_cast<int*>(pointer));
                                     }),
                                     P(1), END};
    int value = 7;
    EXPECT_EQ(DispatchPointerHook(pointerList, HOOK_SHOW_LOGO, &DoNothingWithPointer, &value), 7u);

    const HookEntry bufferList[] = {P(0), HookHandlerEntry([](VOID* buffer, UINT64 length) {
                                        static_cast<UINT8*>(buffer)[length - 1] += 1;
                                    }),
                                    HookHandlerEntry([](VOID* buffer, UINT64 length) {
                                        static_cast<UINT8*>(buffer)[length - 1] *= 10;
                                    }),
                                    P(1), END};
    // Only the last byte is touched, at length - 1, so a wrong length would show. The value
    // becomes (4 + 1) * 10 = 50; with the handlers in the other order it would be 4 * 10 + 1 = 41.
    UINT8 buffer[3] = {0, 0, 4};
    DispatchBufferHook(bufferList, HOOK_SHOW_LOGO, &EncodePassword, buffer, sizeof(buffer));
    EXPECT_EQ(buffer[2], 50);
}

// Output k of the fifteen reaches the handler as its k-th argument; the last handler's pointer is
// the result.
TEST_F(HookDispatchTest, FifteenOutputsKeepTheirPositions) {
    // Static, so that the captureless handler can return its address as a recognisable result.
    static UINT8 marker;
    // GetColorScheme fills every output first. The second handler then sets output 1 to 1 and adds
    // one to output 15, which shows that it received the same pointers in the same positions.
    const HookEntry list[] = {
        P(0), HookHandlerEntry(&GetColorScheme),
        HookHandlerEntry([](UINT8* o1, UINT8*, UINT8*, UINT8*, UINT8*, UINT8*, UINT8*, UINT8*,
                            UINT8*, UINT8*, UINT8*, UINT8*, UINT8*, UINT8*, UINT8* o15) -> VOID* {
            *o1 = 1;
            *o15 += 1;
            return &marker;
        }),
        P(1), END};
    UINT8 values[HOOK_OUTPUT_COUNT] = {};
    UINT8* outputs[HOOK_OUTPUT_COUNT];
    for (UINTN i = 0; i < HOOK_OUTPUT_COUNT; i++) {
        outputs[i] = &values[i];
    }
    EXPECT_EQ(DispatchFifteenOutputHook(list, HOOK_SHOW_LOGO, &GetColorScheme, outputs), &marker);
    // Runs over indexes 1 to 13, leaving out the first and last outputs, which the second handler
    // changed.
    for (UINTN i = 1; i + 1 < HOOK_OUTPUT_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i], ColorScheme[i]);
    }
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[14], ColorScheme[14] + 1);
}

// A handler that reaches another hook point overwrites the lookup state; the outer run goes on
// with its own handlers all the same.
const HookEntry NESTED_LIST[] = {P(0),
                                 H([] {
                                     CallLog.push_back("outer 1");
                                     // The list can be named inside its own initialiser because
                                     // this call happens only when the handler runs, and a
                                     // namespace-scope object needs no capture.
                                     return DispatchPlainHook(NESTED_LIST, HOOK_SETUP_ENTRY,
                                                              &PlainDefault);
                                 }),
                                 H(PlainA),
                                 P(1),
                                 P(2),
                                 H(PlainB),
                                 H(PlainC),
                                 P(3),
                                 END};

TEST_F(HookDispatchTest, NestedDispatchLeavesTheOuterRunIntact) {
    EXPECT_EQ(DispatchPlainHook(NESTED_LIST, HOOK_SHOW_LOGO, &PlainDefault), 0xAu);
    // The outer run is entries 1 and 2, and the inner dispatch leaves 5 and 6 in the lookup state.
    // An outer loop that read its end from that state again would go on past A and call B and C a
    // second time.
    EXPECT_EQ(CallLog, (std::vector<std::string>{"outer 1", "B", "C", "A"}));
}

// A malformed list can put other entries in a run; only handlers of the dispatcher's shape run.
TEST_F(HookDispatchTest, RunPassesOverEntriesOfOtherKindsAndShapes) {
    // The run for point 0 is entries 1 to 4. The stray point at 2 and the key handler at 3 are
    // passed over, so B at 4 is the last to run and gives the result.
    const HookEntry list[] = {P(0),      H(PlainA), P(7), HookHandlerEntry(&KeyDouble),
                              H(PlainB), P(1),      END};
    EXPECT_EQ(DispatchPlainHook(list, HOOK_SHOW_LOGO, &PlainDefault), 0xBu);
    EXPECT_EQ(CallLog, (std::vector<std::string>{"A", "B"}));
}

// Reads the handler member that matches the entry's shape and reduces it to an address, so
// handlers of different types can be compared. An entry without one of these shapes gives null,
// which matches no expected routine.
const void* RoutineOf(const HookEntry& entry) {
    switch (entry.shape) {
    case HOOK_SHAPE_PLAIN:
        return reinterpret_cast<const void*>(entry.handler.plain);
    case HOOK_SHAPE_BOOLEAN:
        return reinterpret_cast<const void*>(entry.handler.boolean);
    case HOOK_SHAPE_KEY:
        return reinterpret_cast<const void*>(entry.handler.key);
    case HOOK_SHAPE_TWO_POINTERS:
        return reinterpret_cast<const void*>(entry.handler.twoPointers);
    case HOOK_SHAPE_POINTER:
        return reinterpret_cast<const void*>(entry.handler.pointer);
    case HOOK_SHAPE_BUFFER:
        return reinterpret_cast<const void*>(entry.handler.buffer);
    case HOOK_SHAPE_FIFTEEN_OUTPUTS:
        return reinterpret_cast<const void*>(entry.handler.fifteenOutputs);
    default:
        return nullptr;
    }
}

// Uses the same cast as RoutineOf, so expected and registered routines compare as bare addresses.
template <typename Routine> const void* R(Routine routine) {
    return reinterpret_cast<const void*>(routine);
}

struct BuildRunCase {
    HookPoint point;
    std::vector<const void*> handlers;
};

// What this build registers.
TEST(HookRegistrationList, RegistersTheBuildsRuns) {
    // Points registered with this handler alone do nothing in this build, because a registered
    // handler keeps the default from running.
    const void* nothing = R(&DoNothing);
    const BuildRunCase cases[] = {
        {HOOK_SHOW_LOGO, {R(&ShowLogo)}},
        {HOOK_BOOT_WARNINGS, {R(&RunBootTimeChecks)}},
        {HOOK_SETUP_ENTRY, {R(&CheckSetupEntry)}},
        {HOOK_BEFORE_BOOT_ATTEMPT, {nothing}},
        {HOOK_DRIVER_LOADED, {nothing, R(&RegisterPostCodeDisplay)}},
        {HOOK_BOOT_MANAGER_START, {nothing}},
        {HOOK_CLASSIFY_KEY, {R(&DefaultKeyClass)}},
        {HOOK_POLL_HOT_KEYS, {R(&PollHotKeys)}},
        {HOOK_BEFORE_LEGACY_BOOT, {nothing}},
        {HOOK_AFTER_LEGACY_BOOT, {nothing}},
        {HOOK_BEFORE_IMAGE_START, {R(&BlankGraphicsScreen)}},
        {HOOK_AFTER_IMAGE_START, {nothing}},
        {HOOK_AFTER_SETUP_SAVED, {nothing, R(&ClearManufacturingMode)}},
        {HOOK_AFTER_DEFAULTS_LOADED, {nothing, R(&ClearManufacturingMode)}},
        {HOOK_WAIT_TICK, {nothing}},
        {HOOK_NETWORK_BOOT_FLOW, {R(&BootFromNetwork)}},
        {HOOK_UPDATE_REQUEST_FLOW, {R(&RequestUpdate)}},
        {HOOK_SPARE_1, {R(&DoNothingWithPointer)}},
        {HOOK_SPARE_2, {R(&DoNothingWithPointer)}},
        {HOOK_ENCODE_PASSWORD, {R(&EncodePassword)}},
        {HOOK_GET_COLOR_SCHEME, {R(&GetColorScheme)}},
    };
    // There has to be one row for each point except HOOK_LIST_END: with 22 identifiers, that makes
    // 21 rows. A point added to the order without a row here stops the test at this line.
    ASSERT_EQ(std::size(cases), HOOK_POINT_COUNT - 1);
    for (const BuildRunCase& row : cases) {
        SCOPED_TRACE(row.point);
        ASSERT_TRUE(LookUpHook(HookRegistrationList, row.point));
        std::vector<const void*> handlers;
        // The last index is included. For an empty run it is one below the first, so the loop
        // would collect nothing and the comparison below would fail.
        for (UINTN i = HookLookupState.first; i <= HookLookupState.last; i++) {
            handlers.push_back(RoutineOf(HookRegistrationList[i]));
        }
        EXPECT_EQ(handlers, row.handlers);
    }
    // The end marker closes the run of the last real point but has none of its own.
    EXPECT_FALSE(LookUpHook(HookRegistrationList, HOOK_LIST_END));
}

struct RoutineCase {
    HookPoint point;
    // A std::function and not a plain pointer, because the password row captures its buffer.
    std::function<void()> call;
};

// Each hook-point routine looks up its own identifier: the lookup state it leaves is its own
// point's run. These are the routines that need no firmware beneath them.
TEST(HookPointRoutines, EachLooksUpItsOwnPoint) {
    // Captured by reference, so it has to stay alive until the loop below has made the calls.
    UINT8 password[4] = {};
    // The key 0x00310000 holds the character 0x31, the digit 1, in its upper half and no scan code
    // in its lower half, hence KEY_DIGIT.
    const RoutineCase cases[] = {
        {HOOK_BEFORE_BOOT_ATTEMPT, [] { EXPECT_EQ(BeforeBootAttemptHook(), EFI_SUCCESS); }},
        {HOOK_BOOT_MANAGER_START, [] { EXPECT_EQ(BootManagerStartHook(), EFI_SUCCESS); }},
        {HOOK_CLASSIFY_KEY, [] { EXPECT_EQ(ClassifyKeyHook(0x00310000), KEY_DIGIT); }},
        {HOOK_BEFORE_LEGACY_BOOT, [] { EXPECT_EQ(BeforeLegacyBootHook(), EFI_SUCCESS); }},
        {HOOK_AFTER_LEGACY_BOOT, [] { EXPECT_EQ(AfterLegacyBootHook(), EFI_SUCCESS); }},
        {HOOK_AFTER_IMAGE_START, [] { EXPECT_EQ(AfterImageStartHook(), EFI_SUCCESS); }},
        {HOOK_WAIT_TICK, [] { EXPECT_EQ(WaitTickHook(), EFI_SUCCESS); }},
        {HOOK_SPARE_1, [] { EXPECT_EQ(SpareHook1(nullptr), 0u); }},
        {HOOK_SPARE_2, [] { EXPECT_EQ(SpareHook2(nullptr), 0u); }},
        {HOOK_ENCODE_PASSWORD, [&password] { EncodePasswordHook(password, sizeof(password)); }},
        {HOOK_GET_COLOR_SCHEME,
         [] {
             UINT8 attribute = 0;
             GetColorSchemeHook(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &attribute,
                                nullptr);
             // The only output asked for is the fourteenth, and 0x07 is its initial attribute.
             // This relies on tests that change the global scheme putting it back.
             EXPECT_EQ(attribute, 0x07);
         }},
    };
    for (const RoutineCase& row : cases) {
        SCOPED_TRACE(row.point);
        ASSERT_TRUE(LookUpHook(HookRegistrationList, row.point));
        // Copied, because the reset and the routine's own lookup both overwrite the global.
        const HookRun expected = HookLookupState;
        // No run can start at index 0, as at least the point's own entry comes before it. A
        // routine that made no lookup would leave the zeros and fail the comparison.
        HookLookupState = {0, 0};
        row.call();
        EXPECT_EQ(HookLookupState.first, expected.first);
        EXPECT_EQ(HookLookupState.last, expected.last);
    }
    // Nothing is compared after this call; it only has to return.
    HookListEnd();
}

} // namespace
