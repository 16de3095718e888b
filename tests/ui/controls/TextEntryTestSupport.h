// What the tests of the input pop-up and of the string and password controls share: the question
// control fixture with an input source over the host keyboard, keys handed over one at a time as a
// person types them, and string and password ops built field by field.
#pragma once

#include "forms/InputSource.h"
#include "platform/host/TextInput.h"
#include "tests/ui/controls/ControlTestSupport.h"

#include <string>
#include <vector>

constexpr UINT16 SCAN_ESCAPE_KEY = 0x17;
// 0.2 s in the firmware's 100-ns units: longer than the input source's wait for a key.
constexpr uint64_t TYPING_GAP = 2000000;

// A Framework HII 0.92 string (14 bytes) or password (16 bytes) op.
struct TextOpFields {
    UINT8 opCode = EFI_IFR_STRING_OP;
    UINT16 offset = 0;
    UINT8 width = 40;
    UINT16 prompt = 0;
    UINT16 help = 0;
    UINT8 flags = 0;
    UINT16 key = 0;
    UINT8 minSize = 0;
    UINT8 maxSize = 20;
};
inline Bytes TextOp(const TextOpFields& fields) {
    bool password = fields.opCode == EFI_IFR_PASSWORD_OP;
    Bytes op(password ? sizeof(EFI_IFR_PASSWORD) : sizeof(EFI_IFR_STRING), 0);
    op[0] = fields.opCode;
    op[1] = static_cast<UINT8>(op.size());
    op[2] = static_cast<UINT8>(fields.offset);
    op[3] = static_cast<UINT8>(fields.offset >> 8);
    op[4] = fields.width;
    op[5] = static_cast<UINT8>(fields.prompt);
    op[6] = static_cast<UINT8>(fields.prompt >> 8);
    op[7] = static_cast<UINT8>(fields.help);
    op[8] = static_cast<UINT8>(fields.help >> 8);
    op[9] = fields.flags;
    op[10] = static_cast<UINT8>(fields.key);
    op[11] = static_cast<UINT8>(fields.key >> 8);
    op[12] = fields.minSize;
    op[13] = fields.maxSize;
    return op;
}

class TextEntryTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_EQ(InputSourceTable.Create(&source_), EFI_SUCCESS);
        TheInputSource = source_;
    }

    void TearDown() override {
        firmware().keyboard().setDryHook({});
        source_->table->Destroy(source_, TRUE);
        TheInputSource = nullptr;
        ControlTest::TearDown();
    }

    // The keys, one at a time with a gap of virtual time, so that none is dropped as typed ahead.
    // Each time the keyboard runs dry `watch` may look at the screen (the pop-up drawn so far).
    void Script(std::vector<EFI_INPUT_KEY> keys) {
        script_ = std::move(keys);
        due_ = firmware().now();
        firmware().keyboard().setDryHook([this] {
            if (watch) {
                watch();
            }
            if (!script_.empty() && firmware().now() >= due_) {
                firmware().keyboard().pushKey(script_.front());
                script_.erase(script_.begin());
                due_ = firmware().now() + TYPING_GAP;
            }
        });
    }

    static std::vector<EFI_INPUT_KEY> Typed(const std::u16string& text) {
        std::vector<EFI_INPUT_KEY> keys;
        for (char16_t character : text) {
            keys.push_back({0, character});
        }
        return keys;
    }
    static std::vector<EFI_INPUT_KEY> Line(const std::u16string& text) {
        std::vector<EFI_INPUT_KEY> keys = Typed(text);
        keys.push_back({0, CHAR_ENTER});
        return keys;
    }
    static std::vector<EFI_INPUT_KEY> Join(std::vector<std::vector<EFI_INPUT_KEY>> parts) {
        std::vector<EFI_INPUT_KEY> keys;
        for (const auto& part : parts) {
            keys.insert(keys.end(), part.begin(), part.end());
        }
        return keys;
    }
    static EFI_INPUT_KEY EscapeKey() { return {SCAN_ESCAPE_KEY, 0}; }
    static EFI_INPUT_KEY EnterKey() { return {0, CHAR_ENTER}; }

    bool KeysLeft() const { return !script_.empty(); }

    // Whether any row of LiveScreen holds the text.
    static bool LiveShows(const std::u16string& text) {
        for (UINTN row = 0; row < ScreenRows; row++) {
            if (Row(row).find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }

    std::function<void()> watch;
    InputSource* source_ = nullptr;

private:
    std::vector<EFI_INPUT_KEY> script_;
    uint64_t due_ = 0;
};
