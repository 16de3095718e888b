// The demo board's asset tag, a string question on the Advanced page: Enter opens the input
// pop-up with the prompt as caption, Enter confirms and F10 saves the text at the question's
// offset and width, Escape leaves the stored text as it was. The keys come one at a time as a
// person presses them; the focus is moved down to the question by its kind, so that the way
// there does not hang on how many questions stand before it.
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "forms/Page.h"
#include "forms/PageLayout.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"
#include "tests/scenarios/ScenarioRun.h"
#include "ui/Frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t ASSET_TAG_OFFSET = 99;
// In bytes: room for 20 UTF-16 code units.
constexpr size_t ASSET_TAG_SIZE = 40;
// The run has no stop condition of its own, so this bound keeps a page on which no string question
// takes the focus from being stepped through for ever.
constexpr int MOST_DOWN_STEPS = 40;

// Gives 0 where there is no page, no list frame or no control at the focus index, so Feed can ask
// at any moment while setup is up.
UINT16 FocusedKind() {
    Page* page = TheApplication->pages[TheApplication->currentPage];
    Frame* frame = page != nullptr ? PageFrame(page, FRAME_LIST) : nullptr;
    if (frame == nullptr || frame->focus < 0 || static_cast<UINT32>(frame->focus) >= frame->count) {
        return 0;
    }
    return frame->controls[frame->focus]->record.kind;
}

// Looks at the console while the machine runs, unlike ScreenShows, which sees only the screen the
// run ended with.
bool ScreenHolds(host::Firmware& firmware, const std::string& text) {
    for (const std::string& line : firmware.console().screenLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// F2, Right to the Advanced page, Down until the asset tag has the focus, then the keys.
class Typist {
public:
    explicit Typist(std::vector<EFI_INPUT_KEY> keys) : keys_(std::move(keys)) {}

    // Called over and over by the simulator as its live input. Each call moves virtual time on by
    // one millisecond, and at most one key is pushed per key gap, so that setup has taken one key
    // before the next arrives.
    void Feed(host::Firmware& firmware) {
        firmware.advanceClock(sim::MILLISECOND);
        if (firmware.now() < due_) {
            return;
        }
        // Remembered once seen, because the pop-up is closed again before the run ends and the
        // final screen no longer shows it.
        captionSeen = captionSeen || ScreenHolds(firmware, "─ Asset Tag ─");
        if (TheApplication == nullptr) {
            // After F2 has been sent, the empty key pushes nothing and only sets the next due
            // time, so Feed keeps looking for setup without pressing F2 again.
            Push(firmware, pressedF2_ ? EFI_INPUT_KEY{} : EFI_INPUT_KEY{SCAN_F2, 0});
            pressedF2_ = true;
        } else if (!onPage_) {
            onPage_ = true;
            Push(firmware, {SCAN_RIGHT, 0});
        } else if (!focused_ && FocusedKind() != CONTROL_KIND_STRING &&
                   downs_++ < MOST_DOWN_STEPS) {
            Push(firmware, {SCAN_DOWN, 0});
        } else if (next_ < keys_.size()) {
            // From the first key on, the focus is no longer asked about; otherwise a change of
            // focus while typing could slip a Down between the characters.
            focused_ = true;
            Push(firmware, keys_[next_++]);
        } else {
            // Reached only while setup is still up. Once it has closed, the first branch just
            // waits, and the run has to end in another way.
            sim::EndSimulation(sim::Outcome::Idle, "keys done");
        }
    }

    bool captionSeen = false;

private:
    void Push(host::Firmware& firmware, EFI_INPUT_KEY key) {
        if (key.ScanCode != 0 || key.UnicodeChar != 0) {
            firmware.keyboard().pushKey(key);
        }
        due_ = firmware.now() + sim::KEY_GAP;
    }

    std::vector<EFI_INPUT_KEY> keys_;
    size_t next_ = 0;
    bool pressedF2_ = false;
    bool onPage_ = false;
    bool focused_ = false;
    int downs_ = 0;
    // The first key is due after one second of virtual time.
    uint64_t due_ = sim::SECOND;
};

std::vector<EFI_INPUT_KEY> Typed(const std::u16string& text) {
    std::vector<EFI_INPUT_KEY> keys;
    for (char16_t character : text) {
        keys.push_back({0, character});
    }
    return keys;
}

class StringScenariosTest : public ::testing::Test {
protected:
    // Simulate returns only when the run is over, so the callback may capture `this`; the typist
    // is a member so that a test can read `captionSeen` afterwards.
    void Run(std::vector<EFI_INPUT_KEY> keys) {
        std::string error;
        std::optional<sim::SimulationOptions> options = scenario::Options(
            scenario::ReadText(scenario::Machine80x25Path()), "", sim::StopWhen::Never, &error);
        ASSERT_TRUE(options.has_value()) << error;
        options->log.textOutput = false;
        typist_ = std::make_unique<Typist>(std::move(keys));
        options->liveInput = [this](host::Firmware& firmware) { typist_->Feed(firmware); };
        result_ = sim::Simulate(scenario::DemoBoard(), *options);
    }

    std::vector<uint8_t> AssetTag() const {
        for (const host::Variable& variable : result_.variables) {
            // The size test asks for at least 139 bytes (99 + 40), which keeps the copied range
            // inside the data. With no such variable the result is empty, which differs from a tag
            // of 40 zero bytes.
            if (variable.name == u"Setup" &&
                variable.data.size() >= ASSET_TAG_OFFSET + ASSET_TAG_SIZE) {
                return {variable.data.begin() + ASSET_TAG_OFFSET,
                        variable.data.begin() + ASSET_TAG_OFFSET + ASSET_TAG_SIZE};
            }
        }
        return {};
    }

    bool ScreenShows(const std::string& text) const {
        return scenario::ScreenRowOf(result_.screen, text) >= 0;
    }

    std::unique_ptr<Typist> typist_;
    sim::SimulationResult result_;
};

TEST_F(StringScenariosTest, AConfirmedTextIsSavedAtTheQuestionsOffset) {
    // The first Enter opens the pop-up, the one ending the text confirms it, and the Enter after
    // F10 answers the save question.
    std::vector<EFI_INPUT_KEY> keys = {{0, u'\r'}};
    for (EFI_INPUT_KEY key : Typed(u"DB-1234\r")) {
        keys.push_back(key);
    }
    keys.push_back({SCAN_F10, 0});
    keys.push_back({0, u'\r'});
    Run(keys);
    EXPECT_TRUE(typist_->captionSeen);
    std::vector<uint8_t> expected(ASSET_TAG_SIZE, 0);
    std::u16string tag = u"DB-1234";
    for (size_t i = 0; i < tag.size(); i++) {
        // UTF-16 with the low byte first: 'D' puts 0x44 at byte 0 and leaves byte 1 zero. The
        // seven characters take 14 bytes, and the other 26 must be zero.
        expected[2 * i] = static_cast<uint8_t>(tag[i]);
    }
    EXPECT_EQ(AssetTag(), expected) << result_.reason << result_.log;
}

TEST_F(StringScenariosTest, EscapeLeavesTheStoredTextAsItWas) {
    std::vector<EFI_INPUT_KEY> keys = {{0, u'\r'}};
    for (EFI_INPUT_KEY key : Typed(u"DB-1234")) {
        keys.push_back(key);
    }
    keys.push_back({SCAN_ESC, 0});
    Run(keys);
    // Idle shows that the typist used up its keys with setup still open, so the final screen is
    // the Advanced page.
    ASSERT_EQ(result_.outcome, sim::Outcome::Idle) << result_.reason << result_.log;
    EXPECT_TRUE(typist_->captionSeen);
    EXPECT_FALSE(ScreenShows("DB-1234"));
    EXPECT_TRUE(ScreenShows("Asset Tag"));
}

} // namespace
