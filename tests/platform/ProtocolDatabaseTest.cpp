#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "platform/host/DevicePathMatch.h"
#include "platform/host/ProtocolDatabase.h"

#include <cstring>
#include <vector>

namespace {

// The three GUIDs differ only in their first field, so a comparison that skipped it would mix them
// up.
constexpr EFI_GUID PROTOCOL_A = {0xA0A0A0A0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID PROTOCOL_B = {0xB0B0B0B0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID PROTOCOL_C = {0xC0C0C0C0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// A handle value no database ever handed out.
const EFI_HANDLE BOGUS_HANDLE = reinterpret_cast<EFI_HANDLE>(0x1234);

// The context has to point to a live int whenever the event can be signalled.
// RegisterRefusesMissingArguments can pass null only because its registrations are all refused, so
// nothing signals that event.
VOID EFIAPI CountNotify(EFI_EVENT event, VOID* context) {
    ++*static_cast<int*>(context);
}

class ProtocolDatabaseTest : public HostTest {
protected:
    // The handle is taken by value and the service writes into this local copy, so the caller must
    // use the return value to learn of a new handle. With null a handle is created; with an
    // existing one the protocol is added to it and the same handle comes back.
    EFI_HANDLE Install(const EFI_GUID& protocol, void* interface, EFI_HANDLE handle = nullptr) {
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE,
                                                         interface),
                  EFI_SUCCESS);
        return handle;
    }

    // Every error turns into an empty list, so a caller cannot tell a protocol that nobody has
    // from a failed search. The result is copied so that the service's pool buffer can be freed
    // here, which keeps the leak checks balanced.
    std::vector<EFI_HANDLE> HandlesByProtocol(const EFI_GUID& protocol) {
        UINTN count = 0;
        EFI_HANDLE* buffer = nullptr;
        EFI_STATUS status =
            BootServices->LocateHandleBuffer(ByProtocol, &protocol, nullptr, &count, &buffer);
        if (EFI_ERROR(status)) {
            return {};
        }
        std::vector<EFI_HANDLE> handles(buffer, buffer + count);
        BootServices->FreePool(buffer);
        return handles;
    }

    // The next handle a registration reports, or null with the status left in `status`.
    EFI_HANDLE NextNotified(void* registration, EFI_STATUS* status) {
        // Each successful call uses up one pending handle, so repeated calls walk through the
        // queue in order. A registration search reports a single handle per call, even when more
        // are waiting.
        UINTN count = 0;
        EFI_HANDLE* buffer = nullptr;
        *status = BootServices->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count,
                                                   &buffer);
        if (EFI_ERROR(*status)) {
            return nullptr;
        }
        EXPECT_EQ(count, 1u);
        EFI_HANDLE handle = buffer[0];
        BootServices->FreePool(buffer);
        return handle;
    }

    // Drops the status and relies on the service leaving null when the handle lacks the protocol.
    // A null result therefore also fits a protocol that was installed with a null interface.
    void* Interface(EFI_HANDLE handle, const EFI_GUID& protocol) {
        void* interface = nullptr;
        BootServices->HandleProtocol(handle, &protocol, &interface);
        return interface;
    }

    // A registration for `protocol` whose event counts its notifications in `counter`.
    void* Register(const EFI_GUID& protocol, int* counter, EFI_EVENT* event = nullptr) {
        // The counter is handed over by address and must outlive the notifications. The event
        // stays open after this returns; a caller that wants to act on it later has to ask for it
        // through the last parameter.
        EFI_EVENT created = nullptr;
        EXPECT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, counter,
                                            &created),
                  EFI_SUCCESS);
        void* registration = nullptr;
        EXPECT_EQ(BootServices->RegisterProtocolNotify(&protocol, created, &registration),
                  EFI_SUCCESS);
        if (event != nullptr) {
            *event = created;
        }
        return registration;
    }

    // Only the addresses matter: they serve as four distinct interface pointers, and the contents
    // are not read.
    int interfaces_[4] = {};
};

TEST_F(ProtocolDatabaseTest, InstallCreatesAHandleOnlyWhenGivenNone) {
    EFI_HANDLE handle = Install(PROTOCOL_A, &interfaces_[0]);
    ASSERT_NE(handle, nullptr);
    // Passing the existing handle back must add to it and not create a second one.
    EXPECT_EQ(Install(PROTOCOL_B, &interfaces_[1], handle), handle);
    EXPECT_EQ(Interface(handle, PROTOCOL_A), &interfaces_[0]);
    EXPECT_EQ(Interface(handle, PROTOCOL_B), &interfaces_[1]);
    // A null interface is a signal, and installs like any other.
    EFI_HANDLE signal = Install(PROTOCOL_C, nullptr);
    EXPECT_NE(signal, handle);
    // An exact match on the list shows that the signal handle carries the protocol and that no
    // other handle does.
    EXPECT_EQ(HandlesByProtocol(PROTOCOL_C), std::vector<EFI_HANDLE>{signal});
}

TEST_F(ProtocolDatabaseTest, TheArrivalObserverHearsOfInstallsAndReinstallsBeforeTheNotifies) {
    std::vector<std::pair<EFI_GUID, void*>> seen;
    int notified = 0;
    int notifiedWhenSeen = -1;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event),
        EFI_SUCCESS);
    VOID* registration = nullptr;
    ASSERT_EQ(BootServices->RegisterProtocolNotify(&PROTOCOL_A, event, &registration), EFI_SUCCESS);
    firmware().protocols().setArrivalObserver(
        [&](EFI_HANDLE, const EFI_GUID& protocol, VOID* interface) {
            seen.emplace_back(protocol, interface);
            notifiedWhenSeen = notified;
        });
    int first = 0;
    int second = 0;
    EFI_HANDLE handle = Install(PROTOCOL_A, &first);
    EXPECT_EQ(notifiedWhenSeen, 0);
    EFI_HANDLE signal = nullptr;
    ASSERT_EQ(
        BootServices->InstallMultipleProtocolInterfaces(&signal, &PROTOCOL_B, nullptr, nullptr),
        EFI_SUCCESS);
    ASSERT_EQ(BootServices->ReinstallProtocolInterface(handle, &PROTOCOL_A, &first, &second),
              EFI_SUCCESS);
    // A refused install is not an arrival.
    EXPECT_NE(
        BootServices->InstallProtocolInterface(&handle, &PROTOCOL_A, EFI_NATIVE_INTERFACE, &first),
        EFI_SUCCESS);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(GuidEquals(seen[0].first, PROTOCOL_A) && seen[0].second == &first);
    EXPECT_TRUE(GuidEquals(seen[1].first, PROTOCOL_B) && seen[1].second == nullptr);
    EXPECT_TRUE(GuidEquals(seen[2].first, PROTOCOL_A) && seen[2].second == &second);
    firmware().protocols().setArrivalObserver(nullptr);
    BootServices->CloseEvent(event);
}

TEST_F(ProtocolDatabaseTest, InstallRefusesBadRequestsWithoutChange) {
    EFI_HANDLE existing = Install(PROTOCOL_A, &interfaces_[0]);
    // Taken after the valid install, so that the final comparison catches a handle created by any
    // of the refused calls.
    size_t handles = firmware().protocols().handleCount();
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        const EFI_GUID* protocol;
        UINT32 type;
    } cases[] = {
        {"protocol already on the handle", existing, &PROTOCOL_A, EFI_NATIVE_INTERFACE},
        {"handle never handed out", BOGUS_HANDLE, &PROTOCOL_B, EFI_NATIVE_INTERFACE},
        {"no protocol", nullptr, nullptr, EFI_NATIVE_INTERFACE},
        {"not a native interface", nullptr, &PROTOCOL_B, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service takes the handle by pointer and could overwrite it, so each case works on a
        // copy. Comparing it afterwards shows that a refused install does not hand out a handle.
        EFI_HANDLE handle = c.handle;
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, c.protocol,
                                                         static_cast<EFI_INTERFACE_TYPE>(c.type),
                                                         &interfaces_[1]),
                  EFI_INVALID_PARAMETER);
        EXPECT_EQ(handle, c.handle);
    }
    // A missing handle pointer needs its own call, because the loop always passes the address of a
    // variable.
    EXPECT_EQ(BootServices->InstallProtocolInterface(nullptr, &PROTOCOL_B, EFI_NATIVE_INTERFACE,
                                                     &interfaces_[1]),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(existing, PROTOCOL_A), &interfaces_[0]);
    EXPECT_EQ(firmware().protocols().handleCount(), handles);
}

TEST_F(ProtocolDatabaseTest, UninstallNeedsTheInstalledInterface) {
    EFI_HANDLE handle = Install(PROTOCOL_A, &interfaces_[0]);
    Install(PROTOCOL_B, &interfaces_[1], handle);
    // A known handle without a matching pair answers EFI_NOT_FOUND, whether the protocol is absent
    // or its interface differs. An unknown handle or a missing GUID is an invalid parameter
    // instead. For example, PROTOCOL_A sits on the handle with &interfaces_[0], so asking to
    // remove it with &interfaces_[1] finds nothing.
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        const EFI_GUID* protocol;
        void* interface;
        EFI_STATUS expected;
    } cases[] = {
        {"another interface", handle, &PROTOCOL_A, &interfaces_[1], EFI_NOT_FOUND},
        {"protocol not on the handle", handle, &PROTOCOL_C, nullptr, EFI_NOT_FOUND},
        {"handle never handed out", BOGUS_HANDLE, &PROTOCOL_A, &interfaces_[0],
         EFI_INVALID_PARAMETER},
        {"no protocol", handle, nullptr, &interfaces_[0], EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BootServices->UninstallProtocolInterface(c.handle, c.protocol, c.interface),
                  c.expected);
    }
    // None of the refused calls may have removed the real entry, which is then removed with its
    // proper interface.
    EXPECT_EQ(Interface(handle, PROTOCOL_A), &interfaces_[0]);
    EXPECT_EQ(BootServices->UninstallProtocolInterface(handle, &PROTOCOL_A, &interfaces_[0]),
              EFI_SUCCESS);
    EXPECT_EQ(Interface(handle, PROTOCOL_A), nullptr);
    // The handle survives because PROTOCOL_B is still on it; losing its last protocol would end
    // it.
    EXPECT_EQ(Interface(handle, PROTOCOL_B), &interfaces_[1]);
}

TEST_F(ProtocolDatabaseTest, HandleWithoutProtocolsDisappearsAndIsNeverReused) {
    EFI_HANDLE handle = Install(PROTOCOL_A, nullptr);
    // This removes the only protocol, and the handle goes with it. From then on the old value is
    // treated like one that was never handed out.
    ASSERT_EQ(BootServices->UninstallProtocolInterface(handle, &PROTOCOL_A, nullptr), EFI_SUCCESS);
    EXPECT_FALSE(firmware().protocols().isHandle(handle));
    void* interface = nullptr;
    EXPECT_EQ(BootServices->HandleProtocol(handle, &PROTOCOL_A, &interface), EFI_INVALID_PARAMETER);
    // A non-null handle means "add to this one", so a stale value must be refused and not quietly
    // replaced by a new handle.
    EFI_HANDLE stale = handle;
    EXPECT_EQ(
        BootServices->InstallProtocolInterface(&stale, &PROTOCOL_A, EFI_NATIVE_INTERFACE, nullptr),
        EFI_INVALID_PARAMETER);
    // Values are not recycled, so a stale copy cannot come to mean some later handle.
    EXPECT_NE(Install(PROTOCOL_A, nullptr), handle);
}

TEST_F(ProtocolDatabaseTest, ReinstallReplacesTheInterfaceInPlace) {
    EFI_HANDLE handle = Install(PROTOCOL_A, &interfaces_[0]);
    // The old interface has to match what is installed, as in an uninstall. Here &interfaces_[0]
    // is installed but &interfaces_[1] is named, so nothing is replaced.
    EXPECT_EQ(BootServices->ReinstallProtocolInterface(handle, &PROTOCOL_A, &interfaces_[1],
                                                       &interfaces_[2]),
              EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->ReinstallProtocolInterface(handle, &PROTOCOL_B, &interfaces_[0],
                                                       &interfaces_[2]),
              EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->ReinstallProtocolInterface(BOGUS_HANDLE, &PROTOCOL_A, &interfaces_[0],
                                                       &interfaces_[2]),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->ReinstallProtocolInterface(handle, &PROTOCOL_A, &interfaces_[0],
                                                       &interfaces_[2]),
              EFI_SUCCESS);
    // Checked last, so it also shows that only the matching call took effect and that the three
    // failures before it did not prevent it.
    EXPECT_EQ(Interface(handle, PROTOCOL_A), &interfaces_[2]);
}

TEST_F(ProtocolDatabaseTest, MultipleInstallIsAllOrNothing) {
    EFI_HANDLE existing = Install(PROTOCOL_B, &interfaces_[1]);
    DevicePathBytes path = MakeDevicePath({PciNode(1, 0)});
    Install(EFI_DEVICE_PATH_PROTOCOL_GUID, AsDevicePath(path), existing);
    // A copy has equal bytes at another address. Its refusal below shows that device paths are
    // compared by content and not by pointer.
    DevicePathBytes samePath = path;
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        const EFI_GUID* second;
        void* secondInterface;
        EFI_STATUS expected;
    } cases[] = {
        {"the same protocol twice", nullptr, &PROTOCOL_A, &interfaces_[0], EFI_INVALID_PARAMETER},
        {"a protocol the handle has", existing, &PROTOCOL_B, &interfaces_[1],
         EFI_INVALID_PARAMETER},
        {"a device path some handle has", nullptr, &EFI_DEVICE_PATH_PROTOCOL_GUID,
         AsDevicePath(samePath), EFI_ALREADY_STARTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFI_HANDLE handle = c.handle;
        // Each case starts with a PROTOCOL_A pair that would be fine alone and then adds a second
        // pair that cannot be installed. The trailing null ends the argument list; without it the
        // service would keep reading arguments that were not passed.
        EXPECT_EQ(BootServices->InstallMultipleProtocolInterfaces(
                      &handle, &PROTOCOL_A, &interfaces_[0], c.second, c.secondInterface, nullptr),
                  c.expected);
        EXPECT_EQ(handle, c.handle);
        // The good first pair must be gone as well, or the call would have left a partial install
        // behind.
        EXPECT_TRUE(HandlesByProtocol(PROTOCOL_A).empty());
    }
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(BootServices->InstallMultipleProtocolInterfaces(
                  &handle, &PROTOCOL_A, &interfaces_[0], &PROTOCOL_C, &interfaces_[2], nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(Interface(handle, PROTOCOL_A), &interfaces_[0]);
    EXPECT_EQ(Interface(handle, PROTOCOL_C), &interfaces_[2]);
}

TEST_F(ProtocolDatabaseTest, MultipleUninstallIsAllOrNothing) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(BootServices->InstallMultipleProtocolInterfaces(
                  &handle, &PROTOCOL_A, &interfaces_[0], &PROTOCOL_B, &interfaces_[1], nullptr),
              EFI_SUCCESS);
    // The first pair is right and the second names the wrong interface, so a removal done pair by
    // pair would already have dropped PROTOCOL_A. The mismatch is an invalid parameter here,
    // whereas the single uninstall answers EFI_NOT_FOUND.
    EXPECT_EQ(BootServices->UninstallMultipleProtocolInterfaces(
                  handle, &PROTOCOL_A, &interfaces_[0], &PROTOCOL_B, &interfaces_[2], nullptr),
              EFI_INVALID_PARAMETER);
    // The pair matches when looked at alone, but it cannot be removed twice, so the whole list is
    // refused.
    EXPECT_EQ(BootServices->UninstallMultipleProtocolInterfaces(
                  handle, &PROTOCOL_A, &interfaces_[0], &PROTOCOL_A, &interfaces_[0], nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(handle, PROTOCOL_A), &interfaces_[0]);
    EXPECT_EQ(Interface(handle, PROTOCOL_B), &interfaces_[1]);
    // The order of the pairs need not follow the order of installation. With both gone the handle
    // has no protocol left and disappears.
    EXPECT_EQ(BootServices->UninstallMultipleProtocolInterfaces(
                  handle, &PROTOCOL_B, &interfaces_[1], &PROTOCOL_A, &interfaces_[0], nullptr),
              EFI_SUCCESS);
    EXPECT_FALSE(firmware().protocols().isHandle(handle));
}

TEST_F(ProtocolDatabaseTest, HandleProtocolAnswersUnsupportedForAMissingProtocol) {
    EFI_HANDLE handle = Install(PROTOCOL_A, &interfaces_[0]);
    // Preset to a non-null pointer, so the check after the failed call proves that the output was
    // cleared and not merely left alone.
    void* interface = &interfaces_[3];
    EXPECT_EQ(BootServices->HandleProtocol(handle, &PROTOCOL_B, &interface), EFI_UNSUPPORTED);
    EXPECT_EQ(interface, nullptr);
    EXPECT_EQ(BootServices->HandleProtocol(handle, &PROTOCOL_A, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->HandleProtocol(handle, nullptr, &interface), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolDatabaseTest, OpensAreRecordedByAgentControllerAndAttributes) {
    EFI_HANDLE disk = Install(PROTOCOL_A, &interfaces_[0]);
    // The driver and child carry null interfaces because they only have to be valid handles that
    // can be named in an open.
    EFI_HANDLE driver = Install(PROTOCOL_B, nullptr);
    EFI_HANDLE child = Install(PROTOCOL_C, nullptr);
    void* interface = nullptr;
    ASSERT_EQ(BootServices->OpenProtocol(disk, &PROTOCOL_A, &interface, driver, child,
                                         EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
              EFI_SUCCESS);
    EXPECT_EQ(interface, &interfaces_[0]);
    // Agent, controller and attributes equal those of the first open, so this raises the count of
    // that record to 2 and adds no new one. The open after it differs in controller and attributes
    // and gets its own record.
    BootServices->OpenProtocol(disk, &PROTOCOL_A, &interface, driver, child,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    BootServices->OpenProtocol(disk, &PROTOCOL_A, &interface, driver, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    // A test open needs no interface pointer and leaves no record: four opens were made, yet only
    // two entries come back below.
    EXPECT_EQ(BootServices->OpenProtocol(disk, &PROTOCOL_A, nullptr, driver, nullptr,
                                         EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
              EFI_SUCCESS);
    host::PoolStats before = firmware().poolStats();
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    ASSERT_EQ(BootServices->OpenProtocolInformation(disk, &PROTOCOL_A, &entries, &count),
              EFI_SUCCESS);
    // The whole list is one pool allocation that the caller owns, so a single FreePool returns it.
    EXPECT_EQ(firmware().poolStats().liveAllocations, before.liveAllocations + 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[0].AgentHandle, driver);
    EXPECT_EQ(entries[0].ControllerHandle, child);
    EXPECT_EQ(entries[0].Attributes, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    EXPECT_EQ(entries[0].OpenCount, 2u);
    EXPECT_EQ(entries[1].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    EXPECT_EQ(entries[1].OpenCount, 1u);
    BootServices->FreePool(entries);
    ExpectNoLeaks();
}

TEST_F(ProtocolDatabaseTest, CloseRemovesTheOpensOfOneAgentAndController) {
    EFI_HANDLE disk = Install(PROTOCOL_A, &interfaces_[0]);
    EFI_HANDLE driver = Install(PROTOCOL_B, nullptr);
    EFI_HANDLE child = Install(PROTOCOL_C, nullptr);
    void* interface = nullptr;
    BootServices->OpenProtocol(disk, &PROTOCOL_A, &interface, driver, child,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    BootServices->OpenProtocol(disk, &PROTOCOL_A, &interface, driver, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    // This removes just the record with this agent and this controller; the open with a null
    // controller stays. Repeating the close finds nothing, because the record is already gone.
    EXPECT_EQ(BootServices->CloseProtocol(disk, &PROTOCOL_A, driver, child), EFI_SUCCESS);
    EXPECT_EQ(BootServices->CloseProtocol(disk, &PROTOCOL_A, driver, child), EFI_NOT_FOUND);
    // The driver does have an open on the disk, but for PROTOCOL_A, and the disk does not carry
    // PROTOCOL_B.
    EXPECT_EQ(BootServices->CloseProtocol(disk, &PROTOCOL_B, driver, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->CloseProtocol(disk, &PROTOCOL_A, BOGUS_HANDLE, nullptr),
              EFI_INVALID_PARAMETER);
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    ASSERT_EQ(BootServices->OpenProtocolInformation(disk, &PROTOCOL_A, &entries, &count),
              EFI_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(entries[0].ControllerHandle, nullptr);
    BootServices->FreePool(entries);
    ASSERT_EQ(BootServices->CloseProtocol(disk, &PROTOCOL_A, driver, nullptr), EFI_SUCCESS);
    // A protocol with no opens still succeeds with a count of zero, unlike a protocol that is not
    // on the handle, which is not found.
    ASSERT_EQ(BootServices->OpenProtocolInformation(disk, &PROTOCOL_A, &entries, &count),
              EFI_SUCCESS);
    EXPECT_EQ(count, 0u);
    BootServices->FreePool(entries);
    EXPECT_EQ(BootServices->OpenProtocolInformation(disk, &PROTOCOL_B, &entries, &count),
              EFI_NOT_FOUND);
}

TEST_F(ProtocolDatabaseTest, OpenRefusesBadArguments) {
    EFI_HANDLE disk = Install(PROTOCOL_A, &interfaces_[0]);
    EFI_HANDLE driver = Install(PROTOCOL_B, nullptr);
    // Each case asks for PROTOCOL_A, which only the disk carries, so using the driver as the
    // handle gives the missing-protocol case. That answer is EFI_UNSUPPORTED, as with
    // HandleProtocol; the other cases are invalid parameters. The table holds a flag in place of a
    // pointer because the output variable is created anew in the loop.
    struct Case {
        const char* name;
        EFI_HANDLE handle;
        bool withInterface;
        EFI_HANDLE agent;
        EFI_HANDLE controller;
        UINT32 attributes;
        EFI_STATUS expected;
    } cases[] = {
        {"protocol not on the handle", driver, true, nullptr, nullptr,
         EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_UNSUPPORTED},
        {"handle never handed out", BOGUS_HANDLE, true, nullptr, nullptr,
         EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_INVALID_PARAMETER},
        {"no interface pointer", disk, false, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL,
         EFI_INVALID_PARAMETER},
        {"unknown attributes", disk, true, driver, disk, 0x40, EFI_INVALID_PARAMETER},
        {"by driver without an agent", disk, true, nullptr, disk, EFI_OPEN_PROTOCOL_BY_DRIVER,
         EFI_INVALID_PARAMETER},
        {"child controller that is the handle", disk, true, driver, disk,
         EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null so that the check below can tell a cleared output from an untouched one.
        void* interface = &interfaces_[3];
        EXPECT_EQ(BootServices->OpenProtocol(c.handle, &PROTOCOL_A,
                                             c.withInterface ? &interface : nullptr, c.agent,
                                             c.controller, c.attributes),
                  c.expected);
        if (c.withInterface) {
            EXPECT_EQ(interface, nullptr);
        }
    }
}

TEST_F(ProtocolDatabaseTest, ProtocolsPerHandleListsInstallOrder) {
    // The install order C, A, B differs from the order of the GUID values, so a sorted list would
    // fail the checks below.
    EFI_HANDLE handle = Install(PROTOCOL_C, nullptr);
    Install(PROTOCOL_A, nullptr, handle);
    Install(PROTOCOL_B, nullptr, handle);
    EFI_GUID** guids = nullptr;
    UINTN count = 0;
    ASSERT_EQ(BootServices->ProtocolsPerHandle(handle, &guids, &count), EFI_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_TRUE(GuidEquals(*guids[0], PROTOCOL_C));
    EXPECT_TRUE(GuidEquals(*guids[1], PROTOCOL_A));
    EXPECT_TRUE(GuidEquals(*guids[2], PROTOCOL_B));
    // Only the array belongs to the caller; the GUIDs it points to are not freed here, and the
    // leak check at the end confirms that nothing else is owed.
    BootServices->FreePool(guids);
    EXPECT_EQ(BootServices->ProtocolsPerHandle(BOGUS_HANDLE, &guids, &count),
              EFI_INVALID_PARAMETER);
    ExpectNoLeaks();
}

TEST_F(ProtocolDatabaseTest, LocateHandleFollowsCreationAndInstallOrder) {
    // The first handle is created before the second but receives PROTOCOL_A after it. A search by
    // protocol goes by when that protocol was installed and gives second, first; a search for all
    // handles goes by creation and gives first, second.
    EFI_HANDLE first = Install(PROTOCOL_B, nullptr);
    EFI_HANDLE second = Install(PROTOCOL_A, nullptr);
    Install(PROTOCOL_A, nullptr, first);
    EXPECT_EQ(HandlesByProtocol(PROTOCOL_A), (std::vector<EFI_HANDLE>{second, first}));
    UINTN count = 0;
    EFI_HANDLE* all = nullptr;
    ASSERT_EQ(BootServices->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &all),
              EFI_SUCCESS);
    std::vector<EFI_HANDLE> handles(all, all + count);
    BootServices->FreePool(all);
    // Other handles may already exist before the test, so only the last two entries are compared.
    ASSERT_GE(handles.size(), 2u);
    EXPECT_EQ(handles[handles.size() - 2], first);
    EXPECT_EQ(handles.back(), second);
}

TEST_F(ProtocolDatabaseTest, LocateHandleReportsTheSizeItNeeds) {
    EFI_HANDLE first = Install(PROTOCOL_A, nullptr);
    EFI_HANDLE second = Install(PROTOCOL_A, nullptr);
    EFI_HANDLE buffer[2] = {};
    // The size is in bytes and works both ways: it goes in as the room available and comes back as
    // the room needed. One slot is offered for two matches, so it grows from one to two times
    // sizeof(EFI_HANDLE), and the next call can pass it on unchanged.
    UINTN size = sizeof(EFI_HANDLE);
    EXPECT_EQ(BootServices->LocateHandle(ByProtocol, &PROTOCOL_A, nullptr, &size, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
    EXPECT_EQ(BootServices->LocateHandle(ByProtocol, &PROTOCOL_A, nullptr, &size, buffer),
              EFI_SUCCESS);
    EXPECT_EQ(buffer[0], first);
    EXPECT_EQ(buffer[1], second);
    EXPECT_EQ(BootServices->LocateHandle(ByProtocol, &PROTOCOL_B, nullptr, &size, buffer),
              EFI_NOT_FOUND);
    // With no match the needed size is zero, so the variable must be set again before another
    // search can use it.
    EXPECT_EQ(size, 0u);
}

TEST_F(ProtocolDatabaseTest, LocateRefusesBadSearches) {
    EFI_HANDLE buffer[1];
    struct Case {
        const char* name;
        // A plain integer lets the table hold 7, which is not a known search type; the cast
        // happens in the loop.
        UINT32 searchType;
        const EFI_GUID* protocol;
        void* searchKey;
    } cases[] = {
        {"by protocol without one", ByProtocol, nullptr, nullptr},
        {"by notify without a registration", ByRegisterNotify, nullptr, nullptr},
        {"by notify with a made-up key", ByRegisterNotify, nullptr, &buffer},
        {"unknown search type", 7, &PROTOCOL_A, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = static_cast<EFI_LOCATE_SEARCH_TYPE>(c.searchType);
        UINTN size = sizeof(buffer);
        EXPECT_EQ(BootServices->LocateHandle(type, c.protocol, c.searchKey, &size, buffer),
                  EFI_INVALID_PARAMETER);
        // Both outputs start with values that a failed call should not leave looking like a
        // result. The pointer is checked for null, so a caller that frees or reads it after an
        // error does not touch a stale buffer.
        UINTN count = 5;
        EFI_HANDLE* handles = buffer;
        EXPECT_EQ(BootServices->LocateHandleBuffer(type, c.protocol, c.searchKey, &count, &handles),
                  EFI_INVALID_PARAMETER);
        EXPECT_EQ(handles, nullptr);
    }
    UINTN size = sizeof(buffer);
    // Without a place for the size nothing can be reported. The next call offers room for one
    // handle but no buffer to write it to.
    EXPECT_EQ(BootServices->LocateHandle(AllHandles, nullptr, nullptr, nullptr, buffer),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->LocateHandle(AllHandles, nullptr, nullptr, &size, nullptr),
              EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolDatabaseTest, RegistrationHandsOutEachHandleOnceExistingOnesFirst) {
    // Installed before the registration exists, so it is queued but not counted: four handles are
    // handed out below although the event fires only three times.
    EFI_HANDLE existing = Install(PROTOCOL_A, nullptr);
    int notified = 0;
    void* registration = Register(PROTOCOL_A, &notified);
    EFI_HANDLE first = Install(PROTOCOL_A, nullptr);
    EFI_HANDLE second = Install(PROTOCOL_A, nullptr);
    // PROTOCOL_B does not concern this registration, so creating the handle notifies nothing. The
    // later install of PROTOCOL_A on the same handle does, and puts it last in the queue.
    EFI_HANDLE third = Install(PROTOCOL_B, nullptr);
    Install(PROTOCOL_A, nullptr, third);
    EXPECT_EQ(notified, 3);
    EFI_STATUS status = EFI_SUCCESS;
    for (EFI_HANDLE expected : {existing, first, second, third}) {
        EXPECT_EQ(NextNotified(registration, &status), expected);
    }
    // The queue is empty now although all four handles still carry the protocol, because the key
    // reports only what it has not yet handed out.
    EXPECT_EQ(NextNotified(registration, &status), nullptr);
    EXPECT_EQ(status, EFI_NOT_FOUND);
    ExpectNoLeaks();
}

TEST_F(ProtocolDatabaseTest, RegistrationForgetsWhatLeftAndHearsReinstalls) {
    int notified = 0;
    void* registration = Register(PROTOCOL_A, &notified);
    EFI_HANDLE gone = Install(PROTOCOL_A, &interfaces_[0]);
    EFI_HANDLE kept = Install(PROTOCOL_A, &interfaces_[1]);
    // The handle was already queued when its protocol was removed. It has to leave the queue too,
    // or a search would return a handle that no longer exists.
    BootServices->UninstallProtocolInterface(gone, &PROTOCOL_A, &interfaces_[0]);
    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(NextNotified(registration, &status), kept);
    EXPECT_EQ(NextNotified(registration, &status), nullptr);
    ASSERT_EQ(BootServices->ReinstallProtocolInterface(kept, &PROTOCOL_A, &interfaces_[1],
                                                       &interfaces_[2]),
              EFI_SUCCESS);
    // Two installs and one reinstall make three. The uninstall is not counted, and kept is queued
    // again although it was already handed out once.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(NextNotified(registration, &status), kept);
}

TEST_F(ProtocolDatabaseTest, TooSmallABufferLeavesTheHandlePending) {
    int notified = 0;
    void* registration = Register(PROTOCOL_A, &notified);
    EFI_HANDLE handle = Install(PROTOCOL_A, nullptr);
    EFI_HANDLE buffer[1] = {};
    // No room is offered, so the search fails before anything is delivered and must keep the
    // handle queued for a retry.
    UINTN size = 0;
    EXPECT_EQ(BootServices->LocateHandle(ByRegisterNotify, nullptr, registration, &size, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof(EFI_HANDLE));
    // Makes the pool allocation inside LocateHandleBuffer fail. This is the second way a found
    // handle can fail to reach the caller, and it must not be lost here either.
    firmware().failAllocationsAfter(0);
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EXPECT_EQ(
        BootServices->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles),
        EFI_OUT_OF_RESOURCES);
    // Injection stays on until it is turned off, so it ends before the real retry. The size still
    // holds the needed value from the first attempt.
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(BootServices->LocateHandle(ByRegisterNotify, nullptr, registration, &size, buffer),
              EFI_SUCCESS);
    EXPECT_EQ(buffer[0], handle);
    // The handle was used up by the successful call and not by the two failed ones.
    EXPECT_EQ(BootServices->LocateHandle(ByRegisterNotify, nullptr, registration, &size, buffer),
              EFI_NOT_FOUND);
}

TEST_F(ProtocolDatabaseTest, LocateProtocolTakesTheFirstOrTheNextNew) {
    void* interface = &interfaces_[3];
    EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, nullptr, &interface), EFI_NOT_FOUND);
    EXPECT_EQ(interface, nullptr);
    Install(PROTOCOL_A, &interfaces_[0]);
    int notified = 0;
    void* registration = Register(PROTOCOL_A, &notified);
    // The key must not skip the interface that was there before the registration. Taking it
    // empties the queue, so the repeated call finds nothing even though the protocol is still
    // installed.
    EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, registration, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &interfaces_[0]);
    EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, registration, &interface), EFI_NOT_FOUND);
    Install(PROTOCOL_A, &interfaces_[1]);
    Install(PROTOCOL_A, &interfaces_[2]);
    // Without a key the first installed interface is returned each time, and nothing is taken from
    // the queue. The loop below therefore still gets both newer interfaces through the
    // registration.
    EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, nullptr, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &interfaces_[0]);
    for (void* expected : {&interfaces_[1], &interfaces_[2]}) {
        EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, registration, &interface), EFI_SUCCESS);
        EXPECT_EQ(interface, expected);
    }
    EXPECT_EQ(BootServices->LocateProtocol(&PROTOCOL_A, registration, &interface), EFI_NOT_FOUND);
}

// Carries state between the test and its notify function. The registration field is filled in
// after the event is created, so it has to be set before anything is installed.
struct BothPresentProbe {
    void* registration;
    int calls = 0;
    bool sawSecond = false;
};

VOID EFIAPI ProbeSecondProtocol(EFI_EVENT event, VOID* context) {
    auto* probe = static_cast<BothPresentProbe*>(context);
    probe->calls++;
    EFI_HANDLE handle = nullptr;
    UINTN size = sizeof(handle);
    // Takes the newly queued handle inside the notification itself. If there is none it returns
    // early and sawSecond stays false, which makes the test fail.
    if (BootServices->LocateHandle(ByRegisterNotify, nullptr, probe->registration, &size,
                                   &handle) != EFI_SUCCESS) {
        return;
    }
    void* interface = nullptr;
    // Only the status counts, because the test installs PROTOCOL_B with a null interface and the
    // pointer would say nothing.
    probe->sawSecond = BootServices->HandleProtocol(handle, &PROTOCOL_B, &interface) == EFI_SUCCESS;
}

TEST_F(ProtocolDatabaseTest, MultipleInstallNotifiesOnlyOnceEverythingIsInPlace) {
    BothPresentProbe probe;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ProbeSecondProtocol,
                                        &probe, &event),
              EFI_SUCCESS);
    ASSERT_EQ(BootServices->RegisterProtocolNotify(&PROTOCOL_A, event, &probe.registration),
              EFI_SUCCESS);
    EFI_HANDLE handle = nullptr;
    // The watched protocol comes first in the list. If it were announced as soon as it was in
    // place, PROTOCOL_B would still be missing and the probe would see that. The results are read
    // straight after this call, so the notification has to have run by then.
    ASSERT_EQ(BootServices->InstallMultipleProtocolInterfaces(&handle, &PROTOCOL_A, nullptr,
                                                              &PROTOCOL_B, nullptr, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.sawSecond);
}

TEST_F(ProtocolDatabaseTest, DroppedRegistrationsHearNothing) {
    int notified = 0;
    EFI_EVENT event = nullptr;
    void* registration = Register(PROTOCOL_A, &notified, &event);
    // This drops the registration without closing the event. The later install then neither counts
    // nor queues, and the old key is treated as invalid, which differs from a valid key with
    // nothing pending.
    firmware().protocols().unregisterNotifiesFor(event);
    Install(PROTOCOL_A, nullptr);
    EXPECT_EQ(notified, 0);
    EFI_STATUS status = EFI_SUCCESS;
    EXPECT_EQ(NextNotified(registration, &status), nullptr);
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolDatabaseTest, RegisterRefusesMissingArguments) {
    EFI_EVENT event = nullptr;
    // The event is a real one, so each refusal below can only come from the one argument that is
    // left out.
    ASSERT_EQ(
        BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &event),
        EFI_SUCCESS);
    void* registration = nullptr;
    EXPECT_EQ(BootServices->RegisterProtocolNotify(nullptr, event, &registration),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->RegisterProtocolNotify(&PROTOCOL_A, nullptr, &registration),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->RegisterProtocolNotify(&PROTOCOL_A, event, nullptr),
              EFI_INVALID_PARAMETER);
}

} // namespace

namespace {

// Uses the plain host fixture and makes its calls directly, sharing only CountNotify with the
// tests above.
class ClosedRegistrationTest : public HostTest {};

TEST_F(ClosedRegistrationTest, ClosingTheEventEndsItsRegistrations) {
    constexpr EFI_GUID protocol = {
        0x2C6B1A70, 0x4D11, 0x4E0F, {0x8A, 0x33, 0x10, 0x52, 0x6B, 0x7E, 0x91, 0x04}};
    int notified = 0;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event),
        EFI_SUCCESS);
    VOID* registration = nullptr;
    ASSERT_EQ(BootServices->RegisterProtocolNotify(&protocol, event, &registration), EFI_SUCCESS);
    // Closing comes before the install, so the install must neither run the notify function of the
    // closed event nor queue the handle for its registration.
    ASSERT_EQ(BootServices->CloseEvent(event), EFI_SUCCESS);
    EFI_HANDLE handle = nullptr;
    int interface = 0;
    ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE,
                                                     &interface),
              EFI_SUCCESS);
    EXPECT_EQ(notified, 0);
    // The protocol is installed, so a search without a key would find it; the ended registration
    // has nothing to offer. LocateProtocol answers EFI_NOT_FOUND here, while the handle search
    // with a dropped registration above answers EFI_INVALID_PARAMETER.
    EXPECT_EQ(
        BootServices->LocateProtocol(&protocol, registration, reinterpret_cast<VOID**>(&handle)),
        EFI_NOT_FOUND);
}

} // namespace
