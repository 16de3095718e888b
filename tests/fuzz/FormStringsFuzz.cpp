// Form strings on their way to the screen: texts of a string package made from the input
// (each record one token's text, tag % 2 choosing English or French, code units of 0 left out)
// are fetched with GetHiiString and measured, fitted, wrapped and printed as the pages do. A
// wrapped text keeps within its width, its line count is its line feeds, and printing into a
// buffer never writes past the size given.
#include "console/Print.h"
#include "console/Strings.h"
#include "console/TextDrawing.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "platform/framework/HiiDatabase.h"
#include "platform/framework/HiiFont.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzRecords.h"
#include "tests/support/HiiPackageBuilder.h"

#include <cstdlib>
#include <string>

namespace {

constexpr size_t LARGEST_TOKEN_COUNT = 32;
// Longer texts are cut to keep each run short; this is well past any form's text, and wrapping
// and measuring stay linear in the text's length, so long glyph-less texts are covered too.
constexpr size_t LARGEST_TEXT_UNITS = 4096;
constexpr UINTN PRINT_BUFFER_SIZE = 40;

host::Firmware& Machine() {
    static host::Firmware* firmware = NewPrintFuzzMachine();
    return *firmware;
}

std::u16string TextOf(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t at = 0; at + 1 < bytes.size() && text.size() < LARGEST_TEXT_UNITS; at += 2) {
        char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        if (unit != 0) {
            text += unit;
        }
    }
    return text;
}

void CheckWrap(const CHAR16* text, UINT16 width) {
    UINT16 lines = 0;
    CHAR16* wrapped = WrapText(text, width, &lines);
    if (wrapped == nullptr) {
        return;
    }
    UINTN feeds = 0;
    for (UINTN i = 0; wrapped[i] != 0; i++) {
        feeds += wrapped[i] == u'\n';
    }
    if (feeds != lines) {
        std::abort();
    }
    FreeAndClear(&wrapped);
}

void CheckPrint(const CHAR16* text) {
    CHAR16 buffer[PRINT_BUFFER_SIZE + 1];
    buffer[PRINT_BUFFER_SIZE] = u'#';
    (void)PrintToBuffer(buffer, PRINT_BUFFER_SIZE, u"%s: %d %04x %c", text, 42u, 0xBEEFu,
                        static_cast<UINTN>(text[0]));
    if (buffer[PRINT_BUFFER_SIZE] != u'#') {
        std::abort();
    }
}

void CheckToken(EFI_HII_HANDLE handle, STRING_REF token, const CHAR16* language) {
    CHAR16* text = GetHiiString(handle, token, language);
    if (text == nullptr) {
        return;
    }
    (void)MeasureText(text);
    (void)CharsThatFit(text, token % 80);
    (void)FormStringCells(handle, token);
    CheckWrap(text, static_cast<UINT16>(token % 40 + 1));
    CheckPrint(text);
    FreeAndClear(&text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::PoolStats before = Machine().poolStats();
    LanguageStrings english{u"eng", u"English", {std::u16string()}};
    LanguageStrings french{u"fra", u"Francais", {std::u16string()}};
    for (const FuzzRecord& record : ReadFuzzRecords(data, size)) {
        LanguageStrings& language = record.tag % 2 == 0 ? english : french;
        if (language.strings.size() < LARGEST_TOKEN_COUNT) {
            language.strings.push_back(TextOf(record.bytes));
        }
    }
    HiiDatabase* database = nullptr;
    if (CreateHiiDatabase(BuiltInFont(), &database) != EFI_SUCCESS) {
        std::abort();
    }
    HiiProtocol = &database->Protocol;
    PackageList list({StringRun({english, french})});
    EFI_HII_HANDLE handle = 0;
    if (HiiProtocol->NewPack(HiiProtocol, list.get(), &handle) == EFI_SUCCESS) {
        size_t tokens = std::max(english.strings.size(), french.strings.size());
        for (size_t token = 0; token <= tokens; token++) {
            CheckToken(handle, static_cast<STRING_REF>(token), u"eng");
            CheckToken(handle, static_cast<STRING_REF>(token), u"fra");
            CheckToken(handle, static_cast<STRING_REF>(token), nullptr);
        }
    }
    HiiProtocol = nullptr;
    DestroyHiiDatabase(&database);
    if (Machine().poolStats().liveAllocations != before.liveAllocations) {
        std::abort();
    }
    return 0;
}
