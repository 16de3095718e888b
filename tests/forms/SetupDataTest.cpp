/*
 * Runs setup-data blobs through IndexSetupData and checks the global table references and the
 * accessors that read through them. A builder makes a well-formed blob together with a layout of
 * where each table landed. The refusal tests use that layout to damage single words, then expect
 * EFI_VOLUME_CORRUPTED and null references. The last tests put pool-allocated run-time tables in
 * place of the stored ones and check that ResetSetupData returns to the stored ones. The
 * references are global and point into the indexed buffer, so that buffer has to outlive their
 * use.
 */
#include "forms/SetupData.h"

#include "boot/Variables.h"
#include "core/Memory.h"
#include "forms/FormPackageList.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"

#include <cstring>

namespace {

// The index lives in globals that outlast a test object, so both ends of a test clear it by
// indexing a null blob, which is refused and leaves every reference null.
class SetupDataTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        (void)IndexSetupData(nullptr, 0);
    }
    // References are dropped here, while blob_ still exists; the member is destroyed only after
    // TearDown has returned.
    void TearDown() override {
        (void)IndexSetupData(nullptr, 0);
        HostTest::TearDown();
    }

    // Indexes a copy of `bytes` held in a buffer of exactly its size.
    EFI_STATUS Index(const std::vector<uint8_t>& bytes) {
        // Assigning to blob_ may move or overwrite the bytes that an earlier call indexed. The
        // call below then replaces the old references, with pointers into the new bytes or, on
        // refusal, with null.
        blob_ = bytes;
        return IndexSetupData(blob_.data(), blob_.size());
    }

    // Backing store of the index: stored tables are used in place, not copied, so a test must not
    // resize this after indexing.
    std::vector<uint8_t> blob_;
};

TEST_F(SetupDataTest, IndexesEveryTableOfABuiltBlob) {
    SetupDataBuilder builder = SampleSetupData();
    SetupDataLayout layout;
    ASSERT_EQ(Index(builder.Build(&layout)), EFI_SUCCESS);

    EXPECT_EQ(StoredBlob, blob_.data());
    // Until run-time tables exist, the blob itself serves as the page base and the current tables
    // are the stored ones.
    EXPECT_EQ(PageBase, blob_.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CurrentPageTable), blob_.data() + layout.pageTable);
    EXPECT_EQ(CurrentPageTable, StoredPageTable);
    EXPECT_EQ(StoredControlArea, blob_.data() + layout.controlArea);
    // ControlArea belongs to run-time tables only; stored controls are reached through
    // StoredControlArea.
    EXPECT_EQ(ControlArea, nullptr);
    // This is the first record itself, behind the table's count and offsets, not the start of the
    // table.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(FirstFormSetRecord), blob_.data() + layout.formSets);
    EXPECT_EQ(Field(DefaultTexts->headerToken), 0x10);
    EXPECT_EQ(Field(DefaultTexts->titleToken), 0x11);
    EXPECT_EQ(PageCount(), 3u);
    EXPECT_EQ(VariableCount(), 9u);
    EXPECT_EQ(FormSetCount(), 2u);
    EXPECT_EQ(ListSourceCount(), 2u);
    EXPECT_EQ(FormSetCheckCount(), 2u);
    // The length is in bytes: two entries of 8 bytes give 16.
    EXPECT_EQ(FormSetCheckLength, 16u);
}

TEST_F(SetupDataTest, AccessorsReachEachRecordWithItsFields) {
    SetupDataBuilder builder = SampleSetupData();
    ASSERT_EQ(Index(builder.Build()), EFI_SUCCESS);

    for (UINTN i = 0; i < builder.pages.size(); i++) {
        SCOPED_TRACE(i);
        PageRecord* page = GetPageRecord(i);
        ASSERT_NE(page, nullptr);
        // With no run-time tables built, the current and the stored accessor must give the very
        // same record, not just equal ones.
        EXPECT_EQ(page, GetStoredPageRecord(i));
        EXPECT_EQ(Field(page->pageIndex), i);
        EXPECT_EQ(Field(page->formId), Field(builder.pages[i].record.formId));
        ASSERT_EQ(Field(page->controlCount), builder.pages[i].controls.size());
        for (UINTN j = 0; j < page->controlCount; j++) {
            const BuilderControl& expected = builder.pages[i].controls[j];
            ControlRecord* control = GetStoredControlRecord(page, j);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(Field(control->kind), Field(expected.record.kind));
            // One width covers both values of a control, so the default and the manufacturing
            // value are each valueWidth bytes long.
            EXPECT_EQ(Field(control->valueWidth), expected.defaultValue.size());
            EXPECT_EQ(std::vector<uint8_t>(DefaultValueOf(control),
                                           DefaultValueOf(control) + control->valueWidth),
                      expected.defaultValue);
            EXPECT_EQ(std::vector<uint8_t>(ManufacturingValueOf(control),
                                           ManufacturingValueOf(control) + control->valueWidth),
                      expected.manufacturingValue);
        }
        // The index equal to the count is the first one out of range and gives null, as it does
        // for the tables below.
        EXPECT_EQ(GetStoredControlRecord(page, page->controlCount), nullptr);
    }
    EXPECT_EQ(GetPageRecord(3), nullptr);
    EXPECT_EQ(RecordName(GetVariableRecord(8)), u"LegacyDevOrder");
    EXPECT_EQ(Field(GetVariableRecord(8)->id), 0x109u);
    EXPECT_EQ(GetVariableRecord(9), nullptr);
    EXPECT_EQ(Field(GetFormSetRecord(1)->formSubclass), 3);
    EXPECT_EQ(GetFormSetRecord(2), nullptr);
    EXPECT_EQ(Field(GetListSourceRecord(1)->kind), LIST_KIND_LANGUAGES);
    EXPECT_EQ(RecordName(GetListSourceRecord(1)), u"\\a.efi|\\b.efi");
    EXPECT_EQ(GetListSourceRecord(2), nullptr);
    EXPECT_EQ(Field(GetFormSetCheckEntry(1)->packageLength), 0x300u);
    EXPECT_EQ(GetFormSetCheckEntry(2), nullptr);
}

TEST_F(SetupDataTest, ControlWithoutValuesIsSixtyFourBytesAndMayEndTheBlob) {
    SetupDataBuilder builder;
    builder.pages.push_back({PageRecord{}, {{MakeControl(CONTROL_KIND_SUBTITLE), {}, {}}}});
    SetupDataLayout layout;
    std::vector<uint8_t> bytes = builder.Build(&layout);
    // Move the control to the very end of the blob.
    size_t end = bytes.size();
    bytes.insert(bytes.end(), bytes.begin() + layout.controls[0],
                 bytes.begin() + layout.controls[0] + sizeof(ControlRecord));
    // Control offsets count from the control area, not from the start of the blob, hence the
    // subtraction.
    uint32_t moved = static_cast<uint32_t>(end - layout.controlArea);
    // A page's control offsets follow its fixed 28-byte part, so this replaces the offset of
    // control 0.
    std::memcpy(&bytes[layout.pages[0] + sizeof(PageRecord)], &moved, 4);

    ASSERT_EQ(Index(bytes), EFI_SUCCESS);
    ControlRecord* control = GetStoredControlRecord(GetStoredPageRecord(0), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(control), blob_.data() + end);
    EXPECT_EQ(ControlRecordSize(control), 64u);
    // With a width of 0 the value pointer may equal the end of the blob, because no byte is read
    // through it.
    EXPECT_EQ(DefaultValueOf(control), blob_.data() + blob_.size());
}

TEST_F(SetupDataTest, FindVariableByIdGivesTheFirstMatchOrTheCount) {
    SetupDataBuilder builder = SampleSetupData();
    // Variable 2 already has id 0x103, so the id now occurs twice and the search must stop at 2
    // rather than go on to 5.
    builder.variables[5].id = 0x103;
    ASSERT_EQ(Index(builder.Build()), EFI_SUCCESS);
    struct Case {
        uint32_t id;
        // Expected index, or 9, the number of variables, for an id that no record has.
        uint32_t number;
    } cases[] = {{0x101, 0}, {0x103, 2}, {0x109, 8}, {TEMPLATE_SINGLE_ID, 9}, {0, 9}, {0x100, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(FindVariableById(c.id), c.number);
    }
}

TEST_F(SetupDataTest, EmptyFormSetCheckTableHasNoEntries) {
    SetupDataBuilder builder = SampleSetupData();
    builder.checks.clear();
    ASSERT_EQ(Index(builder.Build()), EFI_SUCCESS);
    EXPECT_EQ(FormSetCheckLength, 0u);
    EXPECT_EQ(FormSetCheckCount(), 0u);
    EXPECT_EQ(GetFormSetCheckEntry(0), nullptr);
}

TEST_F(SetupDataTest, EmptyTablesAreAccepted) {
    ASSERT_EQ(Index(SetupDataBuilder{}.Build()), EFI_SUCCESS);
    EXPECT_EQ(PageCount(), 0u);
    EXPECT_EQ(VariableCount(), 0u);
    EXPECT_EQ(FormSetCount(), 0u);
    // With no entry 0 there is no offset to derive the first record from, so the pointer stays
    // null.
    EXPECT_EQ(FirstFormSetRecord, nullptr);
    // A miss gives the count, here 0, which in a filled table is also the index of the first
    // variable. Callers have to compare the result with VariableCount before using it.
    EXPECT_EQ(FindVariableById(1), 0u);
}

// Checks the state in which nothing is indexed: counts are 0, lookups give null, and a search by
// id gives the count, 0. A null page is accepted by GetControlRecord and gives null too.
void ExpectReadersEmpty() {
    EXPECT_TRUE(SetupDataReferencesCleared());
    EXPECT_EQ(PageCount(), 0u);
    EXPECT_EQ(StoredPageCount(), 0u);
    EXPECT_EQ(GetPageRecord(0), nullptr);
    EXPECT_EQ(GetStoredPageRecord(0), nullptr);
    EXPECT_EQ(GetControlRecord(nullptr, 0), nullptr);
    EXPECT_EQ(VariableCount(), 0u);
    EXPECT_EQ(GetVariableRecord(0), nullptr);
    EXPECT_EQ(GetStoredVariableRecord(0), nullptr);
    EXPECT_EQ(FormSetCount(), 0u);
    EXPECT_EQ(GetFormSetRecord(0), nullptr);
    EXPECT_EQ(GetStoredFormSetRecord(0), nullptr);
    EXPECT_EQ(ListSourceCount(), 0u);
    EXPECT_EQ(GetListSourceRecord(0), nullptr);
    EXPECT_EQ(FormSetCheckCount(), 0u);
    EXPECT_EQ(FindVariableById(0x101), 0u);
    EXPECT_EQ(WalkSetupData(), 0u);
}

TEST_F(SetupDataTest, RefusedBlobLeavesEveryReferenceNull) {
    // A good blob comes first so that the refusal has real references to clear; otherwise they
    // would be null from SetUp anyway.
    ASSERT_EQ(Index(SampleSetupData().Build()), EFI_SUCCESS);
    EXPECT_EQ(IndexSetupData(nullptr, 0), EFI_VOLUME_CORRUPTED);
    ExpectReadersEmpty();
}

// Writes a 32-bit value into the blob at `at`.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // Copied bytewise because the position need not be aligned for a 32-bit access. The caller
    // keeps at + 4 within the blob.
    std::memcpy(&bytes[at], &value, 4);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

TEST_F(SetupDataTest, MalformedBlobsAreRefused) {
    SetupDataLayout l;
    const std::vector<uint8_t> good = SampleSetupData().Build(&l);
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Several cases miss by a single byte. A page record at size - 27 has 27 bytes left for its
    // fixed 28, and a control at size - controlArea - 63 has 63 left for its 64. Form-set entry 0
    // has 39 left where two records of 20 need 40. Moving the check table's start up by 4 leaves
    // 12 of its 16 bytes, which is not a whole number of 8-byte entries.
    struct Case {
        const char* what;
        // Position in the blob of the word to damage. What a value written there is measured from
        // varies: header words and page offsets count from the start of the blob, variable and
        // form-set offsets from their own table, control offsets from the control area.
        size_t at;
        // Wide enough for the size_t expressions in the list, which brace initialization would not
        // narrow to 32 bits; the cast at the write does that.
        uint64_t value;
        // When set, that many bytes from `at` become 0x41 instead.
        size_t fill = 0;
    } cases[] = {
        {"default texts past the end", 40, size - 5},
        {"page table past the end", 44, size - 3},
        {"page count beyond the blob", l.pageTable, 0xFFFFFFFF},
        {"page count one too many for the blob", l.pageTable, (size - 4 - l.pageTable) / 4 + 1},
        {"page record past the end", l.pageTable + 4, size - 27},
        {"control count beyond the blob", l.pages[1] + 24, 0x40000000},
        {"control offset past the end", l.pages[1] + 28, size - l.controlArea - 63},
        {"control offset wrapping around", l.pages[1] + 28, 0xFFFFFFFF},
        {"control values past the end", l.controls[3] + 58, 0x8000},
        {"control area past the end", 48, size + 1},
        {"variable table past the end", 52, size},
        {"variable record past the end", l.variableTable + 4, size - l.variableTable - 103},
        {"variable offset wrapping around", l.variableTable + 8, 0xFFFFFFF0},
        {"variable name without its NUL", l.variables[4] + 16, 0, 80},
        {"list-source name without its NUL", l.listSources[1] + 16, 0, 80},
        {"list-source record past the end", l.listSourceTable + 4, size},
        {"form-set records past the end", l.formSetTable, 3},
        {"form-set entry 0 past the end", l.formSetTable + 4, size - l.formSetTable - 39},
        {"form-set table past the end", 64, 0xFFFFFFFF},
        {"check table after the list sources", 56, l.listSourceTable + 8},
        {"check table length not a multiple of 8", 56, l.formSetCheck + 4},
        {"list-source table past the end", 60, size + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an undamaged copy, so a refusal can only come from its own change.
        std::vector<uint8_t> bytes = good;
        if (c.fill != 0) {
            // Filling all 80 bytes of the name turns each of its 40 UTF-16 units into 0x4141, so
            // no terminator is left inside the field.
            std::memset(&bytes[c.at], 0x41, c.fill);
        } else {
            Put32(bytes, c.at, static_cast<uint32_t>(c.value));
        }
        EXPECT_EQ(Index(bytes), EFI_VOLUME_CORRUPTED);
        ExpectReadersEmpty();
    }
}

// Either refused with every reference null, or accepted with every reader inside the blob.
void ExpectCleanOutcome(EFI_STATUS status) {
    // A changed word may still lead to a place inside the blob, so acceptance is allowed. The walk
    // is then made for its reads alone, and its result does not matter.
    if (status == EFI_SUCCESS) {
        (void)WalkSetupData();
        return;
    }
    EXPECT_EQ(status, EFI_VOLUME_CORRUPTED);
    EXPECT_TRUE(SetupDataReferencesCleared());
}

TEST_F(SetupDataTest, TruncationAtEveryLengthIsRefused) {
    const std::vector<uint8_t> good = SampleSetupData().Build();
    // Stops short of good.size(), the one length that is accepted. Length 0 is covered as well.
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Index(std::vector<uint8_t>(good.begin(), good.begin() + length)),
                  EFI_VOLUME_CORRUPTED);
        EXPECT_TRUE(SetupDataReferencesCleared());
    }
}

TEST_F(SetupDataTest, FlippingAnyHeaderByteNeverLeadsOutOfTheBlob) {
    const std::vector<uint8_t> good = SampleSetupData().Build();
    for (size_t at = 0; at < sizeof(SetupDataHeader); at++) {
        // The masks flip the lowest bit, the highest bit and all bits of a byte. In a
        // little-endian offset, 0x01 on its second byte moves the target by 256, while 0x80 on its
        // top byte moves it by 2 GiB.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " mask " << int(mask));
            std::vector<uint8_t> bytes = good;
            bytes[at] ^= mask;
            ExpectCleanOutcome(Index(bytes));
        }
    }
}

// Every 32-bit word the index follows: the seven header offsets, each table's count and the
// offsets it addresses by, and each page's control count and offsets.
std::vector<size_t> FollowedWords(const SetupDataLayout& l, const SetupDataBuilder& builder) {
    std::vector<size_t> words;
    // The offsets start at byte 40; the header bytes before that are not followed.
    for (size_t at = 40; at < sizeof(SetupDataHeader); at += 4) {
        words.push_back(at);
    }
    auto table = [&](size_t at, size_t count) {
        // Runs up to and including count because word 0 is the count itself: three pages give four
        // words, at + 0 to at + 12.
        for (size_t i = 0; i <= count; i++) {
            words.push_back(at + 4 * i);
        }
    };
    table(l.pageTable, builder.pages.size());
    table(l.variableTable, builder.variables.size());
    table(l.listSourceTable, builder.listSources.size());
    // Form-set records are addressed from entry 0 alone; the other entries are never read.
    table(l.formSetTable, 1);
    for (size_t i = 0; i < l.pages.size(); i++) {
        // A page record has the same shape from byte 24 on, with the control count there and the
        // offsets from byte 28.
        table(l.pages[i] + 24, builder.pages[i].controls.size());
    }
    return words;
}

TEST_F(SetupDataTest, OffsetsAndCountsJustPastTheEndAreRefused) {
    const SetupDataBuilder builder = SampleSetupData();
    SetupDataLayout layout;
    const std::vector<uint8_t> good = builder.Build(&layout);
    const uint32_t size = static_cast<uint32_t>(good.size());
    for (size_t at : FollowedWords(layout, builder)) {
        // As an offset, size - 1 leaves one byte at most, too few for any record. As a count, it
        // asks for more 4-byte offsets than the blob can hold. The two largest values catch signed
        // comparisons and sums that wrap around.
        for (uint32_t value : {size - 1, size, size + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "word at " << at << " = " << value);
            std::vector<uint8_t> bytes = good;
            Put32(bytes, at, value);
            EXPECT_EQ(Index(bytes), EFI_VOLUME_CORRUPTED);
            EXPECT_TRUE(SetupDataReferencesCleared());
        }
        // These changes can be small enough to stay inside the blob, so either outcome is accepted
        // as long as it is consistent.
        for (uint32_t mask : {0x00000001u, 0x00000100u, 0x80000000u}) {
            SCOPED_TRACE(testing::Message() << "word at " << at << " ^ " << mask);
            std::vector<uint8_t> bytes = good;
            Put32(bytes, at, Get32(good, at) ^ mask);
            ExpectCleanOutcome(Index(bytes));
        }
    }
}

// Stands in for the run-time tables that the browser builds: pool copies of the stored ones.
template <typename T> T* PoolCopy(const void* source, size_t length) {
    // Has to come from the pool, because ResetSetupData frees what the run-time references hold.
    // Ownership passes to the global that the result is assigned to.
    void* copy = AllocateBuffer(length);
    std::memcpy(copy, source, length);
    return static_cast<T*>(copy);
}

TEST_F(SetupDataTest, ResetFreesTheRunTimeTablesAndReturnsToTheStoredOnes) {
    SetupDataBuilder builder = SampleSetupData();
    SetupDataLayout layout;
    ASSERT_EQ(Index(builder.Build(&layout)), EFI_SUCCESS);
    // Placed before the first pool copy, so that all the run-time allocations below fall under the
    // check.
    ExpectNoLeaks();

    // The extra variable makes the two tables distinguishable: ten entries in the run-time one,
    // nine in the stored one.
    builder.variables.push_back({{}, u"Added", 0, 0x999});
    SetupDataLayout runLayout;
    std::vector<uint8_t> run = builder.Build(&runLayout);
    // 16 bytes are the count and three page offsets.
    CurrentPageTable = PoolCopy<OffsetTable>(run.data() + runLayout.pageTable, 16);
    // PageBase shares the page table's allocation and has none of its own.
    PageBase = reinterpret_cast<UINT8*>(CurrentPageTable);
    ControlArea = PoolCopy<UINT8>(run.data() + runLayout.controlArea, 64);
    // The copy runs up to the next table in the blob and so takes the variable records along.
    // Their offsets count from the table's start and stay valid in the copy.
    CurrentVariableTable = PoolCopy<OffsetTable>(run.data() + runLayout.variableTable,
                                                 runLayout.formSetCheck - runLayout.variableTable);
    // 52 bytes are the count, two offsets and two records of 20: 4 + 8 + 40.
    CurrentFormSetTable = PoolCopy<OffsetTable>(run.data() + runLayout.formSetTable, 52);
    FirstFormSetRecord = reinterpret_cast<FormSetRecord*>(
        CurrentFormSetTable->offsets[0] + reinterpret_cast<UINT8*>(CurrentFormSetTable));
    FormPackageCount = 2;
    FormPackageList = static_cast<FormPackageEntry*>(AllocateZeroedBuffer(2 * 32));
    // Each package is an allocation of its own, so the reset must go through the entries before it
    // gives up the list.
    FormPackageList[0].package = static_cast<UINT8*>(AllocateBuffer(40));
    FormPackageList[1].package = static_cast<UINT8*>(AllocateBuffer(53));
    FormPackageHandles = static_cast<EFI_HII_HANDLE*>(AllocateBuffer(2));
    ASSERT_EQ(VariableCount(), 10u);
    EXPECT_EQ(FindVariableById(0x999), 9u);

    ResetSetupData();
    EXPECT_EQ(CurrentVariableTable, StoredVariableTable);
    EXPECT_EQ(VariableCount(), 9u);
    // The same 9 as before the reset, with another meaning: it was the index of the added variable
    // and is now the count, that is, a miss.
    EXPECT_EQ(FindVariableById(0x999), 9u);
    EXPECT_EQ(CurrentPageTable, StoredPageTable);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(FirstFormSetRecord), blob_.data() + layout.formSets);
    EXPECT_EQ(PageBase, nullptr);
    EXPECT_EQ(ControlArea, nullptr);
    // CurrentPageTable is set again, but PageBase is null, and no current pages are reported until
    // tables are built or a blob is indexed. The stored accessors do not depend on this.
    EXPECT_EQ(PageCount(), 0u);
    EXPECT_EQ(FormPackageList, nullptr);
    EXPECT_EQ(FormPackageHandles, nullptr);
    EXPECT_EQ(FormPackageCount, 0u);
}

TEST_F(SetupDataTest, ResetKeepsReferencesThatPointIntoTheBlob) {
    ASSERT_EQ(Index(SampleSetupData().Build()), EFI_SUCCESS);
    ExpectNoLeaks();
    // Here the current tables lie inside the blob and were never allocated from the pool, so the
    // reset must not free them.
    ResetSetupData();
    EXPECT_EQ(CurrentVariableTable, StoredVariableTable);
    EXPECT_EQ(VariableCount(), 9u);
    EXPECT_EQ(PageCount(), 0u);
    EXPECT_EQ(StoredPageCount(), 3u);
    // A second reset finds PageBase already null and must change nothing.
    ResetSetupData();
    EXPECT_EQ(VariableCount(), 9u);
}

TEST_F(SetupDataTest, ResetAfterARefusedBlobLeavesEverythingNull) {
    // Three bytes cannot hold even the header, so the reset below runs with every reference null.
    EXPECT_EQ(Index({1, 2, 3}), EFI_VOLUME_CORRUPTED);
    ResetSetupData();
    ExpectReadersEmpty();
}

} // namespace
