// The information text on the 80 x 25 screen: its left text cut before the value column, its
// second text wrapped there as tall as the control is, and the refresh that calls the form set's
// callback every period ticks with the text's key, after which the next draw shows what the
// driver stored. Callbacks that fail, hand back a packet, remove the text or store a very long
// one are survived without a leak or a read outside the strings.
#include "ui/controls/InfoTextControl.h"

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/Frame.h"

#include <functional>

namespace {

constexpr EFI_HII_HANDLE FORM_SET_HANDLE = 0x31;
constexpr UINT16 HELP = 60;
constexpr UINT16 LABEL = 61;
constexpr UINT16 READING = 62;
constexpr UINT16 KEY = 0x4321;
constexpr UINT32 VARIABLE = 5;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 6;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr UINT8 TEXT_ATTRIBUTE = 0x70 | 0x08;

// One refresh call as the driver saw it.
struct RefreshCall {
    UINT16 key = 0;
    void* nvRamMap = nullptr;
    UINT32 entryCount = 0;
    InfoTextRefreshEntry entry = {};
};

// The form set's callback: records each call, then does what the test asks of it.
struct RefreshCallback : RecordingCallback {
    std::vector<RefreshCall> refreshes;
    std::function<EFI_STATUS(EFI_HII_CALLBACK_PACKET**)> answer;

    RefreshCallback() { protocol.Callback = Refresh; }

    static EFI_STATUS EFIAPI Refresh(EFI_FORM_CALLBACK_PROTOCOL* This, UINT16 key,
                                     EFI_IFR_DATA_ARRAY* data, EFI_HII_CALLBACK_PACKET** packet) {
        auto* self = static_cast<RefreshCallback*>(reinterpret_cast<RecordingCallback*>(This));
        auto* record = reinterpret_cast<InfoTextRefreshData*>(data);
        self->refreshes.push_back({key, record->nvRamMap, record->entryCount, *record->entry});
        return self->answer ? self->answer(packet) : EFI_SUCCESS;
    }
};

Bytes TextOp(UINT8 flags = EFI_IFR_FLAG_INTERACTIVE) {
    IfrBuilder ifr;
    ifr.Text(HELP, LABEL, READING, flags);
    Bytes op = ifr.ops();
    op[offsetof(EFI_IFR_TEXT, Key)] = static_cast<UINT8>(KEY);
    op[offsetof(EFI_IFR_TEXT, Key) + 1] = static_cast<UINT8>(KEY >> 8);
    return op;
}

class InfoTextControlTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        InstallFormSet(FORM_SET_HANDLE, callback);
        FormString(LABEL, u"CPU Temperature");
        FormString(READING, u"41 C");
    }

    void FormString(UINT16 token, std::u16string text) {
        hii.strings[{FORM_SET_HANDLE, token}] = std::move(text);
    }

    Control* MakeText(UINT8 period, const Bytes& op = TextOp(), UINT16 height = 1) {
        ControlRecord record = Record(op, CONTROL_KIND_TEXT, VARIABLE);
        record.handle = FORM_SET_HANDLE;
        record.refreshTicks = period;
        Control* control = Make(InfoTextControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 76, height);
        return control;
    }
    static UINT16 Lines(Control* control) {
        auto* info = reinterpret_cast<InfoTextControl*>(control);
        UINT16 lines = 0;
        EXPECT_EQ(InfoTextControlTableOf(info)->MeasureLines(info, &lines), EFI_SUCCESS);
        return lines;
    }

    RefreshCallback callback;
};

TEST_F(InfoTextControlTest, DrawsTheLabelAndTheWrappedSecondText) {
    FormString(READING, u"first line of the reading that wraps at thirty-six cells into "
                        u"three lines of the value column");
    Control* control = MakeText(0);
    EXPECT_EQ(control->record.helpToken, HELP);
    EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_UNSUPPORTED);
    ASSERT_EQ(Lines(control), 3);
    ControlTableOf(control)->SetSize(control, 76, 2);
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, COLUMN, 14), u"CPU Temperat  ");
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 36), u"first line of the reading that      ");
    EXPECT_EQ(Row(ROW + 1, VALUE_COLUMN, 10), u"wraps at t");
    // Only the control's own rows are painted.
    EXPECT_EQ(Row(ROW + 2, VALUE_COLUMN, 10), std::u16string(10, u' '));
    EXPECT_EQ(AttributeAt(COLUMN, ROW), TEXT_ATTRIBUTE);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW + 1), TEXT_ATTRIBUTE);
    Destroy(control);
}

TEST_F(InfoTextControlTest, TheFrameGivesItTheRowsOfItsSecondText) {
    FormString(READING, u"first line of the reading that wraps at thirty-six cells into "
                        u"three lines of the value column");
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    Frame* frame = reinterpret_cast<Frame*>(object);
    FrameLayout layout = {0, 60, 10, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(object->table->Initialize(object, &layout), EFI_SUCCESS);
    ControlRecord record = Record(TextOp(), CONTROL_KIND_TEXT, VARIABLE);
    record.handle = FORM_SET_HANDLE;
    ASSERT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    FormString(READING, u"");
    ASSERT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    ASSERT_EQ(frame->count, 2U);
    EXPECT_EQ(frame->controls[0]->height, 3);
    EXPECT_EQ(frame->controls[1]->height, 1);
    object->table->Destroy(object, TRUE);
}

TEST_F(InfoTextControlTest, AMissingLabelHidesTheControlForThatDraw) {
    Control* control = MakeText(0);
    hii.strings.erase({FORM_SET_HANDLE, LABEL});
    EXPECT_EQ(Draw(control), EFI_UNSUPPORTED);
    EXPECT_EQ(Row(ROW, COLUMN, 20), std::u16string(20, u' '));
    FormString(LABEL, u"Fan");
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    Destroy(control);
}

TEST_F(InfoTextControlTest, TheCallbackRunsOncePerPeriod) {
    struct Case {
        UINT8 period;
        int ticks;
        size_t calls;
    };
    const Case cases[] = {{0, 5, 0}, {1, 4, 4}, {3, 7, 2}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "period " << int{row.period});
        callback.refreshes.clear();
        Control* control = MakeText(row.period);
        size_t handled = 0;
        for (int i = 0; i < row.ticks; i++) {
            handled += Tick(control) == EFI_SUCCESS;
        }
        EXPECT_EQ(handled, row.calls);
        ASSERT_EQ(callback.refreshes.size(), row.calls);
        for (const RefreshCall& call : callback.refreshes) {
            EXPECT_EQ(call.key, KEY);
            EXPECT_EQ(call.entryCount, 1U);
            EXPECT_EQ(call.entry.handle, FORM_SET_HANDLE);
            EXPECT_EQ(call.entry.token, READING);
            EXPECT_EQ(call.nvRamMap, nullptr);
        }
        EXPECT_EQ(Key(control, 0, CHAR_ENTER), EFI_UNSUPPORTED);
        Destroy(control);
    }
}

TEST_F(InfoTextControlTest, NvAccessHandsTheCachedVariableOver) {
    SetValue(CurrentValues, VARIABLE, 0, {1, 2});
    Control* control = MakeText(1, TextOp(EFI_IFR_FLAG_INTERACTIVE | EFI_IFR_FLAG_NV_ACCESS));
    EXPECT_EQ(Tick(control), EFI_SUCCESS);
    ASSERT_EQ(callback.refreshes.size(), 1U);
    EXPECT_EQ(callback.refreshes[0].nvRamMap, CurrentValues[VARIABLE].data);
    Destroy(control);
}

TEST_F(InfoTextControlTest, TheNextDrawShowsWhatTheCallbackStored) {
    callback.answer = [this](EFI_HII_CALLBACK_PACKET**) {
        FormString(READING, u"43 C");
        return EFI_SUCCESS;
    };
    Control* control = MakeText(1);
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 4), u"41 C");
    EXPECT_EQ(Tick(control), EFI_SUCCESS);
    ASSERT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 4), u"43 C");
    Destroy(control);
}

TEST_F(InfoTextControlTest, CallbacksThatFailOrStoreGarbageAreSurvived) {
    struct Case {
        const char* name;
        std::function<EFI_STATUS(EFI_HII_CALLBACK_PACKET**)> answer;
        std::u16string shown;
    };
    const Case cases[] = {
        {"fails with a packet",
         [](EFI_HII_CALLBACK_PACKET** packet) {
             *packet = static_cast<EFI_HII_CALLBACK_PACKET*>(AllocateZeroedBuffer(64));
             return EFI_DEVICE_ERROR;
         },
         u"41 C"},
        {"removes the reading",
         [this](EFI_HII_CALLBACK_PACKET**) {
             hii.strings.erase({FORM_SET_HANDLE, READING});
             return EFI_SUCCESS;
         },
         u"41 C"},
        {"stores a very long reading",
         [this](EFI_HII_CALLBACK_PACKET**) {
             FormString(READING, std::u16string(100000, u'9'));
             return EFI_SUCCESS;
         },
         std::u16string(36, u'9')},
        {"stores control characters",
         [this](EFI_HII_CALLBACK_PACKET**) {
             FormString(READING, u"\r\n\n\t\x1b[2J");
             return EFI_SUCCESS;
         },
         u""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FormString(READING, u"41 C");
        callback.answer = row.answer;
        Control* control = MakeText(1);
        ASSERT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Tick(control), EFI_SUCCESS);
        ASSERT_EQ(ControlTableOf(control)->SetSize(control, 76, 1), EFI_SUCCESS);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, row.shown.size()), row.shown);
        EXPECT_EQ(Row(ROW + 1, VALUE_COLUMN, 36), std::u16string(36, u' '));
        EXPECT_GE(Lines(control), 1);
        Destroy(control);
    }
}

TEST_F(InfoTextControlTest, AFormSetWithoutACallbackIsNotCalled) {
    ControlRecord record = Record(TextOp(), CONTROL_KIND_TEXT, VARIABLE);
    record.handle = 0x55;
    record.refreshTicks = 1;
    Control* control = Make(InfoTextControlCreate, record, nullptr);
    EXPECT_EQ(Tick(control), EFI_SUCCESS);
    EXPECT_TRUE(callback.refreshes.empty());
    Destroy(control);
}

} // namespace
