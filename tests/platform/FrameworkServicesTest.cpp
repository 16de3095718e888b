// The host's Framework and board protocols: each installed once on its own handle, what the
// host reads back from them, and the status codes it keeps.
#include "platform/host/FrameworkServices.h"

#include "core/Globals.h"
#include "platform/framework/OemBadging.h"
#include "platform/framework/WarningLog.h"
#include "tests/support/HostTest.h"

#include <cstring>
#include <vector>

namespace {

// Each test gets a fresh fixture. The tests install services through `framework()` on the host's
// side, then look them up through the boot services as a guest program would, so both views of one
// object are compared.
class FrameworkServicesTest : public HostTest {
protected:
    host::FrameworkServices& framework() { return firmware().framework(); }

    // A failed lookup marks the test as failed but does not stop it, because ASSERT cannot be used
    // in a function that returns a value. Callers use the result without checking it.
    template <typename T> T* Locate(const EFI_GUID& guid) {
        VOID* interface = nullptr;
        EXPECT_EQ(BootServices->LocateProtocol(&guid, nullptr, &interface), EFI_SUCCESS);
        return static_cast<T*>(interface);
    }
};

TEST_F(FrameworkServicesTest, EachProtocolIsInstalledOnceOnAHandleOfItsOwn) {
    // A braced list is evaluated left to right, so the installs run in this order and each index
    // below names the same service.
    const std::vector<EFI_HANDLE> handles = {
        framework().installConsoleControl(), framework().installWarningLog({8}),
        framework().installBadging({}), framework().installDataHub(),
        framework().installStatusCode()};
    // Each handle is compared with the later ones only; five handles make ten pairs.
    for (size_t first = 0; first < handles.size(); first++) {
        ASSERT_NE(handles[first], nullptr);
        for (size_t second = first + 1; second < handles.size(); second++) {
            EXPECT_NE(handles[first], handles[second]);
        }
    }
    EXPECT_EQ(framework().installConsoleControl(), handles[0]);
    // The second list differs on purpose: the handle must be the first one again, and code 1 must
    // still be unknown to the log at the end of the test.
    EXPECT_EQ(framework().installWarningLog({1, 2}), handles[1]);
    EXPECT_EQ(framework().installBadging({}), handles[2]);
    EXPECT_EQ(framework().installDataHub(), handles[3]);
    EXPECT_EQ(framework().installStatusCode(), handles[4]);

    const EFI_GUID* guids[] = {&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, &WARNING_LOG_PROTOCOL_GUID,
                               &EFI_OEM_BADGING_PROTOCOL_GUID, &EFI_DATA_HUB_PROTOCOL_GUID,
                               &EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID};
    for (const EFI_GUID* guid : guids) {
        UINTN count = 0;
        EFI_HANDLE* found = nullptr;
        // The buffer of handles comes from pool and belongs to the caller. ASSERT keeps a failed
        // search from reaching `FreePool`.
        ASSERT_EQ(BootServices->LocateHandleBuffer(ByProtocol, guid, nullptr, &count, &found),
                  EFI_SUCCESS);
        // One handle per protocol shows that the repeated installs above added nothing.
        EXPECT_EQ(count, 1u);
        BootServices->FreePool(found);
    }
    // The first list of warnings stands.
    auto* log = Locate<WARNING_LOG_PROTOCOL>(WARNING_LOG_PROTOCOL_GUID);
    // The answer must change from 0 to 1 and back to 0, so a call that returned success without
    // writing it would be caught.
    BOOLEAN logged = 0;
    ASSERT_EQ(log->IsWarningLogged(log, 8, &logged), EFI_SUCCESS);
    EXPECT_EQ(logged, 1);
    ASSERT_EQ(log->IsWarningLogged(log, 1, &logged), EFI_SUCCESS);
    EXPECT_EQ(logged, 0);
}

TEST_F(FrameworkServicesTest, TheHostReadsTheConsoleControlMode) {
    framework().installConsoleControl();
    EXPECT_EQ(framework().consoleControlMode(), EfiConsoleControlScreenText);
    auto* control = Locate<EFI_CONSOLE_CONTROL_PROTOCOL>(EFI_CONSOLE_CONTROL_PROTOCOL_GUID);
    ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
    EXPECT_EQ(framework().consoleControlMode(), EfiConsoleControlScreenGraphics);
}

TEST_F(FrameworkServicesTest, BadgingServesTheDescribedPictures) {
    // The logo comes first in the list and keeps its default type and format. The request below
    // asks for a badge, so the second picture must come back even though the instance starts at 0.
    host::BadgingPicture logo;
    logo.bytes = {'B', 'M', 0, 1};
    logo.x = 5;
    host::BadgingPicture badge;
    badge.type = BADGING_TYPE_BADGE;
    badge.format = EfiBadgingFormatJPEG;
    badge.bytes = {0xFF, 0xD8};
    badge.attribute = EfiBadgingDisplayAttributeRightBottom;
    framework().installBadging({logo, badge});

    auto* badging = Locate<EFI_OEM_BADGING_PROTOCOL>(EFI_OEM_BADGING_PROTOCOL_GUID);
    UINT32 instance = 0;
    UINT32 type = BADGING_TYPE_BADGE;
    EFI_BADGING_FORMAT format{};
    UINT8* data = nullptr;
    UINTN size = 0, x = 0, y = 0;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute{};
    ASSERT_EQ(
        badging->GetImage(badging, &instance, &type, &format, &data, &size, &attribute, &x, &y),
        EFI_SUCCESS);
    // The bytes are copied into a vector for the comparison, then the returned buffer is freed,
    // since it belongs to the caller.
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), badge.bytes);
    EXPECT_EQ(format, EfiBadgingFormatJPEG);
    EXPECT_EQ(attribute, EfiBadgingDisplayAttributeRightBottom);
    BootServices->FreePool(data);
    EXPECT_EQ(badging->GetTextLocation(badging, BADGING_TEXT_POST_CODE, 800, 600, &x, &y),
              EFI_SUCCESS);
}

// Reports are kept and handed to the listener; with a data hub they become its records too.
TEST_F(FrameworkServicesTest, StatusCodesAreKeptAndLoggedInTheDataHub) {
    std::vector<EFI_STATUS_CODE_VALUE> heard;
    framework().installDataHub();
    // The listener holds a reference to the local `heard`, so no report may be made once this body
    // has returned.
    framework().installStatusCode(
        [&](const host::StatusCodeReport& report) { heard.push_back(report.value); });
    auto* statusCode = Locate<EFI_STATUS_CODE_PROTOCOL>(EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID);

    const EFI_GUID caller = {0xCA11E400, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The payload must follow the header without a gap. Bytes need no alignment, so the array
    // starts at `sizeof(EFI_STATUS_CODE_DATA)`, the header size given below, and the size of 3
    // covers just 7, 8, 9.
    struct {
        EFI_STATUS_CODE_DATA header;
        uint8_t bytes[3];
    } data = {{sizeof(EFI_STATUS_CODE_DATA), 3, {}}, {7, 8, 9}};
    ASSERT_EQ(statusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0x03050007, 2, &caller, &data.header),
              EFI_SUCCESS);
    // Caller and data are both optional: null for each is accepted and leaves the kept report with
    // empty data.
    ASSERT_EQ(statusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0x03051006, 0, nullptr, nullptr),
              EFI_SUCCESS);

    EXPECT_EQ(heard, (std::vector<EFI_STATUS_CODE_VALUE>{0x03050007, 0x03051006}));
    const auto& reports = framework().statusCodes();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, EFI_PROGRESS_CODE);
    EXPECT_EQ(reports[0].instance, 2u);
    EXPECT_EQ(std::memcmp(&reports[0].callerId, &caller, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(reports[0].data, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(reports[1].data.empty());

    std::vector<const EFI_DATA_RECORD_HEADER*> records = framework().dataHubRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const EFI_DATA_RECORD_HEADER* record : records) {
        EXPECT_EQ(record->DataRecordClass, EFI_DATA_RECORD_CLASS_PROGRESS_CODE);
    }
    // A record's body starts right behind its header, so adding one header steps onto it. The
    // report without caller or data became a record too, in second place.
    const auto* second = reinterpret_cast<const DATA_HUB_STATUS_CODE_DATA_RECORD*>(records[1] + 1);
    EXPECT_EQ(second->Value, 0x03051006u);
}

TEST_F(FrameworkServicesTest, WithoutADataHubThereAreNoRecords) {
    EXPECT_TRUE(framework().dataHubRecords().empty());
}

TEST_F(FrameworkServicesTest, ReadingAConsoleControlThatIsNotThereIsFatal) {
    // The death test runs the call in a child process and matches the text against what that
    // process writes to standard error.
    EXPECT_DEATH(framework().consoleControlMode(), "no console control");
}

TEST_F(FrameworkServicesTest, MoreWarningsThanTheLogHoldsIsFatal) {
    // One code more than fits. The codes run from 0 upwards without repeats, so the list cannot
    // shrink by merging duplicates.
    std::vector<uint32_t> codes(WARNING_LOG_CAPACITY + 1);
    for (size_t index = 0; index < codes.size(); index++) {
        codes[index] = static_cast<uint32_t>(index);
    }
    EXPECT_DEATH(framework().installWarningLog(codes), "warning-log stand-in could not be set up");
}

} // namespace
