// The application and its pages over a small blob: one Page per bound page, the page texts and
// frames, Escape back to the parent page, and the hot keys' access rules.
#include "forms/Application.h"

#include "bootflow/BootState.h"
#include "forms/BrowserRequest.h"
#include "forms/Page.h"
#include "tests/support/SetupDataBuilder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Frame.h"

namespace {

// The form's strings sit under this handle, apart from the driver's own ones that OwnString sets,
// so a token only resolves together with the right handle.
constexpr EFI_HII_HANDLE FORM_HANDLE = 3;
constexpr UINT16 DEFAULT_HEADER = 2;
constexpr UINT16 DEFAULT_TITLE = 4;
constexpr UINT16 SUBTITLE_TOKEN = 20;
constexpr UINT16 HEADER_TOKEN = 21;

class ApplicationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        OwnString(DEFAULT_HEADER, u"Board Setup");
        OwnString(DEFAULT_TITLE, u"Setup");
        OwnString(3, u"Firmware 1.0");
        OwnString(11, u"Keys");
        OwnString(0x55, u"");
        hii.strings[{FORM_HANDLE, SUBTITLE_TOKEN}] = u"Chipset";
        hii.strings[{FORM_HANDLE, HEADER_TOKEN}] = u"Advanced Page";
        UserAccessLevel = 0;
    }
    // Runs Destroy also after a failed Initialize; application stays null only in a test that
    // never got as far as Open.
    void TearDown() override {
        if (application != nullptr) {
            application->object.table->Destroy(&application->object, TRUE);
        }
        TheApplication = nullptr;
        ClearBrowserRequest();
        UserAccessLevel = 0;
        UiTest::TearDown();
    }

    // The subtitle record stores the address of subtitleOp as an integer, so the fixture has to
    // outlive every blob built from this page. A header of 0 gives the page no header text of its
    // own.
    BuilderPage MakePage(UINT16 handle, UINT16 index, UINT16 parent, UINT16 header) {
        BuilderPage page;
        page.record.handle = handle;
        page.record.pageIndex = index;
        page.record.parentPage = parent;
        page.record.headerToken = header;
        BuilderControl subtitle{MakeControl(CONTROL_KIND_SUBTITLE), {}, {}};
        subtitle.record.handle = FORM_HANDLE;
        subtitle.record.ifrOp = reinterpret_cast<UINTN>(subtitleOp.data());
        page.controls.push_back(subtitle);
        return page;
    }

    // Page 0 unbound, page 1 a top-level page, page 2 a sub-page of page 1.
    void Index(bool withPages = true) {
        SetupDataBuilder builder;
        builder.defaultTexts = {0, DEFAULT_HEADER, DEFAULT_TITLE};
        if (withPages) {
            builder.pages = {MakePage(PAGE_HANDLE_UNBOUND, 0, 0, 0), MakePage(FORM_HANDLE, 1, 0, 0),
                             MakePage(FORM_HANDLE, 2, 1, HEADER_TOKEN)};
        }
        // The blob is a fixture member, so the bytes given to IndexSetupData stay in place after
        // this helper returns.
        blob = builder.Build();
        ASSERT_EQ(IndexSetupData(blob.data(), blob.size()), EFI_SUCCESS);
        // The stored controls serve as the run-time ones, as for a blob without form packages.
        ControlArea = StoredControlArea;
    }

    // Creates the application, then returns the status of Initialize instead of asserting it, so
    // that a test can expect a failure. A new application already asks for a rebuild.
    EFI_STATUS Open() {
        UiObject* object = nullptr;
        EXPECT_EQ(ApplicationCreate(&object), EFI_SUCCESS);
        // Kept before Initialize runs, so that TearDown can destroy an application whose
        // initialization failed.
        application = reinterpret_cast<Application*>(object);
        TheApplication = application;
        EXPECT_EQ(application->rebuildRequest, 1);
        return object->table->Initialize(object, PageBase);
    }

    // Hands the key straight to the application's handler, past the current page, so the status
    // tells whether a hot key binding took it.
    EFI_STATUS Press(UINT16 scanCode) {
        InputEvent event = KeyEvent(scanCode);
        return application->object.table->HandleEvent(&application->object, &event);
    }

    std::array<UINT8, 4> subtitleOp = Subtitle(SUBTITLE_TOKEN);
    std::vector<uint8_t> blob;
    Application* application = nullptr;
};

TEST_F(ApplicationTest, OnePagePerBoundPageAndThreeHotKeys) {
    Index();
    ASSERT_EQ(Open(), EFI_SUCCESS);
    ASSERT_EQ(application->pageCount, 3u);
    // The array is indexed by page number: unbound page 0 keeps a null slot and still counts,
    // which gives 3 slots for 2 pages.
    EXPECT_EQ(application->pages[0], nullptr);
    ASSERT_NE(application->pages[1], nullptr);
    ASSERT_NE(application->pages[2], nullptr);
    EXPECT_NE(application->inputSource, nullptr);
    ASSERT_EQ(application->bindingCount, 3u);
    EXPECT_EQ(application->bindings[0]->key, SCAN_ESC);
    EXPECT_EQ(application->bindings[1]->key, SCAN_F10);
    EXPECT_EQ(application->bindings[2]->key, SCAN_F9);
    EXPECT_EQ(application->bindings[2]->value, 1u);
    Page* page = application->pages[1];
    EXPECT_EQ(page->frameCount, 6u);
    for (UINT32 n = 0; n < 6; n++) {
        EXPECT_NE(PageFrame(page, n), nullptr) << n;
    }
    EXPECT_EQ(PageFrame(page, FRAME_LIST)->count, 1u);
}

// The failure comes after the input source exists, so TearDown destroys a partly built application
// here.
TEST_F(ApplicationTest, AnEmptyPageTableFailsAfterTheInputSource) {
    Index(false);
    EXPECT_EQ(Open(), EFI_OUT_OF_RESOURCES);
    EXPECT_NE(application->inputSource, nullptr);
}

TEST_F(ApplicationTest, PageDrawShowsItsOwnOrTheDefaultTexts) {
    Index();
    ASSERT_EQ(Open(), EFI_SUCCESS);
    Page* page = application->pages[1];
    page->object.table->Draw(&page->object);
    // Texts are centred on 80 columns: 11 characters start at (80 - 11) / 2 = 34, the 12 of the
    // firmware line also at 34, and the 13 of the sub-page's header at 33.
    EXPECT_EQ(Row(0, 34, 11), u"Board Setup");
    EXPECT_EQ(Row(3, 2, 7), u"Chipset");
    EXPECT_EQ(Row(23, 0, 80).find(u"Firmware 1.0"), 34u);
    Page* subPage = application->pages[2];
    subPage->object.table->Draw(&subPage->object);
    EXPECT_EQ(Row(0, 33, 13), u"Advanced Page");
}

TEST_F(ApplicationTest, EscapeOnASubPageReturnsToItsParentOnly) {
    Index();
    ASSERT_EQ(Open(), EFI_SUCCESS);
    // Creation left the request at 1; it is cleared so that the check below can only see what
    // Escape sets.
    application->rebuildRequest = 0;
    Page* subPage = application->pages[2];
    InputEvent escape = KeyEvent(SCAN_ESC);
    EXPECT_EQ(subPage->object.table->HandleEvent(&subPage->object, &escape), EFI_SUCCESS);
    EXPECT_EQ(application->currentPage, 1u);
    EXPECT_EQ(application->rebuildRequest, 1);
    // A top-level page leaves Escape to the hot keys.
    Page* page = application->pages[1];
    escape = KeyEvent(SCAN_ESC);
    // Page 1 has parent 0, so the handler refuses the key and leaves the event's kind as it was,
    // which lets the application's binding still get it.
    EXPECT_EQ(page->object.table->HandleEvent(&page->object, &escape), EFI_UNSUPPORTED);
    EXPECT_EQ(escape.kind, EVENT_KEY);
}

TEST_F(ApplicationTest, HotKeysKeepTheirAccessRules) {
    Index();
    ASSERT_EQ(Open(), EFI_SUCCESS);
    // F9 on the built-in page and F10 for a user without the right do nothing, but the key is
    // still taken by its binding.
    application->currentPage = 0;
    // Success here means only that a binding matched the key, not that its action ran; F1 below
    // has no binding and gives EFI_UNSUPPORTED.
    EXPECT_EQ(Press(SCAN_F9), EFI_SUCCESS);
    UserAccessLevel = 1;
    EXPECT_EQ(Press(SCAN_F10), EFI_SUCCESS);
    EXPECT_EQ(application->exitRequest, 0);
    EXPECT_EQ(Press(SCAN_F1), EFI_UNSUPPORTED);
    // A browser started for a caller's handles leaves on Escape without asking.
    EFI_HII_HANDLE handles[1] = {FORM_HANDLE};
    // The request is global state; TearDown clears it so that the next test's Escape does not
    // leave without asking.
    SetBrowserRequest(handles, 1, nullptr);
    EXPECT_EQ(Press(SCAN_ESC), EFI_SUCCESS);
    EXPECT_EQ(application->exitRequest, 1);
}

} // namespace
