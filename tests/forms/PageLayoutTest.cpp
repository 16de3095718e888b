// The layout choice and the page borders: 100 columns switch to the wider table for good, and
// the borders frame the list and split it from the help and key boxes.
#include "forms/PageLayout.h"

#include "tests/ui/UiTestSupport.h"

namespace {

class PageLayoutTest : public UiTest {
protected:
    void TearDown() override {
        FrameLayoutTable = FrameLayout80;
        ValueColumnOffset = 14;
        UiTest::TearDown();
    }
};

TEST_F(PageLayoutTest, OnlyAHundredColumnScreenSwitchesTheLayout) {
    struct Step {
        UINT64 columns;
        const FrameLayout* table;
        UINT8 offset;
    };
    const Step steps[] = {
        {80, FrameLayout80, 14},
        {132, FrameLayout80, 14},
        {100, FrameLayout100, 38},
        // Never back, whatever the width.
        {80, FrameLayout100, 38},
    };
    for (const Step& step : steps) {
        ScreenColumns = step.columns;
        SelectFrameLayout();
        EXPECT_EQ(FrameLayoutTable, step.table) << step.columns;
        EXPECT_EQ(ValueColumnOffset, step.offset) << step.columns;
    }
    EXPECT_EQ(FrameLayout100[0].width, 75);
    EXPECT_EQ(FrameLayout80[3].top, 13);
}

TEST_F(PageLayoutTest, BordersFrameTheListAndTheDivider) {
    DrawPageBorders();
    EXPECT_EQ(Row(2, 0, 1), u"┌");
    EXPECT_EQ(Row(2, 53, 1), u"┬");
    EXPECT_EQ(Row(2, 79, 1), u"┐");
    EXPECT_EQ(Row(10, 0, 1), u"│");
    EXPECT_EQ(Row(10, 53, 1), u"│");
    EXPECT_EQ(AttributeAt(53, 10), 0x71);
    EXPECT_EQ(Row(22, 0, 1), u"└");
    EXPECT_EQ(Row(22, 53, 1), u"┴");
    EXPECT_EQ(AttributeAt(5, 1), 0x1F);
    EXPECT_EQ(AttributeAt(5, 10), 0x77);
    EXPECT_EQ(firmware().console().rowText(22).substr(0, 1), u"└");
}

} // namespace
