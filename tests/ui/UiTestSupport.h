// What the tests of the forms browser's objects share: an 80 x 25 screen over the fake HII, the
// driver's own strings under one handle, control records built from a subtitle op, and pictures
// of LiveScreen rows.
#pragma once

#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "forms/InputSource.h"
#include "tests/console/ConsoleTestSupport.h"
#include "ui/UiObject.h"

#include <array>
#include <string>

constexpr EFI_HII_HANDLE TEST_OWN_HANDLE = 7;
constexpr UINT8 TEST_BACKGROUND = 0x07;

class UiTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        UseFakeHii();
        DriverStringsHandle = TEST_OWN_HANDLE;
        ScreenColumns = 80;
        ScreenRows = 25;
        ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
        TheInputSource = nullptr;
        MarkPool();
        ExpectNoLeaks();
    }

    void TearDown() override {
        TheInputSource = nullptr;
        ConsoleTest::TearDown();
    }

    void OwnString(STRING_REF token, std::u16string text) {
        hii.strings[{TEST_OWN_HANDLE, token}] = std::move(text);
    }

    // A 4-byte subtitle op for `token`; the array must outlive the records that point at it.
    static std::array<UINT8, 4> Subtitle(UINT16 token) {
        return {0x02, 0x04, static_cast<UINT8>(token), static_cast<UINT8>(token >> 8)};
    }

    static ControlRecord RecordFor(const void* ifrOp, UINT16 handle = OWN_STRINGS_HANDLE,
                                   UINT16 kind = 0) {
        ControlRecord record = {};
        record.handle = handle;
        record.kind = kind;
        record.flags = CONTROL_FLAG_VALID;
        record.ifrOp = reinterpret_cast<UINTN>(ifrOp);
        return record;
    }

    static std::u16string Row(UINTN row, UINTN column = 0, UINTN count = 80) {
        return LiveRow(row, column).substr(0, count);
    }

    static UINT8 AttributeAt(UINTN column, UINTN row) {
        return LiveScreen->attributes[row * ScreenColumns + column];
    }

    static InputEvent KeyEvent(UINT16 scanCode, CHAR16 character = 0) {
        return {EVENT_KEY, scanCode | (static_cast<UINT32>(character) << 16)};
    }
};

constexpr CHAR16 CHAR_ENTER = 0x0D;
