// The status-code stand-in: what the observer sees, which reports become data-hub records and
// how those records are laid out, and the instance that receives the reports.
#include "platform/framework/StatusCode.h"

#include "core/Globals.h"
#include "platform/framework/DataHub.h"
#include "tests/support/HostTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr EFI_GUID CALLER = {0x5C0DE001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID DATA_KIND = {0x5C0DE002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// A software subclass and an operation combined in one value; the tests need it only as a
// recognisable code.
constexpr EFI_STATUS_CODE_VALUE SETUP_ENTRY = EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_PC_USER_SETUP;

// Keeps the pointers as they were passed, not copies of what they point to. Tests can thus compare
// addresses, but may follow them only while the reported objects still exist.
struct Seen {
    EFI_STATUS_CODE_TYPE type;
    EFI_STATUS_CODE_VALUE value;
    UINT32 instance;
    const EFI_GUID* callerId;
    const EFI_STATUS_CODE_DATA* data;
};

VOID Observe(VOID* context, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
             const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data) {
    static_cast<std::vector<Seen>*>(context)->push_back({type, value, instance, callerId, data});
}

// A report's data: the header and a few bytes behind it.
struct ReportData {
    EFI_STATUS_CODE_DATA header;
    // Exactly "hello" and its terminator, which is why the reports that carry it give a data size
    // of 6. Characters need no alignment, so they follow the header without a gap, where the
    // reader of the report expects them.
    char text[6];
};

// Each test starts with one installed status-code instance that records into seen_, and without a
// data hub. Tests that look at records call InstallHub first; the others show what happens when
// there is none.
class StatusCodeTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(CreateStatusCodeStandIn(Observe, &seen_, &statusCode_), EFI_SUCCESS);
        ASSERT_EQ(InstallStatusCodeStandIn(statusCode_, &handle_), EFI_SUCCESS);
        // The protocol function takes no instance argument, so this pointer does not bind reports
        // to statusCode_. Which instance receives them is settled inside, at the time of the call.
        report_ = statusCode_->Protocol.ReportStatusCode;
    }
    // Each interface is uninstalled before the object that contains it is destroyed, or the handle
    // database would keep a pointer to freed memory. The base class goes last because the steps
    // before it still need BootServices.
    void TearDown() override {
        // The handle is still null if SetUp stopped before the installation, and then there is
        // nothing to uninstall.
        if (handle_ != nullptr) {
            BootServices->UninstallProtocolInterface(
                handle_, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, &statusCode_->Protocol);
        }
        DestroyStatusCodeStandIn(&statusCode_);
        if (hub_ != nullptr) {
            BootServices->UninstallProtocolInterface(hubHandle_, &EFI_DATA_HUB_PROTOCOL_GUID,
                                                     &hub_->Protocol);
        }
        // Also runs in tests that never made a hub, with hub_ still null.
        DestroyDataHubStandIn(&hub_);
        HostTest::TearDown();
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void InstallHub() {
        ASSERT_EQ(CreateDataHubStandIn(&hub_), EFI_SUCCESS);
        ASSERT_EQ(InstallDataHubStandIn(hub_, &hubHandle_), EFI_SUCCESS);
    }

    // The status-code data of hub record `index`, checked to be a status-code record.
    const DATA_HUB_STATUS_CODE_DATA_RECORD* StatusRecord(UINTN index) {
        // A null result comes with a recorded test failure, so callers that stop on null need no
        // message of their own. The two GUID checks confirm the kind of payload and its producer
        // before the bytes are read as a status-code record.
        const EFI_DATA_RECORD_HEADER* record = DataHubRecordAt(hub_, index);
        if (record == nullptr) {
            ADD_FAILURE() << "no record " << index;
            return nullptr;
        }
        EXPECT_EQ(std::memcmp(&record->DataRecordGuid, &EFI_DATA_HUB_STATUS_CODE_RECORD_GUID,
                              sizeof(EFI_GUID)),
                  0);
        EXPECT_EQ(std::memcmp(&record->ProducerName, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
                              sizeof(EFI_GUID)),
                  0);
        // The payload starts right behind the general header, so stepping one header on reaches
        // it. The result points into the record itself and is not a copy.
        return reinterpret_cast<const DATA_HUB_STATUS_CODE_DATA_RECORD*>(record + 1);
    }

    StatusCodeStandIn* statusCode_ = nullptr;
    EFI_HANDLE handle_ = nullptr;
    EFI_REPORT_STATUS_CODE report_ = nullptr;
    DataHubStandIn* hub_ = nullptr;
    EFI_HANDLE hubHandle_ = nullptr;
    std::vector<Seen> seen_;
};

TEST_F(StatusCodeTest, TheObserverSeesEveryReportAsMade) {
    ReportData data = {{sizeof(EFI_STATUS_CODE_DATA), 6, DATA_KIND}, "hello"};
    EXPECT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 3, &CALLER, &data.header), EFI_SUCCESS);
    // A type and value that match no known code, with neither caller nor data, must still reach
    // the observer and succeed.
    EXPECT_EQ(report_(0x7F, 0x12345678, 0, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].type, EFI_PROGRESS_CODE);
    EXPECT_EQ(seen_[0].value, SETUP_ENTRY);
    EXPECT_EQ(seen_[0].instance, 3u);
    // Compares addresses, not contents: the observer gets the caller's own pointers.
    EXPECT_EQ(seen_[0].callerId, &CALLER);
    EXPECT_EQ(seen_[0].data, &data.header);
    EXPECT_EQ(seen_[1].type, 0x7Fu);
    EXPECT_EQ(seen_[1].callerId, nullptr);
}

TEST_F(StatusCodeTest, WithoutADataHubReportsStillSucceed) {
    EXPECT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(seen_.size(), 1u);
}

// Progress, error and debug codes are logged under their own record class; the severity bits of
// an error do not change its kind.
TEST_F(StatusCodeTest, EachKindOfCodeGoesToItsRecordClass) {
    InstallHub();
    // A record class of 0 marks the rows that must add no record. Type 0 and type 4 lie on either
    // side of the three known kinds, progress, error and debug.
    const struct {
        EFI_STATUS_CODE_TYPE type;
        UINT64 recordClass;
    } cases[] = {
        {EFI_PROGRESS_CODE, EFI_DATA_RECORD_CLASS_PROGRESS_CODE},
        {EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_DATA_RECORD_CLASS_ERROR},
        {EFI_ERROR_CODE | EFI_ERROR_UNRECOVERED, EFI_DATA_RECORD_CLASS_ERROR},
        {EFI_DEBUG_CODE, EFI_DATA_RECORD_CLASS_DEBUG},
        {0, 0},
        {4, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.type);
        // Records pile up over the rows, so the count before a report is also the index of the
        // record it adds: 0 for the first row, 2 for the third.
        UINTN before = hub_->recordCount;
        ASSERT_EQ(report_(row.type, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
        if (row.recordClass == 0) {
            EXPECT_EQ(hub_->recordCount, before);
            continue;
        }
        ASSERT_EQ(hub_->recordCount, before + 1);
        EXPECT_EQ(DataHubRecordAt(hub_, before)->DataRecordClass, row.recordClass);
        // The class depends on the kind alone, but the record keeps the complete type, severity
        // bits included.
        EXPECT_EQ(StatusRecord(before)->CodeType, row.type);
    }
}

TEST_F(StatusCodeTest, ARecordHoldsTheReportAndItsData) {
    InstallHub();
    ReportData data = {{sizeof(EFI_STATUS_CODE_DATA), 6, DATA_KIND}, "hello"};
    ASSERT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 7, &CALLER, &data.header), EFI_SUCCESS);
    // The second report leaves out everything optional, and its value differs by one so that the
    // two records cannot be mistaken for each other.
    ASSERT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY + 1, 0, nullptr, nullptr), EFI_SUCCESS);

    const DATA_HUB_STATUS_CODE_DATA_RECORD* first = StatusRecord(0);
    ASSERT_NE(first, nullptr);
    // RecordSize covers the general header, the fixed status-code part and the 6 data bytes, so a
    // reader can tell where the record ends.
    EXPECT_EQ(DataHubRecordAt(hub_, 0)->RecordSize,
              sizeof(EFI_DATA_RECORD_HEADER) + sizeof(DATA_HUB_STATUS_CODE_DATA_RECORD) + 6);
    EXPECT_EQ(first->CodeType, EFI_PROGRESS_CODE);
    EXPECT_EQ(first->Value, SETUP_ENTRY);
    EXPECT_EQ(first->Instance, 7u);
    EXPECT_EQ(std::memcmp(&first->CallerId, &CALLER, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(first->Data.HeaderSize, sizeof(EFI_STATUS_CODE_DATA));
    EXPECT_EQ(first->Data.Size, 6u);
    EXPECT_EQ(std::memcmp(&first->Data.Type, &DATA_KIND, sizeof(EFI_GUID)), 0);
    // The data bytes follow the fixed part directly. The terminator is among the 6 copied, which
    // allows a string comparison.
    EXPECT_STREQ(reinterpret_cast<const char*>(first + 1), "hello");

    const DATA_HUB_STATUS_CODE_DATA_RECORD* second = StatusRecord(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(DataHubRecordAt(hub_, 1)->RecordSize,
              sizeof(EFI_DATA_RECORD_HEADER) + sizeof(DATA_HUB_STATUS_CODE_DATA_RECORD));
    // A missing caller is stored as a zero GUID and missing data as size 0, so the fixed part has
    // the same layout in both records.
    const EFI_GUID zero{};
    EXPECT_EQ(std::memcmp(&second->CallerId, &zero, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(second->Data.Size, 0u);
}

// A data header that is too short to be one is not trusted to say where the data is.
TEST_F(StatusCodeTest, AShortDataHeaderIsLoggedWithoutData) {
    InstallHub();
    // The header gives its own size as 8, less than the structure takes, while still announcing 6
    // data bytes. The report is logged, but with data size 0 and nothing behind the fixed part.
    ReportData data = {{8, 6, DATA_KIND}, "hello"};
    ASSERT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, &data.header), EFI_SUCCESS);
    const DATA_HUB_STATUS_CODE_DATA_RECORD* record = StatusRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Data.Size, 0u);
    EXPECT_EQ(DataHubRecordAt(hub_, 0)->RecordSize,
              sizeof(EFI_DATA_RECORD_HEADER) + sizeof(DATA_HUB_STATUS_CODE_DATA_RECORD));
}

VOID EFIAPI CountSignal(EFI_EVENT, VOID* context) {
    ++*static_cast<int*>(context);
}

// The way the boot manager hears of progress codes: a filter on the progress-code class.
TEST_F(StatusCodeTest, AProgressCodeSignalsTheProgressFilter) {
    InstallHub();
    int signals = 0;
    EFI_EVENT event = nullptr;
    // The notification level is above the application level, so the function can run before the
    // report returns. The count can then be read straight after the reports, without waiting or
    // dispatching.
    ASSERT_EQ(
        BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &signals, &event),
        EFI_SUCCESS);
    // Filters by class only: the null last argument sets no restriction on the record's GUID.
    ASSERT_EQ(hub_->Protocol.RegisterFilterDriver(&hub_->Protocol, event, TPL_APPLICATION,
                                                  EFI_DATA_RECORD_CLASS_PROGRESS_CODE, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
    // Goes into the hub under the error class, which the filter did not ask for, so the count must
    // stay at 1.
    ASSERT_EQ(report_(EFI_ERROR_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(signals, 1);
    BootServices->CloseEvent(event);
}

TEST_F(StatusCodeTest, ARefusedRecordIsADeviceError) {
    InstallHub();
    // The argument is how many allocations still succeed. With 0 the first one fails, with 1 the
    // second, so both steps of adding a record are made to fail in turn; -1 ends the induced
    // failures.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_DEVICE_ERROR);
    firmware().failAllocationsAfter(1);
    EXPECT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_DEVICE_ERROR);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(hub_->recordCount, 0u);
    // The observer was told of both reports although neither became a record, so it does not
    // depend on the logging succeeding.
    EXPECT_EQ(seen_.size(), 2u);
}

// Reports go to the instance installed last; one destroyed receives nothing more.
TEST_F(StatusCodeTest, ReportsGoToTheInstanceInstalledLast) {
    std::vector<Seen> newer;
    StatusCodeStandIn* second = nullptr;
    ASSERT_EQ(CreateStatusCodeStandIn(Observe, &newer, &second), EFI_SUCCESS);
    EFI_HANDLE secondHandle = nullptr;
    ASSERT_EQ(InstallStatusCodeStandIn(second, &secondHandle), EFI_SUCCESS);
    // report_ was taken from the first instance, yet the report must arrive at the second.
    ASSERT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(seen_.size(), 0u);
    EXPECT_EQ(newer.size(), 1u);

    BootServices->UninstallProtocolInterface(secondHandle, &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID,
                                             &second->Protocol);
    DestroyStatusCodeStandIn(&second);
    // With the newest instance gone the call still succeeds, but the older one does not take over
    // again: both lists keep the lengths they had, 0 and 1.
    EXPECT_EQ(report_(EFI_PROGRESS_CODE, SETUP_ENTRY, 0, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(seen_.size(), 0u);
    EXPECT_EQ(newer.size(), 1u);
}

TEST_F(StatusCodeTest, CreationFailsCleanlyWithoutMemory) {
    ExpectNoLeaks();
    StatusCodeStandIn* statusCode = nullptr;
    firmware().failAllocationsAfter(0);
    // The missing observer is not what makes this fail: the status reports the lack of memory. The
    // output pointer must stay null, so that the caller has nothing to destroy.
    EXPECT_EQ(CreateStatusCodeStandIn(nullptr, nullptr, &statusCode), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(statusCode, nullptr);
    EXPECT_EQ(CreateStatusCodeStandIn(nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

} // namespace
