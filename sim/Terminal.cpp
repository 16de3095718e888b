#include "sim/Terminal.h"

#include "platform/host/FrameworkServices.h"

#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "platform/host/Utf8.h"
#include "sim/TerminalCodes.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

termios SavedMode;
bool ModeSaved = false;
bool ScreenTaken = false;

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

void OnSignal(int signal) {
    RestoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &SavedMode) == 0) {
        ModeSaved = true;
        termios raw = SavedMode;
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
    while (poll(&input, 1, bytes.empty() ? milliseconds : 0) > 0) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

// The graphics screen has no place in a terminal; a line below the console says it is up.
std::string GraphicsLine(host::Firmware& firmware, uint32_t row) {
    bool graphics = firmware.framework().consoleControlMode() == EfiConsoleControlScreenGraphics;
    return "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[K" +
           (graphics ? "[graphics mode: the boot logo is up; Tab takes it down]" : "");
}

// Draws the console whenever it changed since the last frame.
void Draw(host::Firmware& firmware, std::string* lastFrame) {
    host::TextConsole& console = firmware.console();
    std::string frame = "\x1b[H";
    for (uint32_t row = 0; row < console.rows(); row++) {
        frame += "\x1b[" + std::to_string(row + 1) + ";1H";
        int attribute = -1;
        for (uint32_t column = 0; column < console.columns(); column++) {
            if (console.attributeAt(column, row) != attribute) {
                attribute = console.attributeAt(column, row);
                frame += AnsiAttribute(static_cast<uint8_t>(attribute));
            }
            char16_t character = console.charAt(column, row);
            frame += host::Utf16ToUtf8(std::u16string(1, character < 0x20 ? u' ' : character));
        }
    }
    frame += GraphicsLine(firmware, console.rows());
    if (frame != *lastFrame) {
        std::fputs(frame.c_str(), stdout);
        std::fflush(stdout);
        *lastFrame = frame;
    }
}

struct LiveTerminal {
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
    uint64_t virtualStart = 0;
    bool started = false;
    std::string pending;
    std::string lastFrame;

    // Keeps the virtual clock at the wall clock: waits while it is ahead, catches up when behind.
    void Poll(host::Firmware& firmware) {
        if (!started) {
            virtualStart = firmware.now();
            wallStart = std::chrono::steady_clock::now();
            started = true;
        }
        Draw(firmware, &lastFrame);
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

void WaitForQuit(const SimulationResult& result, const std::string& variableFile) {
    std::printf("\x1b[0m\x1b[2J\x1b[H%s: %s\r\n", OutcomeName(result.outcome),
                result.reason.c_str());
    if (!variableFile.empty()) {
        std::printf("The board's settings are kept in %s; --fresh starts from the machine "
                    "description.\r\n",
                    variableFile.c_str());
    }
    std::printf("Press q to quit.\r\n");
    std::fflush(stdout);
    for (;;) {
        std::string bytes = ReadBytes(1000);
        if (bytes.find('q') != std::string::npos || bytes.find('\x03') != std::string::npos) {
            return;
        }
    }
}

} // namespace

int RunInTerminal(const Board& board, SimulationOptions options) {
    EnterRawMode();
    auto terminal = std::make_shared<LiveTerminal>();
    options.liveInput = [terminal](host::Firmware& firmware) { terminal->Poll(firmware); };
    options.resetLimit = 1000;
    SimulationResult result = Simulate(board, options);
    if (result.outcome != Outcome::Quit) {
        WaitForQuit(result, options.variableFile);
    }
    RestoreTerminal();
    return result.outcome == Outcome::Quit ? 130 : 0;
}

} // namespace sim
