#include "core/ColorScheme.h"
#include "core/HookPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint8_t, COLOR_SCHEME_SIZE> INITIAL_SCHEME = {
    0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x01, 0x70, 0x0F, 0x07, 0x10};

// Tests that change the scheme put it back, since it is one global for the whole run.
class ColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override { std::copy(ColorScheme, ColorScheme + COLOR_SCHEME_SIZE, saved_); }
    void TearDown() override { std::copy(saved_, saved_ + COLOR_SCHEME_SIZE, ColorScheme); }

    // Every output through the hook, each preset to a marker the scheme never holds.
    std::array<uint8_t, COLOR_SCHEME_SIZE> ReadAll() {
        std::array<uint8_t, COLOR_SCHEME_SIZE> out;
        out.fill(0xEE);
        EXPECT_EQ(GetColorSchemeHook(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6],
                                     &out[7], &out[8], &out[9], &out[10], &out[11], &out[12],
                                     &out[13], &out[14]),
                  nullptr);
        return out;
    }

private:
    uint8_t saved_[COLOR_SCHEME_SIZE];
};

TEST_F(ColorSchemeTest, StartsWithTheInitialAttributes) {
    EXPECT_EQ(ReadAll(), INITIAL_SCHEME);
    for (size_t position = 1; position <= COLOR_SCHEME_SIZE; position++) {
        SCOPED_TRACE(position);
        EXPECT_EQ(ColorSchemeAttribute(position), INITIAL_SCHEME[position - 1]);
    }
}

// Null outputs are skipped and the others still get their own position's attribute.
TEST_F(ColorSchemeTest, FillsOnlyTheOutputsAsked) {
    uint8_t second = 0xEE, fifteenth = 0xEE;
    EXPECT_EQ(GetColorSchemeHook(nullptr, &second, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &fifteenth),
              nullptr);
    EXPECT_EQ(second, 0x0F);
    EXPECT_EQ(fifteenth, 0x10);
    EXPECT_EQ(GetColorScheme(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

// The forms browser changes attributes at run time; the next caller sees the change.
TEST_F(ColorSchemeTest, RunTimeChangesReachEveryCaller) {
    ColorScheme[13] = 0x4E;
    std::array<uint8_t, COLOR_SCHEME_SIZE> expected = INITIAL_SCHEME;
    expected[13] = 0x4E;
    EXPECT_EQ(ReadAll(), expected);
    EXPECT_EQ(ColorSchemeAttribute(14), 0x4E);
}

TEST_F(ColorSchemeTest, PositionsOutsideOneToFifteenGiveZero) {
    for (size_t position : {size_t(0), size_t(16), size_t(1000), ~size_t(0)}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(ColorSchemeAttribute(position), 0);
    }
}

} // namespace
