// Boot flows requested through "BootFlow" and "TPMBootFlow": which record runs, what it returns
// to the main sequence and which setup page it opens.
#include "bootflow/BootFlow.h"

#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "efi/RuntimeServices.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"

#include <optional>

namespace {

// Without the non-volatile bit, a flow variable does not outlast a reset.
constexpr UINT32 VOLATILE_ACCESS = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class BootFlowTest : public HostTest {
protected:
    // Pages 0 (main), 1: class 0x0040 form 1, 2: class 0x0001 form 1, 3: class 0x0001 form 2.
    void SetUp() override {
        HostTest::SetUp();
        SetupDataBuilder builder;
        // Pages refer to these form sets by position: the pair {2, 2} below is form 2 of the set
        // with class 0x0001, and becomes page 3.
        builder.formSets = {{{}, 0, 0}, {{}, 0x0040, 0}, {{}, 0x0001, 0}};
        const uint16_t pages[][2] = {{0, 0}, {1, 1}, {2, 1}, {2, 2}};
        for (const auto& [formSet, formId] : pages) {
            BuilderPage page;
            page.record.formSetIndex = formSet;
            page.record.formId = formId;
            builder.pages.push_back(page);
        }
        builder.variables = {{{}, u"Setup", 7, 0}};
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    }

    // A failed assertion here returns from this helper only; the calling test is marked failed but
    // carries on.
    static void SetFlow(const CHAR16* name, const EFI_GUID& guid, UINT32 flow) {
        ASSERT_EQ(RuntimeServices->SetVariable(name, &guid, VOLATILE_ACCESS, sizeof(flow), &flow),
                  EFI_SUCCESS);
    }

    static bool UpdateRequested() {
        // Only the status matters; the pointer is there because LocateProtocol needs somewhere to
        // put its result.
        VOID* interface = &interface;
        return !EFI_ERROR(
            BootServices->LocateProtocol(&UPDATE_REQUEST_PROTOCOL_GUID, nullptr, &interface));
    }

    // Kept as a member so that the indexed data lives as long as the test.
    std::vector<uint8_t> blob_;
};

// One run of RunBootFlow: an empty optional means the variable does not exist, which is a
// different input from a stored 0.
struct FlowCase {
    std::optional<UINT32> bootFlow;
    std::optional<UINT32> tpmFlow;
    EFI_STATUS status;
    BOOLEAN setupRequested;
    UINT32 startPage;
};

// A nonzero TPM flow takes precedence: with BootFlow 2, TPM flow 5 gives EFI_NOT_STARTED, whereas
// TPM flow 0 leaves flow 2 to open page 1. A flow no record covers, such as 0xFFFFFFFF, behaves
// like no flow.
TEST_F(BootFlowTest, FlowsTakeTheirCourse) {
    const FlowCase cases[] = {
        {std::nullopt, std::nullopt, EFI_SUCCESS, FALSE, 0},
        {0, std::nullopt, EFI_SUCCESS, FALSE, 0},
        {2, 0, EFI_SUCCESS, TRUE, 1},
        {2, 5, EFI_NOT_STARTED, FALSE, 0},
        {7, std::nullopt, EFI_SUCCESS, TRUE, 1},
        {4, std::nullopt, EFI_SUCCESS, TRUE, 3},
        // Flow 1's page class is not in the blob: no setup page, but it still answers unsupported.
        {1, std::nullopt, EFI_UNSUPPORTED, FALSE, 0},
        {3, std::nullopt, EFI_SUCCESS, FALSE, 0},
        {0xFFFFFFFF, std::nullopt, EFI_SUCCESS, FALSE, 0},
    };
    for (const FlowCase& c : cases) {
        // A missing flow prints as 4294967295, just like the last case's real value.
        SCOPED_TRACE(::testing::Message() << "BootFlow " << c.bootFlow.value_or(~0u) << " TPM "
                                          << c.tpmFlow.value_or(~0u));
        // Size zero deletes the variable. Without this, TPM flow 5 from one case would still
        // override BootFlow 7 in the next. The status is ignored because there may be nothing to
        // delete.
        RuntimeServices->SetVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID, 0, 0, nullptr);
        RuntimeServices->SetVariable(u"TPMBootFlow", &TPM_BOOT_FLOW_VARIABLE_GUID, 0, 0, nullptr);
        if (c.bootFlow) {
            SetFlow(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, *c.bootFlow);
        }
        if (c.tpmFlow) {
            SetFlow(u"TPMBootFlow", TPM_BOOT_FLOW_VARIABLE_GUID, *c.tpmFlow);
        }
        // RunBootFlow reports through these globals, so a page opened by one case must not carry
        // over into the next.
        EnterSetupRequested = FALSE;
        StartPageIndex = 0;
        EXPECT_EQ(RunBootFlow(), c.status);
        EXPECT_EQ(EnterSetupRequested, c.setupRequested);
        EXPECT_EQ(StartPageIndex, c.startPage);
    }
}

TEST_F(BootFlowTest, SkipWaitClearsAnEarlierSetupRequest) {
    SetFlow(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, 5);
    // Starts from TRUE because the table test starts from FALSE and could not show the flag being
    // cleared.
    EnterSetupRequested = TRUE;
    EXPECT_EQ(RunBootFlow(), EFI_NOT_STARTED);
    EXPECT_FALSE(EnterSetupRequested);
}

TEST_F(BootFlowTest, AShortFlowVariableCountsAsNoFlow) {
    // The same 2 stored in four bytes would request setup, so the two-byte size alone makes it
    // count as absent.
    const UINT16 shortFlow = 2;
    ASSERT_EQ(RuntimeServices->SetVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID, VOLATILE_ACCESS,
                                           sizeof(shortFlow), &shortFlow),
              EFI_SUCCESS);
    EXPECT_EQ(RunBootFlow(), EFI_SUCCESS);
    EXPECT_FALSE(EnterSetupRequested);
}

TEST_F(BootFlowTest, TheUpdateRequestIsInstalledOnce) {
    ExpectNoLeaks();
    SetFlow(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, BOOT_FLOW_UPDATE_REQUEST);
    EXPECT_FALSE(UpdateRequested());
    EXPECT_EQ(RunBootFlow(), EFI_SUCCESS);
    EXPECT_TRUE(UpdateRequested());
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // The second run must succeed as well, but find the protocol already there; a second
    // installation on a new handle would raise the count below to 2.
    EXPECT_EQ(RunBootFlow(), EFI_SUCCESS);
    ASSERT_EQ(BootServices->LocateHandleBuffer(ByProtocol, &UPDATE_REQUEST_PROTOCOL_GUID, nullptr,
                                               &count, &handles),
              EFI_SUCCESS);
    EXPECT_EQ(count, 1u);
    // LocateHandleBuffer allocates the array and leaves it to the caller, so the leak check needs
    // this release.
    BootServices->FreePool(handles);
}

} // namespace
