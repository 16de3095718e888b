// Templates expanded into one control per list item: the item's number in its condition, its
// question offset and its prompt, the single-item marker, boot-option choices, the filter of
// setup byte 396, prompts that are no safe print format, and damaged templates.
#include "forms/GeneratedLists.h"

#include "boot/BootOptionList.h"
#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "forms/Application.h"
#include "forms/FormatCheck.h"
#include "forms/ListBuffers.h"
#include "forms/Page.h"
#include "tests/support/SetupDataBuilder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr EFI_GUID VENDOR = {0x5E7D0A31, 0x1E57, 0x4A1B, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID LIST_GUID = {0x5E7D0A32, 0x1E57, 0x4A1B, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr EFI_HII_HANDLE FORM_HANDLE = 9;
constexpr STRING_REF PROMPT = 0x40;
constexpr STRING_REF HELP = 0x41;
constexpr UINT8 DEFAULT_FLAG = 0x01;

// Suppress-if, an EQ_ID_VAL of question 3 (the count in variable 11) with 0xFFFF, then a one-of
// at question 0 with one option and its end.
Bytes TemplateBytes() {
    const Bytes suppress = {0x0A, 3, 0};
    // Question 3, two bytes wide, equal to 0xFFFF.
    const Bytes compare = {0x12, 7, 3, 0, 2, 0xFF, 0xFF};
    // The one-of at question 0, width 2, then its option for 0x22 and its end.
    const Bytes oneOf = {0x05, 9, 0, 0, 2, PROMPT, 0, HELP, 0};
    const Bytes option = {0x09, 9, 0x30, 0, 0x22, 0, DEFAULT_FLAG, 0, 0};
    const Bytes end = {0x10, 2};
    Bytes all;
    for (const Bytes* part : {&suppress, &compare, &oneOf, &option, &end}) {
        all.insert(all.end(), part->begin(), part->end());
    }
    return all;
}
constexpr UINTN OP_OFFSET = 10;

class GeneratedListsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        hii.strings[{FORM_HANDLE, PROMPT}] = u"Item %d";
        hii.strings[{TEST_OWN_HANDLE, DISABLED_CHOICE_TOKEN}] = u"Disabled";
        UiObject* object = nullptr;
        ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
        frame_ = reinterpret_cast<Frame*>(object);
        frame_->pageNumber = 1;
        FrameLayout layout = {0, 40, 20, 3, 1, 0x00, 0x70, 0, 0};
        ASSERT_EQ(frame_->object.table->Initialize(&frame_->object, &layout), EFI_SUCCESS);
    }

    void TearDown() override {
        frame_->object.table->Destroy(&frame_->object, TRUE);
        ReleaseValueCache(&CurrentValues);
        ReleaseBootOptions();
        ResetSetupData();
        UiTest::TearDown();
    }

    // Variables 0-14: "Setup", fillers, and the list variable 11 of LIST_GUID with this count;
    // the pages when given.
    void Index(uint32_t listKind, const Bytes& count, uint32_t listId = 0,
               std::vector<BuilderPage> pages = {}) {
        SetupDataBuilder builder;
        builder.pages = std::move(pages);
        for (int number = 0; number < 15; number++) {
            std::u16string name = u"V" + std::u16string(1, char16_t(u'a' + number));
            builder.variables.push_back(
                {number == 11 ? LIST_GUID : VENDOR, name, NV_BS, number == 11 ? listId : 0});
        }
        builder.listSources.push_back({LIST_GUID, u"", 0, listKind});
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        ASSERT_EQ(RuntimeServices->SetVariable(u"Vl", &LIST_GUID, NV_BS, count.size(),
                                               const_cast<uint8_t*>(count.data())),
                  EFI_SUCCESS);
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    }

    // The template's bytes in a buffer the readers know; its record of kind 8, so that the
    // factory makes a control for each item.
    ControlRecord Template(const Bytes& bytes = TemplateBytes(), UINTN opOffset = OP_OFFSET) {
        UINT8* copy = AllocateListBuffer(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        ControlRecord record = MakeControl(CONTROL_KIND_SUBTITLE);
        record.handle = FORM_HANDLE;
        record.condition = reinterpret_cast<UINTN>(copy);
        record.ifrOp = reinterpret_cast<UINTN>(copy + opOffset);
        return record;
    }

    void Expand(const ControlRecord& record) {
        ListSourceRecord* source = nullptr;
        ASSERT_EQ(ListValueOf(&record, &source), LIST_VALUE_TEMPLATE);
        BOOLEAN noFocusYet = TRUE;
        ExpandTemplate(frame_, &record, source, &noFocusYet);
    }

    static const UINT8* OpOf(const Control* control) {
        return reinterpret_cast<const UINT8*>(static_cast<UINTN>(control->record.ifrOp));
    }
    static UINT16 Word(const UINT8* at) { return static_cast<UINT16>(at[0] | at[1] << 8); }

    std::u16string Text(EFI_HII_HANDLE handle, STRING_REF token) {
        auto found = hii.strings.find({handle, token});
        return found == hii.strings.end() ? u"" : found->second;
    }

    Frame* frame_ = nullptr;
    std::vector<uint8_t> blob_;
};

TEST_F(GeneratedListsTest, ATemplateBecomesOneNumberedItemPerListEntry) {
    Index(LIST_KIND_VARIABLE_6, {3, 0});
    ControlRecord record = Template();
    Expand(record);
    ASSERT_EQ(frame_->count, 3u);
    for (UINT32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Control* control = frame_->controls[i];
        EXPECT_EQ(ListValueOf(&control->record, nullptr), i);
        const UINT8* op = OpOf(control);
        EXPECT_EQ(op[0], EFI_IFR_ONE_OF_OP);
        EXPECT_EQ(Word(op + 2), 2 * i);
        EXPECT_EQ(Text(FORM_HANDLE, Word(op + 5)), u"Item " + std::u16string(1, u'1' + i));
        // The option after the op came with it.
        EXPECT_EQ(op[9], EFI_IFR_ONE_OF_OPTION_OP);
    }
    // Each item compares its own copy; the template still compares 0xFFFF.
    EXPECT_EQ(ListValueOf(&record, nullptr), LIST_VALUE_TEMPLATE);
}

TEST_F(GeneratedListsTest, ItemCountsFromTheListVariable) {
    struct Case {
        const char* name;
        Bytes count;
        uint32_t id;
        UINT32 expected;
    };
    const Case cases[] = {
        {"no entries", {0, 0}, 0, 0},
        {"single-item marker", {7, 0}, TEMPLATE_SINGLE_ID, 1},
        {"one byte of count", {2}, 0, 2},
        {"a damaged huge count is capped", {0xFF, 0xFF}, 0, LIST_ITEM_LIMIT},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Index(LIST_KIND_VARIABLE_6, row.count, row.id);
        Expand(Template());
        EXPECT_EQ(frame_->count, row.expected);
        frame_->object.table->Destroy(&frame_->object, FALSE);
        ReleaseValueCache(&CurrentValues);
        ResetSetupData();
        FrameLayout layout = {0, 40, 20, 3, 1, 0x00, 0x70, 0, 0};
        ASSERT_EQ(frame_->object.table->Initialize(&frame_->object, &layout), EFI_SUCCESS);
    }
}

TEST_F(GeneratedListsTest, BootOptionItemsChooseAmongTheOptionsAndShowOnlyLegacyGroupsByDefault) {
    Index(LIST_KIND_BOOT_OPTIONS, {2, 0});
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(2 * sizeof(BootOption)));
    BootOptionCount = 2;
    const char16_t* names[] = {u"Disk", u"Net"};
    for (int i = 0; i < 2; i++) {
        BootOptions[i].Number = static_cast<UINT16>(5 + i);
        std::u16string name = names[i];
        BootOptions[i].Description =
            static_cast<CHAR16*>(AllocateZeroedBuffer((name.size() + 1) * sizeof(CHAR16)));
        std::memcpy(BootOptions[i].Description, name.data(), name.size() * sizeof(CHAR16));
    }
    // Setup byte 396 is 0 (no "Setup" variable): no legacy group, so no item is shown.
    Expand(Template());
    EXPECT_EQ(frame_->count, 0u);
    Bytes setup(400, 0);
    setup[396] = 1;
    ASSERT_EQ(RuntimeServices->SetVariable(u"Setup", &SETUP_VARIABLE_GUID, NV_BS, setup.size(),
                                           setup.data()),
              EFI_SUCCESS);
    Expand(Template());
    ASSERT_EQ(frame_->count, 2u);
    for (UINT32 item = 0; item < 2; item++) {
        SCOPED_TRACE(item);
        const Control* control = frame_->controls[item];
        EXPECT_EQ(Field(control->record.variable), VARIABLE_NUMBER_BOOT_ORDER);
        EXPECT_EQ(Field(control->record.conditionVariable), 11u);
        EXPECT_EQ(Field(control->record.helpToken), HELP);
        const UINT8* op = OpOf(control);
        // Options for 5, 6 and the disabling 0xFFFF; the item's own option keeps the flags.
        const UINT16 values[] = {5, 6, 0xFFFF};
        for (int option = 0; option < 3; option++) {
            const UINT8* at = op + 9 + 9 * option;
            EXPECT_EQ(at[0], EFI_IFR_ONE_OF_OPTION_OP);
            EXPECT_EQ(Word(at + 4), values[option]);
            bool flagged = option == 2 || option == static_cast<int>(item);
            EXPECT_EQ(at[6], flagged ? DEFAULT_FLAG : 0);
        }
        EXPECT_EQ(Text(FORM_HANDLE, Word(op + 9 + 2)), u"Disk");
        EXPECT_EQ(Text(FORM_HANDLE, Word(op + 27 + 2)), u"Disabled");
        EXPECT_EQ(op[36], EFI_IFR_END_ONE_OF_OP);
        // Its comparison now reads question 0 of variable 11.
        const UINT8* condition =
            reinterpret_cast<const UINT8*>(static_cast<UINTN>(control->record.condition));
        EXPECT_EQ(Word(condition + 3 + 2), 0);
    }
}

TEST_F(GeneratedListsTest, APromptThatIsNoSafeFormatIsShownAsItStands) {
    Index(LIST_KIND_VARIABLE_6, {1, 0});
    hii.strings[{FORM_HANDLE, PROMPT}] = u"Item %s %d";
    Expand(Template());
    ASSERT_EQ(frame_->count, 1u);
    EXPECT_EQ(Text(FORM_HANDLE, Word(OpOf(frame_->controls[0]) + 5)), u"Item %s %d");
}

TEST_F(GeneratedListsTest, FormatsMayHoldOnlyTheIntegersTheCallerGives) {
    struct Case {
        const char16_t* format;
        UINTN integers;
        bool safe;
    };
    const Case cases[] = {
        {u"Boot %d", 1, true},      {u"%04x/%X", 2, true}, {u"100%%", 0, true},
        {u"%d %d", 1, false},       {u"%s", 1, false},     {u"%c", 1, false},
        {u"ends with %", 1, false}, {u"%5", 1, false},     {u"plain", 0, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(ToUtf8(row.format));
        EXPECT_EQ(FormatTakesIntegers(row.format, row.integers), row.safe);
    }
    EXPECT_FALSE(FormatTakesIntegers(nullptr, 1));
}

TEST_F(GeneratedListsTest, DamagedTemplatesAddNothingAndReadNothingOutside) {
    Index(LIST_KIND_VARIABLE_6, {2, 0});
    ControlRecord record = Template();
    // The op before its condition, past its buffer, or missing.
    ControlRecord before = record;
    before.ifrOp = before.condition - 1;
    ControlRecord outside = record;
    outside.ifrOp = outside.condition + 4096;
    ControlRecord none = record;
    none.ifrOp = 0;
    for (const ControlRecord* damaged : {&before, &outside, &none}) {
        Expand(*damaged);
    }
    EXPECT_EQ(frame_->count, 0u);
    // Every cut of the bytes: the template is read only inside them.
    Bytes bytes = TemplateBytes();
    for (size_t cut = OP_OFFSET + 1; cut < bytes.size(); cut++) {
        Bytes part(bytes.begin(), bytes.begin() + cut);
        ControlRecord cutRecord = Template(part);
        ListSourceRecord* source = nullptr;
        BOOLEAN noFocusYet = TRUE;
        if (ListValueOf(&cutRecord, &source) == LIST_VALUE_TEMPLATE) {
            ExpandTemplate(frame_, &cutRecord, source, &noFocusYet);
        }
    }
}

// Page 1: a plain subtitle, then a template of two items; page 2: a subtitle alone. The frames
// are those of Page objects of the application, as the page loop rebuilds them.
TEST_F(GeneratedListsTest, RebuildingAPageExpandsItsTemplatesAndLeavesOtherPagesAlone) {
    ControlRecord templateRecord = Template();
    templateRecord.page = 1;
    std::vector<BuilderPage> pages(3);
    BuilderControl plain;
    plain.record = MakeControl(CONTROL_KIND_SUBTITLE);
    plain.record.handle = FORM_HANDLE;
    static const UINT8 subtitle[] = {EFI_IFR_SUBTITLE_OP, 4, PROMPT, 0};
    plain.record.ifrOp = reinterpret_cast<UINTN>(subtitle);
    pages[1].controls.push_back(plain);
    BuilderControl item;
    item.record = templateRecord;
    pages[1].controls.push_back(item);
    pages[2].controls.push_back(plain);
    Index(LIST_KIND_VARIABLE_6, {2, 0}, 0, pages);
    ControlArea = StoredControlArea;
    Frame* second = nullptr;
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    second = reinterpret_cast<Frame*>(object);
    FrameLayout layout = {0, 40, 20, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(second->object.table->Initialize(&second->object, &layout), EFI_SUCCESS);
    ASSERT_EQ(FrameTableOf(second)->AddControl(second, GetControlRecord(GetPageRecord(2), 0)),
              EFI_SUCCESS);
    Control* kept = second->controls[0];
    Page pageObjects[3] = {};
    Frame* frames[2] = {frame_, second};
    pageObjects[1].frameCount = 1;
    pageObjects[1].frames = &frames[0];
    pageObjects[2].frameCount = 1;
    pageObjects[2].frames = &frames[1];
    Page* pointers[3] = {nullptr, &pageObjects[1], &pageObjects[2]};
    Application application = {};
    application.pageCount = 3;
    application.pages = pointers;
    TheApplication = &application;
    RebuildPage(1);
    ASSERT_EQ(frame_->count, 3u);
    EXPECT_EQ(ListValueOf(&frame_->controls[0]->record, nullptr), LIST_VALUE_NONE);
    EXPECT_EQ(ListValueOf(&frame_->controls[2]->record, nullptr), 1);
    // A second rebuild replaces the items and frees what the first made.
    host::PoolStats between = firmware().poolStats();
    RebuildPage(1);
    EXPECT_EQ(frame_->count, 3u);
    EXPECT_EQ(firmware().poolStats().liveAllocations, between.liveAllocations);
    // A page without list references keeps its controls.
    RebuildPage(2);
    ASSERT_EQ(second->count, 1u);
    EXPECT_EQ(second->controls[0], kept);
    RebuildPage(7);
    TheApplication = nullptr;
    second->object.table->Destroy(&second->object, TRUE);
}

// A list item that is a reference: compares value `item`, then a reference op with prompt 0x50.
Control ReferenceItem(uint16_t item, UINT8** bytesOut) {
    const Bytes bytes = {
        0x0A, 3,    0, 0x12, 7, 3, 0, 2, uint8_t(item), uint8_t(item >> 8), 0x0F, 11, 1,
        0,    0x50, 0, 0x51, 0, 0, 0, 0};
    UINT8* copy = AllocateListBuffer(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    Control control = {};
    control.record = MakeControl(CONTROL_KIND_REFERENCE);
    control.record.handle = FORM_HANDLE;
    control.record.condition = reinterpret_cast<UINTN>(copy);
    control.record.ifrOp = reinterpret_cast<UINTN>(copy + 10);
    *bytesOut = copy + 10;
    return control;
}

void AddOption(UINTN i, UINT16 number, const std::u16string& description, const Bytes& path) {
    BootOption* option = &BootOptions[i];
    option->Number = number;
    option->Description =
        static_cast<CHAR16*>(AllocateZeroedBuffer((description.size() + 1) * sizeof(CHAR16)));
    std::memcpy(option->Description, description.data(), description.size() * sizeof(CHAR16));
    if (!path.empty()) {
        option->DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateBuffer(path.size()));
        std::memcpy(option->DevicePath, path.data(), path.size());
    }
}

Bytes BbsPath(uint16_t deviceType) {
    return {5, 1, 8, 0, uint8_t(deviceType), uint8_t(deviceType >> 8), 0, 0, 0x7F, 0xFF, 4, 0};
}

// Framework HII cannot remove a string, so a page rebuilt again must not add its texts again:
// each item text keeps the token it got the first time. A text that changed since (a boot option
// renamed, the prompts and choices read in another language) gets a string of its own, and the
// strings of the old texts stay as they were for whatever still shows them.
TEST_F(GeneratedListsTest, ExpandingAgainAddsNoStringsAndFollowsChangedTexts) {
    Index(LIST_KIND_BOOT_OPTIONS, {2, 0});
    Bytes setup(400, 0);
    setup[396] = 1;
    ASSERT_EQ(RuntimeServices->SetVariable(u"Setup", &SETUP_VARIABLE_GUID, NV_BS, setup.size(),
                                           setup.data()),
              EFI_SUCCESS);
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(2 * sizeof(BootOption)));
    BootOptionCount = 2;
    AddOption(0, 5, u"Disk", {});
    AddOption(1, 6, u"Net", {});
    // The prompt, then the texts of the three choices, of each of the two items.
    auto texts = [this](UINT32 first) {
        std::vector<std::pair<STRING_REF, std::u16string>> shown;
        for (UINT32 item = first; item < first + 2; item++) {
            const UINT8* op = OpOf(frame_->controls[item]);
            for (UINTN at : {UINTN{5}, UINTN{9 + 2}, UINTN{18 + 2}, UINTN{27 + 2}}) {
                shown.emplace_back(Word(op + at), Text(FORM_HANDLE, Word(op + at)));
            }
        }
        return shown;
    };
    Expand(Template());
    ASSERT_EQ(frame_->count, 2u);
    auto first = texts(0);
    EXPECT_EQ(first[0].second, u"Item 1");
    EXPECT_EQ(first[6].second, u"Net");
    EXPECT_EQ(first[7].second, u"Disabled");
    size_t added = hii.newStringCalls.size();
    // Two prompts, two names and "Disabled".
    EXPECT_EQ(added, 5u);
    Expand(Template());
    ASSERT_EQ(frame_->count, 4u);
    EXPECT_EQ(texts(2), first);
    EXPECT_EQ(hii.newStringCalls.size(), added);

    FreeAndClear(&BootOptions[1].Description);
    AddOption(1, 6, u"PXE Network", {});
    hii.strings[{FORM_HANDLE, PROMPT}] = u"\u00C9l\u00E9ment %d";
    OwnString(DISABLED_CHOICE_TOKEN, u"D\u00E9sactiv\u00E9");
    Expand(Template());
    ASSERT_EQ(frame_->count, 6u);
    auto changed = texts(4);
    EXPECT_EQ(changed[0].second, u"\u00C9l\u00E9ment 1");
    EXPECT_EQ(changed[1], first[1]);
    EXPECT_EQ(changed[2].second, u"PXE Network");
    EXPECT_EQ(changed[3].second, u"D\u00E9sactiv\u00E9");
    EXPECT_NE(changed[3].first, first[3].first);
    EXPECT_EQ(texts(0), first);

    hii.strings[{FORM_HANDLE, PROMPT}] = u"Item %d";
    OwnString(DISABLED_CHOICE_TOKEN, u"Disabled");
    size_t beforeBack = hii.newStringCalls.size();
    Expand(Template());
    ASSERT_EQ(frame_->count, 8u);
    auto back = texts(6);
    for (size_t i = 0; i < back.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].second, i == 2 || i == 6 ? u"PXE Network" : first[i].second);
        if (back[i].second == first[i].second) {
            EXPECT_EQ(back[i].first, first[i].first);
        }
    }
    EXPECT_EQ(hii.newStringCalls.size(), beforeBack);
}

TEST_F(GeneratedListsTest, ReferenceItemsTakeTheirTextsFromTheirList) {
    OwnString(0x6F, u"CD-ROM drives");
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(3 * sizeof(BootOption)));
    BootOptionCount = 3;
    AddOption(0, 1, u"Shell", {});
    AddOption(1, 2, u"Optical", BbsPath(3));
    AddOption(2, 3, u"Odd", BbsPath(9));
    struct Case {
        const char* name;
        uint32_t kind;
        uint16_t item;
        std::u16string prompt;
    };
    const Case cases[] = {
        {"boot option row", LIST_KIND_BOOT_OPTIONS, 0, u"Shell"},
        {"legacy group of a known type", LIST_KIND_LEGACY_DEVICES, 0, u"CD-ROM drives"},
        {"legacy group of another type", LIST_KIND_LEGACY_DEVICES, 1, u""},
        {"no such legacy group", LIST_KIND_LEGACY_DEVICES, 5, u"unchanged"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Index(row.kind, {1, 0});
        hii.strings[{FORM_HANDLE, 0x50}] = u"unchanged";
        UINT8* op = nullptr;
        Control control = ReferenceItem(row.item, &op);
        FixListItemText(&control);
        STRING_REF prompt = Word(op + 4);
        EXPECT_EQ(Text(FORM_HANDLE, prompt), row.prompt);
        if (row.prompt.empty()) {
            EXPECT_EQ(prompt, 0xFFFF);
        }
        ReleaseValueCache(&CurrentValues);
        ResetSetupData();
    }
}

TEST_F(GeneratedListsTest, LinkItemsTakePromptHelpAndHandleFromVariable4) {
    Index(LIST_KIND_LINK_TABLE, {1, 0});
    // Two links: (handle 3, prompt 0x61, help 0x62) and (handle 4, prompt 0x71, help 0x72).
    const Bytes links = {2, 0, 0, 0, 3, 0, 0x61, 0, 0x62, 0, 4, 0, 0x71, 0, 0x72, 0};
    ASSERT_EQ(RuntimeServices->SetVariable(u"Ve", &VENDOR, NV_BS, links.size(),
                                           const_cast<uint8_t*>(links.data())),
              EFI_SUCCESS);
    UINT8* op = nullptr;
    Control control = ReferenceItem(1, &op);
    FixListItemText(&control);
    EXPECT_EQ(Word(op + 4), 0x71);
    EXPECT_EQ(Field(control.record.helpToken), 0x72);
    EXPECT_EQ(Field(control.record.handle), 4);
    // An item past the count keeps its texts, and so does one whose entry lies past the value's
    // end while its count claims more links.
    Control past = ReferenceItem(2, &op);
    FixListItemText(&past);
    EXPECT_EQ(Word(op + 4), 0x50);
    Bytes lying = links;
    lying[0] = 9;
    ASSERT_EQ(RuntimeServices->SetVariable(u"Ve", &VENDOR, NV_BS, lying.size(), lying.data()),
              EFI_SUCCESS);
    Control beyond = ReferenceItem(3, &op);
    FixListItemText(&beyond);
    EXPECT_EQ(Word(op + 4), 0x50);
}

} // namespace
