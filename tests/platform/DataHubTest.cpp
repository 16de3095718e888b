// The data-hub stand-in: records and their headers, which filters a record signals and in what
// order, the record walk with and without a filter, the bounded store, and the refusals.
#include "platform/framework/DataHub.h"

#include "core/Globals.h"
#include "tests/support/HostTest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The three GUIDs differ only in their first field, so a mix-up of record type and producer shows
// in the comparisons.
constexpr EFI_GUID RECORD_A = {0xDA7A0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID RECORD_B = {0xDA7A0002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID PRODUCER = {0xDA7A0003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each notification appends its name, so a test sees which filters ran and in what order.
struct Notified {
    std::string name;
    // Borrowed from the fixture, whose TearDown closes the events before log_ goes away.
    std::vector<std::string>* log;
};

// The context is the Notified that Event() passed to CreateEvent; it must stay at the same address
// until the event is closed.
VOID EFIAPI RecordNotification(EFI_EVENT, VOID* context) {
    auto* notified = static_cast<Notified*>(context);
    notified->log->push_back(notified->name);
}

// A test makes events with Event(), registers them as filters and logs records. The hub signals
// the matching events, and RecordNotification appends their names to log_, which the test then
// compares.
class DataHubTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(CreateDataHubStandIn(&hub_), EFI_SUCCESS);
        protocol_ = &hub_->Protocol;
    }
    // Events are closed first, while boot services still run; filters may still be registered at
    // this point, so no record may be logged after the loop. The hub goes before the base class
    // shuts the firmware down.
    void TearDown() override {
        for (EFI_EVENT event : events_) {
            BootServices->CloseEvent(event);
        }
        DestroyDataHubStandIn(&hub_);
        HostTest::TearDown();
    }

    // A notify-signal event at TPL_CALLBACK whose notification logs `name`.
    EFI_EVENT Event(const std::string& name) {
        // Held through unique_ptr because the event keeps a raw pointer to the Notified, and later
        // calls make the vector reallocate. Stored by value, the earlier contexts would move and
        // leave those pointers dangling.
        notified_.push_back(std::make_unique<Notified>(Notified{name, &log_}));
        EFI_EVENT event = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotification,
                                            notified_.back().get(), &event),
                  EFI_SUCCESS);
        events_.push_back(event);
        return event;
    }

    // Logs under PRODUCER. Empty data is passed as a null pointer with size 0, which the hub
    // accepts as a record that is only a header. The string is a by-value parameter, so its bytes
    // are gone soon after the call.
    EFI_STATUS Log(UINT64 recordClass, const EFI_GUID& guid = RECORD_A, std::string data = "") {
        return protocol_->LogData(protocol_, &guid, &PRODUCER, recordClass,
                                  data.empty() ? nullptr : data.data(),
                                  static_cast<UINT32>(data.size()));
    }

    // Walks from `count` and returns the monotonic counts handed out.
    std::vector<UINT64> Walk(UINT64 count, EFI_EVENT* filter = nullptr) {
        std::vector<UINT64> counts;
        EFI_DATA_RECORD_HEADER* record = nullptr;
        // GetNextRecord moves count on to the next record and sets it to 0 after the last one. As
        // 0 on entry means "from the oldest", the test for 0 has to come after the call. With four
        // records, Walk(3) gets record 3 and count 4, then record 4 and count 0, and returns {3,
        // 4}.
        do {
            // Any failure ends the walk, so an empty hub or a filter with nothing new gives an
            // empty list.
            if (protocol_->GetNextRecord(protocol_, &count, filter, &record) != EFI_SUCCESS) {
                break;
            }
            counts.push_back(record->LogMonotonicCount);
        } while (count != 0);
        return counts;
    }

    DataHubStandIn* hub_ = nullptr;
    EFI_DATA_HUB_PROTOCOL* protocol_ = nullptr;
    std::vector<std::string> log_;
    std::vector<std::unique_ptr<Notified>> notified_;
    std::vector<EFI_EVENT> events_;
};

TEST_F(DataHubTest, ARecordCarriesItsHeaderAndACopyOfItsData) {
    std::string data = "progress";
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_PROGRESS_CODE, RECORD_B, data), EFI_SUCCESS);
    data[0] = 'X';
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    const EFI_DATA_RECORD_HEADER* first = DataHubRecordAt(hub_, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Version, EFI_DATA_RECORD_HEADER_VERSION);
    EXPECT_EQ(first->HeaderSize, sizeof(EFI_DATA_RECORD_HEADER));
    // The record size covers the header and the 8 bytes of "progress".
    EXPECT_EQ(first->RecordSize, sizeof(EFI_DATA_RECORD_HEADER) + 8);
    EXPECT_EQ(std::memcmp(&first->DataRecordGuid, &RECORD_B, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(std::memcmp(&first->ProducerName, &PRODUCER, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(first->DataRecordClass, EFI_DATA_RECORD_CLASS_PROGRESS_CODE);
    // Counts start at 1, which leaves 0 free to mean start and end in the record walk.
    EXPECT_EQ(first->LogMonotonicCount, 1u);
    // The data follows the header directly, so first + 1 is its first byte. The string Log passed
    // on no longer exists here, so the bytes have to be the hub's own.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 1), 8), "progress");

    EFI_TIME now{};
    ASSERT_EQ(RuntimeServices->GetTime(&now, nullptr), EFI_SUCCESS);
    // Only year and month are compared, as finer fields of a running clock can change between
    // logging and this reading.
    EXPECT_EQ(first->LogTime.Year, now.Year);
    EXPECT_EQ(first->LogTime.Month, now.Month);

    const EFI_DATA_RECORD_HEADER* second = DataHubRecordAt(hub_, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->LogMonotonicCount, 2u);
    EXPECT_EQ(second->RecordSize, sizeof(EFI_DATA_RECORD_HEADER));
    // An index past the last record gives null, so callers can probe for the end.
    EXPECT_EQ(DataHubRecordAt(hub_, 2), nullptr);
}

// A filter is signalled when its class mask shares a bit with the record's class and its GUID is
// null or equal to the record's. So ERROR | DATA matches a DATA record, while a mask of 0 shares
// no bit with any class and stays silent.
TEST_F(DataHubTest, AFilterIsSignalledOnlyForItsClassesAndGuid) {
    const struct {
        const char* name;
        UINT64 filterClass;
        const EFI_GUID* filterGuid;
        UINT64 recordClass;
        const EFI_GUID* recordGuid;
        bool signalled;
    } cases[] = {
        {"progress filter, progress record", EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr,
         EFI_DATA_RECORD_CLASS_PROGRESS_CODE, &RECORD_A, true},
        {"progress filter, error record", EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr,
         EFI_DATA_RECORD_CLASS_ERROR, &RECORD_A, false},
        {"two classes, the second logged", EFI_DATA_RECORD_CLASS_ERROR | EFI_DATA_RECORD_CLASS_DATA,
         nullptr, EFI_DATA_RECORD_CLASS_DATA, &RECORD_A, true},
        {"no class at all", 0, nullptr, EFI_DATA_RECORD_CLASS_DATA, &RECORD_A, false},
        {"its GUID", EFI_DATA_RECORD_CLASS_DEBUG, &RECORD_A, EFI_DATA_RECORD_CLASS_DEBUG, &RECORD_A,
         true},
        {"another GUID", EFI_DATA_RECORD_CLASS_DEBUG, &RECORD_A, EFI_DATA_RECORD_CLASS_DEBUG,
         &RECORD_B, false},
        {"its GUID, another class", EFI_DATA_RECORD_CLASS_DEBUG, &RECORD_A,
         EFI_DATA_RECORD_CLASS_ERROR, &RECORD_A, false},
    };
    // Each row registers one filter and removes it again, so log_ can hold one name at most. The
    // records of earlier rows stay in the hub, but they do not signal a filter that registers
    // later.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        log_.clear();
        EFI_EVENT event = Event(row.name);
        ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, event, TPL_CALLBACK, row.filterClass,
                                                  row.filterGuid),
                  EFI_SUCCESS);
        ASSERT_EQ(Log(row.recordClass, *row.recordGuid), EFI_SUCCESS);
        // Checked straight after Log, so this relies on the notification having run by the time
        // LogData returns.
        EXPECT_EQ(log_.size(), row.signalled ? 1u : 0u);
        ASSERT_EQ(protocol_->UnregisterFilterDriver(protocol_, event), EFI_SUCCESS);
    }
}

TEST_F(DataHubTest, FiltersAreSignalledHighestPriorityFirst) {
    // Registered in an order that differs from the expected one. The two callback filters share a
    // priority and must keep their order of registration.
    const struct {
        const char* name;
        EFI_TPL priority;
    } filters[] = {{"application", TPL_APPLICATION},
                   {"notify", TPL_NOTIFY},
                   {"callback-1", TPL_CALLBACK},
                   {"callback-2", TPL_CALLBACK}};
    for (const auto& filter : filters) {
        // Every event made by Event() notifies at TPL_CALLBACK, whatever the filter's priority.
        // The order in log_ therefore shows the order in which the hub signalled them, not a
        // difference in event levels.
        ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, Event(filter.name), filter.priority,
                                                  EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr),
                  EFI_SUCCESS);
    }
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_PROGRESS_CODE), EFI_SUCCESS);
    EXPECT_EQ(log_,
              (std::vector<std::string>{"notify", "callback-1", "callback-2", "application"}));
}

// A record logged before a filter registers does not signal it, but its walk still finds it.
TEST_F(DataHubTest, EarlierRecordsDoNotSignalANewFilter) {
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_PROGRESS_CODE), EFI_SUCCESS);
    EFI_EVENT event = Event("late");
    ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, event, TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr),
              EFI_SUCCESS);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(Walk(0, &event), (std::vector<UINT64>{1}));
}

TEST_F(DataHubTest, TheWalkGoesOldestFirstAndEndsWithZero) {
    EFI_DATA_RECORD_HEADER* record = nullptr;
    UINT64 count = 0;
    // With nothing logged, even a start at 0 finds no record.
    EXPECT_EQ(protocol_->GetNextRecord(protocol_, &count, nullptr, &record), EFI_NOT_FOUND);
    for (int index = 0; index < 4; index++) {
        ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    }
    EXPECT_EQ(Walk(0), (std::vector<UINT64>{1, 2, 3, 4}));
    EXPECT_EQ(Walk(3), (std::vector<UINT64>{3, 4}));
    // On entry count names the wanted record and on return the one after it: 2 gives record 2 and
    // leaves 3.
    count = 2;
    ASSERT_EQ(protocol_->GetNextRecord(protocol_, &count, nullptr, &record), EFI_SUCCESS);
    EXPECT_EQ(record->LogMonotonicCount, 2u);
    EXPECT_EQ(count, 3u);
    // The newest record is still handed out, and count turns to 0 to say that nothing follows.
    count = 4;
    ASSERT_EQ(protocol_->GetNextRecord(protocol_, &count, nullptr, &record), EFI_SUCCESS);
    EXPECT_EQ(count, 0u);
    // A count beyond the newest record is an error and does not wrap round to the oldest.
    count = 5;
    EXPECT_EQ(protocol_->GetNextRecord(protocol_, &count, nullptr, &record), EFI_NOT_FOUND);
}

// Through its filter a driver sees only its classes, and each record once.
TEST_F(DataHubTest, AFilterWalkSkipsOtherClassesAndWhatItWasGiven) {
    EFI_EVENT event = Event("progress");
    ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, event, TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr),
              EFI_SUCCESS);
    // The records get counts 1 to 5 in this order, which puts the progress codes at 1, 3 and 5.
    const UINT64 classes[] = {EFI_DATA_RECORD_CLASS_PROGRESS_CODE, EFI_DATA_RECORD_CLASS_ERROR,
                              EFI_DATA_RECORD_CLASS_PROGRESS_CODE, EFI_DATA_RECORD_CLASS_DEBUG,
                              EFI_DATA_RECORD_CLASS_PROGRESS_CODE};
    for (UINT64 recordClass : classes) {
        ASSERT_EQ(Log(recordClass), EFI_SUCCESS);
    }
    EXPECT_EQ(Walk(0, &event), (std::vector<UINT64>{1, 3, 5}));
    // Starting at 0 again does not rewind: the hub remembers for each filter how far it was
    // served, so the first call already fails.
    EXPECT_EQ(Walk(0, &event), (std::vector<UINT64>{}));
    // This record gets count 6 and the next one 7. The filter passes over 6 for its class and
    // receives only 7.
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_ERROR), EFI_SUCCESS);
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_PROGRESS_CODE), EFI_SUCCESS);
    EXPECT_EQ(Walk(0, &event), (std::vector<UINT64>{7}));
    // The plain walk is not affected by what the filter was given.
    EXPECT_EQ(Walk(0).size(), 7u);
}

TEST_F(DataHubTest, AFullStoreDropsTheOldestRecord) {
    const UINTN extra = 5;
    // The counts run from 1 to the limit plus 5. The first five records are pushed out, so the
    // oldest one left has count 6, and each record's data is its index as text.
    for (UINTN index = 0; index < DATA_HUB_RECORD_LIMIT + extra; index++) {
        ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA, RECORD_A, std::to_string(index)), EFI_SUCCESS);
    }
    EXPECT_EQ(hub_->recordCount, DATA_HUB_RECORD_LIMIT);
    // Index 0 means the oldest record kept, not the first ever logged; counts are not renumbered
    // when a record is dropped.
    EXPECT_EQ(DataHubRecordAt(hub_, 0)->LogMonotonicCount, extra + 1);
    EXPECT_EQ(DataHubRecordAt(hub_, DATA_HUB_RECORD_LIMIT - 1)->LogMonotonicCount,
              DATA_HUB_RECORD_LIMIT + extra);
    std::vector<UINT64> counts = Walk(0);
    ASSERT_EQ(counts.size(), DATA_HUB_RECORD_LIMIT);
    EXPECT_EQ(counts.front(), extra + 1);
    // A walk that stopped at a record since dropped goes on at the oldest one kept.
    EXPECT_EQ(Walk(2).front(), extra + 1);
}

TEST_F(DataHubTest, RegistrationRefusals) {
    EXPECT_EQ(protocol_->RegisterFilterDriver(protocol_, nullptr, TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_DATA, nullptr),
              EFI_INVALID_PARAMETER);
    EFI_EVENT first = Event("first");
    ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, first, TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_DATA, nullptr),
              EFI_SUCCESS);
    // A filter is identified by its event alone, so another priority and class do not make this a
    // second registration.
    EXPECT_EQ(protocol_->RegisterFilterDriver(protocol_, first, TPL_NOTIFY,
                                              EFI_DATA_RECORD_CLASS_ERROR, nullptr),
              EFI_ALREADY_STARTED);
    // Starts at 1 because "first" already holds a slot; after the loop the table is exactly full.
    for (UINTN index = 1; index < DATA_HUB_FILTER_LIMIT; index++) {
        ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, Event("more"), TPL_CALLBACK,
                                                  EFI_DATA_RECORD_CLASS_DATA, nullptr),
                  EFI_SUCCESS);
    }
    EXPECT_EQ(protocol_->RegisterFilterDriver(protocol_, Event("one too many"), TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_DATA, nullptr),
              EFI_OUT_OF_RESOURCES);

    ASSERT_EQ(protocol_->UnregisterFilterDriver(protocol_, first), EFI_SUCCESS);
    // Removing a filter twice is reported and not silently accepted.
    EXPECT_EQ(protocol_->UnregisterFilterDriver(protocol_, first), EFI_NOT_FOUND);
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "first"), 0);
    // No record was logged before this one, so log_ holds just this round: the full table less
    // "first". The event refused for lack of room was never registered and adds nothing.
    EXPECT_EQ(log_.size(), DATA_HUB_FILTER_LIMIT - 1);
    UINT64 count = 0;
    EFI_DATA_RECORD_HEADER* record = nullptr;
    // A record is waiting, so this is not an empty walk. An event that is not a registered filter
    // is refused and does not fall back to the unfiltered walk.
    EXPECT_EQ(protocol_->GetNextRecord(protocol_, &count, &first, &record), EFI_INVALID_PARAMETER);
}

// Runs inside LogData, so the hub's filter list shrinks while the hub is going through it. The
// context is the protocol, and the event passed in is the key under which the filter was
// registered. The status is dropped; the test checks filterCount instead.
VOID EFIAPI UnregisterItself(EFI_EVENT event, VOID* context) {
    auto* protocol = static_cast<EFI_DATA_HUB_PROTOCOL*>(context);
    protocol->UnregisterFilterDriver(protocol, event);
}

// A notification that unregisters its own filter while the record is handed round.
TEST_F(DataHubTest, AFilterMayUnregisterFromItsNotification) {
    EFI_EVENT leaving = nullptr;
    // Created directly, because Event() would attach RecordNotification; it joins events_ so that
    // TearDown closes it.
    ASSERT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UnregisterItself,
                                        protocol_, &leaving),
              EFI_SUCCESS);
    events_.push_back(leaving);
    // The higher priority puts this filter ahead of "staying", so it leaves while another one is
    // still waiting for its signal.
    ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, leaving, TPL_NOTIFY,
                                              EFI_DATA_RECORD_CLASS_DATA, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(protocol_->RegisterFilterDriver(protocol_, Event("staying"), TPL_CALLBACK,
                                              EFI_DATA_RECORD_CLASS_DATA, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    EXPECT_EQ(hub_->filterCount, 1u);
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    // One entry for each of the two records: "staying" is neither skipped when the filter ahead of
    // it disappears nor signalled twice.
    EXPECT_EQ(log_, (std::vector<std::string>{"staying", "staying"}));
}

TEST_F(DataHubTest, LogDataRefusals) {
    char byte = 0;
    EXPECT_EQ(
        protocol_->LogData(protocol_, nullptr, &PRODUCER, EFI_DATA_RECORD_CLASS_DATA, &byte, 1),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        protocol_->LogData(protocol_, &RECORD_A, nullptr, EFI_DATA_RECORD_CLASS_DATA, &byte, 1),
        EFI_INVALID_PARAMETER);
    // Null data is refused only together with a size; null with size 0 is a valid record without
    // data.
    EXPECT_EQ(
        protocol_->LogData(protocol_, &RECORD_A, &PRODUCER, EFI_DATA_RECORD_CLASS_DATA, nullptr, 1),
        EFI_INVALID_PARAMETER);
    // A size the record's 32-bit length cannot hold is refused before any byte is read.
    EXPECT_EQ(protocol_->LogData(protocol_, &RECORD_A, &PRODUCER, EFI_DATA_RECORD_CLASS_DATA, &byte,
                                 0xFFFFFFFF),
              EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    // None of the refusals, including the failed allocation, may leave a partial record behind.
    EXPECT_EQ(hub_->recordCount, 0u);
    ASSERT_EQ(Log(EFI_DATA_RECORD_CLASS_DATA), EFI_SUCCESS);
    // A refused record uses no count.
    EXPECT_EQ(DataHubRecordAt(hub_, 0)->LogMonotonicCount, 1u);
}

TEST_F(DataHubTest, DestroyingTheHubFreesEveryRecord) {
    // Uses a hub of its own, since hub_ lives until TearDown and could not show here that its
    // memory was returned.
    ExpectNoLeaks();
    DataHubStandIn* hub = nullptr;
    ASSERT_EQ(CreateDataHubStandIn(&hub), EFI_SUCCESS);
    // Three records more than fit, so the check covers both the records freed when they are pushed
    // out and those freed with the hub.
    for (UINTN index = 0; index < DATA_HUB_RECORD_LIMIT + 3; index++) {
        ASSERT_EQ(hub->Protocol.LogData(&hub->Protocol, &RECORD_A, &PRODUCER,
                                        EFI_DATA_RECORD_CLASS_DATA, nullptr, 0),
                  EFI_SUCCESS);
    }
    DestroyDataHubStandIn(&hub);
    EXPECT_EQ(hub, nullptr);
}

TEST_F(DataHubTest, InstallsTheProtocol) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(InstallDataHubStandIn(hub_, &handle), EFI_SUCCESS);
    VOID* interface = nullptr;
    ASSERT_EQ(BootServices->LocateProtocol(&EFI_DATA_HUB_PROTOCOL_GUID, nullptr, &interface),
              EFI_SUCCESS);
    EXPECT_EQ(interface, protocol_);
    // The interface lies inside hub_, so it has to leave the handle database before TearDown frees
    // the hub.
    EXPECT_EQ(
        BootServices->UninstallProtocolInterface(handle, &EFI_DATA_HUB_PROTOCOL_GUID, interface),
        EFI_SUCCESS);
}

} // namespace
