// The run-time tables built from the stored setup data and the form packages installed in the
// host HII database: binding, the form-set check, pages built in place of stale ones, the
// main-page links, and the release of everything by ResetSetupData.
#include "forms/RuntimeTables.h"

#include "forms/BrowserRequest.h"
#include "forms/TableBuilder.h"
#include "tests/forms/RuntimeTablesFixture.h"

#include <gtest/gtest.h>

namespace {

const EFI_GUID MAIN_GUID = TestGuid(0x11110000);
const EFI_GUID SET_A = TestGuid(0xAAAA0000);
const EFI_GUID SET_B = TestGuid(0xBBBB0000);
const EFI_GUID SET_C = TestGuid(0xCCCC0000);
constexpr uint16_t CLASS_A = 1;

// Main page with one link; form set A (class 1) with forms 1 and 2; form set B (not installed)
// with form 1; one variable.
SetupDataBuilder StoredSetup() {
    SetupDataBuilder builder;
    builder.formSetGuid = MAIN_GUID;
    builder.pages.push_back(StoredPage(0, 0, 0));
    builder.pages[0].controls.push_back(StoredControl(CONTROL_KIND_REFERENCE));
    builder.pages.push_back(StoredPage(1, 0, 1));
    builder.pages[1].controls.push_back(StoredControl(CONTROL_KIND_ONE_OF, 42));
    builder.pages.push_back(StoredPage(2, 0, 2, 1));
    builder.pages[2].controls.push_back(StoredControl(CONTROL_KIND_SUBTITLE, 48));
    builder.pages.push_back(StoredPage(3, 1, 1));
    builder.pages[3].controls.push_back(StoredControl(CONTROL_KIND_TEXT, 42));
    builder.variables.push_back({MAIN_GUID, u"Setup", 7, 0});
    builder.formSets = {{SET_A, CLASS_A, 0}, {SET_B, 2, 0}};
    return builder;
}

class RuntimeTablesTest : public RuntimeTablesFixture {
protected:
    // Installs form set A with `forms` forms and indexes the stored setup with the given checks.
    EFI_HII_HANDLE InstallA(int forms, std::vector<FormSetCheckEntry> checks = {}) {
        Bytes package = SimpleFormSet(SET_A, CLASS_A, 0, forms);
        packageSize_ = package.size();
        EFI_HII_HANDLE handle = Install(package);
        SetupDataBuilder builder = StoredSetup();
        builder.checks = std::move(checks);
        Index(builder);
        return handle;
    }

    uint32_t packageSize_ = 0;
};

TEST_F(RuntimeTablesTest, DatabaseWithoutHandlesFailsAndKeepsTheStoredTables) {
    Index(StoredSetup());
    EXPECT_EQ(Build(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CurrentPageTable, StoredPageTable);
    EXPECT_EQ(CurrentVariableTable, StoredVariableTable);
    EXPECT_EQ(CurrentFormSetTable, StoredFormSetTable);
}

TEST_F(RuntimeTablesTest, HandlesWithoutFormsLeaveEveryStoredPageUnbound) {
    Install();
    Index(StoredSetup());
    ASSERT_EQ(Build(), EFI_SUCCESS);
    EXPECT_EQ(FormPackageCount, 1u);
    ASSERT_EQ(PageCount(), 4u);
    for (UINTN page = 0; page < PageCount(); page++) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Field(GetPageRecord(page)->handle), PAGE_HANDLE_UNBOUND);
        EXPECT_EQ(Field(GetPageRecord(page)->pageIndex), page);
    }
    // Unbound pages keep their controls as stored.
    EXPECT_EQ(Field(Control(1, 0)->handle), 0x4444);
    EXPECT_EQ(Field(Control(1, 0)->ifrOp), 42u);
    EXPECT_NE(CurrentPageTable, StoredPageTable);
}

TEST_F(RuntimeTablesTest, MatchingPackageBindsItsStoredPagesAndTheirOps) {
    EFI_HII_HANDLE handle = InstallA(2);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ASSERT_EQ(FormPackageCount, 2u);
    EXPECT_EQ(FormPackageList[0].built, 1);
    // Nothing was built from IFR: the stored pages are all there is.
    ASSERT_EQ(PageCount(), 4u);
    UINT8* package = FormPackageList[0].package;
    EXPECT_EQ(Field(GetPageRecord(1)->handle), handle);
    EXPECT_EQ(Field(GetPageRecord(2)->handle), handle);
    EXPECT_EQ(Field(GetPageRecord(3)->handle), PAGE_HANDLE_UNBOUND);
    EXPECT_EQ(Field(Control(1, 0)->handle), handle);
    EXPECT_EQ(Field(Control(1, 0)->ifrOp), reinterpret_cast<UINTN>(package + 42));
    EXPECT_EQ(Field(Control(2, 0)->ifrOp), reinterpret_cast<UINTN>(package + 48));
    EXPECT_EQ(Field(Control(3, 0)->ifrOp), 42u);
    EXPECT_EQ(Field(Control(3, 0)->handle), 0x4444);
}

// Stored ifrOp and condition offsets become pointers into the package; an offset that leads
// outside it, or to an op that is not whole inside it, becomes null.
TEST_F(RuntimeTablesTest, StoredOffsetsBecomePointersInsideThePackage) {
    struct Case {
        uint64_t ifrOp;
        uint64_t condition;
        int64_t expectedOp;
        int64_t expectedCondition;
    };
    const Case cases[] = {
        {0, 0, -1, -1},
        {42, 0, 42, -1},
        {42, 6, 42, 48},
        {48, uint64_t(-6), 48, 42},
        {0, 48, -1, 48},
        {4000, 0, -1, -1},
        {42, 4000, 42, -1},
        {0, uint64_t(-1), -1, -1},
        // The package is 56 bytes: an op's header that does not fit, or an op whose length runs
        // past the end, is not whole inside it.
        {55, 0, -1, -1},
        {53, 0, -1, -1},
        {42, 13, 42, -1},
        {0, 55, -1, -1},
    };
    Bytes package = SimpleFormSet(SET_A, CLASS_A, 0, 1);
    Install(package);
    SetupDataBuilder builder = StoredSetup();
    builder.pages[1].controls.clear();
    for (const Case& row : cases) {
        builder.pages[1].controls.push_back(
            StoredControl(CONTROL_KIND_ONE_OF, row.ifrOp, row.condition));
    }
    Index(builder);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    auto at = [](int64_t offset) -> uint64_t {
        return offset < 0 ? 0 : reinterpret_cast<UINTN>(FormPackageList[0].package + offset);
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Field(Control(1, i)->ifrOp), at(cases[i].expectedOp));
        EXPECT_EQ(Field(Control(1, i)->condition), at(cases[i].expectedCondition));
    }
}

TEST_F(RuntimeTablesTest, FormSetCheckDecidesWhetherStoredPagesStillMatch) {
    struct Case {
        const char* name;
        std::vector<FormSetCheckEntry> checks;
        bool bound;
    };
    Bytes package = SimpleFormSet(SET_A, CLASS_A, 0, 3);
    uint32_t length = static_cast<uint32_t>(package.size());
    const Case cases[] = {
        {"no check table", {}, true},
        {"same length", {{length, CLASS_A, 0}}, true},
        {"other class differs", {{length + 1, 2, 0}, {length + 1, CLASS_A, 1}}, true},
        {"length differs", {{length + 1, CLASS_A, 0}}, false},
        {"one of two differs", {{length, CLASS_A, 0}, {length + 2, CLASS_A, 0}}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EFI_HII_HANDLE handle = Install(package);
        SetupDataBuilder builder = StoredSetup();
        builder.checks = row.checks;
        Index(builder);
        ASSERT_EQ(Build(), EFI_SUCCESS);
        UINTN k = FormPackageCount - 2;
        ASSERT_EQ(FormPackageHandles[k], handle);
        // Bound: main, A1, A2, B1. Rebuilt: main, the three IFR pages in place of A1 and A2, then
        // B1, which moves from index 3 to 4 and is numbered so.
        ASSERT_EQ(PageCount(), row.bound ? 4u : 5u);
        EXPECT_EQ(Field(GetPageRecord(PageCount() - 1)->pageIndex), PageCount() - 1);
        PageRecord* first = GetPageRecord(1);
        EXPECT_EQ(Field(first->handle), handle);
        EXPECT_EQ(Field(first->titleToken), row.bound ? 0 : 0x21);
        EXPECT_EQ(Field(GetPageRecord(PageCount() - 1)->formSetIndex), 1);
        EXPECT_EQ(FormPackageList[k].built, 1);
        if (!row.bound) {
            EXPECT_EQ(Field(first->pageIndex), 1);
            EXPECT_EQ(Field(Control(1, 0)->kind), CONTROL_KIND_SUBTITLE);
        }
        ResetSetupData();
        EXPECT_EQ(hii_->RemovePack(hii_, handle), EFI_SUCCESS);
    }
}

// A rebuilt form set with more forms than its stored pages moves the stored pages after it: their
// indexes, parents and link targets follow, and links to the dropped pages lead to the pages built
// for the same forms.
TEST_F(RuntimeTablesTest, PagesAfterARebuiltFormSetAreRenumbered) {
    Bytes package = SimpleFormSet(SET_A, CLASS_A, 0, 3);
    Install(package);
    Install(SimpleFormSet(SET_B, 2, 0, 2));
    EFI_HII_HANDLE handleC = Install(SimpleFormSet(SET_C, 4, 0, 1));
    SetupDataBuilder builder = StoredSetup();
    // Main links to A1 (page 1) and B1 (page 3); B2 is page 4, child of B1, which links to it.
    builder.pages[0].controls[0].record.targetPage = 1;
    builder.pages[0].controls.push_back(StoredControl(CONTROL_KIND_REFERENCE));
    builder.pages[0].controls[1].record.targetPage = 3;
    builder.pages.push_back(StoredPage(4, 1, 2, 3));
    builder.pages[4].controls.push_back(StoredControl(CONTROL_KIND_SUBTITLE));
    builder.pages[3].controls.push_back(StoredControl(CONTROL_KIND_REFERENCE));
    builder.pages[3].controls[1].record.targetPage = 4;
    builder.pages[3].controls.push_back(StoredControl(CONTROL_KIND_REFERENCE));
    builder.pages[3].controls[2].record.targetPage = 2;
    // A target and a parent that name no stored page lead to the main page.
    builder.pages[3].controls.push_back(StoredControl(CONTROL_KIND_REFERENCE));
    builder.pages[3].controls[3].record.targetPage = 500;
    builder.pages[3].record.parentPage = 77;
    builder.checks = {{static_cast<uint32_t>(package.size()) + 1, CLASS_A, 0}};
    Index(builder);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    // Main, A1-A3 built from IFR, B1, B2, then C1.
    ASSERT_EQ(PageCount(), 7u);
    for (UINT32 i = 0; i < PageCount(); i++) {
        EXPECT_EQ(Field(GetPageRecord(i)->pageIndex), i);
    }
    EXPECT_EQ(Field(GetPageRecord(4)->formSetIndex), 1);
    EXPECT_EQ(Field(GetPageRecord(5)->parentPage), 4);
    EXPECT_EQ(Field(Control(0, 0)->targetPage), 1);
    EXPECT_EQ(Field(Control(0, 1)->targetPage), 4);
    EXPECT_EQ(Field(Control(4, 1)->targetPage), 5);
    // A2 was stored page 2 and is now the page built for form 2 of A.
    EXPECT_EQ(Field(Control(4, 2)->targetPage), 2);
    EXPECT_EQ(Field(Control(4, 3)->targetPage), 0);
    EXPECT_EQ(Field(GetPageRecord(4)->parentPage), 0);
    EXPECT_EQ(Field(GetPageRecord(2)->formId), 2);
    // A control's own fields other than its page and target are kept.
    EXPECT_EQ(Field(Control(4, 0)->kind), CONTROL_KIND_TEXT);
    EXPECT_EQ(Field(Control(4, 0)->page), 4);
    EXPECT_EQ(Field(Control(5, 0)->page), 5);
    // A keeps its one stored link; C, which has no stored pages, still gets its own.
    PageRecord* main = GetPageRecord(0);
    ASSERT_EQ(Field(main->controlCount), 4u);
    EXPECT_EQ(Field(Control(0, 3)->handle), handleC);
    EXPECT_EQ(Field(Control(0, 3)->targetPage), 6);
}

TEST_F(RuntimeTablesTest, TwoPackagesOfOneFormSetBindTheStoredPagesToTheFirst) {
    EFI_HII_HANDLE first = Install(SimpleFormSet(SET_A, CLASS_A, 0, 2));
    EFI_HII_HANDLE second = Install(SimpleFormSet(SET_A, CLASS_A, 0, 2));
    Index(StoredSetup());
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ASSERT_EQ(FormPackageCount, 3u);
    EXPECT_EQ(Field(GetPageRecord(1)->handle), first);
    EXPECT_EQ(Field(GetPageRecord(2)->handle), first);
    // The second is built from its IFR after the stored pages.
    ASSERT_EQ(PageCount(), 6u);
    EXPECT_EQ(Field(GetPageRecord(4)->handle), second);
    EXPECT_EQ(Field(GetPageRecord(5)->handle), second);
    EXPECT_EQ(Field(GetPageRecord(5)->pageIndex), 5);
}

TEST_F(RuntimeTablesTest, FindFormPackageAnswersTheLinksEntryWhenNothingMatches) {
    InstallA(2);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    UINTN last = FormPackageCount - 1;
    struct Case {
        EFI_GUID guid;
        uint16_t formClass;
        uint16_t formSubclass;
        uint16_t formId;
        UINTN expected;
    };
    const Case cases[] = {
        {SET_A, CLASS_A, 0, 1, 0}, {SET_A, CLASS_A, 0, 2, 0},    {SET_A, CLASS_A, 0, 9, last},
        {SET_A, 2, 0, 1, last},    {SET_A, CLASS_A, 1, 1, last}, {SET_B, CLASS_A, 0, 1, last},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.formId);
        EXPECT_EQ(FindFormPackage(&row.guid, row.formClass, row.formSubclass, row.formId),
                  row.expected);
    }
}

TEST_F(RuntimeTablesTest, LookupsByIndexAndHandle) {
    EFI_HII_HANDLE handle = InstallA(1);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<UINT8*>(FormSetOpOf(0)), FormPackageList[0].package + 6);
    EXPECT_EQ(reinterpret_cast<UINT8*>(FormSetOpOf(1)), FormPackageList[1].package + 6);
    EXPECT_EQ(FormSetOpOf(2), nullptr);
    EXPECT_EQ(FindPackageByHandle(handle), FormSetOpOf(0));
    EXPECT_EQ(FindPackageByHandle(0x7777), nullptr);
    // The links entry has no handle of its own and is never found by one.
    EXPECT_EQ(FindPackageByHandle(0), nullptr);
    IfrSpan extent = PackageExtentOfHandle(handle);
    EXPECT_EQ(extent.bytes, FormPackageList[0].package);
    EXPECT_EQ(extent.size, FormPackageList[0].size);
    EXPECT_EQ(PackageExtentOfHandle(0x7777).size, 0u);
    // Readers get the bytes from an address to the end of the buffer that holds it.
    const UINT8* package = FormPackageList[0].package;
    UINTN size = FormPackageList[0].size;
    EXPECT_EQ(IfrBytesFrom(handle, reinterpret_cast<UINTN>(package + 42)).size, size - 42);
    EXPECT_EQ(IfrBytesFrom(handle, reinterpret_cast<UINTN>(package + size)).size, 0u);
    const UINT8* links = FormPackageList[1].package;
    EXPECT_EQ(IfrBytesFrom(handle, reinterpret_cast<UINTN>(links + 42)).bytes, links + 42);
    EXPECT_EQ(IfrBytesFrom(handle, 0).size, 0u);
}

TEST_F(RuntimeTablesTest, MainPageLinksHoldAReferenceOpPerLinkedFormSet) {
    EFI_HII_HANDLE handleC = Install(SimpleFormSet(SET_C, 4, 0, 1));
    InstallA(2);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ASSERT_EQ(FormPackageCount, 3u);
    const FormPackageEntry& links = FormPackageList[2];
    ASSERT_EQ(links.size, 11u * 2 + 42);
    EXPECT_EQ(links.handle, 0);
    EXPECT_EQ(std::memcmp(links.package + 8, &MAIN_GUID, sizeof(EFI_GUID)), 0);
    // A's stored first page linked first, then C, built from its IFR.
    const uint8_t expected[2][11] = {{0x0F, 11, 0, 0, 0x10, 0, 0x11, 0, 0, 0, 0},
                                     {0x0F, 11, 0, 0, 0x10, 0, 0x11, 0, 0, 0, 0}};
    for (int slot = 0; slot < 2; slot++) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Bytes(links.package + 42 + 11 * slot, links.package + 53 + 11 * slot),
                  Bytes(expected[slot], expected[slot] + 11));
    }
    // The main page: its stored link, a repeat of offset 0, then C's link.
    PageRecord* main = GetPageRecord(0);
    ASSERT_EQ(Field(main->controlCount), 3u);
    EXPECT_EQ(ControlOffsetAt(main, 0), 0u);
    EXPECT_EQ(ControlOffsetAt(main, 1), 0u);
    ControlRecord* link = Control(0, 2);
    EXPECT_EQ(Field(link->kind), CONTROL_KIND_REFERENCE);
    EXPECT_EQ(Field(link->handle), handleC);
    EXPECT_EQ(Field(link->flags), CONTROL_FLAG_VALID);
    EXPECT_EQ(Field(link->targetPage), 4);
    EXPECT_EQ(Field(GetPageRecord(4)->handle), handleC);
    EXPECT_EQ(Field(link->ifrOp), reinterpret_cast<UINTN>(links.package + 53));
}

// A stale form set was linked from its stored first page already; rebuilt from IFR it finds no
// room left in the links for a second reference op, and gets no second link.
TEST_F(RuntimeTablesTest, AStaleFormSetKeepsTheOneLinkItsStoredPageGave) {
    InstallA(2, {{1, CLASS_A, 0}});
    ASSERT_EQ(Build(), EFI_SUCCESS);
    const FormPackageEntry& links = FormPackageList[1];
    EXPECT_EQ(links.package[42], EFI_IFR_REF_OP);
    EXPECT_EQ(Field(GetPageRecord(0)->controlCount), 1u);
    EXPECT_EQ(Field(GetPageRecord(1)->titleToken), 0x21);
}

// From the eighth link on, each form set built from IFR adds a second repeat of offset 0 once.
TEST_F(RuntimeTablesTest, TheEighthLinkOfTheMainPageIsPrecededByTwoRepeats) {
    for (uint32_t set = 0; set < 9; set++) {
        Install(SimpleFormSet(TestGuid(0xE0000000 + set), 5, 0, 1));
    }
    SetupDataBuilder builder;
    builder.pages.push_back(StoredPage(0, 0, 0));
    Index(builder);
    MarkPool();
    // The fixture's TearDown resets the setup data before the pool is checked.
    ExpectNoLeaks();
    ASSERT_EQ(Build(), EFI_SUCCESS);
    PageRecord* main = GetPageRecord(0);
    ASSERT_EQ(Field(main->controlCount), 9u * 2 + 1);
    std::vector<uint32_t> offsets;
    for (UINTN i = 0; i < main->controlCount; i++) {
        offsets.push_back(ControlOffsetAt(main, i));
    }
    // Each form set appends its link, then its page's subtitle: 64 bytes each.
    std::vector<uint32_t> expected;
    for (uint32_t link = 0; link < 9; link++) {
        expected.insert(expected.end(), link == 7 ? 2 : 1, 0);
        expected.push_back(128 * link);
    }
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(PageCount(), 10u);
}

TEST_F(RuntimeTablesTest, BrowserRequestHandlesAreTheOnlyOnesListed) {
    InstallA(2);
    EFI_HII_HANDLE handleC = Install(SimpleFormSet(SET_C, 4, 0, 1));
    EFI_HII_HANDLE requested[] = {handleC};
    SetBrowserRequest(requested, 1, nullptr);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ClearBrowserRequest();
    ASSERT_EQ(FormPackageCount, 2u);
    EXPECT_EQ(FormPackageHandles[0], handleC);
    // A is not installed as far as this run knows: its stored pages stay unbound.
    EXPECT_EQ(Field(GetPageRecord(1)->handle), PAGE_HANDLE_UNBOUND);
    EXPECT_EQ(Field(GetPageRecord(PageCount() - 1)->handle), handleC);
}

TEST_F(RuntimeTablesTest, AnEmptyRequestListMakesOnlyTheLinksEntry) {
    InstallA(2);
    EFI_HII_HANDLE none[] = {0};
    SetBrowserRequest(none, 0, nullptr);
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ClearBrowserRequest();
    EXPECT_EQ(FormPackageCount, 1u);
    EXPECT_EQ(PageCount(), 4u);
}

// A package the database accepts but whose ops are too short for their fields, or that holds no
// end of the form set, is taken as not fetched: no pages, no binding, no link.
TEST_F(RuntimeTablesTest, MalformedInstalledPackagesAreSkipped) {
    struct Case {
        const char* name;
        Bytes ops;
    };
    IfrBuilder formSet;
    formSet.FormSet(SET_A, 0x10, 0x11, CLASS_A, 0);
    auto with = [&](const Bytes& tail) {
        Bytes ops = formSet.ops();
        ops.insert(ops.end(), tail.begin(), tail.end());
        return ops;
    };
    const Case cases[] = {
        {"short form op", with({0x01, 2, 0x0B, 2, 0x0D, 2})},
        {"short reference", with({0x01, 6, 1, 0, 0, 0, 0x0F, 4, 1, 0, 0x0B, 2, 0x0D, 2})},
        {"no end of form set", with({0x01, 6, 1, 0, 0, 0, 0x0B, 2})},
        {"short form-set op", {0x0E, 4, 0, 0, 0x0D, 2}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EFI_HII_HANDLE handle = Install(IfrPackage(row.ops));
        Index(StoredSetup());
        ASSERT_EQ(Build(), EFI_SUCCESS);
        UINTN k = FormPackageCount - 2;
        EXPECT_EQ(FormPackageHandles[k], handle);
        EXPECT_EQ(FormPackageList[k].package, nullptr);
        EXPECT_EQ(FormPackageList[k].handle, 0);
        EXPECT_EQ(FormSetOpOf(k), nullptr);
        EXPECT_EQ(PageCount(), 4u);
        EXPECT_EQ(Field(GetPageRecord(0)->controlCount), 1u);
        ResetSetupData();
        EXPECT_EQ(hii_->RemovePack(hii_, handle), EFI_SUCCESS);
    }
}

TEST_F(RuntimeTablesTest, ResetRestoresTheStoredTablesAndFreesEverything) {
    struct Case {
        const char* name;
        std::vector<FormSetCheckEntry> checks;
        uint32_t variables;
    };
    // Rebuilt from IFR, A gets a "Setup" variable of its own too.
    const Case cases[] = {{"bound", {}, 2}, {"rebuilt", {{1, CLASS_A, 0}}, 3}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EFI_HII_HANDLE handleA = InstallA(2, row.checks);
        EFI_HII_HANDLE handleC = Install(SimpleFormSet(SET_C, 4, 0, 2));
        host::PoolStats before = firmware().poolStats();
        ASSERT_EQ(Build(), EFI_SUCCESS);
        // C's form set has no "Setup" variable stored: one is added for it.
        EXPECT_EQ(VariableCount(), row.variables);
        ResetSetupData();
        EXPECT_EQ(CurrentPageTable, StoredPageTable);
        EXPECT_EQ(CurrentVariableTable, StoredVariableTable);
        EXPECT_EQ(VariableCount(), 1u);
        EXPECT_EQ(FirstFormSetRecord, StoredFirstFormSetRecord);
        EXPECT_EQ(PageBase, nullptr);
        EXPECT_EQ(ControlArea, nullptr);
        EXPECT_EQ(FormPackageList, nullptr);
        EXPECT_EQ(firmware().poolStats().liveAllocations, before.liveAllocations);
        EXPECT_EQ(firmware().poolStats().liveBytes, before.liveBytes);
        EXPECT_EQ(hii_->RemovePack(hii_, handleA), EFI_SUCCESS);
        EXPECT_EQ(hii_->RemovePack(hii_, handleC), EFI_SUCCESS);
    }
}

TEST_F(RuntimeTablesTest, FormSetTableKeepsStoredIndicesAndAddsBuiltFormSets) {
    InstallA(2);
    Install(SimpleFormSet(SET_C, 4, 7, 1));
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ASSERT_EQ(FormSetCount(), 3u);
    EFI_GUID guid = GetFormSetRecord(2)->guid;
    EXPECT_EQ(std::memcmp(&guid, &SET_C, sizeof(guid)), 0);
    EXPECT_EQ(Field(GetFormSetRecord(2)->formSubclass), 7);
    EXPECT_EQ(Field(GetFormSetRecord(0)->formClass), CLASS_A);
    EXPECT_EQ(Field(GetPageRecord(PageCount() - 1)->formSetIndex), 2);
}

// Every allocation of the build failing in turn: a clean status, the stored tables kept on
// failure, and nothing left behind once the setup data is reset.
TEST_F(RuntimeTablesTest, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
    InstallA(2, {{1, CLASS_A, 0}});
    Install(SimpleFormSet(SET_C, 4, 0, 2));
    host::PoolStats before = firmware().poolStats();
    bool succeeded = false;
    for (int64_t allowed = 0; !succeeded && allowed < 400; allowed++) {
        SCOPED_TRACE(allowed);
        firmware().pool().failAllocationsAfter(allowed);
        EFI_STATUS status = Build();
        firmware().pool().failAllocationsAfter(-1);
        succeeded = status == EFI_SUCCESS;
        if (!succeeded) {
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            EXPECT_EQ(CurrentPageTable, StoredPageTable);
            EXPECT_EQ(CurrentVariableTable, StoredVariableTable);
        }
        ResetSetupData();
        EXPECT_EQ(firmware().poolStats().liveAllocations, before.liveAllocations);
        EXPECT_EQ(firmware().poolStats().liveBytes, before.liveBytes);
    }
    EXPECT_TRUE(succeeded);
}

// Without setup data the installed form sets still get pages, behind an empty main page.
TEST_F(RuntimeTablesTest, WithoutSetupDataInstalledFormSetsStillGetPages) {
    EFI_HII_HANDLE handle = Install(SimpleFormSet(SET_C, 4, 0, 2));
    ASSERT_EQ(Build(), EFI_SUCCESS);
    ASSERT_EQ(PageCount(), 3u);
    EXPECT_EQ(Field(GetPageRecord(0)->controlCount), 2u);
    EXPECT_EQ(Field(Control(0, 1)->handle), handle);
    EXPECT_EQ(Field(GetPageRecord(2)->formId), 2);
    EXPECT_EQ(VariableCount(), 1u);
}

} // namespace
