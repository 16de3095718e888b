// One wrap of a 4,000-character text into lines of 76 cells through the host HII database on the
// built-in font, under callgrind with collection switched on for the wrap alone. The text is
// either wholly without glyphs (Thai, which the font lacks) or mixed: a Thai character between two
// Latin ones before each space, so that the wrap makes many lines. The program prints the lines
// the wrap made.
//
// Usage: WrapTextBench glyphless|mixed
#include "bench/BenchHii.h"
#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/host/Firmware.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

namespace {

constexpr char16_t NO_GLYPH = 0x0E01;
constexpr size_t TEXT_UNITS = 4000;
constexpr UINT16 WIDTH = 76;

bool MakeText(const std::string& scenario, std::u16string* text) {
    if (scenario == "glyphless") {
        *text = std::u16string(TEXT_UNITS, NO_GLYPH);
        return true;
    }
    for (size_t i = 0; scenario == "mixed" && i < TEXT_UNITS / 4; i++) {
        *text += std::u16string{u'a', NO_GLYPH, u'b', u' '};
    }
    return !text->empty();
}

} // namespace

int main(int argc, char** argv) {
    std::u16string text;
    if (!MakeText(argc > 1 ? argv[1] : "", &text)) {
        std::fprintf(stderr, "usage: %s glyphless|mixed\n", argv[0]);
        return 2;
    }
    host::Firmware firmware;
    HiiDatabase* database = nullptr;
    if (!bench::InstallHiiAndScreen(firmware, 0x0F, &database)) {
        std::fprintf(stderr, "cannot set up the HII database\n");
        return 1;
    }
    UINT16 lines = 0;
    CALLGRIND_TOGGLE_COLLECT;
    CHAR16* wrapped = WrapText(text.c_str(), WIDTH, &lines);
    CALLGRIND_TOGGLE_COLLECT;
    if (wrapped == nullptr) {
        std::fprintf(stderr, "the wrap failed\n");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(lines));
    FreeAndClear(&wrapped);
    DestroyHiiDatabase(&database);
    return 0;
}
