// The time control on the host's real-time clock, driven through its class table with scripted
// keys: its line "[HH:MM:SS]", stepping each field within its IFR limits, digits typed into a
// field and committed with SetTime, the clock image that stands still while digits are typed, and
// a clock that reports a time out of range and refuses every setting.
#include "ui/controls/TimeControl.h"

#include "tests/ui/controls/ClockTestSupport.h"

namespace {

constexpr UINT16 PROMPT = 40;
constexpr UINT16 HOUR_HELP = 111;
constexpr UINT16 MINUTE_HELP = 112;
constexpr UINT16 SECOND_HELP = 113;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 6;
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr UINT8 FIELD_FOCUS = 0x70 | 0x0F;
constexpr UINT8 NORMAL = 0x70 | 0x01;

struct FieldLimits {
    UINT16 minimum;
    UINT16 maximum;
};

// Hour, minute and second records with their own help tokens and limits.
Bytes TimeOp(FieldLimits hour = {0, 23}, FieldLimits minute = {0, 59},
             FieldLimits second = {0, 59}) {
    IfrBuilder ifr;
    ifr.Time(0x20, PROMPT, HOUR_HELP);
    Bytes op = ifr.ops();
    PutUint16(op, 27, MINUTE_HELP);
    PutUint16(op, 47, SECOND_HELP);
    const FieldLimits limits[] = {hour, minute, second};
    for (size_t field = 0; field < 3; field++) {
        PutUint16(op, 20 * field + 12, limits[field].minimum);
        PutUint16(op, 20 * field + 14, limits[field].maximum);
    }
    return op;
}

class TimeControlTest : public ClockControlTest {
protected:
    void SetUp() override {
        ClockControlTest::SetUp();
        OwnString(PROMPT, u"System Time");
    }

    Control* MakeTime(const Bytes& op = TimeOp()) {
        ControlRecord record = Record(op, CONTROL_KIND_TIME);
        record.refreshTicks = 5;
        Control* control = Make(TimeControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 60, 1);
        return control;
    }
    static ClockControl* AsClock(Control* control) {
        return reinterpret_cast<ClockControl*>(control);
    }
};

TEST_F(TimeControlTest, DrawsTheClocksTime) {
    SetClock(ClockTime(2009, 5, 7, 13, 45, 7));
    Control* control = MakeTime();
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, COLUMN, 12), u"System Time ");
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 10), u"[13:45:07]");
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 1, ROW), NORMAL);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    Press(control, CLOCK_TAB);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 1, ROW), NORMAL);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 4, ROW), FIELD_FOCUS);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 5, ROW), FIELD_FOCUS);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 6, ROW), NORMAL);
    EXPECT_EQ(firmware().console().rowText(ROW).substr(VALUE_COLUMN, 10), u"[13:45:07]");
    Destroy(control);
}

TEST_F(TimeControlTest, ScriptedKeys) {
    struct Case {
        const char* name;
        Bytes op;
        EFI_TIME start;
        std::vector<ClockPress> keys;
        std::u16string shown;
    };
    const Case cases[] = {
        {"plus steps the hour",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {CLOCK_PLUS},
         u"[14:45:07]"},
        {"the hour after 23 is 0",
         TimeOp(),
         ClockTime(2009, 5, 7, 23, 45, 7),
         {CLOCK_PLUS},
         u"[00:45:07]"},
        {"the minute after 59 is 0",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 59, 7),
         {CLOCK_TAB, CLOCK_PLUS},
         u"[13:00:07]"},
        {"minus on second 0 gives the maximum",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 0),
         {CLOCK_TAB, CLOCK_TAB, CLOCK_MINUS},
         u"[13:45:59]"},
        {"minus on the minimum gives the maximum",
         TimeOp({8, 17}),
         ClockTime(2009, 5, 7, 8, 45, 7),
         {CLOCK_MINUS},
         u"[17:45:07]"},
        {"a maximum past the clock's is kept to 23",
         TimeOp({0, 99}),
         ClockTime(2009, 5, 7, 0, 45, 7),
         {CLOCK_MINUS},
         u"[23:45:07]"},
        {"minus steps down",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {CLOCK_MINUS},
         u"[12:45:07]"},
        {"typed digits enter on the right",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {CLOCK_TAB, Digit(u'0')},
         u"[13:50:07]"},
        {"Enter commits the typed minute",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {CLOCK_TAB, Digit(u'0'), Digit(u'7'), CLOCK_ENTER},
         u"[13:07:07]"},
        {"a minute the clock refuses is not shown as done",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {CLOCK_TAB, Digit(u'9'), Digit(u'9'), CLOCK_TAB},
         u"[13:45:07]"},
        {"Escape drops the typed digits",
         TimeOp(),
         ClockTime(2009, 5, 7, 13, 45, 7),
         {Digit(u'0'), Digit(u'1'), CLOCK_ESCAPE},
         u"[13:45:07]"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetClock(row.start);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        Control* control = MakeTime(row.op);
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        for (const ClockPress& press : row.keys) {
            (void)Press(control, press);
        }
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, 10), row.shown);
        Destroy(control);
    }
}

TEST_F(TimeControlTest, TheHelpAndLimitsFollowTheField) {
    SetClock(ClockTime(2009, 5, 7, 13, 45, 7));
    Control* control = MakeTime(TimeOp({1, 12}, {2, 30}, {3, 40}));
    EXPECT_EQ(control->record.helpToken, HOUR_HELP);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    const std::vector<std::tuple<UINT16, UINT16, UINT16>> expected = {
        {MINUTE_HELP, 2, 30}, {SECOND_HELP, 3, 40}, {HOUR_HELP, 1, 12}};
    for (const auto& [help, minimum, maximum] : expected) {
        EXPECT_EQ(Press(control, CLOCK_TAB), EFI_SUCCESS);
        EXPECT_EQ(control->record.helpToken, help);
        EXPECT_EQ(AsClock(control)->fieldMinimum, minimum);
        EXPECT_EQ(AsClock(control)->fieldMaximum, maximum);
    }
    Destroy(control);
}

TEST_F(TimeControlTest, WhileDigitsAreTypedTheOtherFieldsStandStill) {
    SetClock(ClockTime(2009, 5, 7, 13, 45, 7));
    Control* control = MakeTime();
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    Press(control, Digit(u'1'));
    // The clock moves on; the line keeps the reading the typing started from.
    SetClock(ClockTime(2009, 5, 7, 13, 46, 30));
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 10), u"[31:45:07]");
    Press(control, CLOCK_ESCAPE);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 10), u"[13:46:30]");
    Destroy(control);
}

TEST_F(TimeControlTest, AClockReportingATimeOutOfRange) {
    BreakClock(ClockTime(2009, 5, 7, 200, 99, 255));
    Control* control = MakeTime(TimeOp({0, 0xFFFF}, {0, 0xFFFF}, {0, 0xFFFF}));
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 1), u"[");
    for (UINT8 field = 0; field < CLOCK_FIELD_COUNT; field++) {
        EXPECT_EQ(Press(control, CLOCK_PLUS), EFI_SUCCESS);
        EXPECT_EQ(Press(control, CLOCK_MINUS), EFI_SUCCESS);
        Press(control, Digit(u'7'));
        EXPECT_EQ(Press(control, CLOCK_TAB), EFI_SUCCESS);
    }
    EXPECT_EQ(refusedSettings, 9U);
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    Destroy(control);
}

} // namespace
