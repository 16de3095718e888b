// The date control on the host's real-time clock, driven through its class table with scripted
// keys: its line "[weekday MM/DD/YYYY]", stepping each field with the days a month lacks settled
// by the clock's refusal, digits typed into a field and committed with SetTime, Escape, the
// field order and its help tokens, the redraw on ticks, and a clock that reports a date out of
// range and refuses every setting.
#include "ui/controls/DateControl.h"

#include "tests/ui/controls/ClockTestSupport.h"
#include "ui/ControlFactory.h"
#include "ui/Frame.h"
#include "ui/controls/ReferenceControl.h"

namespace {

// Runs a date control against the runtime services' clock, which serves as both its input and its
// store. MakeDate builds the control from an op of three records, the tests focus it and press
// keys, and the outcome is read from the clock, the painted line and the control's field and
// editing members. Pending digits live in the control until a committing key sends them to
// SetTime, so screen and clock may differ in between. One test replaces the clock's two functions
// with broken ones; the fixture puts the real ones back in TearDown.
constexpr UINT16 PROMPT = 40;
constexpr UINT16 YEAR_HELP = 101;
constexpr UINT16 MONTH_HELP = 102;
constexpr UINT16 DAY_HELP = 103;
constexpr UINT16 COLUMN = 2;
constexpr UINT16 ROW = 5;
// Column 16. Within the 16 characters of "[Thu 05/07/2009]" the month starts at offset 5, the day
// at 8 and the year at 11, which is where the attribute checks get their + 5 to + 7.
constexpr UINT16 VALUE_COLUMN = COLUMN + 14;
constexpr UINT8 NORMAL = 0x70 | 0x01;      // outputs 3 and 4
constexpr UINT8 FIELD_FOCUS = 0x70 | 0x0F; // outputs 5 and 6

// Year, month and day records, each with its own help token.
Bytes DateOp() {
    IfrBuilder ifr;
    ifr.Date(0x10, PROMPT, YEAR_HELP);
    Bytes op = ifr.ops();
    // The help token sits 7 bytes into each 20-byte record: 20 + 7 = 27 for the month and 40 + 7 =
    // 47 for the day. The year's record comes first and keeps the token given to Date.
    PutUint16(op, 27, MONTH_HELP);
    PutUint16(op, 47, DAY_HELP);
    return op;
}

class DateControlTest : public ClockControlTest {
protected:
    void SetUp() override {
        ClockControlTest::SetUp();
        OwnString(PROMPT, u"System Date");
        const char16_t* names[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
        // The tokens are consecutive and start with Sunday, matching the 0 to 6 that Weekday
        // returns; another order would show wrong names.
        for (UINT16 day = 0; day < 7; day++) {
            OwnString(WEEKDAY_FIRST_TOKEN + day, names[day]);
        }
    }

    // `refresh` is the number of ticks between requested redraws. Make's call to SetNotify is
    // refused by this control, and Make ignores that.
    Control* MakeDate(UINT8 refresh = 5) {
        ControlRecord record = Record(DateOp(), CONTROL_KIND_DATE);
        record.refreshTicks = refresh;
        Control* control = Make(DateControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        ControlTableOf(control)->SetSize(control, 60, 1);
        return control;
    }
    // Fields count in the order shown, 0 month, 1 day and 2 year, while the op's records start
    // with the year.
    static UINT8 Field(Control* control) { return reinterpret_cast<ClockControl*>(control)->field; }
};

TEST_F(DateControlTest, DrawsTheClocksDateWithItsWeekday) {
    SetClock(ClockTime(2009, 5, 7));
    Control* control = MakeDate();
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(Row(ROW, COLUMN, 12), u"System Date ");
    EXPECT_EQ(Row(ROW, VALUE_COLUMN, 16), u"[Thu 05/07/2009]");
    EXPECT_EQ(AttributeAt(COLUMN, ROW), 0x70 | 0x01);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN, ROW), NORMAL);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 5, ROW), NORMAL);
    // Focused, the current field (the month first) takes the focus pair.
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    // The focus colours are checked after a second Draw. Only the two month cells take them within
    // the value; the slash at + 7 stays normal.
    EXPECT_EQ(Draw(control), EFI_SUCCESS);
    EXPECT_EQ(AttributeAt(COLUMN, ROW), 0x70 | 0x0F);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 5, ROW), FIELD_FOCUS);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 6, ROW), FIELD_FOCUS);
    EXPECT_EQ(AttributeAt(VALUE_COLUMN + 7, ROW), NORMAL);
    EXPECT_EQ(firmware().console().rowText(ROW).substr(VALUE_COLUMN, 16), u"[Thu 05/07/2009]");
    Destroy(control);
}

TEST_F(DateControlTest, ScriptedKeys) {
    // `end` is the clock after the last key and `shown` the line drawn then. They differ while
    // digits are pending. `field` is the index of the field that is current at the end.
    struct Case {
        const char* name;
        EFI_TIME start;
        std::vector<ClockPress> keys;
        EFI_TIME end;
        std::u16string shown;
        UINT8 field;
    };
    // Digits enter a field from the right and push the oldest out: month 05 becomes 51 after '1'
    // and 12 after '2', and year 2009 becomes 0092, 0920, 9201 and 2010. The weekday follows the
    // clock and not the pending digits, so 12/07 still shows Thu until it is committed. A day the
    // new month lacks is settled in the direction of the step: minus from March 31 ends on
    // February 28, or 29 in 2008, whereas plus on the year from February 29, 2008 ends on February
    // 1, 2009.
    const Case cases[] = {
        {"plus steps the month",
         ClockTime(2009, 5, 7),
         {CLOCK_PLUS},
         ClockTime(2009, 6, 7),
         u"[Sun 06/07/2009]",
         0},
        {"December goes on to January",
         ClockTime(2009, 12, 7),
         {CLOCK_PLUS},
         ClockTime(2009, 1, 7),
         u"[Wed 01/07/2009]",
         0},
        {"minus on January gives December",
         ClockTime(2009, 1, 7),
         {CLOCK_MINUS},
         ClockTime(2009, 12, 7),
         u"[Mon 12/07/2009]",
         0},
        {"plus on the last day of a month gives its first",
         ClockTime(2009, 4, 30),
         {CLOCK_TAB, CLOCK_PLUS},
         ClockTime(2009, 4, 1),
         u"[Wed 04/01/2009]",
         1},
        {"minus on the first day of a short month gives its last",
         ClockTime(2009, 4, 1),
         {CLOCK_TAB, CLOCK_MINUS},
         ClockTime(2009, 4, 30),
         u"[Thu 04/30/2009]",
         1},
        {"minus on the month of March 31",
         ClockTime(2009, 3, 31),
         {CLOCK_MINUS},
         ClockTime(2009, 2, 28),
         u"[Sat 02/28/2009]",
         0},
        {"the same in a leap year",
         ClockTime(2008, 3, 31),
         {CLOCK_MINUS},
         ClockTime(2008, 2, 29),
         u"[Fri 02/29/2008]",
         0},
        {"plus on the year",
         ClockTime(2009, 5, 7),
         {CLOCK_ENTER, CLOCK_ENTER, CLOCK_PLUS},
         ClockTime(2010, 5, 7),
         u"[Fri 05/07/2010]",
         2},
        {"February 29 a year on becomes March 1 ... the 1st",
         ClockTime(2008, 2, 29),
         {CLOCK_TAB, CLOCK_TAB, CLOCK_PLUS},
         ClockTime(2009, 2, 1),
         u"[Sun 02/01/2009]",
         2},
        {"typing into the month shows the window",
         ClockTime(2009, 5, 7),
         {Digit(u'1')},
         ClockTime(2009, 5, 7),
         u"[Thu 51/07/2009]",
         0},
        {"two digits fill the window",
         ClockTime(2009, 5, 7),
         {Digit(u'1'), Digit(u'2')},
         ClockTime(2009, 5, 7),
         u"[Thu 12/07/2009]",
         0},
        {"Tab commits the typed month",
         ClockTime(2009, 5, 7),
         {Digit(u'1'), Digit(u'2'), CLOCK_TAB},
         ClockTime(2009, 12, 7),
         u"[Mon 12/07/2009]",
         1},
        {"the year's digits enter on the right",
         ClockTime(2009, 5, 7),
         {CLOCK_TAB, CLOCK_TAB, Digit(u'2')},
         ClockTime(2009, 5, 7),
         u"[Thu 05/07/0092]",
         2},
        {"four digits make the year",
         ClockTime(2009, 5, 7),
         {CLOCK_TAB, CLOCK_TAB, Digit(u'2'), Digit(u'0'), Digit(u'1'), Digit(u'0'), CLOCK_TAB},
         ClockTime(2010, 5, 7),
         u"[Fri 05/07/2010]",
         0},
        {"Escape drops the typed digits",
         ClockTime(2009, 5, 7),
         {Digit(u'1'), Digit(u'1'), CLOCK_ESCAPE},
         ClockTime(2009, 5, 7),
         u"[Thu 05/07/2009]",
         0},
        {"a month the clock refuses is not shown as done",
         ClockTime(2009, 5, 7),
         {Digit(u'1'), Digit(u'3'), CLOCK_TAB},
         ClockTime(2009, 5, 7),
         u"[Thu 05/07/2009]",
         1},
        {"an arrow commits and stays on the field",
         ClockTime(2009, 5, 7),
         {CLOCK_TAB, Digit(u'2'), Digit(u'5'), CLOCK_DOWN},
         ClockTime(2009, 5, 25),
         u"[Mon 05/25/2009]",
         1},
        {"plus commits the typed digits first, then steps",
         ClockTime(2009, 5, 7),
         {Digit(u'0'), Digit(u'3'), CLOCK_PLUS},
         ClockTime(2009, 4, 7),
         u"[Tue 04/07/2009]",
         0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetClock(row.start);
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        Control* control = MakeDate();
        // Without focus the keys would be refused and the clock would stay at `start`.
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        // The results are dropped because a digit answers EFI_UNSUPPORTED even when the control
        // has taken it.
        for (const ClockPress& press : row.keys) {
            (void)Press(control, press);
        }
        // The clock is read before Draw, so these checks see what the keys alone have set. In the
        // refused case (month 13) it still holds May, though Tab has moved on to the day.
        EFI_TIME now = Clock();
        EXPECT_EQ(now.Year, row.end.Year);
        EXPECT_EQ(now.Month, row.end.Month);
        EXPECT_EQ(now.Day, row.end.Day);
        EXPECT_EQ(Field(control), row.field);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, 16), row.shown);
        Destroy(control);
    }
}

TEST_F(DateControlTest, KeyResultsAndTheHelpOfEachField) {
    SetClock(ClockTime(2009, 5, 7));
    Control* control = MakeDate();
    // Until it is focused, the control keeps the token of the op's first record, the year's; from
    // then on the token follows the current field.
    EXPECT_EQ(control->record.helpToken, YEAR_HELP);
    // Unfocused, keys are left to the page.
    EXPECT_EQ(Press(control, CLOCK_PLUS), EFI_UNSUPPORTED);
    ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(control->record.helpToken, MONTH_HELP);
    EXPECT_EQ(Press(control, CLOCK_TAB), EFI_SUCCESS);
    EXPECT_EQ(control->record.helpToken, DAY_HELP);
    EXPECT_EQ(Press(control, CLOCK_ENTER), EFI_SUCCESS);
    EXPECT_EQ(control->record.helpToken, YEAR_HELP);
    EXPECT_EQ(Press(control, CLOCK_TAB), EFI_SUCCESS);
    EXPECT_EQ(Field(control), 0);
    // With nothing typed Escape is left to the page; after a digit it is consumed and only ends
    // the editing.
    EXPECT_EQ(Press(control, CLOCK_ESCAPE), EFI_UNSUPPORTED);
    // The digit is reported as not handled and yet starts editing, so callers cannot tell from the
    // status whether the control has changed.
    EXPECT_EQ(Press(control, Digit(u'4')), EFI_UNSUPPORTED);
    EXPECT_EQ(control->editing, 1);
    EXPECT_EQ(Press(control, CLOCK_ESCAPE), EFI_SUCCESS);
    EXPECT_EQ(control->editing, 0);
    EXPECT_EQ(Press(control, {0, u'x'}), EFI_UNSUPPORTED);
    // The focus taken again changes nothing; lost and taken, the first field is current again.
    Press(control, CLOCK_TAB);
    EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
    EXPECT_EQ(Field(control), 1);
    Press(control, Digit(u'4'));
    // Losing the focus ends the editing and makes the month current again, so a later focus starts
    // afresh.
    EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 0), EFI_SUCCESS);
    EXPECT_EQ(control->editing, 0);
    EXPECT_EQ(Field(control), 0);
    // No notify: the clock is the control's only store.
    EXPECT_EQ(
        control->object.table->SetNotify(&control->object, this, Recorder, &valueRecord.header),
        EFI_UNSUPPORTED);
    Destroy(control);
}

TEST_F(DateControlTest, EveryRefreshPeriodOfTicksAsksForARedraw) {
    Control* control = MakeDate(5);
    std::vector<EFI_STATUS> results;
    // Ticks are counted without focus, unlike keys. With a period of 5 the 5th and 10th succeed,
    // so the count restarts after each success.
    for (int tick = 0; tick < 10; tick++) {
        results.push_back(Tick(control));
    }
    const std::vector<EFI_STATUS> expected = {
        EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_SUCCESS,
        EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_SUCCESS};
    EXPECT_EQ(results, expected);
    Destroy(control);
}

TEST_F(DateControlTest, AClockReportingADateOutOfRange) {
    struct Case {
        const char* name;
        EFI_TIME reported;
    };
    const Case cases[] = {
        {"month 0, day 0, year 0", ClockTime(0, 0, 0)},
        {"month 13, day 32", ClockTime(2009, 13, 32)},
        {"everything at its largest", ClockTime(0xFFFF, 0xFF, 0xFF)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // BreakClock also sets refusedSettings to 0, so the bounds below apply to each case by
        // itself.
        BreakClock(row.reported);
        Control* control = MakeDate();
        ASSERT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_SUCCESS);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        // A weekday name always comes out, and every step ends although the clock refuses.
        EXPECT_EQ(Row(ROW, VALUE_COLUMN, 1), u"[");
        // Tab moves to the next field even when the clock refuses the typed value; otherwise the
        // loop would stay on the month and never try the day and the year.
        for (UINT8 field = 0; field < CLOCK_FIELD_COUNT; field++) {
            EXPECT_EQ(Press(control, CLOCK_PLUS), EFI_SUCCESS);
            EXPECT_EQ(Press(control, CLOCK_MINUS), EFI_SUCCESS);
            Press(control, Digit(u'9'));
            EXPECT_EQ(Press(control, CLOCK_TAB), EFI_SUCCESS);
        }
        // The lower bound shows that the clock was really asked. The upper one shows that a step
        // gives up early: trying each value of a 16-bit year would take up to 65536 calls.
        EXPECT_GT(refusedSettings, 0U);
        EXPECT_LT(refusedSettings, 1000U);
        EXPECT_EQ(Draw(control), EFI_SUCCESS);
        Destroy(control);
    }
}

TEST_F(DateControlTest, GreyedHiddenAndBrokenRecords) {
    auto make = [this](const Bytes& condition) {
        ControlRecord record = Record(DateOp(), CONTROL_KIND_DATE, 0, condition);
        // Variable 5 is the one that ExpectGreyedAndHidden sets to 1, so the condition has to read
        // the same one.
        record.conditionVariable = 5;
        Control* control = Make(DateControlCreate, record, nullptr);
        ControlTableOf(control)->SetPosition(control, COLUMN, ROW);
        return control;
    };
    ExpectGreyedAndHidden(make, COLUMN, VALUE_COLUMN + 5, ROW);
    // The day's record cut short: unusable.
    Bytes shortOp = DateOp();
    // Three records of 20 bytes make 60, so 59 leaves the last one a byte short. Initialize has to
    // refuse the whole op, and the object still has to be destroyed because Create succeeded.
    shortOp.resize(59);
    Destroy(Make(DateControlCreate, Record(shortOp, CONTROL_KIND_DATE), nullptr, EFI_UNSUPPORTED));
}

TEST_F(DateControlTest, WeekdaysOfDates) {
    struct Case {
        UINT16 year;
        UINT8 month;
        UINT8 day;
        UINT8 weekday;
    };
    // Sunday is 0. The dates include February 29 of 2000, a century year that is a leap year, and
    // March 1, 2008, just after a leap day.
    const Case cases[] = {
        {2024, 1, 1, 1}, {2009, 5, 7, 4},   {2000, 2, 29, 2}, {2008, 3, 1, 6},
        {1900, 1, 1, 1}, {9999, 12, 31, 5}, {2027, 1, 1, 5},  {2010, 2, 28, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message()
                     << row.year << "-" << int(row.month) << "-" << int(row.day));
        EXPECT_EQ(Weekday(row.year, row.month, row.day), row.weekday);
    }
    // The result is used as an offset from the first weekday token, so it has to stay below 7 even
    // for impossible dates. Steps of 17 reach both 0 and 255 (15 x 17); the counter is 32 bits
    // wide because a UINT8 would wrap and never reach 256.
    for (UINT32 month = 0; month < 256; month += 17) {
        EXPECT_LT(Weekday(0, UINT8(month), 0), 7);
        EXPECT_LT(Weekday(0xFFFF, UINT8(month), 0xFF), 7);
    }
}

TEST_F(DateControlTest, TheFactoryMakesDatesAndTimesWithoutNotify) {
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    Frame* frame = reinterpret_cast<Frame*>(object);
    frame->pageNumber = 1;
    FrameLayout layout = {0, 40, 10, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(object->table->Initialize(object, &layout), EFI_SUCCESS);
    IfrBuilder time;
    time.Time(0x20, PROMPT, YEAR_HELP);
    ControlRecord records[] = {Record(DateOp(), CONTROL_KIND_DATE),
                               Record(time.ops(), CONTROL_KIND_TIME)};
    for (const ControlRecord& record : records) {
        // Both kinds go through the same call; the kind in the record is what tells a date from a
        // time.
        EXPECT_EQ(FrameTableOf(frame)->AddControl(frame, &record), EFI_SUCCESS);
    }
    EXPECT_EQ(frame->count, 2U);
    for (UINT32 i = 0; i < frame->count; i++) {
        // A date control refuses a notify, yet AddControl succeeds for it and the field simply
        // stays null.
        EXPECT_EQ(frame->controls[i]->object.notify, nullptr);
        EXPECT_EQ(frame->controls[i]->height, 1);
    }
    // The controls are not destroyed one by one: the frame's Destroy is the only release here, and
    // the fixture's leak check covers them too.
    object->table->Destroy(object, TRUE);
}

} // namespace
