// The owner routines the factory wires: a new value reaches CurrentValues (and asks for a reset
// when its question says so), a password's variable is left to its control, a page link moves
// the application; records of another kind or out of range change nothing.
#include "ui/ControlFactory.h"

#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "forms/Application.h"
#include "tests/support/VariableFixture.h"
#include "ui/Frame.h"

namespace {

class ControlFactoryTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexStandardVariables();
        StoreNumber(2, {1, 2, 3, 4});
        StoreNumber(6, {9, 9, 9, 9});
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
        ResetRequired = FALSE;
    }
    void TearDown() override {
        ReleaseValueCache(&CurrentValues);
        ResetRequired = FALSE;
        TheApplication = nullptr;
        VariableTableTest::TearDown();
    }

    static Bytes Cached(UINT32 number) {
        return EntryBytes(CurrentValues[number]).value_or(Bytes{});
    }

    Control control = {};
};

TEST_F(ControlFactoryTest, ANewValueIsCachedAndAsksForAResetWhenItsQuestionSays) {
    struct Case {
        const char* name;
        UINT32 kind;
        UINT32 variable;
        UINT8 flags;
        Bytes expected;
        BOOLEAN reset;
    };
    const Case cases[] = {
        {"a value", NOTIFY_VALUE, 2, CONTROL_FLAG_VALID, {1, 0x55, 3, 4}, FALSE},
        {"a value needing a reset",
         NOTIFY_VALUE,
         2,
         CONTROL_FLAG_VALID | CONTROL_FLAG_RESET_REQUIRED,
         {1, 0x55, 3, 4},
         TRUE},
        {"a variable out of range", NOTIFY_VALUE, 9, CONTROL_FLAG_VALID, {1, 2, 3, 4}, FALSE},
        {"another kind of record", NOTIFY_GOTO_FORM, 2, CONTROL_FLAG_VALID, {1, 2, 3, 4}, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreNumber(2, {1, 2, 3, 4});
        ReloadCachedVariable(2);
        ResetRequired = FALSE;
        UINT8 value = 0x55;
        NotifyValueRecord record = ValueNotify;
        record.header.kind = c.kind;
        record.variable = c.variable;
        record.offset = 1;
        record.width = 1;
        record.value = &value;
        control.record.flags = c.flags;
        OnValueChanged(nullptr, &control.object, &record.header);
        EXPECT_EQ(Cached(2), c.expected);
        EXPECT_EQ(ResetRequired, c.reset);
    }
}

TEST_F(ControlFactoryTest, ThePasswordVariableIsLeftToItsControl) {
    CHAR16 text[] = u"ab";
    NotifyStringRecord record = StringNotify;
    EXPECT_EQ(record.encode, 1);
    record.value.variable = 6;
    record.value.offset = 0;
    record.value.width = 4;
    record.value.value = text;
    control.record.variable = 6;
    OnStringChanged(nullptr, &control.object, &record.value.header);
    EXPECT_EQ(Cached(6), (Bytes{9, 9, 9, 9}));
}

TEST_F(ControlFactoryTest, PageLinksMoveTheApplication) {
    Application application = {};
    TheApplication = &application;
    NotifyPageRecord link = GotoFormNotify;
    link.page = 4;
    OnGotoForm(nullptr, &control.object, &link.header);
    EXPECT_EQ(application.currentPage, 4u);
    EXPECT_EQ(application.rebuildRequest, 1);
    NotifyPageRecord tab = SelectFormNotify;
    tab.page = 2;
    // Each routine takes only its own kind of record.
    OnGotoForm(nullptr, &control.object, &tab.header);
    EXPECT_EQ(application.currentPage, 4u);
    OnSelectForm(nullptr, &control.object, &tab.header);
    EXPECT_EQ(application.currentPage, 2u);
}

} // namespace
