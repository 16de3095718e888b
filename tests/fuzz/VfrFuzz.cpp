// Feeds the form compiler two texts per input: the input itself, and a valid form file with the
// input spliced in at a place the first two bytes choose, which reaches the statement and
// condition checks that random text rarely gets to. A compile either gives a package whose
// header holds its length and that the driver accepts, or exactly one diagnostic inside the
// text.
#include "forms/IfrWalk.h"
#include "tools/boardc/VfrCompiler.h"

#include <cstdlib>
#include <string>

namespace {

const tools::TokenMap TOKENS = {{"STR_A", 1}, {"STR_B", 2}, {"STR_C", 3}};

const char SAMPLE[] =
    R"(typedef struct { UINT16 Timeout; UINT8 Quiet; UINT8 Order[4]; CHAR16 Name[8]; } SETUP;
typedef struct { UINT8 Mode; UINT16 Level; } EXTRA;
formset guid = { 0x11223344, 0x5566, 0x7788, { 1, 2, 3, 4, 5, 6, 7, 8 } },
  title = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
  varstore SETUP, name = Setup, varid = 0;
  varstore EXTRA, name = Extra, guid = { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } }, varid = 5;
  varstore EXTRA, name = 65, guid = { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 12 } }, varid = 6;
  varstore EXTRA, name = "Odd \"one\"", guid = { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 13 } }, varid = 7;
  form formid = 1, title = STRING_TOKEN(STR_A);
    grayoutif vareqval var(66) == 1 and ideqval 65.Mode == 2;
      hidden value = 0, key = 0, ideqvallist "Odd \"one\"".Level == 1 2;
      varstoreselectpair Setup, 65;
      checkbox varid = 65.Mode, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
        access = 2, endcheckbox;
    endif;
    varstoreselect Setup;
    suppressif ideqval Extra.Mode == 1 or not ideqid Extra.Level == Setup.Timeout;
      oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
        option text = STRING_TOKEN(STR_C), value = 1, flags = DEFAULT;
      endoneof;
    endif;
    numeric varid = Extra.Level, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
      minimum = 0, maximum = 9, step = 1, default = 2, endnumeric;
    string varid = Setup.Name, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
      minsize = 0, maxsize = 8, endstring;
    goto 2, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B), access = 3;
  endform;
  form formid = 2, title = STRING_TOKEN(STR_B);
    orderedlist varid = Setup.Order, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),
      option text = STRING_TOKEN(STR_C), value = 1, flags = 0;
    endlist;
  endform;
endformset;)";

void Check(const std::string& text) {
    tools::Diagnostics diagnostics;
    auto result = tools::CompileVfr("fuzz.vfr", text, TOKENS, &diagnostics);
    if (result) {
        const auto& package = result->package;
        size_t length = package[0] | package[1] << 8 | package[2] << 16 | size_t(package[3]) << 24;
        if (length != package.size() || !diagnostics.empty() ||
            !IfrPackageWellFormed(package.data(), package.size())) {
            std::abort();
        }
    } else if (diagnostics.size() != 1 || diagnostics[0].line == 0 || diagnostics[0].column == 0 ||
               diagnostics[0].line > text.size() + 1) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Check(input);
    if (size >= 2) {
        std::string spliced = SAMPLE;
        size_t at = (static_cast<size_t>(data[0]) << 8 | data[1]) % spliced.size();
        spliced.insert(at, input.substr(2));
        Check(spliced);
    }
    return 0;
}
