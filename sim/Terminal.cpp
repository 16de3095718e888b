#include "sim/Terminal.h"

#include "platform/host/FrameworkServices.h"

#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "platform/host/Utf8.h"
#include "sim/TerminalCodes.h"
#include "sim/TerminalScreen.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Valid only while ModeSaved is set. ScreenTaken is a separate flag because tcgetattr fails when
// the input is no terminal, and the screen must be given back even then.
termios SavedMode;
bool ModeSaved = false;
bool ScreenTaken = false;

// Clears the flags as it goes, so the atexit call that follows RunInTerminal's own call does
// nothing.
void RestoreTerminal() {
    if (ModeSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
        ModeSaved = false;
    }
    if (!ScreenTaken) {
        return;
    }
    ScreenTaken = false;
    // Colours off, cursor shown, and the screen as the shell left it.
    std::fputs("\x1b[0m\x1b[?25h\x1b[?1049l", stdout);
    std::fflush(stdout);
}

// Raising the signal again under its default action lets the process end by that signal, which is
// what its parent then sees.
void OnSignal(int signal) {
    RestoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &SavedMode) == 0) {
        ModeSaved = true;
        termios raw = SavedMode;
        // Raw mode also turns off output translation, so text printed meanwhile needs a carriage
        // return before its newline.
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::atexit(RestoreTerminal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
        std::signal(signal, OnSignal);
    }
    std::fputs("\x1b[?1049h\x1b[?25l", stdout);
    ScreenTaken = true;
}

// Bytes the terminal has sent within `milliseconds`.
std::string ReadBytes(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    std::string bytes;
    char buffer[64];
    // Waits for the first bytes, then drains with a zero timeout whatever has already arrived.
    while (poll(&input, 1, bytes.empty() ? milliseconds : 0) > 0) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
        // At end of input poll keeps reporting the descriptor as ready; without this break the
        // loop would not end.
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

struct TerminalSize {
    uint32_t columns = 80;
    uint32_t rows = 25;
};

TerminalSize SizeOfTerminal() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return {};
    }
    return {size.ws_col, size.ws_row};
}

// The screen as the terminal shows it: the graphics screen while the logo is up (the last row
// left for a note), otherwise the text console; a terminal without colours for the graphics
// screen gets the text console with a line below that says the logo is up.
class ScreenPainter {
public:
    explicit ScreenPainter(ColourDepth depth) : depth_(depth) {}

    void Paint(host::Firmware& firmware) {
        TerminalSize size = SizeOfTerminal();
        bool graphics = ShowsGraphics(firmware) && depth_ != ColourDepth::Plain;
        std::string frame;
        if (graphics) {
            size_t blts = firmware.graphics().bltCalls().size();
            if (graphics_ && blts == blts_ && size.columns == size_.columns &&
                size.rows == size_.rows) {
                return;
            }
            blts_ = blts;
            const host::GraphicsOutput& output = firmware.graphics();
            frame = GraphicsFrame({output.width(), output.height(), output.frame()}, size.columns,
                                  size.rows - 1, depth_, FrameLayout::Positioned);
        } else {
            frame = TextFrame(ConsoleGrid(firmware.console()), FrameLayout::Positioned) +
                    NoteLine(firmware, firmware.console().rows());
        }
        // A change between the two screens, or of the terminal's size, starts from a clear one.
        if (graphics != graphics_ || size.columns != size_.columns || size.rows != size_.rows) {
            frame = "\x1b[0m\x1b[2J" + frame;
            lastFrame_.clear();
        }
        graphics_ = graphics;
        size_ = size;
        if (frame != lastFrame_) {
            std::fputs(frame.c_str(), stdout);
            std::fflush(stdout);
            lastFrame_ = frame;
        }
    }

private:
    // Below the console, on a terminal that cannot draw the graphics screen.
    std::string NoteLine(host::Firmware& firmware, uint32_t row) const {
        return "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[K" +
               (ShowsGraphics(firmware) ? "[graphics mode: the boot logo is up; Tab takes it down]"
                                        : "");
    }

    ColourDepth depth_;
    bool graphics_ = false;
    size_t blts_ = 0;
    TerminalSize size_{0, 0};
    std::string lastFrame_;
};

struct LiveTerminal {
    explicit LiveTerminal(ColourDepth depth) : painter(depth) {}

    ScreenPainter painter;
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
    uint64_t virtualStart = 0;
    bool started = false;
    std::string pending;

    // Keeps the virtual clock at the wall clock: waits while it is ahead, catches up when behind.
    void Poll(host::Firmware& firmware) {
        if (!started) {
            virtualStart = firmware.now();
            wallStart = std::chrono::steady_clock::now();
            started = true;
        }
        painter.Paint(firmware);
        auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - wallStart)
                        .count();
        uint64_t wallUnits = static_cast<uint64_t>(wall) * 10;
        uint64_t elapsed = firmware.now() - virtualStart;
        int wait = elapsed > wallUnits ? static_cast<int>((elapsed - wallUnits) / MILLISECOND) : 0;
        pending += ReadBytes(std::min(wait, 20));
        // Ctrl-C reaches a raw terminal as a byte; it quits as it would anywhere else.
        if (pending.find('\x03') != std::string::npos) {
            EndSimulation(Outcome::Quit, "Ctrl-C");
        }
        if (elapsed < wallUnits) {
            firmware.advanceClock(wallUnits - elapsed);
        }
        for (const EFI_INPUT_KEY& key : DecodeTerminalInput(&pending, pending.size() == 1)) {
            firmware.keyboard().pushKey(key);
        }
    }
};

// The last screen stays in the terminal's scrollback once the run is over, the outcome below it,
// so that what the loader printed, or the message the machine halted with, can still be read.
void LeaveLastScreen(const SimulationResult& result, const std::string& variableFile,
                     ColourDepth depth) {
    TerminalSize size = SizeOfTerminal();
    std::string frame =
        !result.graphics.pixels.empty() && depth != ColourDepth::Plain
            ? GraphicsFrame(result.graphics, size.columns, std::max<uint32_t>(size.rows, 3) - 2,
                            depth, FrameLayout::Lines)
            : TextFrame({result.screen, result.attributes}, FrameLayout::Lines);
    std::printf("%s\x1b[0m\n%s: %s\n", frame.c_str(), OutcomeName(result.outcome),
                result.reason.c_str());
    if (!variableFile.empty()) {
        std::printf("The board's settings are kept in %s; --fresh starts from the machine "
                    "description.\n",
                    variableFile.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int RunInTerminal(const Board& board, SimulationOptions options) {
    ColourDepth depth = DetectColourDepth(std::getenv("COLORTERM"), std::getenv("TERM"));
    EnterRawMode();
    auto terminal = std::make_shared<LiveTerminal>(depth);
    options.liveInput = [terminal](host::Firmware& firmware) { terminal->Poll(firmware); };
    options.resetLimit = 1000;
    SimulationResult result = Simulate(board, options);
    RestoreTerminal();
    LeaveLastScreen(result, options.variableFile, depth);
    return result.outcome == Outcome::Quit ? 130 : 0;
}

} // namespace sim
