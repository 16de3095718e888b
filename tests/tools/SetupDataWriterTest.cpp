/*
 * Writes setup data blobs from contents held in memory and reads them back through the driver's
 * own accessors. Those accessors work on global tables that IndexSetupData fills, so each fixture
 * keeps the blob in a member and indexes it before any lookup. The first tests use hand-made
 * records; the later ones compile a small form set, precompile its pages and put its packages into
 * a real HII database. There the pages bound from the blob must equal the pages the driver builds
 * from the same IFR, and the offsets stored before binding are checked too.
 */
#include "tools/boardc/SetupDataWriter.h"

#include "core/Globals.h"
#include "forms/FormPackageList.h"
#include "forms/FormStrings.h"
#include "forms/RuntimeTables.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiFont.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"
#include "tools/boardc/PagePrecompiler.h"
#include "tools/boardc/StringPackage.h"
#include "tools/boardc/UniReader.h"
#include "tools/boardc/VfrCompiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using boardc::SetupDataContents;
using boardc::WrittenControl;
using boardc::WrittenPage;

// Must stay equal to the formset GUID inside FORMS, since Precompiled names the Setup variable by
// it.
constexpr EFI_GUID FORM_SET_GUID = {
    0x8E4B1A37, 0x0C52, 0x4F6B, {0xB1, 0x9D, 0x27, 0x44, 0x60, 0xAE, 0x13, 0xF2}};
constexpr EFI_GUID OTHER_GUID = {
    0x5F0B7C2E, 0x41D3, 0x4C8E, {0x9A, 0x11, 0x62, 0x0D, 0x3B, 0x74, 0xC5, 0x08}};

// Makes a control whose two values differ in every byte, so a reader that swaps them is caught:
// {1, 2, 3} as manufacturing value gets FE FD FC as default. The ifrOp is only a marker that
// follows from the kind.
WrittenControl Control(uint16_t kind, uint32_t variable, std::vector<uint8_t> values = {}) {
    WrittenControl control;
    control.record.kind = kind;
    control.record.variable = variable;
    control.record.flags = CONTROL_FLAG_VALID;
    control.record.ifrOp = 0x30 + kind;
    // Has to come before the loop, which inverts values in place.
    control.manufacturingValue = values;
    for (uint8_t& value : values) {
        value = static_cast<uint8_t>(~value);
    }
    control.defaultValue = values;
    return control;
}

// Two pages (the main page with a link, one page with controls of value widths 0, 1 and 3),
// three variables, two form sets, a list source and a check entry.
SetupDataContents SmallContents() {
    SetupDataContents contents;
    contents.formSetGuid = FORM_SET_GUID;
    contents.defaultTexts = {0, 0x55, 0x56};
    WrittenPage main;
    main.controls.push_back(Control(CONTROL_KIND_REFERENCE, 0));
    // A page index: the link on page 0 leads to the page added second.
    main.controls.back().record.targetPage = 1;
    WrittenPage page;
    page.record.formSetIndex = 1;
    page.record.formId = 1;
    page.record.pageIndex = 1;
    page.controls = {Control(CONTROL_KIND_SUBTITLE, 0), Control(CONTROL_KIND_ONE_OF, 2, {7}),
                     Control(CONTROL_KIND_NUMERIC, 1, {1, 2, 3})};
    contents.pages = {main, page};
    // Controls name variables by their position here, so variable 2 is the record with the
    // 39-character name, the longest that fits.
    contents.variables = {
        boardc::MakeVariableRecord(FORM_SET_GUID, u"Setup", 7, 0),
        boardc::MakeVariableRecord(OTHER_GUID, u"Lang", 3, 0x101),
        boardc::MakeVariableRecord(OTHER_GUID, std::u16string(39, u'x'), 3, TEMPLATE_SINGLE_ID)};
    contents.formSets = {{FORM_SET_GUID, 0, 0}, {OTHER_GUID, 0x10, 2}};
    contents.listSources = {boardc::MakeListSourceRecord(
        OTHER_GUID, u"\\EFI\\A|\\EFI\\B", LIST_FLAG_START_FILE_PATH, LIST_KIND_BOOT_OPTIONS)};
    contents.checks = {{0x1234, 0x10, 2}};
    return contents;
}

class SetupDataWriterTest : public HostTest {
protected:
    // Stores the blob in the member before indexing, so the indexed address stays good for the
    // rest of the test. A failed ASSERT leaves only this function, not the test that called it.
    void Index(std::vector<uint8_t> blob) {
        blob_ = std::move(blob);
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    }

    std::vector<uint8_t> blob_;
};

TEST_F(SetupDataWriterTest, BlobReadsBackThroughTheDriversAccessors) {
    Index(boardc::WriteSetupData(SmallContents()));
    EXPECT_TRUE(
        GuidEquals(reinterpret_cast<SetupDataHeader*>(blob_.data())->formSetGuid, FORM_SET_GUID));
    EXPECT_EQ(Field(DefaultTexts->titleToken), 0x56);
    ASSERT_EQ(PageCount(), 2u);
    PageRecord* page = GetStoredPageRecord(1);
    EXPECT_EQ(Field(page->formSetIndex), 1);
    ASSERT_EQ(Field(page->controlCount), 3u);
    const uint16_t kinds[] = {CONTROL_KIND_SUBTITLE, CONTROL_KIND_ONE_OF, CONTROL_KIND_NUMERIC};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ControlRecord* control = GetStoredControlRecord(page, i);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Field(control->kind), kinds[i]);
        EXPECT_EQ(Field(control->ifrOp), 0x30u + kinds[i]);
        // Records start on multiples of 8 even after a control whose values take 2 or 6 bytes.
        EXPECT_EQ(ControlOffsetAt(page, i) % 8, 0u);
    }
    ControlRecord* numeric = GetStoredControlRecord(page, 2);
    ASSERT_EQ(Field(numeric->valueWidth), 3);
    EXPECT_EQ(ManufacturingValueOf(numeric)[2], 3);
    // The inverse of the first manufacturing byte, 1.
    EXPECT_EQ(DefaultValueOf(numeric)[0], 0xFE);
    EXPECT_EQ(Field(GetStoredControlRecord(GetStoredPageRecord(0), 0)->targetPage), 1);
    EXPECT_EQ(VariableCount(), 3u);
    // A name of full length must come back whole, without running into the fields after it.
    EXPECT_EQ(RecordName(GetStoredVariableRecord(2)), std::u16string(39, u'x'));
    EXPECT_EQ(FindVariableById(0x101), 1u);
    // An unknown id gives the variable count, here 3, which is one past the last valid index.
    EXPECT_EQ(FindVariableById(0x999), 3u);
    ASSERT_EQ(FormSetCount(), 2u);
    EXPECT_EQ(Field(GetFormSetRecord(1)->formSubclass), 2);
    ASSERT_EQ(ListSourceCount(), 1u);
    EXPECT_EQ(RecordName(GetListSourceRecord(0)), u"\\EFI\\A|\\EFI\\B");
    ASSERT_EQ(FormSetCheckCount(), 1u);
    EXPECT_EQ(Field(GetFormSetCheckEntry(0)->packageLength), 0x1234u);
    (void)WalkSetupData();
}

TEST_F(SetupDataWriterTest, EmptyTablesStillIndex) {
    SetupDataContents contents;
    // One page without controls, and no variables, form sets, list sources or checks; the blob
    // must still index and the counts must read as zero.
    contents.pages.emplace_back();
    Index(boardc::WriteSetupData(contents));
    EXPECT_EQ(PageCount(), 1u);
    EXPECT_EQ(VariableCount(), 0u);
    EXPECT_EQ(FormSetCheckCount(), 0u);
    EXPECT_EQ(ListSourceCount(), 0u);
}

TEST(SetupDataWriterErrorsTest, RejectsWhatTheRecordsCannotHold) {
    SetupDataContents contents = SmallContents();
    // The one-of now has a 1-byte manufacturing value and a 2-byte default, but a record has a
    // single valueWidth for both.
    contents.pages[1].controls[1].defaultValue.push_back(0);
    EXPECT_THROW(boardc::WriteSetupData(contents), std::invalid_argument);
    // One character more than the longest name that SmallContents uses with success.
    EXPECT_THROW(boardc::MakeVariableRecord(OTHER_GUID, std::u16string(40, u'x'), 0, 0),
                 std::invalid_argument);
    EXPECT_THROW(boardc::MakeListSourceRecord(OTHER_GUID, std::u16string(40, u'x'), 0, 0),
                 std::invalid_argument);
}

// Defines the tokens that FORMS refers to; a name missing here would leave a STRING_TOKEN
// unresolved.
const char* const STRINGS = R"(#langdef eng "English"
#string STR_TITLE #language eng "Small"
#string STR_HELP #language eng "Help"
#string STR_FIRST #language eng "First"
#string STR_SECOND #language eng "Second"
#string STR_ON #language eng "On"
#string STR_OFF #language eng "Off"
)";

// Form 1 gives four controls (subtitle, goto, oneof, checkbox) and form 2 gives two (numeric,
// text). The tests pick controls by position, so a statement added or moved here changes their
// indexes. The suppressif is no control of its own; it becomes the check box's condition.
const char* const FORMS = R"(
typedef struct {
    UINT8 Quiet;
    UINT8 NumLock;
    UINT16 Timeout;
} SETUP;

formset guid = { 0x8E4B1A37, 0x0C52, 0x4F6B, { 0xB1, 0x9D, 0x27, 0x44, 0x60, 0xAE, 0x13, 0xF2 } },
    title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP), class = 0x10,
    varstore SETUP, name = Setup, varid = 0;
    form formid = 1, title = STRING_TOKEN(STR_FIRST);
        subtitle text = STRING_TOKEN(STR_FIRST);
        goto 2, prompt = STRING_TOKEN(STR_SECOND), help = STRING_TOKEN(STR_HELP);
        oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_ON), help = STRING_TOKEN(STR_HELP),
            option text = STRING_TOKEN(STR_OFF), value = 0, flags = 0;
            option text = STRING_TOKEN(STR_ON), value = 1, flags = DEFAULT | RESET_REQUIRED;
        endoneof;
        suppressif ideqval Setup.Quiet == 1;
            checkbox varid = Setup.NumLock, prompt = STRING_TOKEN(STR_ON),
                help = STRING_TOKEN(STR_HELP), flags = DEFAULT, endcheckbox;
        endif;
    endform;
    form formid = 2, title = STRING_TOKEN(STR_SECOND);
        numeric varid = Setup.Timeout, prompt = STRING_TOKEN(STR_SECOND),
            help = STRING_TOKEN(STR_HELP), minimum = 0, maximum = 60, step = 1, default = 10,
        endnumeric;
        text help = STRING_TOKEN(STR_HELP), text = STRING_TOKEN(STR_FIRST),
            text = STRING_TOKEN(STR_SECOND);
    endform;
endformset;
)";

// A control as the pages show it, with its IFR address turned into an offset into its package,
// so that a precompiled page bound at run time and a page built from the same IFR compare.
struct ControlView {
    ControlRecord record;
    // The manufacturing value followed by the default, each valueWidth bytes long.
    std::vector<uint8_t> values;
    // Compares the record as raw bytes, so a difference in any field counts, including ones no
    // test names.
    bool operator==(const ControlView& other) const {
        return std::memcmp(&record, &other.record, sizeof(record)) == 0 && values == other.values;
    }
};

// The board's package in the real forms database, and the blob the page builder made from it.
class PrecompiledPagesTest : public HostTest {
protected:
    // The order matters: the strings give the tokens for the VFR compiler, and the database must
    // exist before its protocol is installed and the package list is added to it.
    void SetUp() override {
        HostTest::SetUp();
        boardc::BoardDiagnostics diagnostics;
        strings_ = *boardc::ReadUni("small.uni", STRINGS, &diagnostics);
        tools::Diagnostics vfrDiagnostics;
        std::optional<tools::VfrResult> forms =
            tools::CompileVfr("small.vfr", FORMS, strings_.tokens, &vfrDiagnostics);
        ASSERT_TRUE(forms.has_value()) << (vfrDiagnostics.empty() ? "" : vfrDiagnostics[0].message);
        package_ = forms->package;
        ASSERT_EQ(CreateHiiDatabase(BuiltInFont(), &database_), EFI_SUCCESS);
        EFI_HANDLE handle = nullptr;
        // Publishes the database through the boot services, where other code can look it up by its
        // GUID.
        ASSERT_EQ(BootServices->InstallProtocolInterface(
                      &handle, &EFI_HII_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &database_->Protocol),
                  EFI_SUCCESS);
        PackageList list({boardc::BuildStringPackages(strings_), package_});
        // The handle returned here is the one that each run-time page must carry later.
        ASSERT_EQ(database_->Protocol.NewPack(&database_->Protocol, list.get(), &hiiHandle_),
                  EFI_SUCCESS);
    }

    // Drops the run-time tables while the database still exists, then the database, and the host
    // environment last.
    void TearDown() override {
        ResetSetupData();
        DestroyHiiDatabase(&database_);
        HostTest::TearDown();
    }

    // Runs the page builder on the one form package and packs the result for the writer. The check
    // length decides what the driver does later: the package's real size lets it use the stored
    // pages, any other makes it build its own.
    SetupDataContents Precompiled(uint32_t checkLength) {
        std::string message;
        std::vector<VariableRecord> variables = {
            boardc::MakeVariableRecord(FORM_SET_GUID, u"Setup", 7, 0)};
        std::optional<boardc::PrecompiledPages> pages =
            boardc::PrecompilePages({package_}, variables, &message);
        EXPECT_TRUE(pages.has_value()) << message;
        SetupDataContents contents;
        contents.pages = pages->pages;
        contents.variables = pages->variables;
        contents.formSets = pages->formSets;
        contents.checks = {{checkLength, 0x10, 0}};
        return contents;
    }

    // Pages 1 and on of the run-time tables, each control as seen from its package.
    std::vector<std::vector<ControlView>> RuntimePages(std::vector<uint8_t> blob) {
        // The member keeps the blob in place while the tables are in use, and a second call
        // replaces the blob of the first.
        blob_ = std::move(blob);
        EXPECT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        EXPECT_EQ(BuildRuntimeTables(), EFI_SUCCESS);
        std::vector<std::vector<ControlView>> pages;
        // Page 0 is the main page, which has no form behind it, so the comparison starts at 1.
        for (UINT32 i = 1; i < PageCount(); i++) {
            PageRecord* page = GetPageRecord(i);
            EXPECT_EQ(Field(page->handle), hiiHandle_);
            pages.emplace_back();
            for (UINT32 j = 0; j < Field(page->controlCount); j++) {
                pages.back().push_back(View(GetControlRecord(page, j)));
            }
        }
        // The views are copies, so they outlive the tables, and the next call starts from a clean
        // state.
        ResetSetupData();
        return pages;
    }

    // Turns addresses into offsets so that two runs compare: an op at the package's start + 0x40
    // becomes 0x40. The condition, an address too at run time, is treated the same way.
    ControlView View(ControlRecord* control) {
        ControlView view;
        std::memcpy(&view.record, control, sizeof(view.record));
        uint64_t package = reinterpret_cast<uintptr_t>(FormPackageList[0].package);
        // Zero stands for no op and must stay zero; subtracting the package address would turn it
        // into a meaningless number.
        view.record.ifrOp = view.record.ifrOp != 0 ? view.record.ifrOp - package : 0;
        view.record.condition = view.record.condition != 0 ? view.record.condition - package : 0;
        // The values lie directly behind the record, so the pointer must come from the table and
        // not from the copy in the view.
        const uint8_t* values = reinterpret_cast<uint8_t*>(control) + sizeof(ControlRecord);
        view.values.assign(values, values + 2 * Field(control->valueWidth));
        return view;
    }

    boardc::UniStrings strings_;
    std::vector<uint8_t> package_;
    HiiDatabase* database_ = nullptr;
    EFI_HII_HANDLE hiiHandle_ = 0;
    std::vector<uint8_t> blob_;
};

TEST_F(PrecompiledPagesTest, BoundPagesEqualThePagesTheDriverBuildsFromTheSameIfr) {
    // The length that matches the package, so the first run binds the stored pages.
    uint32_t length = static_cast<uint32_t>(package_.size());
    std::vector<std::vector<ControlView>> bound =
        RuntimePages(boardc::WriteSetupData(Precompiled(length)));
    // A check entry of another length makes the driver drop the stored pages and build its own.
    std::vector<std::vector<ControlView>> built =
        RuntimePages(boardc::WriteSetupData(Precompiled(length + 1)));
    // The fixed counts keep the comparison from passing on two empty results.
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].size(), 4u);
    EXPECT_EQ(bound[1].size(), 2u);
    ASSERT_EQ(bound.size(), built.size());
    for (size_t page = 0; page < bound.size(); page++) {
        // Stops before the inner loop could index past the shorter page.
        ASSERT_EQ(bound[page].size(), built[page].size()) << page;
        for (size_t control = 0; control < bound[page].size(); control++) {
            EXPECT_TRUE(bound[page][control] == built[page][control]) << page << "/" << control;
        }
    }
}

TEST_F(PrecompiledPagesTest, StoredControlsHoldPackageOffsets) {
    SetupDataContents contents = Precompiled(static_cast<uint32_t>(package_.size()));
    // The main page and one page for each of the two forms.
    ASSERT_EQ(contents.pages.size(), 3u);
    EXPECT_TRUE(contents.pages[0].controls.empty());
    const std::vector<WrittenControl>& first = contents.pages[1].controls;
    ASSERT_EQ(first.size(), 4u);
    for (const WrittenControl& control : first) {
        // Before binding, ifrOp is an offset into the package and not an address, so it must be
        // below the package's size; this also guards the lookups in package_ below.
        ASSERT_LT(control.record.ifrOp, package_.size());
        EXPECT_NE(control.record.ifrOp, 0u);
    }
    EXPECT_EQ(first[1].record.kind, CONTROL_KIND_REFERENCE);
    // Form 2 is stored as page 2, the target of the goto in form 1.
    EXPECT_EQ(first[1].record.targetPage, 2);
    // The offset leads to the first byte of the statement, its opcode, here that of the oneof.
    EXPECT_EQ(package_[first[2].record.ifrOp], 0x05);
    // The DEFAULT option's value is the record's default, after the manufacturing value.
    EXPECT_EQ(first[2].manufacturingValue, std::vector<uint8_t>{0});
    EXPECT_EQ(first[2].defaultValue, std::vector<uint8_t>{1});
    // The flag is written on an option in FORMS but ends up on the whole control.
    EXPECT_NE(first[2].record.flags & CONTROL_FLAG_RESET_REQUIRED, 0);
    // The check box's condition starts before it: a negative offset from the op.
    int64_t condition = static_cast<int64_t>(first[3].record.condition);
    ASSERT_LT(condition, 0);
    // Adding the negative offset to the check box's own offset lands on the suppressif that
    // encloses it.
    EXPECT_EQ(package_[first[3].record.ifrOp + condition], 0x0A);
    // Form 2 is reached by the goto on page 1, which makes that page its parent.
    EXPECT_EQ(contents.pages[2].record.parentPage, 1);
}

} // namespace
