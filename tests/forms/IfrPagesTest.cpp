// Pages and controls built from the IFR of installed form sets: every op kind's record, the
// variables questions and conditions read, the form map's parents and targets, labels and op
// counting, and packages that are truncated or corrupted.
#include "forms/IfrPages.h"

#include "core/Memory.h"
#include "forms/IfrControls.h"
#include "tests/forms/RuntimeTablesFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Three different GUIDs, so that a variable or form set matched by the wrong one shows up as a
// wrong record number.
const EFI_GUID MAIN_GUID = TestGuid(0x11110000);
const EFI_GUID FORM_SET = TestGuid(0xF0F00000);
const EFI_GUID STORE = TestGuid(0x5EED0000);

class IfrPagesTest : public RuntimeTablesFixture {
protected:
    // A blob with an empty main page and the main "Setup" variable; the IFR installed and built.
    void BuildFrom(const IfrBuilder& ifr, std::vector<BuilderVariable> variables = {}) {
        // The package must be installed before Build, which collects the installed form sets and
        // makes pages from them. The stored blob supplies page 0 and variable 0, so the first form
        // becomes page 1 and the first added variable becomes number 1.
        handle_ = Install(ifr.Package());
        SetupDataBuilder builder;
        builder.formSetGuid = MAIN_GUID;
        builder.pages.push_back(StoredPage(0, 0, 0));
        builder.variables.push_back({MAIN_GUID, u"Setup", 7, 0});
        builder.variables.insert(builder.variables.end(), variables.begin(), variables.end());
        Index(builder);
        ASSERT_EQ(Build(), EFI_SUCCESS);
        // Build fills FormPackageList. The pointer is taken from there and not from the installed
        // bytes, because controls point into this copy and OpAt must count from the same start.
        package_ = FormPackageList[0].package;
    }

    // The op at `offset` of the installed package, as a control's ifrOp holds it.
    uint64_t OpAt(size_t offset) const { return reinterpret_cast<UINTN>(package_ + offset); }

    static std::u16string VariableName(UINT32 number) {
        return RecordName(TableRecord(CurrentVariableTable, number));
    }

    // Undoes BuildFrom, so that a table row can build its own form set.
    void Clear() {
        ResetSetupData();
        EXPECT_EQ(hii_->RemovePack(hii_, handle_), EFI_SUCCESS);
    }

    UINT8* package_ = nullptr;
    EFI_HII_HANDLE handle_ = 0;
};

// The common start of each form set here; the 3 is the class that a form set record must show. It
// returns the builder so that calls can be chained.
IfrBuilder& StartFormSet(IfrBuilder& ifr) {
    return ifr.FormSet(FORM_SET, 0x10, 0x11, 3, 0);
}

// What one control record must hold. The values vector has twice the width in bytes, the
// manufacturing value followed by the default, and is empty when the width is 0.
struct ExpectedControl {
    const char* name;
    uint16_t kind;
    uint16_t helpToken;
    uint16_t promptToken;
    uint16_t width;
    uint8_t flags;
    uint8_t refresh;
    uint16_t opIndex;
    std::vector<uint8_t> values;
};

TEST_F(IfrPagesTest, EveryQuestionKindMakesItsRecord) {
    IfrBuilder ifr;
    StartFormSet(ifr).Form(1, 0x20);
    std::vector<size_t> ops;
    // Notes where the next op will start before the builder appends it, which later gives the
    // address that the control's ifrOp must hold.
    auto mark = [&]() -> IfrBuilder& {
        ops.push_back(ifr.Offset());
        return ifr;
    };
    mark().Subtitle(0x30);
    mark().Text(0x31, 0x32, 0x33, EFI_IFR_FLAG_INTERACTIVE | EFI_IFR_FLAG_RESET_REQUIRED);
    // The manufacturing option has the value 7 and the default option 9, so at a width of 2 the
    // record stores 07 00 and then 09 00. The options count as ops too: the one-of is op 2, its
    // three options and its end are 3 to 6, and the check box is op 7.
    mark().OneOf(4, 2, 0x34, 0x35).Option(0x40, 7, EFI_IFR_FLAG_MANUFACTURING);
    ifr.Option(0x41, 9, EFI_IFR_FLAG_DEFAULT | EFI_IFR_FLAG_INTERACTIVE).Option(0x42, 5).EndOneOf();
    mark().CheckBox(6, 1, 0x36, 0x37, EFI_IFR_FLAG_DEFAULT | EFI_IFR_FLAG_RESET_REQUIRED);
    mark().Numeric(8, 4, 0x38, 0x39, 0x1234);
    mark().Password(12, 0x3A, 0x3B);
    mark().Date(20, 0x3C, 0x3D);
    mark().Time(26, 0x3E, 0x3F);
    mark().String(30, 0x50, 0x51);
    mark().OrderedList(40, 3, 0x52, 0x53).Option(0x43, 1, EFI_IFR_FLAG_RESET_REQUIRED);
    ifr.Option(0x44, 2, EFI_IFR_FLAG_DEFAULT).EndOneOf();
    mark().Ref(1, 0x54, 0x55);
    ifr.EndForm().EndFormSet();
    BuildFrom(ifr);

    // The flags column is 0x09 where the question or one of its options needs a reset, and 0x01
    // otherwise. An interactive flag gives 1 refresh tick, and date and time have 5 without
    // asking. A check box is recorded as a one-of of width 1, and the default 0x1234 of the
    // numeric fills both values, low byte first. Date and time each move the op index on by two.
    const ExpectedControl expected[] = {
        {"subtitle", CONTROL_KIND_SUBTITLE, 0, 0x30, 0, 0x01, 0, 0, {}},
        {"text", CONTROL_KIND_TEXT, 0x31, 0x32, 0, 0x09, 1, 1, {}},
        {"one-of", CONTROL_KIND_ONE_OF, 0x35, 0x34, 2, 0x01, 1, 2, {7, 0, 9, 0}},
        {"check box", CONTROL_KIND_ONE_OF, 0x37, 0x36, 1, 0x09, 0, 7, {1, 1}},
        {"numeric",
         CONTROL_KIND_NUMERIC,
         0x39,
         0x38,
         4,
         0x01,
         0,
         8,
         {0x34, 0x12, 0, 0, 0x34, 0x12, 0, 0}},
        {"password", CONTROL_KIND_PASSWORD, 0x3B, 0x3A, 0, 0x01, 0, 9, {}},
        {"date", CONTROL_KIND_DATE, 0x3D, 0x3C, 0, 0x01, 5, 10, {}},
        {"time", CONTROL_KIND_TIME, 0x3F, 0x3E, 0, 0x01, 5, 12, {}},
        {"string", CONTROL_KIND_STRING, 0x51, 0x50, 0, 0x01, 0, 14, {}},
        // No token offsets are listed for an ordered list, and a width of 3 stores no values.
        {"ordered list", CONTROL_KIND_ORDERED_LIST, 0, 0, 3, 0x09, 0, 15, {0, 0, 0, 0, 0, 0}},
        {"reference", CONTROL_KIND_REFERENCE, 0x55, 0x54, 0, 0x01, 0, 19, {}},
    };
    PageRecord* page = GetPageRecord(1);
    ASSERT_NE(page, nullptr);
    // An assertion that stops the test, because the loop below reads a control for each row.
    ASSERT_EQ(Field(page->controlCount), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const ExpectedControl& row = expected[i];
        SCOPED_TRACE(row.name);
        ControlRecord* control = Control(1, i);
        EXPECT_EQ(Field(control->kind), row.kind);
        EXPECT_EQ(Field(control->helpToken), row.helpToken);
        EXPECT_EQ(Field(control->promptToken), row.promptToken);
        EXPECT_EQ(Field(control->valueWidth), row.width);
        EXPECT_EQ(Field(control->storageWidth), row.width);
        EXPECT_EQ(Field(control->flags), row.flags);
        EXPECT_EQ(Field(control->refreshTicks), row.refresh);
        EXPECT_EQ(Field(control->opIndex), row.opIndex);
        EXPECT_EQ(Field(control->ifrOp), OpAt(ops[i]));
        EXPECT_EQ(Field(control->page), 1);
        // The reference names form 1, the form it stands in, so its target is page 1. Other kinds
        // hold 0xFFFF for no target.
        EXPECT_EQ(Field(control->targetPage), row.kind == CONTROL_KIND_REFERENCE ? 1 : 0xFFFF);
        EXPECT_EQ(Field(control->handle), FormPackageList[0].handle);
        // The values follow directly on the 64 fixed bytes of the record, valueWidth bytes for
        // each of the two.
        const UINT8* values = reinterpret_cast<const UINT8*>(control) + 64;
        // The manufacturing value comes first, then the default, as in every control record.
        EXPECT_EQ(Bytes(values, values + 2 * row.width), row.values);
    }
}

// Form 1 refers to form 2, which makes page 1 the parent of page 2. Nothing refers to form 1, so
// its parent is the main page 0. The count of 3 is that main page and the two forms.
TEST_F(IfrPagesTest, PagesTakeTheirHeaderFromTheFormAndTheFormSet) {
    IfrBuilder ifr;
    StartFormSet(ifr).Form(1, 0x20).Ref(2, 0x21).EndForm().Form(2, 0x22).EndForm().EndFormSet();
    BuildFrom(ifr);
    ASSERT_EQ(PageCount(), 3u);
    struct Case {
        uint16_t formId;
        uint16_t title;
        uint16_t parent;
        uint32_t controls;
    };
    const Case cases[] = {{1, 0x20, 0, 1}, {2, 0x22, 1, 0}};
    for (uint16_t index = 1; index <= 2; index++) {
        // Row 0 describes page 1, because page 0 is the stored main page and not part of the
        // table.
        const Case& row = cases[index - 1];
        SCOPED_TRACE(index);
        PageRecord* page = GetPageRecord(index);
        EXPECT_EQ(Field(page->formId), row.formId);
        EXPECT_EQ(Field(page->titleToken), row.title);
        EXPECT_EQ(Field(page->headerToken), 0);
        EXPECT_EQ(Field(page->pageIndex), index);
        EXPECT_EQ(Field(page->parentPage), row.parent);
        EXPECT_EQ(Field(page->controlCount), row.controls);
        EXPECT_EQ(Field(page->handle), FormPackageList[0].handle);
        FormSetRecord* formSet = GetFormSetRecord(page->formSetIndex);
        ASSERT_NE(formSet, nullptr);
        EXPECT_EQ(std::memcmp(&formSet->guid, &FORM_SET, sizeof(EFI_GUID)), 0);
        EXPECT_EQ(Field(formSet->formClass), 3);
    }
    // A page record is never shorter than 32 bytes, even without controls.
    EXPECT_GE(CurrentPageTable->offsets[2] - CurrentPageTable->offsets[1], 32u);
}

// Forms are numbered in order; a form returns to the first form that referenced it, and a
// reference to a missing form opens page 0.
TEST_F(IfrPagesTest, FormMapGivesParentsAndTargets) {
    IfrBuilder ifr;
    StartFormSet(ifr);
    ifr.Form(1, 0x20).Ref(3, 0).Ref(9, 0).EndForm();
    ifr.Form(2, 0x21).Ref(3, 0).EndForm();
    ifr.Form(3, 0x22).EndForm().EndFormSet();
    BuildFrom(ifr);
    ASSERT_EQ(PageCount(), 4u);
    EXPECT_EQ(Field(GetPageRecord(1)->parentPage), 0);
    EXPECT_EQ(Field(GetPageRecord(2)->parentPage), 0);
    EXPECT_EQ(Field(GetPageRecord(3)->parentPage), 1);
    EXPECT_EQ(Field(Control(1, 0)->targetPage), 3);
    EXPECT_EQ(Field(Control(1, 1)->targetPage), 0);
    EXPECT_EQ(Field(Control(2, 0)->targetPage), 3);
}

// More form ids than the first map's 34 triples: the map grows, so the forty-first form still
// gets its page and its parent.
TEST_F(IfrPagesTest, FormSetsWithManyFormsKeepEveryForm) {
    IfrBuilder ifr;
    StartFormSet(ifr);
    // Each form refers to the next, a chain in which page n must have parent n - 1. A map that
    // lost entries while growing would break the chain at some page, and the trace names it.
    for (uint16_t form = 1; form <= 40; form++) {
        ifr.Form(form, 0x20).Ref(static_cast<uint16_t>(form + 1), 0).EndForm();
    }
    ifr.Form(41, 0x21).EndForm().EndFormSet();
    BuildFrom(ifr);
    ASSERT_EQ(PageCount(), 42u);
    for (uint16_t page = 2; page <= 41; page++) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Field(GetPageRecord(page)->parentPage), page - 1);
        EXPECT_EQ(Field(Control(page - 1, 0)->targetPage), page);
    }
}

// The subtitle stands before the select op and the one-of behind it. Control 0 therefore shows the
// form set's own setup variable, and control 1 the variable in force after the select.
TEST_F(IfrPagesTest, QuestionsLiveInTheVariableTheirVarstoreSelects) {
    struct Case {
        const char* name;
        std::vector<BuilderVariable> stored;
        bool declareStore;
        uint16_t select;
        uint32_t setupVariable;
        uint32_t expectedVariable;
        uint32_t expectedCount;
    };
    // Stored: 0 is the main "Setup"; rows add records behind it.
    const Case cases[] = {
        {"no varstore: a new Setup", {}, false, 0, 1, 1, 2},
        {"stored setup of the form set", {{FORM_SET, u"setup", 3, 0}}, false, 0, 1, 1, 2},
        {"declared varstore", {}, true, 5, 1, 2, 3},
        {"stored varstore takes the id", {{STORE, u"Store", 1, 0}}, true, 5, 2, 1, 3},
        {"undeclared id", {}, true, 77, 1, 0, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        IfrBuilder ifr;
        StartFormSet(ifr);
        if (row.declareStore) {
            ifr.VarStore(STORE, 5, 16, "Store");
        }
        ifr.Form(1, 0x20).Subtitle(1);
        if (row.select != 0) {
            ifr.VarStoreSelect(row.select);
        }
        ifr.OneOf(0, 1, 2, 3).Option(4, 1, EFI_IFR_FLAG_DEFAULT).EndOneOf();
        ifr.EndForm().EndFormSet();
        BuildFrom(ifr, row.stored);
        EXPECT_EQ(VariableCount(), row.expectedCount);
        EXPECT_EQ(Field(Control(1, 0)->variable), row.setupVariable);
        EXPECT_EQ(Field(Control(1, 1)->variable), row.expectedVariable);
        if (row.declareStore) {
            UINT32 number = FindVariableById(5);
            // Stops before TableRecord is called with a number outside the table, in case the id
            // was not found.
            ASSERT_LT(number, VariableCount());
            EXPECT_EQ(VariableName(number), u"Store");
            auto* record =
                reinterpret_cast<VariableRecord*>(TableRecord(CurrentVariableTable, number));
            // A stored variable keeps its own attributes, 1 in that row, and only takes over the
            // declared id. A record newly made from a varstore gets 3.
            EXPECT_EQ(Field(record->attributes), row.stored.empty() ? 3u : 1u);
        }
        Clear();
    }
}

// No variable is stored for this form set's GUID, so building it adds record 1 behind the main
// one. The main "Setup" of the same name is not reused, since its GUID differs.
TEST_F(IfrPagesTest, ANewSetupVariableHasTheFormSetGuidAndAttributesSeven) {
    IfrBuilder ifr;
    StartFormSet(ifr).Form(1, 0x20).Subtitle(1).EndForm().EndFormSet();
    BuildFrom(ifr);
    ASSERT_EQ(VariableCount(), 2u);
    auto* record = reinterpret_cast<VariableRecord*>(TableRecord(CurrentVariableTable, 1));
    EXPECT_EQ(std::memcmp(&record->guid, &FORM_SET, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(VariableName(1), u"Setup");
    EXPECT_EQ(Field(record->attributes), 7u);
    EXPECT_EQ(Field(record->id), 0u);
}

// The condition start and the variables a condition reads are those of the outermost open block;
// the first end-if closes it for everything that follows.
TEST_F(IfrPagesTest, ConditionBlocksGiveControlsTheirStartAndVariables) {
    IfrBuilder ifr;
    // Both varstores share a GUID and differ only in name and id, so they must still become two
    // records.
    StartFormSet(ifr).VarStore(STORE, 5, 8, "Store").VarStore(STORE, 6, 8, "Other");
    ifr.Form(1, 0x20).Subtitle(1);
    size_t outer = ifr.Offset();
    ifr.SuppressIf().VarStoreSelectPair(5, 6).EqIdVal(0, 1);
    ifr.GrayOutIf().VarStoreSelect(6).EqIdVal(1, 1).Subtitle(2).EndIf();
    ifr.Subtitle(3).EndIf();
    size_t inconsistent = ifr.Offset();
    ifr.InconsistentIf(0x60).EqIdVal(0, 2).EndIf().Subtitle(4).EndForm().EndFormSet();
    BuildFrom(ifr);
    UINT32 first = FindVariableById(5);
    UINT32 second = FindVariableById(6);
    // The ifrOp column only tells zero from non-zero here: 0 means that the control must have no
    // op, as with the inconsistency check.
    struct Case {
        const char* name;
        uint16_t kind;
        uint64_t condition;
        uint64_t ifrOp;
        uint32_t variable;
        uint32_t conditionVariable;
        uint32_t conditionVariable2;
    };
    // The outer block reads variables 5 and 6. The select inside the inner block changes the
    // question's variable to 6 but leaves the condition's pair alone. That choice outlasts the
    // block, so the check that follows reads variable 6 for both of its condition variables.
    const Case cases[] = {
        {"before any block", CONTROL_KIND_SUBTITLE, 0, 1, 1, 1, 1},
        {"inside nested blocks", CONTROL_KIND_SUBTITLE, OpAt(outer), 1, second, first, second},
        {"after the first end-if", CONTROL_KIND_SUBTITLE, 0, 1, second, first, second},
        {"inconsistency check", CONTROL_KIND_INCONSISTENT, OpAt(inconsistent), 0, second, second,
         second},
        {"after the check", CONTROL_KIND_SUBTITLE, 0, 1, second, second, second},
    };
    ASSERT_EQ(Field(GetPageRecord(1)->controlCount), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& row = cases[i];
        SCOPED_TRACE(row.name);
        ControlRecord* control = Control(1, i);
        EXPECT_EQ(Field(control->kind), row.kind);
        EXPECT_EQ(Field(control->condition), row.condition);
        EXPECT_EQ(Field(control->ifrOp) != 0, row.ifrOp != 0);
        EXPECT_EQ(Field(control->variable), row.variable);
        EXPECT_EQ(Field(control->conditionVariable), row.conditionVariable);
        EXPECT_EQ(Field(control->conditionVariable2), row.conditionVariable2);
    }
}

TEST_F(IfrPagesTest, LabelsCountAndRestartTheOpIndex) {
    IfrBuilder ifr;
    StartFormSet(ifr).Form(1, 0x20).Subtitle(1).EndForm();
    ifr.Form(2, 0x21).Subtitle(2).Label(1).Subtitle(3).Text(0, 4, 0).Label(2).Subtitle(5);
    ifr.EndForm().EndFormSet();
    BuildFrom(ifr);
    struct Case {
        UINTN page;
        UINTN control;
        uint16_t labelIndex;
        uint16_t opIndex;
        uint16_t labelSpan;
    };
    // Form 2's first op follows form 1's subtitle and end-form in the count. A label's span runs
    // to the next label, or to the end of the form set.
    const Case cases[] = {
        {1, 0, 0, 0, 0}, {2, 0, 0, 2, 0}, {2, 1, 1, 0, 2}, {2, 2, 1, 1, 2}, {2, 3, 2, 0, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.page << "/" << row.control);
        ControlRecord* control = Control(row.page, row.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Field(control->labelIndex), row.labelIndex);
        EXPECT_EQ(Field(control->opIndex), row.opIndex);
        EXPECT_EQ(Field(control->labelSpan), row.labelSpan);
    }
}

// Neither option is marked as default or manufacturing, so no values are stored and the width is
// 0, although the question itself is 2 bytes wide. The next record then starts right after the 64
// fixed bytes.
TEST_F(IfrPagesTest, AOneOfWithoutDefaultsHasARecordOf64Bytes) {
    IfrBuilder ifr;
    StartFormSet(ifr).Form(1, 0x20).OneOf(0, 2, 1, 2).Option(3, 1).Option(4, 2).EndOneOf();
    ifr.Subtitle(5).EndForm().EndFormSet();
    BuildFrom(ifr);
    PageRecord* page = GetPageRecord(1);
    EXPECT_EQ(Field(Control(1, 0)->valueWidth), 0);
    EXPECT_EQ(ControlOffsetAt(page, 1) - ControlOffsetAt(page, 0), 64u);
    // The one-of is op 0, its options are 1 and 2 and its end is 3, so the subtitle is op 4.
    EXPECT_EQ(Field(Control(1, 1)->opIndex), 4);
}

// Flags DEFAULT | NV_ACCESS (0x09) and a key whose low byte is 9 make the check box's bytes at
// offset 9 read like a one-of option; only a one-of or ordered list is followed by options.
TEST_F(IfrPagesTest, ACheckBoxWhoseFlagsReadLikeAnOptionKeepsTheFormsOtherControls) {
    IfrBuilder ifr;
    // Check box: question 4, width 1, prompt 1, help 2, flags 0x09, key 0x0009.
    StartFormSet(ifr).Form(1, 0x20).Raw({EFI_IFR_CHECKBOX_OP, 12, 4, 0, 1, 1, 0, 2, 0, 0x09, 9, 0});
    ifr.Text(3, 4, 5).Subtitle(6).EndForm().EndFormSet();
    BuildFrom(ifr);
    PageRecord* page = GetPageRecord(1);
    ASSERT_EQ(Field(page->controlCount), 3u);
    EXPECT_EQ(Field(Control(1, 0)->kind), CONTROL_KIND_ONE_OF);
    EXPECT_EQ(Field(Control(1, 1)->kind), CONTROL_KIND_TEXT);
    EXPECT_EQ(Field(Control(1, 2)->kind), CONTROL_KIND_SUBTITLE);
    EXPECT_EQ(Field(Control(1, 2)->opIndex), Field(Control(1, 0)->opIndex) + 2);
}

// What the board compiler does: packages handed over without a database, pages built, tables
// put together.
class IfrPackageTest : public HostTest {
protected:
    void TearDown() override {
        ResetSetupData();
        HostTest::TearDown();
    }

    // Builds the package alone; the pages it made beside the main page, or -1 when not built.
    static int BuildAlone(const Bytes& bytes) {
        // The buffer has exactly the package's size, so that the address sanitizer reports a read
        // even one byte past it. An empty package still gets one byte, to have a buffer to hand
        // over.
        auto* package = static_cast<UINT8*>(AllocateBuffer(bytes.empty() ? 1 : bytes.size()));
        std::copy(bytes.begin(), bytes.end(), package);
        UINTN size = bytes.size();
        // The list owns the buffer from here on; ReleaseFormPackageList lets go of it, and it is
        // not freed separately.
        EXPECT_EQ(AdoptFormPackages(&package, &size, 1), EFI_SUCCESS);
        BuildFormSetPages(0);
        // Read now, because the list entry is gone after the release below.
        bool built = FormPackageList[0].built != 0;
        // The check needs the control area still in TableBuilder and the package still in the
        // list, so it comes before the tables are assembled.
        CheckPointers();
        AssembledTables tables = {};
        EXPECT_EQ(AssembleTables(&tables), EFI_SUCCESS);
        // The count includes the main page, which is subtracted below: a package with two forms
        // gives 3 pages and returns 2. It has to be read before the page table is freed.
        UINT32 pages = reinterpret_cast<OffsetTable*>(tables.pageTable)->count;
        FreeAndClear(&tables.pageTable);
        FreeAndClear(&tables.controlArea);
        FreeAndClear(&tables.variableTable);
        FreeAndClear(&tables.formSetTable);
        ReleaseFormPackageList();
        // A package that was refused gives -1, which differs from one that was built with no page,
        // 0.
        return built ? static_cast<int>(pages) - 1 : -1;
    }

    // Every op a control points at lies inside the package it came from.
    static void CheckPointers() {
        const FormPackageEntry& entry = FormPackageList[0];
        UINTN start = reinterpret_cast<UINTN>(entry.package);
        const GrowingBuffer& area = TableBuilder.controlArea;
        // Walks the records one after another. The loop ends when the rest is too short for a
        // whole fixed part, so no header is read beyond the used bytes.
        for (UINTN at = 0; at + sizeof(ControlRecord) <= area.used;) {
            const auto* control = reinterpret_cast<const ControlRecord*>(area.bytes + at);
            for (UINT64 pointer : {Field(control->ifrOp), Field(control->condition)}) {
                // Testing for a pointer below the start first keeps the unsigned subtraction from
                // wrapping. A null pointer is allowed and means no op or no condition.
                if (pointer != 0 && (pointer < start || pointer - start >= entry.size)) {
                    UINTN links = reinterpret_cast<UINTN>(FormPackageList[1].package);
                    // A pointer outside the package under test may still be right if it lies in
                    // entry 1 of the list.
                    EXPECT_TRUE(pointer >= links && pointer - links < FormPackageList[1].size);
                }
            }
            // Records start at multiples of 8. One with 64 fixed bytes and two values of 3 bytes
            // is 70 long, and the next starts at 72.
            at += (ControlRecordSize(control) + 7) / 8 * 8;
        }
    }
};

Bytes SamplePackage() {
    return SampleIfrPackage(FORM_SET, STORE);
}

TEST_F(IfrPackageTest, TheSamplePackageBuildsBothForms) {
    ExpectNoLeaks();
    EXPECT_EQ(BuildAlone(SamplePackage()), 2);
}

TEST_F(IfrPackageTest, MalformedPackagesBuildNothing) {
    IfrBuilder formSet;
    StartFormSet(formSet);
    auto with = [&](const Bytes& tail) {
        Bytes ops = formSet.ops();
        ops.insert(ops.end(), tail.begin(), tail.end());
        return IfrPackage(ops);
    };
    Bytes wrongType = SamplePackage();
    wrongType[4] = 2;
    Bytes longFormSet = with({0x0D, 2});
    longFormSet[7] = 38;
    struct Case {
        const char* name;
        Bytes package;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header only", IfrPackage({})},
        {"not an IFR package", wrongType},
        {"form-set op too long", longFormSet},
        {"op of length 0", with({0x01, 6, 1, 0, 0, 0, 0x02, 0, 0x0B, 2, 0x0D, 2})},
        {"op of length 1", with({0x01, 6, 1, 0, 0, 0, 0x02, 1, 0x0B, 2, 0x0D, 2})},
        {"op past the end", with({0x01, 6, 1, 0, 0, 0, 0x02, 200, 0x0B, 2, 0x0D, 2})},
        {"short form op", with({0x01, 4, 1, 0, 0x0B, 2, 0x0D, 2})},
        {"short one-of", with({0x01, 6, 1, 0, 0, 0, 0x05, 5, 0, 0, 1, 0x0B, 2, 0x0D, 2})},
        {"varstore without a name",
         with({0x24, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 2})},
        {"no end of form set", with({0x01, 6, 1, 0, 0, 0, 0x0B, 2})},
        {"short inconsistent-if", with({0x11, 4, 1, 0, 0x0D, 2})},
        {"short eq-id-val", with({0x12, 6, 0, 0, 1, 5, 0x0D, 2})},
        {"short eq-id-id", with({0x13, 6, 0, 0, 1, 2, 0x0D, 2})},
        {"short eq-id-list", with({0x14, 6, 0, 0, 1, 0, 0x0D, 2})},
        {"eq-id-list values past its length", with({0x14, 9, 0, 0, 1, 2, 0, 5, 0, 0x0D, 2})},
        {"short eq-var-val", with({0x22, 5, 65, 0, 1, 0x0D, 2})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BuildAlone(row.package), -1);
    }
    // Condition ops of their full lengths are well formed (an empty value list too).
    Bytes conditions =
        with({0x11, 5, 1, 0,    0, 0x12, 7, 0,    0, 1, 5, 0,    0x13, 7, 0, 0,    1,    2,    0,
              0x14, 7, 0, 0,    1, 0,    0, 0x14, 9, 0, 0, 1,    1,    0, 5, 0,    0x22, 6,    65,
              0,    1, 0, 0x18, 2, 0x01, 6, 1,    0, 0, 0, 0x02, 4,    0, 0, 0x0B, 2,    0x0D, 2});
    EXPECT_EQ(BuildAlone(conditions), 1);
    // A form set that ends at once is well formed but has nothing to build.
    EXPECT_EQ(BuildAlone(with({0x0D, 2})), -1);
}

// Every truncation and every flipped byte of a package: no read outside it (the address
// sanitizer watches), pointers only into it, nothing leaked, and no truncated package built.
TEST_F(IfrPackageTest, CorruptedPackagesNeverReadOutsideThemselves) {
    const Bytes package = SamplePackage();
    // Taken before the first build, so that the last check covers the whole run: each build must
    // have given back what it took.
    host::PoolStats before = firmware().poolStats();
    for (size_t at = 0; at < package.size(); at++) {
        SCOPED_TRACE(at);
        // The loop stops before the full length, so every prefix lacks at least the last byte and
        // none may be built.
        Bytes truncated(package.begin(), package.begin() + static_cast<long>(at));
        EXPECT_EQ(BuildAlone(truncated), -1);
        Bytes flipped = package;
        // Inverting all bits makes a large change, which sends a length or an id far off. The
        // outcome is not checked, since a changed token or text still leaves a package that can be
        // built.
        flipped[at] ^= 0xFF;
        (void)BuildAlone(flipped);
        Bytes bumped = package;
        // Adding 1 makes a small change: a length then ends one byte late, in the middle of the
        // next op. A byte of 255 wraps to 0.
        bumped[at] += 1;
        (void)BuildAlone(bumped);
    }
    EXPECT_EQ(firmware().poolStats().liveAllocations, before.liveAllocations);
}

} // namespace
