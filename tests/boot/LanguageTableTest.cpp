// The language table built from "LangCodes", with each language's name from the driver's strings.
#include "boot/LanguageTable.h"

#include "core/Globals.h"
#include "efi/RuntimeServices.h"
#include "forms/FormStrings.h"
#include "forms/SetupData.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"

#include <string>

namespace {

// Gives each test a string database holding the language names but no "LangCodes" variable, so a
// test that sets none sees the fallback.
class LanguageTableTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        firmware().framework().installPrint();
        EFI_HII_PROTOCOL* hii = firmware().framework().installHiiDatabase();
        // English and French name themselves in token 1; the German pack lacks token 1.
        PackageList list({StringRun({{u"eng", u"English", {u"", u"English"}},
                                     {u"fra", u"Francais", {u"", u"Fran\u00e7ais"}},
                                     {u"ger", u"Deutsch", {u"", std::nullopt}}})});
        ASSERT_EQ(hii->NewPack(hii, list.get(), &DriverStringsHandle), EFI_SUCCESS);
    }

    // The value is stored without a NUL, so its size alone tells the builder where the codes end.
    static void SetLangCodes(const std::string& codes) {
        ASSERT_EQ(RuntimeServices->SetVariable(u"LangCodes", &EFI_GLOBAL_VARIABLE,
                                               EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                                   EFI_VARIABLE_RUNTIME_ACCESS,
                                               codes.size(), codes.data()),
                  EFI_SUCCESS);
    }

    // Reads exactly three characters and does not count on a NUL behind the code.
    static std::string Code(UINTN index) { return std::string(LanguageTable[index].code, 3); }

    static std::u16string Name(UINTN index) {
        return LanguageTable[index].name == nullptr ? u"(none)"
                                                    : FromChar16(LanguageTable[index].name);
    }

    // The token is looked up under "eng" whatever the entry's own language. The string returned is
    // an allocation, so it is copied before it is freed.
    static std::u16string TokenText(UINTN index) {
        CHAR16* text = GetHiiString(OWN_STRINGS_HANDLE, LanguageTable[index].token, u"eng");
        std::u16string result = text == nullptr ? u"(none)" : FromChar16(text);
        BootServices->FreePool(text);
        return result;
    }
};

TEST_F(LanguageTableTest, TwoCodesGiveTwoEntriesAndAStrayByteIsIgnored) {
    // The second value is 7 bytes, two whole codes of three and one byte over. It is also built
    // over the table left by the first round.
    for (const std::string codes : {"engfra", "engfrax"}) {
        SCOPED_TRACE(codes);
        SetLangCodes(codes);
        BuildLanguageTable();
        ASSERT_EQ(LanguageCount, 2u);
        EXPECT_EQ(Code(0), "eng");
        EXPECT_EQ(Code(1), "fra");
        EXPECT_EQ(FromChar16(LanguageTable[1].unicodeCode), u"fra");
        EXPECT_EQ(Name(0), u"English");
        EXPECT_EQ(Name(1), u"Fran\u00e7ais");
        // The name went into the driver's own strings under a new token, for the options.
        EXPECT_EQ(TokenText(1), u"Fran\u00e7ais");
    }
}

TEST_F(LanguageTableTest, WithoutLangCodesTheOneLanguageIsEnglish) {
    BuildLanguageTable();
    ASSERT_EQ(LanguageCount, 1u);
    EXPECT_EQ(Code(0), "eng");
    EXPECT_EQ(FromChar16(LanguageTable[0].unicodeCode), u"eng");
    EXPECT_EQ(Name(0), u"English");
}

TEST_F(LanguageTableTest, LanguageWithoutItsNameGetsNoNameAndNoToken) {
    SetLangCodes("ger");
    BuildLanguageTable();
    ASSERT_EQ(LanguageCount, 1u);
    EXPECT_EQ(LanguageTable[0].name, nullptr);
    // The entry still counts as a language. 0xFFFF in the token tells users of the table that
    // there is no string to show.
    EXPECT_EQ(LanguageTable[0].token, 0xFFFF);
}

TEST_F(LanguageTableTest, ARebuildReplacesTheTable) {
    SetLangCodes("engfra");
    BuildLanguageTable();
    SetLangCodes("fra");
    BuildLanguageTable();
    // The count has to shrink along with the table, or the old second entry would still be
    // reachable.
    ASSERT_EQ(LanguageCount, 1u);
    EXPECT_EQ(Code(0), "fra");
}

TEST_F(LanguageTableTest, NoMemoryLeavesNoTable) {
    SetLangCodes("engfra");
    // One allocation succeeds and the next fails, so the build breaks off partway. Pointer and
    // count must then both be cleared, since a count left without a table would send readers
    // through a null pointer.
    firmware().failAllocationsAfter(1);
    BuildLanguageTable();
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(LanguageTable, nullptr);
    EXPECT_EQ(LanguageCount, 0u);
}

} // namespace
