// The warning-log stand-in: the codes logged before the boot manager ran, those logged through
// the protocol, and the bounded table.
#include "platform/framework/WarningLog.h"

#include "core/Globals.h"
#include "tests/support/HostTest.h"

#include <vector>

namespace {

class WarningLogTest : public HostTest {
protected:
    void TearDown() override {
        // Runs before the base class tears down the host that creation allocates from. A test
        // whose creations all failed arrives here with log_ still null.
        DestroyWarningLogStandIn(&log_);
        HostTest::TearDown();
    }

    bool Logged(UINT32 code) {
        // Starts at 2, which is neither FALSE nor TRUE, so a query that reports success without
        // writing its answer fails the range check below instead of passing for a real answer.
        BOOLEAN logged = 2;
        EXPECT_EQ(log_->Protocol.IsWarningLogged(&log_->Protocol, code, &logged), EFI_SUCCESS);
        EXPECT_LE(logged, 1);
        return logged == 1;
    }

    WarningLogStandIn* log_ = nullptr;
};

TEST_F(WarningLogTest, AnswersForTheCodesItWasCreatedWith) {
    // Four codes go in but 8 is there twice, so the count must be 3. 0xFFFFFFFF has to be kept as
    // an ordinary code.
    const UINT32 codes[] = {8, 3, 8, 0xFFFFFFFF};
    ASSERT_EQ(CreateWarningLogStandIn(codes, 4, &log_), EFI_SUCCESS);
    EXPECT_EQ(log_->count, 3u);
    const struct {
        UINT32 code;
        bool logged;
    } cases[] = {{8, true}, {3, true}, {0xFFFFFFFF, true}, {0, false}, {7, false}, {9, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(Logged(row.code), row.logged);
    }
}

TEST_F(WarningLogTest, LoggingAddsACodeOnce) {
    ASSERT_EQ(CreateWarningLogStandIn(nullptr, 0, &log_), EFI_SUCCESS);
    EXPECT_FALSE(Logged(8));
    ASSERT_EQ(log_->Protocol.LogWarning(&log_->Protocol, 8), EFI_SUCCESS);
    // Logging a held code again succeeds but takes no second slot, hence the count of 1.
    ASSERT_EQ(log_->Protocol.LogWarning(&log_->Protocol, 8), EFI_SUCCESS);
    EXPECT_TRUE(Logged(8));
    EXPECT_EQ(log_->count, 1u);
}

// A full table refuses new codes but still takes one it already holds.
TEST_F(WarningLogTest, AFullTableRefusesNewCodes) {
    std::vector<UINT32> codes;
    // Fills the table exactly, with codes from 100 up, so that code 1 is certain to be new.
    for (UINT32 code = 100; code < 100 + WARNING_LOG_CAPACITY; code++) {
        codes.push_back(code);
    }
    ASSERT_EQ(CreateWarningLogStandIn(codes.data(), codes.size(), &log_), EFI_SUCCESS);
    EXPECT_EQ(log_->Protocol.LogWarning(&log_->Protocol, 1), EFI_OUT_OF_RESOURCES);
    EXPECT_FALSE(Logged(1));
    EXPECT_EQ(log_->Protocol.LogWarning(&log_->Protocol, 100), EFI_SUCCESS);
    // The last code handed in must have been kept too, which catches a table that drops its final
    // entry.
    EXPECT_TRUE(Logged(100 + WARNING_LOG_CAPACITY - 1));
}

TEST_F(WarningLogTest, CreationRefusesWhatDoesNotFit) {
    ExpectNoLeaks();
    std::vector<UINT32> codes;
    // The bound is inclusive, which gives one code more than the table can hold.
    for (UINT32 code = 0; code <= WARNING_LOG_CAPACITY; code++) {
        codes.push_back(code);
    }
    EXPECT_EQ(CreateWarningLogStandIn(codes.data(), codes.size(), &log_), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(log_, nullptr);
    // A null array is refused only together with a non-zero count; null with 0 is the ordinary way
    // to create an empty log.
    EXPECT_EQ(CreateWarningLogStandIn(nullptr, 1, &log_), EFI_INVALID_PARAMETER);
    // The arguments of the next creation are valid, so its failure can come only from the refused
    // allocation.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(CreateWarningLogStandIn(nullptr, 0, &log_), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(log_, nullptr);
}

TEST_F(WarningLogTest, RefusesMissingArguments) {
    ASSERT_EQ(CreateWarningLogStandIn(nullptr, 0, &log_), EFI_SUCCESS);
    EXPECT_EQ(log_->Protocol.IsWarningLogged(&log_->Protocol, 8, nullptr), EFI_INVALID_PARAMETER);
    BOOLEAN logged = 0;
    EXPECT_EQ(log_->Protocol.IsWarningLogged(nullptr, 8, &logged), EFI_INVALID_PARAMETER);
    EXPECT_EQ(log_->Protocol.LogWarning(nullptr, 8), EFI_INVALID_PARAMETER);
}

TEST_F(WarningLogTest, InstallsTheProtocol) {
    const UINT32 code = 8;
    ASSERT_EQ(CreateWarningLogStandIn(&code, 1, &log_), EFI_SUCCESS);
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(InstallWarningLogStandIn(log_, &handle), EFI_SUCCESS);
    WARNING_LOG_PROTOCOL* protocol = nullptr;
    ASSERT_EQ(BootServices->LocateProtocol(&WARNING_LOG_PROTOCOL_GUID, nullptr,
                                           reinterpret_cast<VOID**>(&protocol)),
              EFI_SUCCESS);
    BOOLEAN logged = 0;
    ASSERT_EQ(protocol->IsWarningLogged(protocol, 8, &logged), EFI_SUCCESS);
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(
        BootServices->UninstallProtocolInterface(handle, &WARNING_LOG_PROTOCOL_GUID, protocol),
        EFI_SUCCESS);
}

} // namespace
