/*
 * Exercises in-memory copies of the indexed variables, addressed by their number in the variable
 * table, with one cache for current values and one for defaults. The table must be indexed before
 * a cache is built, which the fixture does. Plain edits change the cache and leave the store
 * alone, whereas a language choice is translated and stored at once. The two boot orders get
 * special treatment: building the cache blanks inactive or disabled entries, and setting a slot
 * rearranges the list around it. The caches, boot options, language table and current group are
 * globals that the code under test reads, so the tests set them first.
 */
#include "boot/ValueCache.h"

#include "boot/BootOptionList.h"
#include "boot/LanguageTable.h"
#include "boot/Variables.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "tests/support/VariableFixture.h"

#include <cstring>

namespace {

constexpr uint16_t E = 0xFFFF;

// Low byte first, as the variables hold their 16-bit words.
Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes bytes;
    for (uint16_t word : words) {
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A "LegacyDevOrder" record: device type, length, slots.
Bytes LegacyRecord(uint32_t type, std::initializer_list<uint16_t> slots) {
    // The length counts itself and the slots but not the type. Two slots give a length of 6 and a
    // record of 10 bytes, a size the group offsets further down depend on.
    Bytes record(4);
    std::memcpy(record.data(), &type, 4);
    return Concat({record, Words({static_cast<uint16_t>(2 + 2 * slots.size())}), Words(slots)});
}

class ValueCacheTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
    }
    void Build() { ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS); }
    // Setting a variable with size 0 deletes it. The name is built from a single digit, so the
    // number must be below 10.
    void Delete(size_t number) {
        std::u16string name = u"Var" + std::u16string(1, static_cast<char16_t>(u'0' + number));
        ASSERT_EQ(RuntimeServices->SetVariable(name.c_str(), &kTestVendor, kNvBs, 0, nullptr),
                  EFI_SUCCESS);
    }
};

// The defaults are built while 0, 2 and 4 exist; then 2 and 4 are deleted and 0 is changed. The
// current cache must take 0 from the store, 2 and 4 from the defaults, and leave 1, which exists
// in neither, empty with size 0.
TEST_F(ValueCacheTest, BuildTakesTheStoreAndFallsBackToOwnCopies) {
    ExpectNoLeaks();
    StoreNumber(0, {1, 2});
    StoreNumber(2, {2, 2});
    StoreNumber(4, {4});
    ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    Delete(2);
    Delete(4);
    StoreNumber(0, {9});

    ASSERT_EQ(BuildValueCache(&CurrentValues, DefaultValues), EFI_SUCCESS);
    EXPECT_EQ(ValueCacheCount(CurrentValues), 9u);
    EXPECT_EQ(EntryBytes(CurrentValues[0]), (Bytes{9}));
    EXPECT_EQ(EntryBytes(CurrentValues[1]), std::nullopt);
    EXPECT_EQ(CurrentValues[1].size, 0u);
    EXPECT_EQ(EntryBytes(CurrentValues[2]), (Bytes{2, 2}));
    // The fallback must be a separate block, since each cache frees its own entries.
    EXPECT_NE(CurrentValues[2].data, DefaultValues[2].data);
    EXPECT_EQ(EntryBytes(CurrentValues[4]), (Bytes{4}));
}

// Both builds write to the same pointer, so the leak check shows that the second one released the
// first array and its values.
TEST_F(ValueCacheTest, RebuildReleasesThePreviousCache) {
    ExpectNoLeaks();
    StoreNumber(3, {3});
    Build();
    Build();
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{3}));
}

TEST_F(ValueCacheTest, FailedFallbackCopyIsReportedAndTheRestIsBuilt) {
    ExpectNoLeaks();
    StoreNumber(2, {2});
    StoreNumber(4, {4});
    ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    Delete(2);
    Delete(4);
    // The array and the copy of number 2 succeed; the copy of number 4 does not.
    firmware().failAllocationsAfter(2);
    EXPECT_EQ(BuildValueCache(&CurrentValues, DefaultValues), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    // An error from the build does not mean that there is no cache: the array and the entries that
    // could be filled stay usable. A null cache results when the array itself cannot be allocated.
    ASSERT_NE(CurrentValues, nullptr);
    EXPECT_EQ(EntryBytes(CurrentValues[2]), (Bytes{2}));
    EXPECT_EQ(EntryBytes(CurrentValues[4]), std::nullopt);
    EXPECT_EQ(CurrentValues[4].size, 0u);
}

TEST_F(ValueCacheTest, NoMemoryForTheArrayBuildsNothing) {
    ExpectNoLeaks();
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(CurrentValues, nullptr);
}

// A cache is built first, so the failing build has something to release. The pointer must be null
// afterwards, because entries numbered by the old table would no longer match.
TEST_F(ValueCacheTest, MissingOrEmptyVariableTableBuildsNothing) {
    ExpectNoLeaks();
    Build();
    IndexVariables({});
    EXPECT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(CurrentValues, nullptr);
    (void)IndexSetupData(nullptr, 0);
    EXPECT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(ValueCacheCount(CurrentValues), 0u);
}

TEST_F(ValueCacheTest, BootOrderShowsInactiveOptionsAsEmptySlots) {
    BootOption options[3] = {};
    options[0] = {.Number = 1, .Attributes = LOAD_OPTION_ACTIVE};
    options[1] = {.Number = 2, .Attributes = 0};
    // The extra attribute bit shows that just the active bit is tested, not the whole attribute
    // value.
    options[2] = {.Number = 3, .Attributes = LOAD_OPTION_ACTIVE | 0x100};
    // Slots that name an inactive option become empty in place, without closing the gap: {3, 2, 1}
    // turns into {3, E, 1}. Numbers without an option, such as 9, are kept.
    struct Case {
        const char* what;
        bool listed;
        Bytes stored;
        Bytes expected;
    } cases[] = {
        {"inactive option", true, Words({3, 2, 1}), Words({3, E, 1})},
        {"option not in the list stays", true, Words({9, 2}), Words({9, E})},
        {"no list changes nothing", false, Words({3, 2, 1}), Words({3, 2, 1})},
        {"a trailing odd byte stays", true, Concat({Words({2}), Bytes{2}}),
         Concat({Words({E}), Bytes{2}})},
        {"one byte has no slot", true, Bytes{2}, Bytes{2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootOptions = c.listed ? options : nullptr;
        BootOptionCount = c.listed ? 3 : 0;
        StoreNumber(7, c.stored);
        // The blanking is part of building the cache, so each case needs a new build after its
        // value is stored.
        Build();
        EXPECT_EQ(EntryBytes(CurrentValues[7]), c.expected);
    }
}

TEST_F(ValueCacheTest, LegacyOrderShowsDisabledDevicesAsEmptySlots) {
    Bytes truncated = LegacyRecord(3, {0xFF04, 0xFF05, 0x0006});
    // The full record has 12 bytes. Cut to 8, it still claims three slots but holds one, at bytes
    // 6 and 7, and just that one may be blanked.
    truncated.resize(8);
    Bytes truncatedShown = truncated;
    truncatedShown[6] = truncatedShown[7] = 0xFF;
    // The length is 0x0100, or 256, in a value of 8 bytes. The single slot 0xFF01 is still
    // handled, and nothing behind it is touched.
    Bytes longLength = {2, 0, 0, 0, 0x00, 0x01, 0x01, 0xFF};
    Bytes longLengthShown = {2, 0, 0, 0, 0x00, 0x01, 0xFF, 0xFF};
    // In the zero-length row the second record starts at byte 4. Its type is bytes 4 to 7, its
    // length of 4 is at byte 8, and its one slot, 0xFF01 at byte 10, is shown as empty.
    struct Case {
        const char* what;
        Bytes stored;
        Bytes expected;
    } cases[] = {
        {"two groups", Concat({LegacyRecord(2, {0x0001, 0xFF02}), LegacyRecord(3, {0xFF03})}),
         Concat({LegacyRecord(2, {0x0001, E}), LegacyRecord(3, {E})})},
        {"any non-zero high byte", LegacyRecord(2, {0x0101, 0x8002, 0x0003}),
         LegacyRecord(2, {E, E, 0x0003})},
        {"a record cut short keeps to the value", Concat({LegacyRecord(2, {0x0100}), truncated}),
         Concat({LegacyRecord(2, {E}), truncatedShown})},
        {"a length past the value reads only the slots there", longLength, longLengthShown},
        {"a header cut short is left alone", Concat({LegacyRecord(2, {0xFF01}), Bytes{1, 2, 3}}),
         Concat({LegacyRecord(2, {E}), Bytes{1, 2, 3}})},
        // Length 0: the next record starts four bytes on, inside this one.
        {"a zero length moves on by four bytes", Bytes{5, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0xFF},
         Bytes{5, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreNumber(8, c.stored);
        Build();
        EXPECT_EQ(EntryBytes(CurrentValues[8]), c.expected);
    }
}

TEST_F(ValueCacheTest, ReadsGiveZeroBytesPastTheValue) {
    StoreNumber(3, {0xA, 0xB, 0xC});
    Build();
    struct Case {
        UINTN offset;
        UINTN width;
        Bytes expected;
    } cases[] = {
        {2, 4, {0xC, 0, 0, 0}}, {0, 3, {0xA, 0xB, 0xC}}, {1, 1, {0xB}}, {3, 2, {0, 0}},
        {10, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.width);
        // The filler makes sure that the zero bytes past the value were really written: offset 2
        // with width 4 on three bytes must give 0xC, 0, 0, 0.
        Bytes buffer(c.width, 0x55);
        ASSERT_EQ(GetQuestionValue(3, c.offset, c.width, buffer.data()), EFI_SUCCESS);
        EXPECT_EQ(buffer, c.expected);
    }
    // Reading past the end pads the buffer but must not grow the entry.
    EXPECT_EQ(CurrentValues[3].size, 3u);
}

TEST_F(ValueCacheTest, WritesGrowTheValueWithZeroBytes) {
    ExpectNoLeaks();
    StoreNumber(3, {0xA, 0xB, 0xC});
    Build();
    Bytes two = {1, 2};
    // The entry is empty, so a two-byte write at offset 10 creates 12 bytes, the first ten of them
    // zero.
    ASSERT_EQ(AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, 2, 10, 2, two.data()),
              EFI_SUCCESS);
    EXPECT_EQ(EntryBytes(CurrentValues[2]), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    ASSERT_EQ(AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, 3, 2, 2, two.data()),
              EFI_SUCCESS);
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{0xA, 0xB, 1, 2}));
    // A write inside the value replaces its bytes and keeps the length at 4.
    ASSERT_EQ(AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, 3, 0, 1, two.data()),
              EFI_SUCCESS);
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{1, 0xB, 1, 2}));
    // Only the cache changed.
    EXPECT_EQ(StoredNumber(3), (Bytes{0xA, 0xB, 0xC}));
    EXPECT_EQ(StoredNumber(2), std::nullopt);
}

// The variable appears after the build, so its entry starts out empty. The read has to fetch it
// from the store and keep it in the cache.
TEST_F(ValueCacheTest, AnEmptyEntryIsFilledFromTheStoreWhenRead) {
    Build();
    StoreNumber(6, {6, 6});
    Bytes buffer(2);
    ASSERT_EQ(GetQuestionValue(6, 0, 2, buffer.data()), EFI_SUCCESS);
    EXPECT_EQ(buffer, (Bytes{6, 6}));
    EXPECT_EQ(EntryBytes(CurrentValues[6]), (Bytes{6, 6}));
}

TEST_F(ValueCacheTest, InvalidAccessesLeaveTheBufferUntouched) {
    StoreNumber(3, {1});
    Build();
    uint8_t data[4];
    // The overflow row adds 2 to the largest offset, which wraps to 1 and would pass a check of
    // the sum alone. Variable 5 is in neither the cache nor the store, so reading it is an error,
    // unlike reading past the end of a value that exists.
    struct Case {
        const char* what;
        UINTN direction;
        ValueCacheEntry* cache;
        UINTN number;
        UINTN offset;
        UINTN width;
        uint8_t* buffer;
    } cases[] = {
        {"number past the table", CACHE_ACCESS_READ, CurrentValues, 9, 0, 1, data},
        {"null buffer", CACHE_ACCESS_READ, CurrentValues, 3, 0, 1, nullptr},
        {"width 0", CACHE_ACCESS_WRITE, CurrentValues, 3, 0, 0, data},
        {"no cache", CACHE_ACCESS_READ, nullptr, 3, 0, 1, data},
        {"offset + width overflows", CACHE_ACCESS_WRITE, CurrentValues, 3, ~UINTN{0}, 2, data},
        {"unknown direction", 2, CurrentValues, 3, 0, 1, data},
        {"variable missing everywhere", CACHE_ACCESS_READ, CurrentValues, 5, 0, 1, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(data, 0x55, sizeof(data));
        EXPECT_EQ(AccessCachedValue(c.direction, c.cache, c.number, c.offset, c.width, c.buffer),
                  EFI_INVALID_PARAMETER);
        EXPECT_EQ(Bytes(data, data + 4), Bytes(4, 0x55));
    }
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{1}));
}

// Growing from 2 to 6 bytes needs a new block. The old one may be released after that allocation
// has succeeded, or the value would be lost here. The failure is reported as an invalid parameter,
// not as a lack of memory.
TEST_F(ValueCacheTest, FailedGrowthLeavesTheEntryAsItWas) {
    ExpectNoLeaks();
    StoreNumber(3, {1, 2});
    Build();
    Bytes value = {9};
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, 3, 5, 1, value.data()),
              EFI_INVALID_PARAMETER);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{1, 2}));
}

TEST_F(ValueCacheTest, CopyCachedVariableTakesTheSizeAsked) {
    StoreNumber(3, {1, 2, 3, 4});
    Build();
    // The size goes in as a request and comes back as the number of bytes copied. A request of 0
    // means the whole value, and 9 is cut to the 4 bytes there are.
    struct Case {
        UINTN asked;
        Bytes expected;
    } cases[] = {{0, {1, 2, 3, 4}}, {2, {1, 2}}, {4, {1, 2, 3, 4}}, {9, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        UINTN size = c.asked;
        UINT8* copy = CopyCachedVariable(3, &size);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Bytes(copy, copy + size), c.expected);
        // The copy is a block of its own, so the caller can free it without harming the cache.
        EXPECT_NE(copy, CurrentValues[3].data);
        FreeAndClear(&copy);
    }
}

// Three ways to have nothing: no cache yet, a number past the table, and an empty entry. The size
// must come back as 0 in all three, since a caller would otherwise use the 4 it passed in.
TEST_F(ValueCacheTest, CopyCachedVariableOfNothing) {
    ExpectNoLeaks();
    UINTN size = 4;
    EXPECT_EQ(CopyCachedVariable(3, &size), nullptr);
    EXPECT_EQ(size, 0u);
    Build();
    size = 4;
    EXPECT_EQ(CopyCachedVariable(9, &size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 4;
    UINT8* copy = CopyCachedVariable(3, &size);
    EXPECT_EQ(size, 0u);
    FreeAndClear(&copy);
}

TEST_F(ValueCacheTest, ReloadTakesWhatTheStoreHoldsNow) {
    ExpectNoLeaks();
    StoreNumber(3, {1});
    StoreNumber(4, {4});
    Build();
    StoreNumber(3, {2, 2});
    Delete(4);
    // Number 3 gets the new bytes, number 4 was deleted and becomes empty, and number 9 is past
    // the table and must be ignored.
    ReloadCachedVariable(3);
    ReloadCachedVariable(4);
    ReloadCachedVariable(9);
    EXPECT_EQ(EntryBytes(CurrentValues[3]), (Bytes{2, 2}));
    EXPECT_EQ(EntryBytes(CurrentValues[4]), std::nullopt);
    EXPECT_EQ(CurrentValues[4].size, 0u);
}

// The store changes from 7 to 8 between the two builds, so the value read tells which cache
// answered. Once current values exist they win, while the defaults stay readable on their own
// until they are released.
TEST_F(ValueCacheTest, QuestionsReadTheDefaultsWhileNoCurrentValuesExist) {
    StoreNumber(3, {7});
    ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    StoreNumber(3, {8});
    uint8_t value = 0;
    ASSERT_EQ(GetQuestionValue(3, 0, 1, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 7);
    Build();
    ASSERT_EQ(GetQuestionValue(3, 0, 1, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 8);
    ASSERT_EQ(GetDefaultQuestionValue(3, 0, 1, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 7);
    ReleaseValueCache(&DefaultValues);
    EXPECT_EQ(GetDefaultQuestionValue(3, 0, 1, &value), EFI_INVALID_PARAMETER);
}

TEST_F(ValueCacheTest, PlainQuestionsAreStoredAsGiven) {
    Build();
    Bytes value = {5, 6};
    ASSERT_EQ(SetQuestionValue(0, 3, 2, value.data()), EFI_SUCCESS);
    // Two bytes written at offset 3 of a missing value give five bytes with three zeros in front.
    // The store still holds nothing, because a plain question changes the cache alone.
    EXPECT_EQ(EntryBytes(CurrentValues[0]), (Bytes{0, 0, 0, 5, 6}));
    EXPECT_EQ(StoredNumber(0), std::nullopt);
    EXPECT_EQ(SetQuestionValue(0, 0, 1, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SetQuestionValue(9, 0, 1, value.data()), EFI_INVALID_PARAMETER);
}

class LanguageQuestionTest : public ValueCacheTest {
protected:
    void SetUp() override {
        ValueCacheTest::SetUp();
        const char* codes[] = {"eng", "fra", "deu"};
        for (int i = 0; i < 3; i++) {
            // Copies the three letters without a terminator, so codes have to be compared by
            // length.
            std::memcpy(languages_[i].code, codes[i], 3);
            languages_[i].token = static_cast<UINT16>(0x100 + i);
        }
        LanguageTable = languages_;
        LanguageCount = 3;
        TheApplication = &application_;
    }
    LanguageEntry languages_[3] = {};
    Application application_ = {};
};

// The question works with a 16-bit index into the language table, while the variable holds the
// three-letter code. The index replaces the first two bytes and the third is left over: "fra" is
// entry 1 and reads as 1, 0, 'a'. A code missing from the table is passed through unchanged.
TEST_F(LanguageQuestionTest, StoredCodeReadsAsItsIndex) {
    struct Case {
        Bytes stored;
        Bytes read;
    } cases[] = {
        {{'f', 'r', 'a'}, {1, 0, 'a'}},
        {{'e', 'n', 'g'}, {0, 0, 'g'}},
        {{'d', 'e', 'u'}, {2, 0, 'u'}},
        {{'x', 'y', 'z'}, {'x', 'y', 'z'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.begin(), c.stored.end()));
        StoreNumber(1, c.stored);
        Build();
        Bytes buffer(3);
        ASSERT_EQ(GetQuestionValue(1, 0, 3, buffer.data()), EFI_SUCCESS);
        EXPECT_EQ(buffer, c.read);
    }
}

TEST_F(LanguageQuestionTest, IndexIsStoredAsTheCodeAtOnce) {
    ExpectNoLeaks();
    Build();
    struct Case {
        Bytes value;
        Bytes stored;
    } cases[] = {
        {{2, 0, 0}, {'d', 'e', 'u'}},
        {{0, 0, 0}, {'e', 'n', 'g'}},
        // An index outside the table, and a code the table does not hold, stay as they are.
        {{7, 0, 0}, {7, 0, 0}},
        {{'x', 'y', 'z'}, {'x', 'y', 'z'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        // Cleared in each round to show that every write asks for a rebuild, even one whose value
        // was not translated.
        application_.rebuildRequest = 0;
        ASSERT_EQ(SetQuestionValue(1, 0, 3, c.value.data()), EFI_SUCCESS);
        EXPECT_EQ(EntryBytes(CurrentValues[1]), c.stored);
        EXPECT_EQ(StoredNumber(1), c.stored);
        EXPECT_EQ(application_.rebuildRequest, 1);
    }
}

TEST_F(LanguageQuestionTest, TheStoreWriteDecidesTheResult) {
    Build();
    // Firmware refuses runtime access without boot service access, so this makes the store write
    // fail. The cache is updated before that write and keeps "fra", so an error from here does not
    // mean that the cache is unchanged.
    GetVariableRecord(1)->attributes = EFI_VARIABLE_RUNTIME_ACCESS;
    Bytes value = {1, 0, 0};
    EXPECT_EQ(SetQuestionValue(1, 0, 3, value.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(EntryBytes(CurrentValues[1]), (Bytes{'f', 'r', 'a'}));
    EXPECT_EQ(StoredNumber(1), std::nullopt);
}

// With neither a table nor an application, the index must go to the store as it is, and the
// rebuild request must not be raised through the null pointer.
TEST_F(LanguageQuestionTest, WithoutATableTheValueIsStoredRaw) {
    LanguageTable = nullptr;
    LanguageCount = 0;
    TheApplication = nullptr;
    Build();
    Bytes value = {1, 0, 0};
    ASSERT_EQ(SetQuestionValue(1, 0, 3, value.data()), EFI_SUCCESS);
    EXPECT_EQ(StoredNumber(1), (Bytes{1, 0, 0}));
}

// The translation needs memory before anything is changed, so a failure there leaves the cache,
// the store and the rebuild request as they were.
TEST_F(LanguageQuestionTest, NoMemoryForTheEncodingStoresNothing) {
    ExpectNoLeaks();
    Build();
    Bytes value = {1, 0, 0};
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(SetQuestionValue(1, 0, 3, value.data()), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(EntryBytes(CurrentValues[1]), std::nullopt);
    EXPECT_EQ(application_.rebuildRequest, 0);
}

class OrderQuestionTest : public ValueCacheTest {
protected:
    void SetUp() override {
        ValueCacheTest::SetUp();
        // All four options are active, so building the cache blanks none of their slots. Their
        // count sets how many slots a boot order edit works on.
        for (uint16_t i = 0; i < 4; i++) {
            options_[i] = {.Number = static_cast<UINT16>(i + 1), .Attributes = LOAD_OPTION_ACTIVE};
        }
        BootOptions = options_;
        BootOptionCount = 4;
    }
    EFI_STATUS Set(UINTN number, UINTN offset, uint16_t value) {
        // The offset is in bytes, so slot 3 of the boot order is at offset 6.
        return SetQuestionValue(number, offset, 2, &value);
    }
    BootOption options_[4] = {};
};

TEST_F(OrderQuestionTest, BootOrderSlotEditsRewriteTheWholeOrder) {
    // With four options, a cached {3} is treated as {3, E, E, E}, and setting slot 1 to 4 gives
    // {3, 4, E, E}. In the row with five words the edit swaps the first two, and the fifth word
    // stays behind the four edited slots.
    struct Case {
        const char* what;
        Bytes cached;
        UINTN offset;
        uint16_t value;
        Bytes expected;
    } cases[] = {
        {"swap", Words({3, 1, 2, E}), 0, 2, Words({2, 1, 3, E})},
        {"clear", Words({3, 1, 2, E}), 0, E, Words({1, 2, E, E})},
        {"existing into the empty slot", Words({3, 1, 2, E}), 6, 3, Words({1, 2, 3, E})},
        {"new into the empty slot", Words({3, 1, 2, E}), 6, 4, Words({3, 1, 2, 4})},
        {"a shorter cache has empty slots after it", Words({3}), 2, 4, Words({3, 4, E, E})},
        {"a longer cache is cut to the list", Words({1, 2, 3, 4, 5}), 0, 2, Words({2, 1, 3, 4, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreNumber(7, c.cached);
        Build();
        ASSERT_EQ(Set(7, c.offset, c.value), EFI_SUCCESS);
        EXPECT_EQ(EntryBytes(CurrentValues[7]), c.expected);
        EXPECT_EQ(StoredNumber(7), c.cached);
    }
}

TEST_F(OrderQuestionTest, BootOrderWithoutOptionsIsRefused) {
    StoreNumber(7, Words({1}));
    Build();
    // Without options there are no slots to edit, so the call fails and the cached order stays as
    // it is.
    BootOptionCount = 0;
    EXPECT_EQ(Set(7, 0, 2), EFI_INVALID_PARAMETER);
    EXPECT_EQ(EntryBytes(CurrentValues[7]), Words({1}));
}

TEST_F(OrderQuestionTest, LegacyEditsTouchOnlyTheCurrentGroup) {
    const Bytes first = LegacyRecord(2, {0x0001, 0x0002});
    const Bytes order = Concat({first, LegacyRecord(3, {0x0003, 0x0004, 0xFF05})});
    BootOption group = {};
    // The first record has 10 bytes, so the group starts at 10 and its slots at 16. Building the
    // cache turns 0xFF05 into an empty slot, and setting that slot, at byte 20, to 3 moves 3
    // behind 4. An offset before the group succeeds but changes nothing.
    group.LegacyOrderOffset = first.size();
    group.LegacyDeviceCount = 3;
    struct Case {
        const char* what;
        UINTN offset;
        uint16_t value;
        Bytes expected;
    } cases[] = {
        {"existing into the empty slot", 10 + 6 + 4, 3,
         Concat({first, LegacyRecord(3, {0x0004, 0x0003, E})})},
        {"clear the first", 10 + 6, E, Concat({first, LegacyRecord(3, {0x0004, E, E})})},
        {"swap", 10 + 6 + 2, 3, Concat({first, LegacyRecord(3, {0x0004, 0x0003, E})})},
        {"an offset before the group edits nothing", 2, E,
         Concat({first, LegacyRecord(3, {0x0003, 0x0004, E})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreNumber(8, order);
        Build();
        CurrentLegacyGroup = &group;
        ASSERT_EQ(Set(8, c.offset, c.value), EFI_SUCCESS);
        EXPECT_EQ(EntryBytes(CurrentValues[8]), c.expected);
    }
}

TEST_F(OrderQuestionTest, LegacyEditsWithoutAGroupInsideTheValueAreRefused) {
    StoreNumber(8, LegacyRecord(2, {0x0001, 0x0002}));
    Build();
    BootOption group = {};
    group.LegacyDeviceCount = 3;
    // The group must fit into the 10-byte value, but three devices at offset 0 need 6 + 6 = 12
    // bytes. In the last row, adding 12 to the huge offset wraps around to 9, which would seem to
    // fit if the sum were not guarded.
    struct Case {
        const char* what;
        BootOption* current;
        UINT64 offset;
    } cases[] = {
        {"no current group", nullptr, 0},
        {"more devices than slots", &group, 0},
        {"group past the value", &group, 100},
        {"group offset overflowing", &group, ~UINT64{0} - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group.LegacyOrderOffset = c.offset;
        CurrentLegacyGroup = c.current;
        EXPECT_EQ(Set(8, 6, E), EFI_INVALID_PARAMETER);
        EXPECT_EQ(EntryBytes(CurrentValues[8]), LegacyRecord(2, {0x0001, 0x0002}));
    }
}

} // namespace
