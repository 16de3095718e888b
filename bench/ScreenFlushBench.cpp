// One flush of the whole screen under callgrind, in one of three situations: everything to draw,
// one cell changed, nothing changed. Collection is switched on for the flush alone, so that the
// instruction count callgrind reports is the flush's own; the program prints the cells that
// differed and the console calls and characters the flush sent.
//
// Usage: ScreenFlushBench full|one-cell|no-change
#include "bench/BenchHii.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/host/Firmware.h"
#include "platform/host/TextConsole.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT8 TITLE = 0x1F;
constexpr UINT8 BODY = 0x70;
constexpr UINT8 VALUE = 0x71;
constexpr UINT8 HELP = 0x07;

// A setup page as the browser draws it: a title row, question rows with their values, a help
// column and a key-hint row, so that rows hold several runs of attributes.
void DrawSetupPage() {
    for (UINTN row = 0; row < ScreenRows; row++) {
        for (UINTN column = 0; column < ScreenColumns; column++) {
            UINTN cell = row * ScreenColumns + column;
            UINT8 attribute = row == 0 || row + 1 == ScreenRows ? TITLE
                              : column >= 70                    ? HELP
                              : column >= 40                    ? VALUE
                                                                : BODY;
            LiveScreen->attributes[cell] = attribute;
            LiveScreen->characters[cell] = static_cast<CHAR16>(u'A' + (row + column) % 26);
        }
    }
}

UINTN ChangedCells() {
    UINTN changed = 0;
    for (UINTN cell = 0; cell < ScreenRows * ScreenColumns; cell++) {
        changed += LiveScreen->attributes[cell] != ShownScreen->attributes[cell] ||
                   LiveScreen->characters[cell] != ShownScreen->characters[cell];
    }
    return changed;
}

bool Prepare(const std::string& scenario) {
    if (scenario == "full") {
        InvalidateShownScreen();
        return true;
    }
    FlushScreenRows(0, ScreenRows - 1);
    if (scenario == "one-cell") {
        LiveScreen->characters[12 * ScreenColumns + 45] = u'*';
        return true;
    }
    return scenario == "no-change";
}

} // namespace

int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    host::Firmware firmware;
    HiiDatabase* database = nullptr;
    if (!bench::InstallHiiAndScreen(firmware, 0x0F, &database)) {
        std::fprintf(stderr, "cannot set up the screen\n");
        return 1;
    }
    DrawSetupPage();
    if (!Prepare(scenario)) {
        std::fprintf(stderr, "usage: %s full|one-cell|no-change\n", argv[0]);
        return 2;
    }
    UINTN changed = ChangedCells();
    firmware.console().clearCalls();

    CALLGRIND_TOGGLE_COLLECT;
    FlushScreenRows(0, ScreenRows - 1);
    CALLGRIND_TOGGLE_COLLECT;

    size_t characters = 0;
    for (const host::ConsoleCall& call : firmware.console().calls()) {
        characters += call.text.size();
    }
    std::printf("%zu %zu %zu\n", static_cast<size_t>(changed), firmware.console().calls().size(),
                characters);
    DestroyHiiDatabase(&database);
    return 0;
}
