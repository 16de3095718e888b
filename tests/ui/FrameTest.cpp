// Frames over a column of one-row test controls: the factory's kinds and its fit check, focus
// moves that scroll and wrap, a control greyed under the focus, ticks, and the text frames.
#include "ui/Frame.h"

#include "bootflow/BootState.h"
#include "console/TextDrawing.h"
#include "forms/Conditions.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/TextControl.h"

#include <string>

namespace {

constexpr UINT8 ACCESS_CLASS_GREYED = 2 << CONTROL_FLAG_ACCESS_SHIFT;

// A focusable test control: takes the focus while its display state is normal (unless made a
// label), draws its letter, and counts the ticks offered to it.
struct TestControl {
    Control control;
    CHAR16 letter;
    BOOLEAN label;
    UINT32 ticks;
};

EFI_STATUS EFIAPI TestSetFocus(Control* control, UINT8 take) {
    TestControl* test = reinterpret_cast<TestControl*>(control);
    if (take && (test->label || EvaluateCondition(&control->record) != DISPLAY_NORMAL)) {
        return EFI_UNSUPPORTED;
    }
    control->focused = take;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestDraw(UiObject* object) {
    TestControl* test = reinterpret_cast<TestControl*>(object);
    CHAR16 text[3] = {test->letter, test->control.focused ? u'*' : u' ', 0};
    PutString(test->control.column, test->control.row, text, 0x70);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestHandleEvent(UiObject* object, InputEvent* event) {
    TestControl* test = reinterpret_cast<TestControl*>(object);
    if (event->kind == EVENT_TICK) {
        test->ticks++;
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

const ControlClass TestControlTable = {
    {ControlCreate, ControlDestroy, ControlInitialize, TestDraw, TestHandleEvent,
     UiObjectSetNotify},
    TestSetFocus,
    ControlSetPosition,
    ControlSetSize,
    ControlSetColors,
};

class FrameTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        AccessLevel = 0;
        UiObject* object = nullptr;
        ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
        frame = reinterpret_cast<Frame*>(object);
        frame->pageNumber = 1;
    }
    void TearDown() override {
        frame->object.table->Destroy(&frame->object, TRUE);
        AccessLevel = 0;
        UiTest::TearDown();
    }

    void Layout(UINT8 height) {
        FrameLayout layout = {0, 20, height, 3, 1, 0x00, 0x70, 0, 0};
        ASSERT_EQ(frame->object.table->Initialize(&frame->object, &layout), EFI_SUCCESS);
    }

    // One test control per letter; a '-' makes a label that never takes the focus.
    void AddControls(const std::u16string& letters) {
        for (CHAR16 letter : letters) {
            auto* test = static_cast<TestControl*>(AllocateZeroedBuffer(sizeof(TestControl)));
            test->control.object.table = &TestControlTable.object;
            test->letter = letter;
            test->label = letter == u'-';
            test->control.height = 1;
            test->control.column = 2;
            test->control.record.flags = CONTROL_FLAG_VALID;
            UINTN count = frame->count;
            frame->controls = static_cast<Control**>(ReallocateBuffer(
                frame->controls, count * sizeof(Control*), (count + 1) * sizeof(Control*)));
            frame->controls[count] = &test->control;
            frame->count++;
        }
        frame->first = 0;
        frame->focus = -1;
        FitWindow(frame, FIT_LAST);
    }

    TestControl* At(UINT32 i) { return reinterpret_cast<TestControl*>(frame->controls[i]); }

    void Press(UINT16 scanCode) {
        InputEvent event = KeyEvent(scanCode);
        (void)frame->object.table->HandleEvent(&frame->object, &event);
    }

    Frame* frame = nullptr;
};

TEST_F(FrameTest, DownScrollsOneControlAtATimeAndWrapsToTheTop) {
    Layout(5);
    AddControls(u"a-cdefg");
    ASSERT_TRUE(FocusControl(frame, 0));
    EXPECT_EQ(frame->last, 3u);
    struct Step {
        UINT16 key;
        INT32 focus;
        UINT32 first, last;
    };
    const Step steps[] = {
        {SCAN_DOWN, 2, 0, 3}, // the label is stepped over
        {SCAN_DOWN, 3, 0, 3}, {SCAN_DOWN, 4, 1, 4}, {SCAN_DOWN, 5, 2, 5},
        {SCAN_DOWN, 6, 3, 6}, {SCAN_DOWN, 0, 0, 3}, // wrapped
        {SCAN_UP, 6, 3, 6},                         // and back round the other way
        {SCAN_UP, 5, 3, 6},
    };
    for (const Step& step : steps) {
        Press(step.key);
        EXPECT_EQ(frame->focus, step.focus);
        EXPECT_EQ(frame->first, step.first);
        EXPECT_EQ(frame->last, step.last);
        for (UINT32 i = 0; i < frame->count; i++) {
            EXPECT_EQ(At(i)->control.focused, static_cast<INT32>(i) == step.focus) << i;
        }
    }
}

TEST_F(FrameTest, DrawPlacesTheViewAndKeepsTheLastRowFree) {
    Layout(4);
    AddControls(u"abcde");
    frame->first = 1;
    ASSERT_TRUE(FocusControl(frame, 2));
    ASSERT_EQ(frame->object.table->Draw(&frame->object), EFI_SUCCESS);
    EXPECT_EQ(frame->last, 3u);
    EXPECT_EQ(Row(3, 2, 2), u"b ");
    EXPECT_EQ(Row(4, 2, 2), u"c*");
    EXPECT_EQ(Row(5, 2, 2), u"d ");
    EXPECT_EQ(Row(6, 2, 2), u"  ");
    EXPECT_EQ(firmware().console().rowText(4).substr(2, 2), u"c*");
}

TEST_F(FrameTest, GreyedFocusMovesToTheNextFocusableInView) {
    Layout(6);
    AddControls(u"abc");
    ASSERT_TRUE(FocusControl(frame, 0));
    At(0)->control.record.flags |= ACCESS_CLASS_GREYED;
    AccessLevel = 1;
    frame->object.table->Draw(&frame->object);
    EXPECT_EQ(frame->focus, 1);
    EXPECT_FALSE(At(0)->control.focused);
    // Greyed still takes its row.
    EXPECT_EQ(At(1)->control.row, 4);
    // Nothing can take the focus: none is left.
    At(1)->control.record.flags |= ACCESS_CLASS_GREYED;
    At(2)->control.record.flags |= ACCESS_CLASS_GREYED;
    frame->object.table->Draw(&frame->object);
    EXPECT_EQ(frame->focus, -1);
}

TEST_F(FrameTest, TicksReachEveryControlOnlyWhileOneIsFocused) {
    Layout(6);
    AddControls(u"abc");
    InputEvent tick = {EVENT_TICK, 2};
    EXPECT_EQ(frame->object.table->HandleEvent(&frame->object, &tick), EFI_UNSUPPORTED);
    EXPECT_EQ(tick.kind, EVENT_TICK);
    EXPECT_EQ(At(0)->ticks, 0u);
    ASSERT_TRUE(FocusControl(frame, 1));
    EXPECT_EQ(frame->object.table->HandleEvent(&frame->object, &tick), EFI_SUCCESS);
    EXPECT_EQ(tick.kind, EVENT_NONE);
    for (UINT32 i = 0; i < 3; i++) {
        EXPECT_EQ(At(i)->ticks, 1u);
    }
    // Other keys than up and down come back unhandled.
    InputEvent enter = KeyEvent(0, CHAR_ENTER);
    EXPECT_EQ(frame->object.table->HandleEvent(&frame->object, &enter), EFI_UNSUPPORTED);
}

TEST_F(FrameTest, LabelsOnlyGiveNoFocusAndStillDraw) {
    Layout(6);
    AddControls(u"--");
    EXPECT_EQ(MoveFocus(frame, FALSE), EFI_SUCCESS);
    EXPECT_EQ(frame->focus, -1);
    EXPECT_EQ(frame->object.table->Draw(&frame->object), EFI_SUCCESS);
}

TEST_F(FrameTest, FactoryMakesTextControlsAndRefusesOtherKinds) {
    Layout(4);
    OwnString(50, u"Subtitle");
    auto op = Subtitle(50);
    struct Case {
        const char* name;
        UINT16 kind;
        UINT8 flags;
        EFI_STATUS expected;
        UINT32 count, rejected;
    };
    const Case cases[] = {
        {"a subtitle", CONTROL_KIND_SUBTITLE, CONTROL_FLAG_VALID, EFI_SUCCESS, 1, 0},
        {"kind 0", 0, CONTROL_FLAG_VALID, EFI_UNSUPPORTED, 1, 1},
        {"a kind of the next stage", CONTROL_KIND_NUMERIC, CONTROL_FLAG_VALID, EFI_UNSUPPORTED, 1,
         1},
        {"an unknown kind", 7, CONTROL_FLAG_VALID, EFI_UNSUPPORTED, 1, 1},
        {"an invalid record", CONTROL_KIND_SUBTITLE, 0, EFI_UNSUPPORTED, 1, 1},
        {"a second subtitle", CONTROL_KIND_SUBTITLE, CONTROL_FLAG_VALID, EFI_SUCCESS, 2, 1},
        {"a third subtitle", CONTROL_KIND_SUBTITLE, CONTROL_FLAG_VALID, EFI_SUCCESS, 3, 1},
        {"one too many", CONTROL_KIND_SUBTITLE, CONTROL_FLAG_VALID, EFI_SUCCESS, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRecord record = RecordFor(op.data(), OWN_STRINGS_HANDLE, c.kind);
        record.flags = c.flags;
        EXPECT_EQ(FrameTableOf(frame)->AddControl(frame, &record), c.expected);
        EXPECT_EQ(frame->count, c.count);
        EXPECT_EQ(frame->rejected, c.rejected);
    }
    // Three one-row controls fit a frame of four rows and are placed one under the other; the
    // fourth is left for Draw.
    EXPECT_EQ(frame->last, 2u);
    EXPECT_EQ(frame->controls[2]->row, 5);
    EXPECT_EQ(frame->controls[2]->column, 2);
    EXPECT_EQ(frame->controls[3]->row, 0);
    EXPECT_EQ(frame->controls[0]->width, 18);
    frame->object.table->Draw(&frame->object);
    EXPECT_EQ(Row(3, 2, 8), u"Subtitle");
}

TEST_F(FrameTest, TextFramesGetOneTextControlOverTheSharedRecord) {
    Layout(2);
    EXPECT_EQ(AddTextControl(frame, 9), EFI_UNSUPPORTED);
    EXPECT_EQ(frame->count, 0u);
    OwnString(61, u"Version");
    ASSERT_EQ(AddTextControl(frame, FRAME_KIND_BOTTOM), EFI_SUCCESS);
    ASSERT_EQ(frame->count, 1u);
    Control* text = frame->controls[0];
    EXPECT_EQ(text->record.ifrOp, reinterpret_cast<UINTN>(FrameTextRecords[4]));
    EXPECT_EQ(text->width, 20);
    EXPECT_EQ(text->height, 2);
    EXPECT_EQ(text->column, 1);
    frame->object.table->Draw(&frame->object);
    EXPECT_EQ(Row(3, 1, 7), u"Version");
}

} // namespace
