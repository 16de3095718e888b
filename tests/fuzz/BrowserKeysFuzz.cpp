// Random key sequences in setup on the demo board: each input byte is one key the browser knows
// (arrows, Enter, Escape, Tab, F1-F12, "+", "-", digits, letters, Backspace). The machine has the
// form-callback driver, so that between the board's pages and the driver's, every control kind
// is on a page the keys reach, information texts refreshing on the ticks between the keys. The
// browser must not crash, trip a sanitizer or hang, and leaving setup and entering it again must
// give the pool back all but the platform's own records. A run needs a whole boot, so ctest
// replays the seed corpus only; a campaign is run by hand (the input's first MAX_KEYS bytes are
// keys, hence the length):
//     build/host/sim/BrowserKeysFuzz -max_total_time=600 -max_len=64
//         /tmp/corpus/BrowserKeysFuzz tests/fuzz/corpus/BrowserKeys
#include "efi/SimpleTextInput.h"
#include "forms/Application.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "sim/Simulator.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t MAX_KEYS = 64;
// Presses before the save question should be up; more means a screen that does not let go.
constexpr int MAX_EXIT_PRESSES = 40;
// Bytes a visit may leave behind in the platform's records (see EnterVisit).
constexpr uint64_t MAX_VISIT_COST = 640;

constexpr EFI_INPUT_KEY KEYS[] = {
    {SCAN_UP, 0},  {SCAN_DOWN, 0}, {SCAN_LEFT, 0}, {SCAN_RIGHT, 0},   {0, u'\r'},
    {SCAN_ESC, 0}, {0, u'\t'},     {0, u'+'},      {0, u'-'},         {0, u'\b'},
    {0, u'0'},     {0, u'7'},      {0, u'a'},      {0, u'Z'},         {SCAN_F1, 0},
    {SCAN_F2, 0},  {SCAN_F3, 0},   {SCAN_F4, 0},   {SCAN_F5, 0},      {SCAN_F6, 0},
    {SCAN_F7, 0},  {SCAN_F8, 0},   {SCAN_F9, 0},   {SCAN_F10, 0},     {SCAN_F11, 0},
    {SCAN_F12, 0}, {SCAN_HOME, 0}, {SCAN_END, 0},  {SCAN_PAGE_UP, 0}, {SCAN_PAGE_DOWN, 0},
};

const sim::Board& DemoBoard() {
    static const sim::Board board = [] {
        std::string message;
        std::optional<sim::Board> loaded = sim::LoadBoard(sim::DemoBoardFolder(), &message);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::abort();
        }
        return *loaded;
    }();
    return board;
}

bool ScreenShows(host::Firmware& firmware, const char* text) {
    for (const std::string& line : firmware.console().screenLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Drives one run: F2 in the boot wait, the input's keys in the first visit of setup, then
// Escape and F10 until the save question shows and Enter to leave (leaving by discarding asks for
// a reset); nothing boots on this machine, so setup opens again, is left the same way, and the
// fifth visit ends the run.
struct Driver {
    std::vector<EFI_INPUT_KEY> keys;
    size_t next = 0;
    host::Firmware* firmware = nullptr;
    bool pressedF2 = false;
    bool inSetup = false;
    int visits = 0;
    int exitPresses = 0;
    std::vector<uint64_t> levels;
    std::vector<UINT32> pages;
    uint64_t lastPush = 0;
    uint64_t lastAllocations = 0;

    // A person presses the next key a moment after the screen is ready: a key pushed while the
    // browser drains the keys typed ahead would be dropped with them.
    bool Ready(host::Firmware& current) const { return current.now() - lastPush >= sim::KEY_GAP; }
    void Push(host::Firmware& current, EFI_INPUT_KEY key) {
        current.keyboard().pushKey(key);
        lastPush = current.now();
    }

    void Start(host::Firmware& current) {
        firmware = &current;
        pressedF2 = false;
        inSetup = false;
        visits = 0;
        lastPush = 0;
        levels.clear();
        pages.clear();
    }

    // The levels are taken on the second to fifth entries, all after the input's keys (what
    // those keys saved may rightly have grown the answers). Each visit leaves a few hundred
    // bytes of the platform's own records behind: the data hub's record of the progress code and
    // of what else was reported, the strings the generated language list adds to the HII
    // database. Anything the browser failed to free would come on top. A visit opens on the page
    // the one before it was left on, and the controls of the page shown hold memory of their own
    // (an information text keeps copies of its texts), so only entries onto the same page are
    // compared; and the second visit may still make again what the input's pages let go (the
    // second entry is lower after a visit to the Boot or an IFR-only page), so the visits
    // compared are the third and the fourth.
    void EnterVisit(host::Firmware& current) {
        inSetup = true;
        visits++;
        exitPresses = 0;
        if (visits >= 2) {
            levels.push_back(current.poolStats().liveBytes);
            pages.push_back(TheApplication->currentPage);
        }
        if (visits < 5) {
            return;
        }
        for (size_t i = 2; i < levels.size(); i++) {
            if (pages[i] == pages[i - 1] && levels[i] - levels[i - 1] > MAX_VISIT_COST) {
                std::fprintf(stderr, "pool: a visit cost %llu bytes\n",
                             static_cast<unsigned long long>(levels[i] - levels[i - 1]));
                std::abort();
            }
        }
        sim::EndSimulation(sim::Outcome::Quit, "setup entered a fifth time");
    }

    void Feed(host::Firmware& current) {
        current.advanceClock(sim::MILLISECOND);
        // A reset starts a new machine (perhaps at the same address) whose pool counts from 0.
        uint64_t allocations = current.poolStats().totalAllocations;
        if (&current != firmware || allocations < lastAllocations) {
            Start(current);
        }
        lastAllocations = allocations;
        if (TheApplication == nullptr) {
            inSetup = false;
            if (!pressedF2 && current.now() > sim::SECOND) {
                Push(current, {SCAN_F2, 0});
                pressedF2 = true;
            }
            return;
        }
        if (!inSetup) {
            EnterVisit(current);
        }
        if (!Ready(current)) {
            return;
        }
        if (visits == 1 && next < keys.size()) {
            Push(current, keys[next++]);
            return;
        }
        if (ScreenShows(current, "Save the changes and exit?")) {
            // Yes leaves setup; the failed boot attempt after it opens setup again at once, with
            // no wait for a key in between.
            Push(current, {0, u'\r'});
            inSetup = false;
            return;
        }
        if (++exitPresses > MAX_EXIT_PRESSES) {
            std::fprintf(stderr, "Escape and F10 do not lead out of setup; the screen:\n");
            for (const std::string& line : current.console().screenLines()) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            std::abort();
        }
        // Escape closes what is open; F10 then asks to save and leave.
        Push(current,
             exitPresses % 2 != 0 ? EFI_INPUT_KEY{SCAN_ESC, 0} : EFI_INPUT_KEY{SCAN_F10, 0});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Driver driver;
    for (size_t i = 0; i < size && i < MAX_KEYS; i++) {
        driver.keys.push_back(KEYS[data[i] % std::size(KEYS)]);
    }
    sim::SimulationOptions options;
    sim::MachineError error;
    options.machine =
        *sim::ParseMachine("no-legacy-bios\ntext-modes 80x25\nform-callback-driver\n", &error);
    options.timeLimit = 600 * sim::SECOND;
    options.liveInput = [&driver](host::Firmware& firmware) { driver.Feed(firmware); };
    sim::SimulationResult result = sim::Simulate(DemoBoard(), options);
    if (result.outcome != sim::Outcome::Quit && result.outcome != sim::Outcome::Looping) {
        std::fprintf(stderr, "the run ended %s: %s\n", sim::OutcomeName(result.outcome),
                     result.reason.c_str());
        std::abort();
    }
    return 0;
}
