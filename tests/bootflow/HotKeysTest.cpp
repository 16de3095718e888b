// The boot-time hot keys and who may use them.
#include "bootflow/HotKeys.h"

#include "bootflow/BootFlow.h"
#include "bootflow/BootState.h"
#include "bootflow/Passwords.h"
#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "tests/support/DriverStringsFixture.h"
#include "tests/support/VariableFixture.h"

#include <cstring>

namespace {

// Queues keys on the host's keyboard, polls the hot-key hook and reads the outcome from globals:
// EnterSetupRequested for setup, RequestedFlow for a boot flow. The tests set AccessLevel and
// UserAccessLevel by hand before polling, because whether a key is honoured depends on them.
// RequestSetup is also called directly to see what becomes of its message: no row is used once the
// boot screen is gone, and under serial redirection the console is cleared first.
class HotKeysTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
        ASSERT_EQ(InstallSetupRequestString(firmware()), EFI_SUCCESS);
        ASSERT_EQ(InitScreenBuffer(0x0F), EFI_SUCCESS);
    }

    // A setup variable holding a user password, with the given access byte.
    void StoreUserPassword(uint8_t userAccess) {
        // The password is five UTF-16 characters, so 10 bytes are copied without a terminator; the
        // zero-filled image supplies it. Encoding covers the whole field in place, so it has to
        // follow the copy.
        Bytes setup(420, 0);
        std::memcpy(setup.data() + USER_PASSWORD_OFFSET, u"user1", 10);
        EncodePasswordHook(setup.data() + USER_PASSWORD_OFFSET, PASSWORD_FIELD_SIZE);
        setup[USER_ACCESS_LEVEL_OFFSET] = userAccess;
        StoreNumber(0, setup);
    }

    void Press(UINT16 scanCode, CHAR16 character = 0) {
        firmware().keyboard().pushKey({scanCode, character});
    }
};

struct KeyCase {
    const char* name;
    bool userPassword;
    UINT32 accessLevel;
    uint8_t userAccess;
    UINT16 scanCode;
    BOOLEAN setupRequested;
    UINT32 flow;
};

TEST_F(HotKeysTest, KeysAndTheirAccessRules) {
    // The user rows pin the thresholds: at AccessLevel 1, F2 is refused with user access 0 and
    // granted with 1, while F10 is refused with 2 and granted with 3. AccessLevel 2 gets F12
    // through with user access 0, and F7 works even there at AccessLevel 1.
    const KeyCase cases[] = {
        {"F2 without password", false, 0, 0, SCAN_F2, TRUE, 0},
        {"F10 without password", false, 0, 0, SCAN_F10, FALSE, BOOT_FLOW_BOOT_MENU},
        {"F12 without password", false, 0, 0, SCAN_F12, FALSE, BOOT_FLOW_NETWORK_BOOT},
        {"F7 always", true, 1, 0, SCAN_F7, FALSE, BOOT_FLOW_UPDATE_REQUEST},
        {"F2 user level 0", true, 1, 0, SCAN_F2, FALSE, 0},
        {"F2 user level 1", true, 1, 1, SCAN_F2, TRUE, 0},
        {"F10 user level 2", true, 1, 2, SCAN_F10, FALSE, 0},
        {"F10 user level 3", true, 1, 3, SCAN_F10, FALSE, BOOT_FLOW_BOOT_MENU},
        {"F12 full access", true, 2, 0, SCAN_F12, FALSE, BOOT_FLOW_NETWORK_BOOT},
        {"other key", false, 0, 0, SCAN_F5, FALSE, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreUserPassword(c.userAccess);
        if (!c.userPassword) {
            StoreNumber(0, Bytes(420, 0));
        }
        AccessLevel = c.accessLevel;
        UserAccessLevel = c.userAccess;
        // Both results are cleared for each row, or a request granted earlier would pass for this
        // row's outcome.
        EnterSetupRequested = FALSE;
        RequestedFlow = 0;
        Press(c.scanCode);
        EXPECT_EQ(PollHotKeysHook(nullptr, nullptr), EFI_SUCCESS);
        EXPECT_EQ(EnterSetupRequested, c.setupRequested);
        EXPECT_EQ(RequestedFlow, c.flow);
        // A refused or unknown key must be consumed too, not left in the queue for a later reader.
        EXPECT_EQ(firmware().keyboard().pendingKeys(), 0u);
    }
}

TEST_F(HotKeysTest, AFunctionKeyWithACharacterIsNotAHotKey) {
    Press(SCAN_F2, u'x');
    PollHotKeysHook(nullptr, nullptr);
    EXPECT_FALSE(EnterSetupRequested);
}

TEST_F(HotKeysTest, TheSetupRequestIsPrintedOnce) {
    Press(SCAN_F2);
    Press(SCAN_F2);
    PollHotKeysHook(nullptr, nullptr);
    EXPECT_TRUE(EnterSetupRequested);
    EXPECT_EQ(MessageAreaNextRow, 1u);
    // 17 is the length of the expected message; the rest of the row is not compared.
    std::u16string row(reinterpret_cast<const char16_t*>(LiveScreen->characters), 17);
    EXPECT_EQ(row, u"Entering Setup...");
}

TEST_F(HotKeysTest, AfterTheBootScreenTheRequestIsSilent) {
    BootScreenActive = FALSE;
    RequestSetup();
    EXPECT_TRUE(EnterSetupRequested);
    EXPECT_EQ(MessageAreaNextRow, 0u);
}

TEST_F(HotKeysTest, WithSerialRedirectionTheConsoleIsClearedFirst) {
    SerialRedirectionEnabled = TRUE;
    firmware().console().clearCalls();
    RequestSetup();
    ASSERT_FALSE(firmware().console().callTexts().empty());
    EXPECT_EQ(firmware().console().callTexts().front(), "ClearScreen()");
}

} // namespace
