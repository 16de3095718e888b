// Scripted keys reach a reader that drops typed-ahead keys one by one, whatever the reader does
// between its waits, and keys in braces arrive together as typed ahead.
#include "sim/ScriptedKeys.h"

#include "platform/host/Firmware.h"
#include "platform/host/TextInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ScriptedKeysTest : public ::testing::Test {
protected:
    // The keys a reader got that waits for a key (with a 50 ms time-out, as the setup program's
    // input does), reads one, drops the rest typed ahead, and then stalls for `busy`.
    std::string Read(const std::string& script, uint64_t busyMicroseconds, int keysWanted) {
        sim::KeyScriptError error;
        std::optional<std::vector<sim::ScriptKey>> parsed = sim::ParseKeyScript(script, &error);
        EXPECT_TRUE(parsed.has_value()) << error.message;
        keys_ = parsed.value_or(std::vector<sim::ScriptKey>{});
        sim::ScriptedKeys scripted(keys_, log_);
        scripted.restart(firmware_.now());
        firmware_.keyboard().setDryHook([&] { scripted.feed(firmware_); });
        std::string got;
        for (int attempt = 0; attempt < 1000 && static_cast<int>(got.size()) < keysWanted;
             attempt++) {
            EFI_INPUT_KEY key{};
            if (WaitForKey(&key)) {
                got += static_cast<char>(key.UnicodeChar);
                services_->Stall(busyMicroseconds);
            }
        }
        firmware_.keyboard().setDryHook(nullptr);
        return got;
    }

    bool WaitForKey(EFI_INPUT_KEY* key) {
        EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = firmware_.systemTable()->ConIn;
        EFI_EVENT timer = nullptr;
        EXPECT_EQ(services_->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &timer),
                  EFI_SUCCESS);
        services_->SetTimer(timer, TimerRelative, 500000);
        EFI_EVENT events[] = {input->WaitForKey, timer};
        UINTN index = 0;
        services_->WaitForEvent(2, events, &index);
        services_->CloseEvent(timer);
        if (index != 0 || input->ReadKeyStroke(input, key) != EFI_SUCCESS) {
            return false;
        }
        EFI_INPUT_KEY dropped{};
        while (input->ReadKeyStroke(input, &dropped) == EFI_SUCCESS) {
        }
        return true;
    }

    host::Firmware firmware_;
    EFI_BOOT_SERVICES* services_ = firmware_.bootServices();
    std::vector<sim::ScriptKey> keys_;
    sim::BootLog log_;
};

TEST_F(ScriptedKeysTest, EveryKeyReachesAReaderThatDropsTypeAhead) {
    struct Case {
        const char* script;
        uint64_t busyMicroseconds;
        const char* expected;
    };
    const Case CASES[] = {
        {"\"abcd\"", 0, "abcd"},
        // A reader that is busy for longer than the gap between keys still gets each of them.
        {"\"abcd\"", 2000000, "abcd"},
        {"wait 3s \"ab\" wait 1s \"c\"", 300000, "abc"},
        // Keys in braces come at one instant: the reader keeps the first and drops the rest.
        {"\"a\" { \"bcd\" } \"e\"", 0, "abe"},
    };
    for (const Case& row : CASES) {
        SCOPED_TRACE(row.script);
        EXPECT_EQ(Read(row.script, row.busyMicroseconds, 5), row.expected);
    }
}

TEST_F(ScriptedKeysTest, TheScriptIsOverOnlyAfterItsLastWait) {
    sim::KeyScriptError error;
    std::optional<std::vector<sim::ScriptKey>> parsed =
        sim::ParseKeyScript("\"a\" wait 1s", &error);
    ASSERT_TRUE(parsed.has_value());
    keys_ = *parsed;
    sim::ScriptedKeys scripted(keys_, log_);
    scripted.restart(firmware_.now());
    uint64_t start = firmware_.now();
    bool over = false;
    EFI_INPUT_KEY key{};
    firmware_.keyboard().setDryHook([&] {
        scripted.feed(firmware_);
        over = over || scripted.waitingAfterScript(firmware_);
    });
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = firmware_.systemTable()->ConIn;
    for (int i = 0; i < 100000 && !over; i++) {
        (void)input->ReadKeyStroke(input, &key);
        services_->Stall(1000);
    }
    firmware_.keyboard().setDryHook(nullptr);
    EXPECT_TRUE(over);
    // The key gap after "a", the wait, then a key gap of looking for a key.
    EXPECT_GE(firmware_.now() - start, 2 * sim::KEY_GAP + sim::SECOND);
    EXPECT_EQ(log_.entries().size(), 1u) << "the pause presses no key";
}

TEST_F(ScriptedKeysTest, AKeyComesItsDelayAfterTheOneBefore) {
    uint64_t start = firmware_.now();
    EXPECT_EQ(Read("wait 2s \"a\" wait 1s \"b\"", 0, 2), "ab");
    // The second key came a key gap and its wait after the first was delivered.
    EXPECT_GE(firmware_.now() - start, 3 * sim::SECOND + sim::KEY_GAP);
    EXPECT_LT(firmware_.now() - start, 3 * sim::SECOND + sim::KEY_GAP + 100 * sim::MILLISECOND);
}

} // namespace
