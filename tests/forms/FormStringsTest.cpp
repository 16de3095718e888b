#include "forms/FormStrings.h"

#include "boot/LanguageTable.h"
#include "forms/SetupData.h"
#include "platform/framework/HiiDatabase.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/HiiPackageBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The wide characters measure 38 bytes each, twice the 19 of a narrow glyph, and so take two
// columns.
constexpr char16_t WIDE = 0x4E2D;
constexpr char16_t WIDE_TOO = 0x4E01;
constexpr char16_t FULL_WIDTH_A = 0xFF21;
// Thai: not in the built-in font.
constexpr char16_t NO_GLYPH = 0x0E01;

// A form set op of its full 36 bytes and the end of the form set.
Bytes FormSetIfr() {
    // The body stays zero because the tests only compare the package byte for byte. The op's
    // second byte repeats its own length, 36.
    Bytes ops(36, 0);
    ops[0] = 0x0E;
    ops[1] = 36;
    ops.push_back(0x10);
    ops.push_back(2);
    return ops;
}

// The markers take no cell themselves, so this is one wide character and two narrow ones: 2 + 1 +
// 1 = 4 cells, or 76 glyph bytes.
const std::u16string MARKED = std::u16string{WIDE_CHAR, WIDE, NARROW_CHAR} + u"ok";

// The driver's own strings in two languages, and another driver's package, in the real database
// on the built-in font.
class FormStringsTest : public ConsoleTest {
protected:
    // The database has to exist and be installed as a protocol before a test runs, because the
    // functions under test look it up themselves. HiiProtocol is still null when SetUp ends.
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_EQ(CreateHiiDatabase(BuiltInFont(), &database_), EFI_SUCCESS);
        // A null handle asks the boot services to create a new one for the protocol.
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(
                      &handle, &EFI_HII_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &database_->Protocol),
                  EFI_SUCCESS);
        // A token is the string's position in its language's list, counted from 0. Token 2 is
        // therefore "Boot" or its French form, and token 3 is MARKED in both languages.
        ownHandle_ = Register(StringRun(
            {{u"eng", u"English", {u"eng", u"English", u"Boot", MARKED}},
             {u"fra", u"Fran\u00E7ais", {u"fra", u"Fran\u00E7ais", u"D\u00E9marrage", MARKED}}}));
        // This package has one language and also carries forms, so the tests can tell the two
        // handles apart by their strings and by whether a form package is found.
        otherHandle_ = Register(StringRun({{u"eng", u"English", {u"eng", u"English", u"Network"}}}),
                                IfrPackage(FormSetIfr()));
        // From here on OWN_STRINGS_HANDLE stands for this package; without the assignment it would
        // not lead to the driver's strings.
        DriverStringsHandle = ownHandle_;
        // The mark stays before the database, which TearDown destroys before the leak check.
        ExpectNoLeaks();
    }

    void TearDown() override {
        DestroyHiiDatabase(&database_);
        ConsoleTest::TearDown();
    }

    // Registers a string package, with a form package behind it when one is given, and returns the
    // handle the database chose. It uses EXPECT because the ASSERT macros need a function that
    // returns void.
    EFI_HII_HANDLE Register(const Bytes& strings, const Bytes& ifr = {}) {
        std::vector<Bytes> packages = {strings};
        if (!ifr.empty()) {
            packages.push_back(ifr);
        }
        PackageList list(packages);
        EFI_HII_HANDLE handle = 0;
        EXPECT_EQ(database_->Protocol.NewPack(&database_->Protocol, list.get(), &handle),
                  EFI_SUCCESS);
        return handle;
    }

    // The fetched string as a value, the buffer freed.
    static std::optional<std::u16string> Take(CHAR16* string) {
        // A failed fetch becomes nullopt, which never compares equal to an empty string, so the
        // tables can expect one or the other.
        if (string == nullptr) {
            return std::nullopt;
        }
        std::u16string text = FromChar16(string);
        // This clears only the local copy of the pointer. Callers pass the result of a fetch
        // straight in and keep no pointer to the freed buffer.
        FreeAndClear(&string);
        return text;
    }

    HiiDatabase* database_ = nullptr;
    EFI_HII_HANDLE ownHandle_ = 0;
    EFI_HII_HANDLE otherHandle_ = 0;
};

// The protocol is uninstalled between two calls of BindHii. The second call can only succeed by
// using the pointer kept from the first, since a new search would find nothing.
TEST_F(FormStringsTest, BindHiiLocatesOnceAndKeepsTheProtocol) {
    EXPECT_EQ(HiiProtocol, nullptr);
    ASSERT_EQ(BindHii(), EFI_SUCCESS);
    EXPECT_EQ(HiiProtocol, &database_->Protocol);
    EFI_HANDLE handle = nullptr;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // SetUp did not keep the handle it installed on, so it is looked up again. The buffer with the
    // result comes from the pool and is freed once the first handle is copied out.
    ASSERT_EQ(BootServices->LocateHandleBuffer(ByProtocol, &EFI_HII_PROTOCOL_GUID, nullptr, &count,
                                               &handles),
              EFI_SUCCESS);
    handle = handles[0];
    BootServices->FreePool(handles);
    ASSERT_EQ(BootServices->UninstallProtocolInterface(handle, &EFI_HII_PROTOCOL_GUID,
                                                       &database_->Protocol),
              EFI_SUCCESS);
    EXPECT_EQ(BindHii(), EFI_SUCCESS) << "the bound protocol is kept for the life of the driver";
}

TEST_F(FormStringsTest, GetFormStringReadsByHandleAndTokenInTheRawForm) {
    struct Case {
        const char* name;
        EFI_HII_HANDLE handle;
        STRING_REF token;
        std::optional<std::u16string> expected;
    };
    // Token 2 exists in both packages, so the first three rows show that the handle picks the
    // text. Handle 0 is passed on as it is and not taken for the driver's own.
    const Case cases[] = {
        {"own strings by their stand-in handle", OWN_STRINGS_HANDLE, 2, u"Boot"},
        {"own strings by their real handle", ownHandle_, 2, u"Boot"},
        {"another package", otherHandle_, 2, u"Network"},
        {"handle 0 has nothing", 0, 2, std::nullopt},
        {"a token past the package", OWN_STRINGS_HANDLE, 99, std::nullopt},
        {"width markers stay in the text", OWN_STRINGS_HANDLE, 3, MARKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Take(GetFormString(c.handle, c.token)), c.expected);
    }
}

TEST_F(FormStringsTest, GetHiiStringReadsTheLanguageAsked) {
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, 2, u"fra")), u"D\u00E9marrage");
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, 2, u"eng")), u"Boot");
    // With no language named, the lookup gives the English text here, although the package also
    // holds a French one.
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, 2, nullptr)), u"Boot");
}

TEST_F(FormStringsTest, MeasureTextCountsGlyphBytesAndSkipsWhatTheFontLacks) {
    struct Case {
        const char* name;
        std::u16string text;
        UINTN bytes;
    };
    // Each narrow glyph adds 19 bytes and each wide one 38, so "abc" is 3 * 19 = 57 and 'a' with
    // one wide character is 19 + 38 = 57. A missing glyph must not end the count: in the row of
    // two missing characters the 'b' behind them still adds its 19.
    const Case cases[] = {
        {"narrow", u"abc", 57},
        {"wide", std::u16string{WIDE, WIDE_TOO}, 76},
        {"full-width form", std::u16string{FULL_WIDTH_A}, 38},
        {"mixed", std::u16string{u'a', WIDE}, 57},
        {"a character the font lacks adds nothing", std::u16string{u'a', NO_GLYPH, u'b'}, 38},
        {"two missing in a row", std::u16string{NO_GLYPH, NO_GLYPH, u'b'}, 19},
        {"only missing", std::u16string{NO_GLYPH}, 0},
        {"markers take no cell", MARKED, 76},
        {"empty", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeasureText(c.text.c_str()), c.bytes);
    }
    // A null pointer measures like an empty string.
    EXPECT_EQ(MeasureText(nullptr), 0u);
}

// The result counts characters and not columns. Two wide characters in three columns give 1,
// because the second would need a fourth column. With two missing glyphs before "ab" and one
// column the result is 3: the missing ones cost nothing, 'a' fills the column and 'b' is left out.
TEST_F(FormStringsTest, CharsThatFitTakesTheLeadingCharactersWithinTheColumns) {
    struct Case {
        const char* name;
        std::u16string text;
        UINTN columns;
        UINTN fit;
    };
    const Case cases[] = {
        {"two wide in three columns", std::u16string{WIDE, WIDE_TOO}, 3, 1},
        {"two wide in four columns", std::u16string{WIDE, WIDE_TOO}, 4, 2},
        {"narrow", u"abcdef", 4, 4},
        {"all fit", u"abc", 10, 3},
        {"wide after narrow", std::u16string{u'a', WIDE}, 2, 1},
        {"nothing fits in 0", u"abc", 0, 0},
        {"missing glyphs take no cell", std::u16string{NO_GLYPH, NO_GLYPH, u'a', u'b'}, 1, 3},
        {"empty", u"", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharsThatFit(c.text.c_str(), c.columns), c.fit);
    }
}

TEST_F(FormStringsTest, IsWideCharAnswersForTheGlyphOfOneCharacter) {
    struct Case {
        char16_t character;
        bool wide;
    };
    // A character without a glyph and the two width markers answer false, as does 0x2550, a
    // box-drawing character with a narrow glyph.
    const Case cases[] = {{WIDE, true},      {FULL_WIDTH_A, true}, {u'a', false},
                          {NO_GLYPH, false}, {WIDE_CHAR, false},   {NARROW_CHAR, false},
                          {0x2550, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.character));
        EXPECT_EQ(IsWideChar(c.character), c.wide);
    }
}

// A run is all narrow only when IsWideChar would say so of each character and none lacks a glyph;
// a marker inside would change how the run measures, so it never is.
TEST_F(FormStringsTest, AllNarrowAnswersForARunAsIsWideCharDoesForEachCharacter) {
    struct Case {
        const char* name;
        std::u16string text;
        bool narrow;
    };
    const std::u16string longest(ALL_NARROW_LARGEST_RUN, u'a');
    const Case cases[] = {
        {"narrow", u"Boot Menu", true},
        {"box drawing", u"\u2550\u2551", true},
        {"a wide glyph", std::u16string{u'a', WIDE}, false},
        {"a full-width letter", std::u16string{FULL_WIDTH_A}, false},
        {"a glyph missing", std::u16string{u'a', NO_GLYPH}, false},
        {"a wide marker before a narrow letter", std::u16string{WIDE_CHAR, u'a'}, false},
        {"a narrow marker", std::u16string{NARROW_CHAR, u'a'}, false},
        {"the longest run", longest, true},
        {"longer than that", longest + u"a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AllNarrow(c.text.c_str(), c.text.size()), c.narrow);
    }
}

// Cells are glyph bytes divided by 19: "Boot" has 76 bytes and so 4 cells. MARKED also gives 4,
// though it has five characters. A token that cannot be fetched has 0 cells.
TEST_F(FormStringsTest, FormStringCellsMeasuresAFetchedString) {
    EXPECT_EQ(FormStringCells(OWN_STRINGS_HANDLE, 2), 4u);
    EXPECT_EQ(FormStringCells(OWN_STRINGS_HANDLE, 3), 4u);
    EXPECT_EQ(FormStringCells(OWN_STRINGS_HANDLE, 99), 0u);
}

TEST_F(FormStringsTest, SetHiiStringCreatesAndReplacesInEveryLanguage) {
    STRING_REF token = AddHiiString(ownHandle_, u"Exit");
    ASSERT_NE(token, INVALID_STRING_TOKEN);
    // Tokens 0 to 3 are taken by the registered strings, so a new string must come after them.
    EXPECT_GT(token, 3);
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, token, u"eng")), u"Exit");
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, token, u"fra")), u"Exit");

    // Replacing keeps the token, and the French text is overwritten along with the English one.
    EXPECT_EQ(SetHiiString(ownHandle_, 2, u"Start"), 2);
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, 2, u"eng")), u"Start");
    EXPECT_EQ(Take(GetHiiString(OWN_STRINGS_HANDLE, 2, u"fra")), u"Start");

    // A null text is refused with the invalid token.
    EXPECT_EQ(SetHiiString(ownHandle_, 2, nullptr), INVALID_STRING_TOKEN);
}

TEST_F(FormStringsTest, GetFormPackageReadsTheWholePackageAndItsSize) {
    UINTN size = 0;
    UINT8* package = GetFormPackage(otherHandle_, 0, &size);
    ASSERT_NE(package, nullptr);
    // The size covers the whole package with its header, not just the ops, so the copy equals what
    // IfrPackage built for registration.
    EXPECT_EQ(std::vector<UINT8>(package, package + size), IfrPackage(FormSetIfr()));
    FreeAndClear(&package);
    EXPECT_EQ(GetFormPackage(ownHandle_, 0, nullptr), nullptr) << "a package without forms";
}

TEST_F(FormStringsTest, GetHiiHandlesListsEveryHandle) {
    UINT16 count = 0;
    EFI_HII_HANDLE* handles = GetHiiHandles(&count);
    ASSERT_NE(handles, nullptr);
    // The count is in handles, not bytes, and the handles come in the order in which SetUp
    // registered them.
    EXPECT_EQ(std::vector<EFI_HII_HANDLE>(handles, handles + count),
              (std::vector<EFI_HII_HANDLE>{ownHandle_, otherHandle_}));
    FreeAndClear(&handles);
}

// Without any HII protocol every operation answers its failure value.
class FormStringsWithoutHiiTest : public ConsoleTest {};

TEST_F(FormStringsWithoutHiiTest, EveryOperationAnswersItsFailureValue) {
    EXPECT_EQ(BindHii(), EFI_NOT_FOUND);
    EXPECT_EQ(HiiProtocol, nullptr);
    EXPECT_EQ(GetFormString(OWN_STRINGS_HANDLE, 1), nullptr);
    EXPECT_EQ(GetHiiString(1, 1, u"eng"), nullptr);
    EXPECT_EQ(MeasureText(u"abc"), 0u);
    EXPECT_EQ(CharsThatFit(u"abc", 2), 3u) << "characters that measure 0 cells all fit";
    EXPECT_FALSE(IsWideChar(WIDE));
    EXPECT_EQ(FormStringCells(1, 1), 0u);
    EXPECT_EQ(SetHiiString(1, 0, u"x"), INVALID_STRING_TOKEN);
    EXPECT_EQ(AddHiiString(1, u"x"), INVALID_STRING_TOKEN);
    EXPECT_EQ(GetFormPackage(1, 0, nullptr), nullptr);
    // Starts at a value other than 0, so the check below shows that the failing call stored a 0.
    UINT16 count = 9;
    EXPECT_EQ(GetHiiHandles(&count), nullptr);
    EXPECT_EQ(count, 0);
}

// A fake protocol shows what is passed and makes each call fail.
class FormStringsFakeTest : public ConsoleTest {
protected:
    // Handle 7 plays the driver's own package, and a different string is stored under handle 0. A
    // wrong mapping of either handle would therefore return the wrong text instead of failing
    // unseen.
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        DriverStringsHandle = 7;
        hii.strings[{7, 1}] = u"own";
        hii.strings[{0, 1}] = u"zero";
        MarkPool();
        ExpectNoLeaks();
    }

    // A test may point LanguageTable at an array on its own stack and leave early through a failed
    // ASSERT. Resetting it here keeps a later test from reading through that dead pointer.
    void TearDown() override {
        LanguageTable = nullptr;
        LanguageCount = 0;
        ConsoleTest::TearDown();
    }
};

TEST_F(FormStringsFakeTest, OnlyTheStandInHandleIsMapped) {
    CHAR16* own = GetFormString(OWN_STRINGS_HANDLE, 1);
    CHAR16* zero = GetFormString(0, 1);
    EXPECT_EQ(FromChar16(own), u"own");
    EXPECT_EQ(FromChar16(zero), u"zero");
    FreeAndClear(&own);
    FreeAndClear(&zero);
    // Each fetch calls the protocol twice, first for the size and then for the text, so each
    // handle is recorded twice. Both calls have to carry the mapped handle.
    EXPECT_EQ(hii.getStringHandles, (std::vector<EFI_HII_HANDLE>{7, 7, 0, 0}));
}

TEST_F(FormStringsFakeTest, AFailedFetchGivesNullAndFreesWhatItTook) {
    struct Case {
        const char* name;
        EFI_STATUS first;
        EFI_STATUS second;
        bool unterminated;
        int allocations;
    };
    // The last column is handed to failAllocationsAfter: 0 makes the first allocation fail and -1
    // lets all succeed. In the last row both calls succeed, but text without a NUL must be
    // refused, as measuring it would run past the buffer.
    const Case cases[] = {
        {"the first call fails", EFI_NOT_FOUND, EFI_SUCCESS, false, -1},
        {"the second call fails", EFI_SUCCESS, EFI_DEVICE_ERROR, false, -1},
        {"no memory for the string", EFI_SUCCESS, EFI_SUCCESS, false, 0},
        {"a string without its NUL", EFI_SUCCESS, EFI_SUCCESS, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hii.firstCallStatus = c.first;
        hii.secondCallStatus = c.second;
        hii.unterminated = c.unterminated;
        firmware().failAllocationsAfter(c.allocations);
        EXPECT_EQ(GetFormString(OWN_STRINGS_HANDLE, 1), nullptr);
        EXPECT_EQ(FormStringCells(OWN_STRINGS_HANDLE, 1), 0u);
        firmware().failAllocationsAfter(-1);
    }
}

TEST_F(FormStringsFakeTest, SetHiiStringPassesEveryLanguageAndTheHandleAsGiven) {
    EXPECT_EQ(SetHiiString(OWN_STRINGS_HANDLE, 0, u"new"), 100);
    EXPECT_EQ(SetHiiString(3, 42, u"again"), 42);
    ASSERT_EQ(hii.newStringCalls.size(), 2u);
    EXPECT_EQ(hii.newStringCalls[0].language, u"   ");
    EXPECT_EQ(hii.newStringCalls[0].handle, OWN_STRINGS_HANDLE);
    EXPECT_EQ(hii.newStringCalls[0].token, 0);
    EXPECT_EQ(hii.newStringCalls[1].handle, 3);
    EXPECT_EQ(hii.newStringCalls[1].text, u"again");
    hii.newStringStatus = EFI_OUT_OF_RESOURCES;
    EXPECT_EQ(SetHiiString(3, 42, u"again"), INVALID_STRING_TOKEN);
}

// The function makes one call per entry of the language table, yet each call names the language of
// three spaces and passes the caller's token unchanged. With token 0 and two languages the fake
// hands out 100 and then 101, and the last one is returned. With no entries the token comes back
// as it was given.
TEST_F(FormStringsFakeTest, SetHiiStringForLanguagesStoresOncePerLanguage) {
    LanguageEntry table[3] = {};
    struct Case {
        const char* name;
        UINTN languages;
        STRING_REF token;
        EFI_STATUS status;
        size_t calls;
        STRING_REF result;
    };
    const Case cases[] = {
        {"the same token back", 3, 5, EFI_SUCCESS, 3, 5},
        {"new tokens: the last one wins", 2, 0, EFI_SUCCESS, 2, 101},
        {"every call fails", 2, 5, EFI_DEVICE_ERROR, 2, INVALID_STRING_TOKEN},
        {"no languages: nothing stored", 0, 5, EFI_SUCCESS, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hii.newStringCalls.clear();
        hii.nextToken = 100;
        hii.newStringStatus = c.status;
        LanguageTable = table;
        LanguageCount = c.languages;
        EXPECT_EQ(SetHiiStringForLanguages(9, c.token, u"text"), c.result);
        ASSERT_EQ(hii.newStringCalls.size(), c.calls);
        for (const FakeHii::NewStringCall& call : hii.newStringCalls) {
            EXPECT_EQ(call.language, u"   ");
            EXPECT_EQ(call.token, c.token);
            EXPECT_EQ(call.handle, 9);
        }
    }
    LanguageTable = nullptr;
    // The count claims two entries while the table is null, so the null check has to win over the
    // count.
    LanguageCount = 2;
    EXPECT_EQ(SetHiiStringForLanguages(9, 5, u"text"), 5) << "a missing table has no entries";
}

TEST_F(FormStringsFakeTest, TwoCallFetchesOfPackagesAndHandlesFailCleanly) {
    // Six bytes of forms and three handles of two bytes each: both fetches are told a length of 6
    // by their first call.
    hii.forms = {6, 0, 0, 0, 3, 0};
    hii.handles = {1, 2, 3};
    struct Case {
        const char* name;
        EFI_STATUS first;
        EFI_STATUS second;
        int allocations;
        UINTN sizeAfter;
        UINT16 countAfter;
    };
    // The package size is stored once a second call was made; the handle count is the byte
    // length the first call reported when only that call was made.
    const Case cases[] = {
        {"the first call fails", EFI_NOT_FOUND, EFI_SUCCESS, -1, 77, 0},
        {"the second call fails", EFI_SUCCESS, EFI_DEVICE_ERROR, -1, 6, 0},
        {"no memory", EFI_SUCCESS, EFI_SUCCESS, 0, 77, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hii.firstCallStatus = c.first;
        hii.secondCallStatus = c.second;
        firmware().failAllocationsAfter(c.allocations);
        // 77 and 99 are values no call stores, so finding one afterwards proves the output was
        // left alone. The size keeps its 77 when no second call was made, while the count is
        // overwritten in every row.
        UINTN size = 77;
        EXPECT_EQ(GetFormPackage(1, 0, &size), nullptr);
        EXPECT_EQ(size, c.sizeAfter);
        UINT16 count = 99;
        EXPECT_EQ(GetHiiHandles(&count), nullptr);
        EXPECT_EQ(count, c.countAfter);
        firmware().failAllocationsAfter(-1);
    }
}

} // namespace
