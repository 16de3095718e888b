// The reference control on the 80 x 25 screen: its line with the prompt cut to the control's
// width, the greyed and hidden states, the focus rule, Enter with the page it asks for, the form
// callback of an interactive reference, and the actions of generated list items.
#include "ui/controls/ReferenceControl.h"

#include "boot/BootOptionList.h"
#include "bootflow/BootState.h"
#include "forms/Application.h"
#include "forms/BrowserActions.h"
#include "forms/BrowserRequest.h"
#include "forms/GeneratedLists.h"
#include "forms/InputSource.h"
#include "platform/host/TextInput.h"
#include "tests/ui/controls/ControlTestSupport.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HELP = 41;
constexpr UINT16 TARGET = 6;
constexpr UINT16 ITEM = 2;
constexpr UINT32 CONDITION_VARIABLE = 5;
constexpr UINT32 LIST_VARIABLE = 9;
constexpr EFI_GUID LIST_GUID = {0x6C157A11, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

constexpr EFI_HII_HANDLE FORM_SET_HANDLE = 0x21;

Bytes RefOp(UINT8 flags = 0, UINT16 key = 0) {
    IfrBuilder ifr;
    ifr.Ref(3, PROMPT, HELP);
    Bytes op = ifr.ops();
    op[8] = flags;
    op[9] = static_cast<UINT8>(key);
    op[10] = static_cast<UINT8>(key >> 8);
    return op;
}

class ReferenceControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        OwnString(PROMPT, u"Advanced Settings");
        application = {};
        TheApplication = &application;
        ASSERT_EQ(InputSourceTable.Create(&source), EFI_SUCCESS);
        TheInputSource = source;
        InstallFormSet(FORM_SET_HANDLE, callback);
    }
    void TearDown() override {
        TheApplication = nullptr;
        source->table->Destroy(source, TRUE);
        TheInputSource = nullptr;
        ClearBrowserRequest();
        ForcedSetupFlow = FALSE;
        ResetRequired = FALSE;
        ControlTest::TearDown();
    }

    // Takes back a key that nothing read.
    void DrainKeys() {
        EFI_INPUT_KEY key = {};
        while (SystemTable->ConIn->ReadKeyStroke(SystemTable->ConIn, &key) == EFI_SUCCESS) {
        }
    }

    void AddToSetupData(SetupDataBuilder& builder) override {
        builder.variables[LIST_VARIABLE].guid = LIST_GUID;
        builder.listSources.push_back({LIST_GUID, u"", 0, 0});
    }

    // A reference at column 4, row 5, 30 cells wide, with the page record as its notify record.
    Control* MakeGoto(const ControlRecord& record) {
        Control* control = Make(GotoControlCreate, record, &pageRecord.header);
        ControlTableOf(control)->SetPosition(control, 4, 5);
        ControlTableOf(control)->SetSize(control, 30, 1);
        return control;
    }

    ControlRecord GotoRecord(const Bytes& op = RefOp(), const Bytes& condition = {}) {
        ControlRecord record = Record(op, CONTROL_KIND_REFERENCE, 0, condition);
        record.targetPage = TARGET;
        record.conditionVariable = CONDITION_VARIABLE;
        return record;
    }

    // A list item of the list source's kind and flags: its condition compares the list variable
    // with the item's number.
    ControlRecord ItemRecord(UINT32 kind, UINT32 flags, const std::u16string& paths = u"") {
        ListSourceRecord* source =
            reinterpret_cast<ListSourceRecord*>(TableRecord(ListSourceTable, 0));
        source->kind = kind;
        source->flags = flags;
        std::memset(source->name, 0, sizeof(source->name));
        std::memcpy(source->name, paths.data(), paths.size() * sizeof(CHAR16));
        IfrBuilder condition;
        condition.SuppressIf().EqIdVal(0, ITEM);
        ControlRecord record = GotoRecord(RefOp(), condition.ops());
        record.conditionVariable = LIST_VARIABLE;
        return record;
    }

    Application application;
    InputSource* source = nullptr;
    RecordingCallback callback;
};

TEST_F(ReferenceControlTest, DrawsThePromptLeftOfItsColumnCutToItsWidth) {
    struct Case {
        const char* name;
        UINT16 width;
        bool focused;
        std::u16string expected;
        UINT8 attribute;
    };
    const Case cases[] = {
        {"unfocused", 30, false, u"  Advanced Settings", NORMAL_ATTRIBUTE},
        {"focused", 30, true, u"  Advanced Settings", FOCUS_ATTRIBUTE},
        {"just fits in width - 2", 21, false, u"  Advanced Settings", NORMAL_ATTRIBUTE},
        {"cut after width - 5 cells", 20, false, u"  Advanced Sett...", NORMAL_ATTRIBUTE},
        {"narrow", 8, false, u"  A...", NORMAL_ATTRIBUTE},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        Control* control = MakeGoto(GotoRecord());
        ControlTableOf(control)->SetSize(control, row.width, 1);
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, row.focused ? 1 : 0), EFI_SUCCESS);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Row(5, 2, row.expected.size() + 1), row.expected + u" ");
        EXPECT_EQ(AttributeAt(2, 5), row.attribute);
        EXPECT_EQ(AttributeAt(2 + row.expected.size(), 5), TEST_BACKGROUND);
        // Drawn into the console too: the row was flushed.
        EXPECT_EQ(firmware().console().rowText(5).substr(2, row.expected.size()), row.expected);
        Destroy(control);
    }
}

TEST_F(ReferenceControlTest, InitializeTakesTheHelpAndRefusesAnUnusableRecord) {
    Control* control = MakeGoto(GotoRecord());
    EXPECT_EQ(control->record.helpToken, HELP);
    EXPECT_EQ(control->focused, 0);
    Destroy(control);
    ControlRecord invalid = GotoRecord();
    invalid.flags = 0;
    Destroy(Make(GotoControlCreate, invalid, nullptr, EFI_UNSUPPORTED));
}

TEST_F(ReferenceControlTest, AReferenceCutShortReadsNothingPastItsBuffer) {
    Bytes cut = RefOp(EFI_IFR_FLAG_INTERACTIVE, 0x1234);
    cut.resize(8);
    ControlRecord record = GotoRecord(cut);
    record.handle = FORM_SET_HANDLE;
    Control* control = MakeGoto(record);
    EXPECT_EQ(control->record.helpToken, HELP);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    control->focused = 1;
    // The flags lie past the buffer: no callback, the page change alone.
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_TRUE(callback.keys.empty());
    EXPECT_EQ(calls.size(), 1U);
    Destroy(control);
}

TEST_F(ReferenceControlTest, ConditionGreysOrHidesAndDeniesTheFocus) {
    struct Case {
        const char* name;
        Bytes condition;
        UINT8 variableValue;
        EFI_STATUS drawn;
        EFI_STATUS focus;
        UINT8 attribute;
    };
    const Case cases[] = {
        {"grey-out false", GreyedWhenSet(), 0, EFI_SUCCESS, EFI_SUCCESS, FOCUS_ATTRIBUTE},
        {"grey-out true", GreyedWhenSet(), 1, DRAWN_GREYED, EFI_UNSUPPORTED, GREYED_ATTRIBUTE},
        {"suppress true", SuppressedWhenSet(), 1, EFI_UNSUPPORTED, EFI_UNSUPPORTED,
         TEST_BACKGROUND},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        SetValue(CurrentValues, CONDITION_VARIABLE, 0, {row.variableValue});
        Control* control = MakeGoto(GotoRecord(RefOp(), row.condition));
        EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 1), row.focus);
        EXPECT_EQ(Draw(control), row.drawn);
        EXPECT_EQ(AttributeAt(2, 5), row.attribute);
        // Releasing the focus always works.
        EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 0), EFI_SUCCESS);
        Destroy(control);
    }
}

TEST_F(ReferenceControlTest, EnterOnTheFocusedReferenceAsksForItsTarget) {
    Control* control = MakeGoto(GotoRecord());
    EXPECT_EQ(Tick(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_UNSUPPORTED) << "without the focus";
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Key(control, SCAN_DOWN), EFI_UNSUPPORTED);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].object, &control->object);
    EXPECT_EQ(calls[0].page, TARGET);
    // Without a record the owner is still told.
    control->object.table->SetNotify(&control->object, this, Recorder, nullptr);
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].record, nullptr);
    Destroy(control);
}

TEST_F(ReferenceControlTest, InteractiveReferenceCallsTheFormSetAndEndsASendForm) {
    struct Case {
        const char* name;
        bool sendForm;
        UINT8 exitRequest;
    };
    const Case cases[] = {{"setup", false, 0}, {"send form", true, 1}};
    EFI_HII_HANDLE handle = 3;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        callback.keys.clear();
        application.exitRequest = 0;
        if (row.sendForm) {
            SetBrowserRequest(&handle, 1, nullptr);
        }
        ControlRecord record = GotoRecord(RefOp(EFI_IFR_FLAG_INTERACTIVE, 0x1234));
        record.handle = FORM_SET_HANDLE;
        Control* control = MakeGoto(record);
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
        EXPECT_EQ(callback.keys, std::vector<UINT16>{0x1234});
        EXPECT_EQ(application.exitRequest, row.exitRequest);
        EXPECT_EQ(calls.size(), 1U);
        calls.clear();
        ClearBrowserRequest();
        Destroy(control);
    }
}

TEST_F(ReferenceControlTest, ListItemsRunTheirActionBeforeThePageChange) {
    constexpr UINT16 ENTER = 1;
    constexpr UINT16 ESCAPE = 2;
    struct Case {
        const char* name;
        UINT32 kind;
        UINT32 flags;
        BOOLEAN forced;
        BOOLEAN resetRequired;
        // The key waiting for a message box, and whether one took it.
        UINT16 key;
        bool asked;
        UINT8 exitRequest;
        UINT8 clearRequest;
    };
    const Case cases[] = {
        {"browser action 2 leaves when confirmed", LIST_KIND_ACTIONS, LIST_FLAG_ENTER_BY_KIND,
         FALSE, FALSE, ENTER, true, 1, 0},
        {"browser action 2 stays when refused", LIST_KIND_ACTIONS, LIST_FLAG_ENTER_BY_KIND, FALSE,
         FALSE, ESCAPE, true, 0, 0},
        {"boot option in a forced setup flow", LIST_KIND_BOOT_OPTIONS, LIST_FLAG_ENTER_BY_KIND,
         TRUE, FALSE, ENTER, false, 0, 0},
        {"boot option with a reset pending saves first", LIST_KIND_BOOT_OPTIONS,
         LIST_FLAG_ENTER_BY_KIND, FALSE, TRUE, ESCAPE, true, 0, 0},
        {"boot option starts its row", LIST_KIND_BOOT_OPTIONS, LIST_FLAG_ENTER_BY_KIND, FALSE,
         FALSE, ENTER, false, 0, 1},
        {"device that is not there", 0, LIST_FLAG_START_DEVICE, FALSE, FALSE, ENTER, true, 0, 0},
        {"device and files that are not there", 0,
         LIST_FLAG_START_DEVICE | LIST_FLAG_START_FILE_PATH, FALSE, FALSE, ENTER, true, 0, 0},
        {"files that are not there", 0, LIST_FLAG_START_FILE_PATH, FALSE, FALSE, ENTER, true, 0, 0},
        {"device with a reset pending saves first", 0, LIST_FLAG_START_DEVICE, FALSE, TRUE, ESCAPE,
         true, 0, 0},
        {"device in a forced setup flow", 0, LIST_FLAG_START_DEVICE, TRUE, FALSE, ENTER, false, 0,
         0},
        {"no flag does nothing", LIST_KIND_ACTIONS, 0, FALSE, FALSE, ENTER, false, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        application = {};
        ForcedSetupFlow = row.forced;
        ResetRequired = row.resetRequired;
        firmware().keyboard().pushKey(row.key == ESCAPE ? SCAN_ESC : 0,
                                      row.key == ENTER ? CHAR_ENTER : 0);
        Control* control = MakeGoto(ItemRecord(row.kind, row.flags, u"\\a.efi|\\b.efi"));
        control->focused = 1;
        std::u16string before = Row(12);
        EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
        EXPECT_EQ(firmware().keyboard().pendingKeys(), row.asked ? 0U : 1U);
        EXPECT_EQ(application.exitRequest, row.exitRequest);
        EXPECT_EQ(application.clearRequest, row.clearRequest);
        EXPECT_EQ(Row(12), before) << "a message box puts the screen back";
        // The page change is still asked for.
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].page, TARGET);
        calls.clear();
        DrainKeys();
        Destroy(control);
    }
}

TEST_F(ReferenceControlTest, LinkItemsTellTheirFormSet) {
    ControlRecord record = ItemRecord(LIST_KIND_LINK_TABLE, LIST_FLAG_ENTER_BY_KIND);
    record.handle = FORM_SET_HANDLE;
    Control* control = MakeGoto(record);
    control->focused = 1;
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_EQ(callback.keys, std::vector<UINT16>{ITEM});
    ASSERT_EQ(callback.nvRamMaps.size(), 1U);
    EXPECT_EQ(callback.nvRamMaps[0], TableRecord(ListSourceTable, 0));
    EXPECT_EQ(calls.size(), 1U);
    Destroy(control);
}

TEST_F(ReferenceControlTest, LegacyGroupItemsSelectTheirGroupAndPublishItsDeviceCount) {
    // A UEFI option, then three legacy groups: item 2 is the third group.
    DevicePathBytes uefiPath = MakeDevicePath({PciNode(1, 0)});
    DevicePathBytes bbsPath = MakeDevicePath({DevicePathNode(5, 1, Bytes(8, 0))});
    BootOption options[4] = {};
    options[0].DevicePath = AsDevicePath(uefiPath);
    for (int i = 1; i < 4; i++) {
        options[i].DevicePath = AsDevicePath(bbsPath);
        options[i].LegacyDeviceCount = static_cast<UINT16>(i + 4);
    }
    BootOptions = options;
    BootOptionCount = 4;
    Control* control = MakeGoto(ItemRecord(LIST_KIND_LEGACY_DEVICES, LIST_FLAG_ENTER_BY_KIND));
    control->focused = 1;
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_EQ(CurrentLegacyGroup, &options[3]);
    EXPECT_EQ(Value(15, 0, 2), (Bytes{7, 0}));
    EXPECT_EQ(calls.size(), 1U);
    Destroy(control);
    CurrentLegacyGroup = nullptr;
    BootOptions = nullptr;
    BootOptionCount = 0;
}

TEST_F(ReferenceControlTest, VariableSixItemsWriteTheVariableBackUnchanged) {
    SetValue(CurrentValues, 6, 0, {1, 2, 3});
    Control* control = MakeGoto(ItemRecord(LIST_KIND_VARIABLE_6, LIST_FLAG_ENTER_BY_KIND));
    control->focused = 1;
    EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_SUCCESS);
    EXPECT_EQ(Value(6, 0, 3), (Bytes{1, 2, 3}));
    Destroy(control);
}

} // namespace
