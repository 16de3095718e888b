/*
 * Calls the EFI runtime services through their table of function pointers, as firmware clients do,
 * and checks the effect on the host objects behind it. The first fixture fills a bare table and
 * owns the event queue, variable store and machine itself, so a test can advance time or inspect
 * the store directly. The second one takes the table from a complete firmware whose variables are
 * kept in a file, to show what outlives a restart. Resets end the process, so they are tested as
 * death tests in a child process.
 */
#include "platform/host/RuntimeServices.h"

#include "platform/host/VariableStore.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using host::EventQueue;
using host::RuntimeMachine;
using host::VariableStore;

constexpr uint64_t SECOND = 10000000;
constexpr EFI_GUID VENDOR = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 1, 2, 3, 4}};

// The table serves the current queue, store and machine, as the driver meets them.
class RuntimeServicesTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so the table is filled over zeroes and an
    // entry left out stays null.
    RuntimeServicesTest() { host::FillRuntimeServices(&rt); }

    EventQueue events;
    VariableStore variables;
    // Refers to events, which must therefore be declared first: members are built in this order
    // and destroyed in reverse.
    RuntimeMachine machine{events};
    EFI_RUNTIME_SERVICES rt{};
};

// Reads the table as an array of pointers from GetTime, its first service behind the header, to
// its end. The count comes from the size of the structure, so a service added later is checked
// too.
TEST_F(RuntimeServicesTest, EveryMemberIsSet) {
    const auto* members = reinterpret_cast<void* const*>(&rt.GetTime);
    size_t count = (sizeof rt - offsetof(EFI_RUNTIME_SERVICES, GetTime)) / sizeof(void*);
    for (size_t i = 0; i < count; i++) {
        EXPECT_NE(members[i], nullptr) << "member " << i;
    }
}

TEST_F(RuntimeServicesTest, VariablesGoToTheCurrentStore) {
    const uint8_t data[] = {1, 2, 3};
    UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    EXPECT_EQ(rt.SetVariable(u"Setup", &VENDOR, attributes, sizeof data, data), EFI_SUCCESS);
    // Looks past the table into the fixture's store, to show that the call landed there and not in
    // some other store.
    EXPECT_NE(variables.find(u"Setup", VENDOR), nullptr);
    uint8_t read[3] = {};
    UINTN size = sizeof read;
    UINT32 readAttributes = 0;
    EXPECT_EQ(rt.GetVariable(u"Setup", &VENDOR, &readAttributes, &size, read), EFI_SUCCESS);
    EXPECT_EQ(readAttributes, attributes);
    CHAR16 name[16] = {};
    EFI_GUID guid{};
    // The size is in bytes, not characters: 32 for this array, of which u"Setup" needs 12 with its
    // terminator.
    size = sizeof name;
    EXPECT_EQ(rt.GetNextVariableName(&size, name, &guid), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Setup");
    UINT64 maximum = 0;
    UINT64 remaining = 0;
    UINT64 largest = 0;
    EXPECT_EQ(rt.QueryVariableInfo(attributes, &maximum, &remaining, &largest), EFI_SUCCESS);
    // Space used is the name with its terminator plus the data, 12 + 3 = 15 bytes, with no
    // overhead for a variable header. The sum holds only because this is the sole variable in the
    // store.
    EXPECT_EQ(maximum - remaining, sizeof(u"Setup") + sizeof data);
}

TEST_F(RuntimeServicesTest, TheClockRunsWithVirtualTimeAndCanBeSet) {
    EFI_TIME time{};
    EFI_TIME_CAPABILITIES capabilities{};
    // 61 seconds give minute 1 and second 1, so the carry into minutes is checked too.
    events.advance(61 * SECOND);
    ASSERT_EQ(rt.GetTime(&time, &capabilities), EFI_SUCCESS);
    EXPECT_EQ(time.Year, 2024);
    EXPECT_EQ(time.Minute, 1);
    EXPECT_EQ(time.Second, 1);
    EXPECT_EQ(capabilities.Resolution, 1u);
    EXPECT_EQ(rt.GetTime(&time, nullptr), EFI_SUCCESS) << "capabilities are optional";
    // Edits the time just read, so the fields not touched here remain valid for SetTime. Second is
    // zeroed to make the reading two seconds later exactly 2.
    time.Year = 2030;
    time.Second = 0;
    ASSERT_EQ(rt.SetTime(&time), EFI_SUCCESS);
    events.advance(2 * SECOND);
    EFI_TIME later{};
    rt.GetTime(&later, nullptr);
    EXPECT_EQ(later.Year, 2030);
    EXPECT_EQ(later.Second, 2);
    // February 30 exists in no year, so the date is refused although month and day are each within
    // their own range.
    time.Month = 2;
    time.Day = 30;
    EXPECT_EQ(rt.SetTime(&time), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt.SetTime(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt.GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// These services are present in the table and can be called, but answer with a status; a null
// entry would crash the caller instead.
TEST_F(RuntimeServicesTest, WhatTheBoardLacksIsUnsupported) {
    BOOLEAN enabled = 0;
    BOOLEAN pending = 0;
    EFI_TIME time{};
    UINT32 high = 0;
    VOID* address = nullptr;
    UINT64 capsuleSize = 0;
    EFI_RESET_TYPE resetType = EfiResetCold;
    EXPECT_EQ(rt.GetWakeupTime(&enabled, &pending, &time), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.SetWakeupTime(TRUE, &time), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.SetVirtualAddressMap(0, 0, 0, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.ConvertPointer(0, &address), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.GetNextHighMonotonicCount(&high), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(rt.QueryCapsuleCapabilities(nullptr, 0, &capsuleSize, &resetType), EFI_UNSUPPORTED);
}

using RuntimeServicesDeathTest = RuntimeServicesTest;

TEST_F(RuntimeServicesDeathTest, ResetSystemEndsInTheHook) {
    // The hook runs in the child process of the death test. It writes to stderr because that is
    // the stream the expected pattern is matched against, and its exit code 3 tells this ending
    // from an abort.
    machine.setResetHook([](EFI_RESET_TYPE type, EFI_STATUS status) {
        std::fprintf(stderr, "reset type %u status %llx\n", static_cast<unsigned>(type),
                     static_cast<unsigned long long>(status));
        std::exit(3);
    });
    // EfiResetWarm is 1, and EFI_ABORTED is error number 21, hexadecimal 15, with the top bit of a
    // 64-bit status set.
    EXPECT_EXIT(rt.ResetSystem(EfiResetWarm, EFI_ABORTED, 0, nullptr), testing::ExitedWithCode(3),
                "reset type 1 status 8000000000000015");
}

// ResetSystem may not return to its caller, so both a missing hook and one that comes back must
// end the process. The case without a hook has to come first, as the hook set afterwards stays in
// the machine.
TEST_F(RuntimeServicesDeathTest, ResetSystemWithoutAHookOrWithOneThatReturnsAborts) {
    EXPECT_DEATH(rt.ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr),
                 "ResetSystem\\(shutdown, 0x0\\) with no reset hook");
    machine.setResetHook([](EFI_RESET_TYPE, EFI_STATUS) {});
    EXPECT_DEATH(rt.ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr), "reset hook returned");
}

// The firmware's runtime table over a variable file, as a board keeps its flash across a reset.
class HostRuntimeTest : public HostTest {
protected:
    // Removes a file left by an earlier process with the same id, which would otherwise supply
    // variables the test did not set. The destructor runs after TearDown and clears up in turn.
    HostRuntimeTest() { std::filesystem::remove(file_); }
    ~HostRuntimeTest() override { std::filesystem::remove(file_); }
    // Takes effect only once HostTest's constructor has finished, since virtual calls made during
    // it do not reach this override; file_ does not exist before then either.
    host::FirmwareOptions MakeFirmwareOptions() const override {
        host::FirmwareOptions options;
        options.variableFile = file_;
        return options;
    }

    // The process id keeps test processes that run side by side from sharing one file.
    std::string file_ = (std::filesystem::temp_directory_path() /
                         ("hostruntime-" + std::to_string(getpid()) + ".vars"))
                            .string();
};

TEST_F(HostRuntimeTest, ARestartKeepsTheNonVolatileVariablesOnly) {
    EFI_RUNTIME_SERVICES* runtime = firmware().runtimeServices();
    const uint8_t data[] = {7};
    UINT32 kept = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    ASSERT_EQ(runtime->SetVariable(u"Kept", &VENDOR, kept, 1, data), EFI_SUCCESS);
    ASSERT_EQ(runtime->SetVariable(u"Lost", &VENDOR, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, data),
              EFI_SUCCESS);
    // The file must be there before the restart: a non-volatile write reaches it at once, not at
    // shutdown.
    EXPECT_TRUE(std::filesystem::exists(file_));
    // Restarts the same store object, so the table pointer fetched above remains in use
    // afterwards.
    firmware().variables().restart();
    uint8_t read = 0;
    UINTN size = 1;
    EXPECT_EQ(runtime->GetVariable(u"Kept", &VENDOR, nullptr, &size, &read), EFI_SUCCESS);
    EXPECT_EQ(read, 7);
    EXPECT_EQ(runtime->GetVariable(u"Lost", &VENDOR, nullptr, &size, &read), EFI_NOT_FOUND);
    // Only the write of u"Kept" counts; u"Lost" lacks the non-volatile attribute and causes no
    // write to the file.
    EXPECT_EQ(firmware().variables().nonVolatileWrites(), 1u);
}

} // namespace
