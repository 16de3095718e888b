// The form tab bar over a page table of top-level forms, sub-pages and a form without strings:
// the tabs it gathers, the screens it splits them into with their pointers, the sub-page view,
// and Left and Right asking for the neighbouring form.
#include "ui/controls/TabBar.h"

#include "forms/Application.h"
#include "forms/Page.h"
#include "tests/ui/controls/ControlTestSupport.h"

namespace {

constexpr UINT16 MAIN = 1;
constexpr UINT16 ADVANCED = 2;
constexpr UINT16 BOOT = 3;
constexpr UINT16 ADVANCED_SUBPAGE = 4;
constexpr UINT16 ADVANCED_SUBSUBPAGE = 5;
constexpr UINT16 NAMELESS = 6;
constexpr UINT16 SECURITY = 7;
constexpr UINT16 TITLE_BASE = 50;
constexpr UINT8 TAB_ATTRIBUTE = 0x10 | 0x07;
constexpr UINT8 SELECTED_ATTRIBUTE = 0x70 | 0x01;

// The tab bar's record: opcode 0x0E, length 2, and its help token at offset 6.
const Bytes TAB_BAR_OP = {0x0E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00};

class TabBarTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(TITLE_BASE + MAIN, u"Main");
        OwnString(TITLE_BASE + ADVANCED, u"Advanced");
        OwnString(TITLE_BASE + BOOT, u"Boot");
        OwnString(TITLE_BASE + SECURITY, u"Security");
        OwnString(TITLE_BASE + 8, u"Extra");
    }
    void TearDown() override {
        TheApplication = nullptr;
        ControlTest::TearDown();
    }

    // Page 0 is the main page; the forms Main, Advanced, Boot and Security; a sub-page of
    // Advanced and one below it; a form whose handle is 0.
    void AddToSetupData(SetupDataBuilder& builder) override {
        struct Layout {
            UINT16 parent;
            UINT16 handle;
        };
        const Layout layouts[] = {{0, OWN_STRINGS_HANDLE},
                                  {0, OWN_STRINGS_HANDLE},
                                  {0, OWN_STRINGS_HANDLE},
                                  {0, OWN_STRINGS_HANDLE},
                                  {ADVANCED, OWN_STRINGS_HANDLE},
                                  {ADVANCED_SUBPAGE, OWN_STRINGS_HANDLE},
                                  {0, 0},
                                  {0, OWN_STRINGS_HANDLE}};
        for (UINT16 i = 0; i < 8; i++) {
            BuilderPage page;
            page.record.pageIndex = i;
            page.record.parentPage = layouts[i].parent;
            page.record.handle = layouts[i].handle;
            page.record.titleToken = TITLE_BASE + i;
            builder.pages.push_back(page);
        }
    }

    FormTabBar* MakeBar(UINT16 page, UINT16 tabWidth = 80) {
        ControlRecord record = Record(TAB_BAR_OP, CONTROL_KIND_TAB_BAR);
        record.page = page;
        pageRecord.header.kind = NOTIFY_SELECT_FORM;
        Control* control = Make(FormTabBarCreate, record, &pageRecord.header);
        ControlTableOf(control)->SetPosition(control, 0, 1);
        ControlTableOf(control)->SetSize(control, 80, 2);
        FormTabBar* bar = reinterpret_cast<FormTabBar*>(control);
        FormTabBarTableOf(bar)->SetTabWidth(bar, tabWidth);
        return bar;
    }
    static EFI_STATUS Draw(FormTabBar* bar) {
        return bar->control.object.table->Draw(&bar->control.object);
    }
    static std::vector<UINT16> TabPages(const FormTabBar* bar) {
        std::vector<UINT16> pages;
        for (UINT8 t = 0; t < bar->tabCount; t++) {
            pages.push_back(bar->tabs[t].page);
        }
        return pages;
    }
};

TEST_F(TabBarTest, GathersTheTopLevelFormsWithStrings) {
    FormTabBar* bar = MakeBar(BOOT);
    EXPECT_EQ(TabPages(bar), (std::vector<UINT16>{MAIN, ADVANCED, BOOT, SECURITY}));
    EXPECT_EQ(bar->selectedTab, 2);
    EXPECT_EQ(bar->onSubpage, 0);
    EXPECT_EQ(bar->visibleWidth, 78);
    EXPECT_EQ(bar->control.width, 78);
    EXPECT_EQ(bar->control.record.helpToken, 0x15);
    // A null record rebuilds the tabs only.
    EXPECT_EQ(bar->control.object.table->Initialize(&bar->control.object, nullptr),
              EFI_UNSUPPORTED);
    EXPECT_EQ(bar->tabCount, 4);
    Destroy(&bar->control);
}

TEST_F(TabBarTest, ShowsTheScreenOfTabsThatHoldsTheCurrentForm) {
    struct Case {
        const char* name;
        UINT16 page;
        UINT16 tabWidth;
        std::u16string row;
        UINTN selectedColumn;
        CHAR16 last;
    };
    const Case cases[] = {
        {"all fit", ADVANCED, 80, u"  Main  Advanced  Boot  Security  ", 7, u' '},
        {"first screen", MAIN, 30, u"  Main  Advanced   ", 1, 0x25BA},
        {"last screen", SECURITY, 30, u"\x25C4 Boot  Security   ", 7, u' '},
        {"middle screen of one tab each", ADVANCED, 24, u"\x25C4 Advanced   ", 1, 0x25BA},
        {"sub-page: only the form it descends from", ADVANCED_SUBSUBPAGE, 24, u"  Advanced   ", 1,
         u' '},
        {"sub-page of a screen of several tabs", ADVANCED_SUBPAGE, 30, u"        Advanced   ", 7,
         u' '},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        FormTabBar* bar = MakeBar(row.page, row.tabWidth);
        EXPECT_EQ(Draw(bar), EFI_SUCCESS);
        EXPECT_EQ(Row(1, 0, row.row.size()), row.row);
        EXPECT_EQ(AttributeAt(row.selectedColumn, 1), SELECTED_ATTRIBUTE);
        EXPECT_EQ(AttributeAt(0, 1), TAB_ATTRIBUTE);
        EXPECT_EQ(LiveScreen->characters[1 * ScreenColumns + 79], row.last);
        EXPECT_EQ(firmware().console().rowText(1).substr(0, row.row.size()), row.row);
        Destroy(&bar->control);
    }
}

TEST_F(TabBarTest, LeftAndRightAskForTheNeighbouringForm) {
    struct Case {
        const char* name;
        UINT16 page;
        UINT16 scanCode;
        UINT16 asked;
    };
    const Case cases[] = {
        {"right", MAIN, SCAN_RIGHT, ADVANCED},
        {"left from the first wraps", MAIN, SCAN_LEFT, SECURITY},
        {"right from the last wraps", SECURITY, SCAN_RIGHT, MAIN},
        {"left", BOOT, SCAN_LEFT, ADVANCED},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        FormTabBar* bar = MakeBar(row.page);
        EXPECT_EQ(Key(&bar->control, row.scanCode), EFI_SUCCESS);
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].page, row.asked);
        // The owner changes the page; the bar keeps its selection.
        EXPECT_EQ(bar->tabs[bar->selectedTab].page, row.page);
        Destroy(&bar->control);
    }
}

TEST_F(TabBarTest, KeysItDoesNotAct) {
    FormTabBar* sub = MakeBar(ADVANCED_SUBPAGE);
    EXPECT_EQ(sub->onSubpage, 1);
    EXPECT_EQ(Key(&sub->control, SCAN_RIGHT), EFI_SUCCESS) << "taken, but a sub-page moves nowhere";
    Destroy(&sub->control);
    FormTabBar* bar = MakeBar(MAIN);
    EXPECT_EQ(Tick(&bar->control), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(&bar->control, SCAN_UP), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(&bar->control, 0, CHAR_ENTER), EFI_UNSUPPORTED);
    bar->control.object.table->SetNotify(&bar->control.object, this, Recorder, nullptr);
    EXPECT_EQ(Key(&bar->control, SCAN_LEFT), EFI_SUCCESS);
    EXPECT_TRUE(calls.empty());
    // The bar takes the focus whatever its state.
    EXPECT_EQ(ControlTableOf(&bar->control)->SetFocus(&bar->control, 1), EFI_SUCCESS);
    Destroy(&bar->control);
}

TEST_F(TabBarTest, ReadsThePageObjectsWhenTheApplicationHasMorePages) {
    std::vector<Page> pages(9);
    std::vector<Page*> pointers;
    for (UINT16 i = 0; i < pages.size(); i++) {
        std::memset(&pages[i], 0, sizeof(Page));
        const PageRecord* stored = GetPageRecord(i);
        if (stored != nullptr) {
            std::memcpy(&pages[i].header.record, stored, sizeof(PageRecord));
        }
        pointers.push_back(&pages[i]);
    }
    pages[8].header.record.pageIndex = 8;
    pages[8].header.record.handle = OWN_STRINGS_HANDLE;
    pages[8].header.record.titleToken = TITLE_BASE + 8;
    Application application = {};
    application.pageCount = pages.size();
    application.pages = pointers.data();
    TheApplication = &application;
    FormTabBar* bar = MakeBar(8);
    EXPECT_EQ(TabPages(bar), (std::vector<UINT16>{MAIN, ADVANCED, BOOT, SECURITY, 8}));
    EXPECT_EQ(bar->selectedTab, 4);
    Destroy(&bar->control);
}

} // namespace
