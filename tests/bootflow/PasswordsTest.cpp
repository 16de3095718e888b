// The stored passwords: which are installed, what a typed text matches, and the access level
// published for other drivers' forms.
#include "bootflow/Passwords.h"

#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "tests/support/VariableFixture.h"

#include <cstring>

namespace {

// Each test stores a setup variable with known passwords and asks the driver's functions about it.
// The setup variable is addressed as number 0 throughout, by StoreNumber and SetQuestionValue
// alike.
class PasswordsTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
    }

    // A 420-byte setup variable with the given passwords stored encoded, as setup stores them.
    static Bytes SetupWith(const std::u16string& user, const std::u16string& admin,
                           uint8_t userAccess) {
        // Every byte starts at zero, so a field that Put leaves alone reads as no password.
        Bytes setup(420, 0);
        Put(setup, USER_PASSWORD_OFFSET, user);
        Put(setup, ADMIN_PASSWORD_OFFSET, admin);
        setup[USER_ACCESS_LEVEL_OFFSET] = userAccess;
        return setup;
    }

    // Copies the characters without their NUL and then encodes the whole field in place, padding
    // included. The copy is not bounded here, so a text may be no longer than the field; the
    // longest used is 20 characters, or 40 bytes.
    static void Put(Bytes& setup, size_t offset, const std::u16string& text) {
        if (text.empty()) {
            return;
        }
        std::memcpy(setup.data() + offset, text.data(), text.size() * 2);
        EncodePasswordHook(setup.data() + offset, PASSWORD_FIELD_SIZE);
    }

    static UINT16 Published(const CHAR16* name) {
        // No test expects 0xEEEE, so a failed read, whose status is dropped here, shows up as a
        // mismatch instead of passing for level 0.
        UINT16 value = 0xEEEE;
        UINTN size = sizeof(value);
        RuntimeServices->GetVariable(name, &ACCESS_LEVEL_VARIABLE_GUID, nullptr, &size, &value);
        return value;
    }
};

TEST_F(PasswordsTest, InstalledPasswordsAndMatches) {
    struct Case {
        std::u16string user, admin;
        // A bit mask: with both passwords set it is PASSWORD_USER | PASSWORD_ADMIN.
        UINT32 installed;
        std::u16string typed;
        UINT32 level;
    };
    const Case cases[] = {
        // An empty field encodes to zeros and so matches an empty entry; the prompt masks the
        // result with what is installed.
        {u"", u"", 0, u"", ACCESS_FULL},
        {u"user1", u"", PASSWORD_USER, u"user1", ACCESS_USER},
        {u"", u"admin", PASSWORD_ADMIN, u"admin", ACCESS_FULL},
        {u"user1", u"admin", PASSWORD_USER | PASSWORD_ADMIN, u"admin", ACCESS_FULL},
        {u"user1", u"admin", PASSWORD_USER | PASSWORD_ADMIN, u"wrong", ACCESS_NONE},
        // Only the first 20 characters count, as the field holds no more.
        {u"abcdefghijklmnopqrst", u"", PASSWORD_USER, u"abcdefghijklmnopqrstuvw", ACCESS_USER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed.c_str()));
        // The access byte is 3 in every case while the expected levels differ, so the level must
        // come from which password matched.
        StoreNumber(0, SetupWith(c.user, c.admin, 3));
        EXPECT_EQ(InstalledPasswords(), c.installed);
        EXPECT_EQ(CheckPassword(c.typed.c_str()), c.level);
    }
}

TEST_F(PasswordsTest, TheBrowsersCopyWinsOverTheStore) {
    StoreNumber(0, SetupWith(u"", u"", 0));
    // The cache is built while the store holds no passwords, so the admin password found at the
    // end can only come from the edit below, which never reaches the store by itself.
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    Bytes edited = SetupWith(u"", u"admin", 0);
    ASSERT_EQ(SetQuestionValue(0, 0, edited.size(), edited.data()), EFI_SUCCESS);
    EXPECT_EQ(InstalledPasswords(), PASSWORD_ADMIN);
}

TEST_F(PasswordsTest, WithoutTheSetupVariableNothingIsInstalledOrMatches) {
    EXPECT_EQ(InstalledPasswords(), 0u);
    // With a stored but empty password field the same empty text gives ACCESS_FULL, so a missing
    // variable is told apart from one without passwords.
    EXPECT_EQ(CheckPassword(u""), ACCESS_NONE);
}

TEST_F(PasswordsTest, AccessLevelIsPublished) {
    struct Case {
        UINT32 level;
        uint8_t userAccess;
        UINT16 published65, published66;
    };
    // Variable 65 is not simply the access byte: 3 publishes 2, while 2 and 1 both publish 1.
    // Variable 66 separates those two, being 1 only for an access byte of 1. Full access publishes
    // 0 in both.
    const Case cases[] = {
        {ACCESS_FULL, 0, 0, 0},
        {ACCESS_USER, 2, 1, 0},
        {ACCESS_USER, 3, 2, 0},
        {ACCESS_USER, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Without the cast the byte would be streamed as a character.
        SCOPED_TRACE(::testing::Message() << c.level << "/" << int(c.userAccess));
        StoreNumber(0, SetupWith(u"user1", u"admin", c.userAccess));
        SetAccessLevel(c.level);
        EXPECT_EQ(AccessLevel, c.level);
        EXPECT_EQ(Published(u"65"), c.published65);
        EXPECT_EQ(Published(u"66"), c.published66);
    }
    EXPECT_EQ(UserAccessLevel, 1);
}

TEST_F(PasswordsTest, EncodedCopyReadsOnlyTheTextAndFillsTheField) {
    ExpectNoLeaks();
    CHAR16 empty[] = u"";
    // An empty text comes back as the very same pointer, not as a copy, so there is nothing to
    // free.
    EXPECT_EQ(EncodePasswordCopy(empty, PASSWORD_FIELD_SIZE), empty);
    // A short text in a short buffer: nothing past its NUL is read.
    CHAR16* text = static_cast<CHAR16*>(AllocateBuffer(8));
    // Eight bytes are exactly three characters and the NUL, so reading a whole field's worth would
    // run past the allocation.
    std::memcpy(text, u"abc", 8);
    CHAR16* encoded = EncodePasswordCopy(text, PASSWORD_FIELD_SIZE);
    UINT8 expected[PASSWORD_FIELD_SIZE] = {};
    // Six bytes leave the NUL to the zeroed array; the encoding then covers the whole field, so
    // the copy's padding has to match too.
    std::memcpy(expected, u"abc", 6);
    EncodePasswordHook(expected, sizeof(expected));
    EXPECT_EQ(std::memcmp(encoded, expected, sizeof(expected)), 0);
    // The encoded copy is a buffer of its own, which the caller frees apart from the text.
    FreeAndClear(&encoded);
    FreeAndClear(&text);
}

} // namespace
