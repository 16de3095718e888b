// The form compiler checked against hand-written IFR bytes, one construct at a time, and against
// broken files, each of which must be refused with the place and reason of its fault.
#include "tools/boardc/VfrCompiler.h"

#include "efi/framework/Ifr.h"
#include "forms/IfrWalk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tools::CompileVfr;
using tools::Diagnostics;
using tools::TokenMap;
using tools::VfrResult;
using Bytes = std::vector<uint8_t>;

// Fixed by hand so that the expected bytes are known in advance. Tokens are written as 16 bits
// with the low byte first, so STR_TITLE appears as 16, 0. Prompt and help usually take different
// tokens in the rows, so that swapping the two would show in the bytes.
const TokenMap TOKENS = {{"STR_A", 1}, {"STR_B", 2},      {"STR_C", 3},
                         {"STR_D", 4}, {"STR_TITLE", 16}, {"STR_HELP", 17}};

// Setup (varid 0): Timeout 0 (2 bytes), Quiet 2, Order 3 (4), Name 7 (16), Pw 23 (20), Year 43
// (2), Month 45, Day 46, Big 47 (4), Huge 51 (8): 59 bytes. Extra (varid 5): Mode 0, Level 1
// (2): 3 bytes.
const std::string PREFIX = R"(typedef struct {
  UINT16 Timeout; UINT8 Quiet; UINT8 Order[4]; CHAR16 Name[8]; UINT8 Pw[20];
  UINT16 Year; UINT8 Month; UINT8 Day; UINT32 Big; UINT64 Huge;
} SETUP;
typedef struct { UINT8 Mode; UINT16 Level; } EXTRA;
formset guid = { 0x11223344, 0x5566, 0x7788, { 1, 2, 3, 4, 5, 6, 7, 8 } },
  title = STRING_TOKEN(STR_TITLE), help = STRING_TOKEN(STR_HELP), class = 0x10, subclass = 2,
  varstore SETUP, name = Setup, varid = 0;
  varstore EXTRA, name = Extra, guid = { 0xAABBCCDD, 0xEEFF, 0x0011, { 9, 8, 7, 6, 5, 4, 3, 2 } }, varid = 5;
  form formid = 1, title = STRING_TOKEN(STR_TITLE);
)";
// The newline in front ends the snippet's last line, so a snippet needs none of its own. Form 2
// gives goto 2 its target. No question follows the snippet, so the tail needs no select and has
// the same bytes whichever varstore the snippet leaves selected.
const std::string SUFFIX = "\n  endform;\n  form formid = 2, title = STRING_TOKEN(STR_HELP);\n"
                           "  endform;\nendformset;";
const uint32_t PREFIX_LINES = 10;
// Package header, form set, the Extra varstore with its name, form 1.
const size_t BODY_START = 6 + 36 + 28 + 6;
// Form 1's end, form 2, its end and the form set's end.
const size_t BODY_TAIL = 2 + 6 + 2 + 2;

// Callers that expect success can leave the diagnostics out, since the compiler takes a null
// pointer for them. The file name given here is the one that ExpectRefused looks for in a
// diagnostic.
std::optional<VfrResult> Compile(const std::string& text, Diagnostics* diagnostics = nullptr) {
    return CompileVfr("board.vfr", text, TOKENS, diagnostics);
}

// The ops a form body compiles to, or the first diagnostic when it does not compile.
Bytes BodyBytes(const std::string& body) {
    Diagnostics diagnostics;
    // The snippet stands inside form 1 and is compiled as part of a whole file, because ops come
    // out only for a complete form set.
    auto result = Compile(PREFIX + body + SUFFIX, &diagnostics);
    if (!result) {
        ADD_FAILURE() << tools::FormatDiagnostic(diagnostics.at(0));
        // An empty result makes the caller's comparison fail as well, unless the row expects no
        // ops; the failure added above names the reason.
        return {};
    }
    const Bytes& package = result->package;
    // The driver's own check of what it will walk.
    EXPECT_TRUE(IfrPackageWellFormed(package.data(), package.size()));
    // Cuts away the 76 bytes before the snippet's ops and the 12 after them. This works because
    // those parts have a fixed size: with an empty snippet the package is 88 bytes and nothing
    // remains between them. A change to PREFIX or SUFFIX that adds or removes an op must change
    // BODY_START or BODY_TAIL.
    return Bytes(package.begin() + BODY_START, package.end() - BODY_TAIL);
}

// Pins the bytes around a snippet, which BodyBytes cuts off unseen. The other byte tests rest on
// this one: if the header, the form set op or the varstore op changed size, their slices would
// begin or end in the wrong place.
TEST(VfrCompilerTest, FormSetPackageIsByteExact) {
    auto result = Compile(PREFIX + SUFFIX);
    ASSERT_TRUE(result);
    // Setup has no varstore op of its own: varid 0 is described by the form set's GUID and
    // NvDataSize, and the 59 counts Setup alone. Extra takes 22 fixed bytes and its name with a
    // NUL, 22 + 6 = 28. The length in the header covers the whole package, its own 6 bytes
    // included: 6 + 36 + 28 + 8 + 8 + 2 = 88, or 0x58.
    const Bytes expected = {
        0x58, 0,    0,    0,    3,    0, // EFI_HII_PACK_HEADER: length 88, EFI_HII_IFR
        0x0E, 36,                        // EFI_IFR_FORM_SET
        0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6, 7, 8, // Guid
        16,   0,    17,   0,                         // FormSetTitle, Help
        0,    0,    0,    0,    0,    0,    0,    0, // CallbackHandle
        0x10, 0,    2,    0,    59,   0,             // Class, SubClass, NvDataSize = sizeof SETUP
        0x24, 28,                                    // EFI_IFR_VARSTORE for Extra
        0xDD, 0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0x11, 0x00, 9, 8, 7, 6, 5, 4, 3, 2, // Guid
        5,    0,    3,    0,                                                    // VarId, Size
        'E',  'x',  't',  'r',  'a',  0,                                        // name
        0x01, 6,    1,    0,    16,   0,             // EFI_IFR_FORM 1, title
        0x0B, 2,                                     // EFI_IFR_END_FORM
        0x01, 6,    2,    0,    17,   0,    0x0B, 2, // form 2
        0x0D, 2,                                     // EFI_IFR_END_FORM_SET
    };
    EXPECT_EQ(result->package, expected);
}

struct BodyCase {
    const char* name;
    // Statements of form 1, which may use the fields of Setup and Extra and the tokens in TOKENS.
    std::string body;
    // The ops for the snippet alone, without the form op before them or the end op after them.
    Bytes ops;
};

// An op opens with its opcode and its whole length in bytes; 16-bit values have the low byte
// first. A question's id is its field's byte offset in the varstore: Setup.Order[3] is 3 + 3 = 6.
// Width, prompt and help follow. In the date row 0xCE, 0x07 is 1998 and 0xEA, 0x07 is 2026.
// Conditions are postfix, operands before NOT, AND or OR. Setup is selected at the start of a row,
// so a select op appears where another varstore is needed or where the snippet writes one.
const BodyCase BODY_CASES[] = {
    {"subtitle", "subtitle text = STRING_TOKEN(STR_A);", {0x02, 4, 1, 0}},
    {"text with two texts, flags and key",
     "text help = STRING_TOKEN(STR_B), text = STRING_TOKEN(STR_A), text = STRING_TOKEN(STR_C),"
     " flags = INTERACTIVE | RESET_REQUIRED, key = 0x1234;",
     {0x03, 11, 2, 0, 1, 0, 3, 0, 0x14, 0x34, 0x12}},
    {"text with one text",
     "text help = STRING_TOKEN(STR_B), text = STRING_TOKEN(STR_A);",
     {0x03, 11, 2, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"goto",
     "goto 2, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B), flags = INTERACTIVE,"
     " key = 7;",
     {0x0F, 11, 2, 0, 1, 0, 2, 0, 0x04, 7, 0}},
    {"label", "label 0x1000;", {0x1D, 4, 0x00, 0x10}},
    {"hidden", "hidden value = 3, key = 9;", {0x0C, 6, 3, 0, 9, 0}},
    {"oneof with default and manufacturing options",
     "oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n"
     "  option text = STRING_TOKEN(STR_C), value = 0, flags = 0;\n"
     "  option text = STRING_TOKEN(STR_D), value = 1, flags = DEFAULT | MANUFACTURING, key = 5;\n"
     "endoneof;",
     {0x05, 9, 2, 0, 1, 1, 0, 2, 0, // one-of: QuestionId 2, Width 1, Prompt, Help
      0x09, 9, 3, 0, 0, 0, 0, 0, 0, // option: Option, Value 0, Flags, Key
      0x09, 9, 4, 0, 1, 0, 3, 5, 0, // option: Value 1, DEFAULT | MANUFACTURING, Key 5
      0x10, 2}},                    // EFI_IFR_END_ONE_OF
    {"orderedlist",
     "orderedlist varid = Setup.Order, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n"
     "  option text = STRING_TOKEN(STR_C), value = 1, flags = 0;\n"
     "  option text = STRING_TOKEN(STR_D), value = 2, flags = 0;\nendlist;",
     {0x23, 9, 3, 0, 4, 1, 0, 2, 0, // QuestionId 3, MaxEntries 4
      0x09, 9, 3, 0, 1, 0, 0, 0, 0, 0x09, 9, 4, 0, 2, 0, 0, 0, 0, 0x10, 2}},
    {"checkbox",
     "checkbox varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " flags = DEFAULT, key = 2, endcheckbox;",
     {0x06, 12, 2, 0, 1, 1, 0, 2, 0, 1, 2, 0}},
    {"numeric",
     "numeric varid = Setup.Timeout, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " flags = INTERACTIVE, minimum = 0, maximum = 60, step = 1, default = 10, endnumeric;",
     {0x07, 20, 0,  0, 2, 1, 0,  2, 0, 0x04, 0, 0, // QuestionId 0, Width 2, Flags, Key
      0,    0,  60, 0, 1, 0, 10, 0}},              // Minimum, Maximum, Step, Default
    {"string",
     "string varid = Setup.Name, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " minsize = 1, maxsize = 8, endstring;",
     {0x1C, 14, 7, 0, 16, 1, 0, 2, 0, 0, 0, 0, 1, 8}},
    {"password",
     "password varid = Setup.Pw, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " flags = INTERACTIVE, key = 0x1001, minsize = 0, maxsize = 10, encoding = 1, endpassword;",
     {0x08, 16, 23, 0, 20, 1, 0, 2, 0, 0x04, 0x01, 0x10, 0, 10, 1, 0}},
    {"date",
     "date year varid = Setup.Year, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " minimum = 1998, maximum = 2099, step = 1, default = 2026,\n"
     " month varid = Setup.Month, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " minimum = 1, maximum = 12, step = 1, default = 1,\n"
     " day varid = Setup.Day, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " minimum = 1, maximum = 31, step = 1, default = 1, enddate;",
     {0x1A, 20, 43, 0, 2, 1, 0, 2, 0, 0, 0, 0, 0xCE, 0x07, 0x33, 0x08, 1, 0, 0xEA, 0x07,
      0x1A, 20, 45, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1,    0,    12,   0,    1, 0, 1,    0,
      0x1A, 20, 46, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1,    0,    31,   0,    1, 0, 1,    0}},
    {"time",
     "time hour varid = Setup.Month, prompt = STRING_TOKEN(STR_C), help = STRING_TOKEN(STR_D),"
     " minimum = 0, maximum = 23, step = 1, default = 0,\n"
     " minute varid = Setup.Day, prompt = STRING_TOKEN(STR_C), help = STRING_TOKEN(STR_D),"
     " minimum = 0, maximum = 59, step = 1, default = 0,\n"
     " second varid = Setup.Quiet, prompt = STRING_TOKEN(STR_C), help = STRING_TOKEN(STR_D),"
     " minimum = 0, maximum = 59, step = 1, default = 0, endtime;",
     {0x1B, 20, 45, 0, 1, 3, 0, 4, 0, 0, 0, 0, 0, 0, 23, 0, 1, 0, 0, 0,
      0x1B, 20, 46, 0, 1, 3, 0, 4, 0, 0, 0, 0, 0, 0, 59, 0, 1, 0, 0, 0,
      0x1B, 20, 2,  0, 1, 3, 0, 4, 0, 0, 0, 0, 0, 0, 59, 0, 1, 0, 0, 0}},
    {"questions in another varstore select it, and select back",
     "checkbox varid = Extra.Mode, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " endcheckbox;\n"
     "checkbox varid = Extra.Mode, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " endcheckbox;\n"
     "checkbox varid = Setup.Order[3], prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " endcheckbox;",
     {0x25, 4,  5, 0,                           // EFI_IFR_VARSTORE_SELECT Extra
      0x06, 12, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0,   // Extra.Mode
      0x06, 12, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0,   // no second select
      0x25, 4,  0, 0,                           // back to Setup
      0x06, 12, 6, 0, 1, 1, 0, 2, 0, 0, 0, 0}}, // Setup.Order[3]: one array element
    {"suppressif",
     "suppressif ideqval Setup.Quiet == 1;\n  subtitle text = STRING_TOKEN(STR_A);\nendif;",
     {0x0A, 3, 0,               // EFI_IFR_SUPPRESS_IF, Flags
      0x12, 7, 2, 0, 1, 1, 0,   // EFI_IFR_EQ_ID_VAL: QuestionId 2, Width 1, Value 1
      0x02, 4, 1, 0, 0x18, 2}}, // the governed subtitle, EFI_IFR_END_IF
    {"grayoutif with and, not and a value list, in postfix order",
     "grayoutif ideqval Setup.Quiet == 1 and not ideqvallist Setup.Timeout == 1 2 0x300;\n"
     "endif;",
     {0x19, 3, 0,    0x12, 7,    2, 0, 1, 1, 0,    0x14, 13,
      0,    0, 2,    3,    0,    1, 0, 2, 0, 0x00, 0x03, // EFI_IFR_EQ_ID_LIST: 3 values
      0x17, 2, 0x15, 2,    0x18, 2}},                    // NOT, AND, END_IF
    {"and binds tighter than or",
     "suppressif ideqval Setup.Quiet == 1 or ideqval Setup.Quiet == 2 and"
     " ideqval Setup.Quiet == 3;\nendif;",
     {0x0A, 3, 0,    0x12, 7, 2, 0, 1, 1, 0,    0x12, 7,    2, 0,    1,
      2,    0, 0x12, 7,    2, 0, 1, 3, 0, 0x15, 2,    0x16, 2, 0x18, 2}},
    {"parentheses",
     "suppressif (ideqval Setup.Quiet == 1 or ideqval Setup.Quiet == 2) and"
     " ideqval Setup.Quiet == 3;\nendif;",
     {0x0A, 3, 0,    0x12, 7,    2, 0, 1, 1, 0, 0x12, 7,    2, 0,    1,
      2,    0, 0x16, 2,    0x12, 7, 2, 0, 1, 3, 0,    0x15, 2, 0x18, 2}},
    {"inconsistentif across two varstores uses a select pair",
     "inconsistentif prompt = STRING_TOKEN(STR_C),"
     " ideqid Setup.Timeout == Extra.Level endif;",
     {0x11, 5, 3, 0, 0,       // EFI_IFR_INCONSISTENT_IF: Popup, Flags
      0x26, 6, 0, 0, 5, 0,    // EFI_IFR_VARSTORE_SELECT_PAIR: Setup, Extra
      0x13, 7, 0, 0, 2, 1, 0, // EFI_IFR_EQ_ID_ID: 0 and 1, Width 2
      0x18, 2}},
    {"the second condition variable is tracked across conditions",
     "inconsistentif prompt = STRING_TOKEN(STR_C), ideqid Setup.Timeout == Extra.Level endif;\n"
     "suppressif ideqval Setup.Quiet == 1;\nendif;\n"
     "suppressif ideqid Setup.Timeout == Setup.Timeout;\nendif;",
     {0x11, 5, 3, 0, 0, 0x26, 6, 0, 0, 5, 0, 0x13, 7, 0, 0, 2, 1, 0, 0x18, 2, 0x0A, 3, 0, 0x12, 7,
      2, 0, 1, 1, 0, 0x18, 2,          // Setup is still
                                       // selected: no select
      0x0A, 3, 0, 0x26, 6, 0, 0, 0, 0, // the second variable must go back to Setup
      0x13, 7, 0, 0, 2, 0, 0, 0x18, 2}},
    {"a condition on another varstore selects it after the condition op",
     "suppressif ideqval Extra.Mode == 1;\n"
     "  checkbox varid = Extra.Mode, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " endcheckbox;\nendif;",
     {0x0A, 3,  0, 0x25, 4, 5, 0, 0x12, 7, 0, 0, 1, 1,    0,
      0x06, 12, 0, 0,    1, 1, 0, 2,    0, 0, 0, 0, 0x18, 2}},
    {"nested conditions",
     "suppressif ideqval Setup.Quiet == 1;\ngrayoutif ideqval Setup.Quiet == 2;\n"
     "subtitle text = STRING_TOKEN(STR_A);\nendif;\nendif;",
     {0x0A, 3, 0, 0x12, 7, 2, 0,    1, 1, 0, 0x19, 3, 0,    0x12,
      7,    2, 0, 1,    2, 0, 0x02, 4, 1, 0, 0x18, 2, 0x18, 2}},
    {"vareqval reads a variable by id and needs no select",
     "suppressif vareqval var(65) == 1;\nendif;",
     {0x0A, 3, 0, 0x22, 6, 65, 0, 1, 0, 0x18, 2}}, // EFI_IFR_EQ_VAR_VAL: VariableId, Value
    {"vareqval nests with question comparisons under and, or and not",
     "grayoutif vareqval var(65) == 2 or not (vareqval var(0x42) == 1 and"
     " ideqval Extra.Mode == 1);\nendif;",
     {0x19, 3, 0, 0x25, 4, 5, 0,       // the question's varstore is selected
      0x22, 6, 65, 0, 2, 0, 0x22, 6, 66, 0, 1, 0, 0x12, 7, 0, 0, 1, 1, 0,
      0x15, 2, 0x17, 2, 0x16, 2, 0x18, 2}}, // AND, NOT, OR, END_IF
    {"explicit selects are written even where the selection stands",
     "varstoreselect Setup;\nvarstoreselectpair Setup, Extra;\n"
     "inconsistentif prompt = STRING_TOKEN(STR_C), ideqid Setup.Timeout == Extra.Level endif;\n"
     "checkbox varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
     " endcheckbox;",
     {0x25, 4, 0, 0, 0x26, 6, 0, 0, 5, 0,           // as written
      0x11, 5, 3, 0, 0, 0x13, 7, 0, 0, 2, 1, 0, 0x18, 2, // the pair stands: no select of its own
      0x06, 12, 2, 0, 1, 1, 0, 2, 0, 0, 0, 0}},
    {"a select written at the start of a condition follows the condition op",
     "suppressif varstoreselect Setup, ideqval Setup.Quiet == 1;\nendif;\n"
     "inconsistentif prompt = STRING_TOKEN(STR_C), varstoreselectpair Extra, Setup,"
     " ideqval Extra.Mode == 1 endif;",
     {0x0A, 3, 0, 0x25, 4, 0, 0, 0x12, 7, 2, 0, 1, 1, 0, 0x18, 2,
      0x11, 5, 3, 0, 0, 0x26, 6, 5, 0, 0, 0, // as written; Extra is then selected
      0x12, 7, 0, 0, 1, 1, 0, 0x18, 2}},
    {"a hidden op carries a condition of its own after a block's condition",
     "suppressif ideqval Setup.Quiet == 1;\nhidden value = 0, key = 0, ideqval Setup.Quiet == 2;\n"
     "subtitle text = STRING_TOKEN(STR_A);\nendif;",
     {0x0A, 3, 0, 0x12, 7, 2, 0, 1, 1, 0, 0x0C, 6, 0, 0, 0, 0, // EFI_IFR_HIDDEN: Value, Key
      0x12, 7, 2, 0, 1, 2, 0, 0x02, 4, 1, 0, 0x18, 2}},
    {"goto takes an access class, which IFR does not carry",
     "goto 2, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B), access = 3;",
     {0x0F, 11, 2, 0, 1, 0, 2, 0, 0, 0, 0}},
};

TEST(VfrCompilerTest, EachConstructGivesItsOps) {
    // Each row compiles a fresh file, so no selection or form carries over from one row to the
    // next. The expectation is not fatal, and the rows after a mismatch still run.
    for (const BodyCase& row : BODY_CASES) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BodyBytes(row.body), row.ops);
    }
}

// Checks what the compiler reports beside the package: the layout of each varstore and, for each
// question, its place in the package together with facts that the ops do not show directly, such
// as the access class and the chosen defaults.
TEST(VfrCompilerTest, ResultDescribesVarStoresAndQuestions) {
    // The two questions stand in different varstores so that a select op has to come between them.
    // The one-of flags one option as the default and the other as the manufacturing default, with
    // different values, so that a mix-up would show.
    std::string body =
        "oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n"
        "  access = 2,\n"
        "  option text = STRING_TOKEN(STR_C), value = 4, flags = DEFAULT | RESET_REQUIRED;\n"
        "  option text = STRING_TOKEN(STR_D), value = 7, flags = MANUFACTURING;\nendoneof;\n"
        "numeric varid = Extra.Level, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),"
        " key = 9, minimum = 1, maximum = 500, step = 1, default = 300, endnumeric;";
    auto result = Compile(PREFIX + body + SUFFIX);
    ASSERT_TRUE(result);
    // Both varstores are listed in order of declaration, including Setup, although Setup has no
    // varstore op in the package.
    ASSERT_EQ(result->varStores.size(), 2u);
    const tools::VfrVarStore& setup = result->varStores[0];
    EXPECT_EQ(setup.name, "Setup");
    EXPECT_EQ(setup.typeName, "SETUP");
    EXPECT_EQ(setup.varId, 0);
    // Fields are packed without padding: 2 + 1 + 4 + 16 + 20 + 2 + 1 + 1 + 4 + 8 = 59. A C
    // compiler's natural alignment would give a larger structure, so the sum must be made from the
    // declared sizes.
    EXPECT_EQ(setup.size, 59);
    // PREFIX gives Setup no guid, because the varstore with varid 0 takes the form set's. The
    // whole structure is compared byte by byte.
    EXPECT_EQ(std::memcmp(&setup.guid, &result->formSetGuid, sizeof(EFI_GUID)), 0);
    ASSERT_EQ(setup.fields.size(), 10u);
    // Name follows Timeout (2), Quiet (1) and Order (4), hence offset 7. An array is one field
    // with a count: 8 elements of 2 bytes make its size 16. The offset and the size are in bytes,
    // the count in elements.
    EXPECT_EQ(setup.fields[3].name, "Name");
    EXPECT_EQ(setup.fields[3].offset, 7);
    EXPECT_EQ(setup.fields[3].elementSize, 2);
    EXPECT_EQ(setup.fields[3].count, 8);
    EXPECT_EQ(setup.fields[3].size, 16);
    EXPECT_EQ(result->varStores[1].varId, 5);
    EXPECT_EQ(result->varStores[1].guid.Data1, 0xAABBCCDDu);

    ASSERT_EQ(result->questions.size(), 2u);
    const tools::VfrQuestion& oneOf = result->questions[0];
    EXPECT_EQ(oneOf.opCode, EFI_IFR_ONE_OF_OP);
    // The offset counts from the start of the package, header included, so it can index the
    // package directly.
    EXPECT_EQ(result->package.at(oneOf.opOffset), EFI_IFR_ONE_OF_OP);
    EXPECT_EQ(oneOf.offset, 2);
    EXPECT_EQ(oneOf.width, 1);
    // The access class is found in this result alone: the one-of op has no byte for it.
    EXPECT_EQ(oneOf.accessClass, 2);
    // The question's flags gather those of all its options: DEFAULT and RESET_REQUIRED come from
    // the first, MANUFACTURING from the second. None is written on the oneof statement itself.
    EXPECT_EQ(oneOf.flags,
              EFI_IFR_FLAG_DEFAULT | EFI_IFR_FLAG_RESET_REQUIRED | EFI_IFR_FLAG_MANUFACTURING);
    EXPECT_TRUE(oneOf.hasDefault);
    // The default is the value of the option flagged DEFAULT and not its position in the list,
    // which is why the options hold 4 and 7 and not 0 and 1.
    EXPECT_EQ(oneOf.defaultValue, 4);
    EXPECT_EQ(oneOf.manufacturingValue, 7);
    const tools::VfrQuestion& numeric = result->questions[1];
    EXPECT_EQ(numeric.varId, 5);
    // Level follows the one-byte Mode with no padding, so a 16-bit field may start at an odd
    // offset.
    EXPECT_EQ(numeric.offset, 1);
    EXPECT_EQ(numeric.key, 9);
    // 300 does not fit one byte, so a default cut down to 8 bits would read 44 here.
    EXPECT_EQ(numeric.defaultValue, 300);
    // The select for Extra stands between the two questions.
    EXPECT_EQ(result->package.at(numeric.opOffset - 4), EFI_IFR_VARSTORE_SELECT_OP);
    EXPECT_EQ(result->package.at(numeric.opOffset), EFI_IFR_NUMERIC_OP);
}

// Framework boards name variables by the decimal text of an id, and UEFI names may hold any
// character: such a varstore is named as it stands, digits or quoted, and its questions reach
// it by that name.
TEST(VfrCompilerTest, VarStoresTakeDigitAndQuotedNames) {
    // Neither varstore has varid 0, so each needs a guid and gets an op. The condition reads the
    // first varstore and the check box writes the second, which shows that both kinds of name can
    // be used before a dot. Two escapes are at work in the quoted name: after C++ has read the
    // literal, the form text still has a backslash before the inner quote and before the final
    // backslash.
    auto result = Compile(
        "typedef struct { UINT8 Level; } LEVEL;\n"
        "formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},"
        " title = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n"
        "varstore LEVEL, name = 65, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 65;\n"
        "varstore LEVEL, name = \"Odd \\\"name\\\\\", guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 13}},"
        " varid = 2;\n"
        "form formid = 1, title = STRING_TOKEN(STR_C);\n"
        "suppressif ideqval 65.Level == 1;\n"
        "checkbox varid = \"Odd \\\"name\\\\\".Level, prompt = STRING_TOKEN(STR_A),"
        " help = STRING_TOKEN(STR_B), endcheckbox;\nendif;\n"
        "goto 1, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B), access = 2;\n"
        "endform; endformset;");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->varStores.size(), 2u);
    EXPECT_EQ(result->varStores[0].name, "65");
    // The escapes are gone from the stored name: ten characters, with one quote inside and one
    // backslash at the end.
    EXPECT_EQ(result->varStores[1].name, "Odd \"name\\");
    const Bytes& package = result->package;
    // Each varstore op carries its name as written, NUL-terminated.
    const size_t first = 6 + 36;
    EXPECT_EQ(package[first], EFI_IFR_VARSTORE_OP);
    // The length of a varstore op varies with its name: 22 fixed bytes, two digits and the NUL
    // make 25. That is also the distance to the second op.
    EXPECT_EQ(package[first + 1], 22 + 3);
    // Building the string from a bare pointer stops at the first NUL, so equality also shows that
    // the terminator stands right after the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&package[first + 22])), "65");
    const size_t second = first + 25;
    // Ten characters and a NUL after the 22 fixed bytes, 33 in all. The escaping backslashes of
    // the source take no room in the package.
    EXPECT_EQ(package[second + 1], 22 + 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&package[second + 22])), "Odd \"name\\");
    // The check box and the goto. The comparison in the suppressif reads a field but is not a
    // question, so it adds no entry.
    ASSERT_EQ(result->questions.size(), 2u);
    // The condition selected varid 65 first; the check box belongs to its own varstore all the
    // same.
    EXPECT_EQ(result->questions[0].varId, 2);
    // A goto is listed among the questions although it stores nothing, so that its access class
    // has somewhere to go. It names no field, and its width is therefore 0.
    const tools::VfrQuestion& link = result->questions[1];
    EXPECT_EQ(link.opCode, EFI_IFR_REF_OP);
    EXPECT_EQ(package.at(link.opOffset), EFI_IFR_REF_OP);
    EXPECT_EQ(link.accessClass, 2);
    EXPECT_EQ(link.width, 0);
}

// The first option is not taken as a default in its place: hasDefault stays false unless an option
// carries the DEFAULT flag, so a reader of the result must look at it before it uses defaultValue.
TEST(VfrCompilerTest, OneOfWithoutFlaggedOptionHasNoDefault) {
    auto result = Compile(PREFIX +
                          "oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = "
                          "STRING_TOKEN(STR_B), option text = STRING_TOKEN(STR_C), value = 4, "
                          "flags = INTERACTIVE; endoneof;" +
                          SUFFIX);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->questions.size(), 1u);
    EXPECT_FALSE(result->questions[0].hasDefault);
    // The flag of the single option still reaches the question, although it sets no default.
    EXPECT_EQ(result->questions[0].flags, EFI_IFR_FLAG_INTERACTIVE);
}

TEST(VfrCompilerTest, FormSetWithoutOwnVariableHasNoNvData) {
    // Declaring a structure alone makes no varstore. Class and subclass are left out as well, and
    // no comma follows help, the last attribute, before the first form.
    auto result = Compile("typedef struct { UINT8 A; } S;\n"
                          "formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},"
                          " title = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B)\n"
                          "form formid = 3, title = STRING_TOKEN(STR_C); endform; endformset;");
    ASSERT_TRUE(result);
    // Package header 6, form set 36, form 6, end of form 2 and end of form set 2: 52 bytes, with
    // no varstore op between them.
    EXPECT_EQ(result->package.size(), 6u + 36 + 6 + 2 + 2);
    // Within the form set op, the 2-byte op header, the GUID, two tokens and the 8-byte callback
    // handle take 30 bytes. Class is then at 30, SubClass at 32 and NvDataSize at 34. Without a
    // Setup varstore there is no size to report.
    EXPECT_EQ(result->package[6 + 34], 0); // NvDataSize
    EXPECT_EQ(result->package[6 + 30], 0); // Class
    EXPECT_TRUE(result->varStores.empty());
}

// One row of any of the three tables of refused texts. What the text is wrapped in depends on the
// table, and the test that runs it adds the lines standing in front.
struct BrokenCase {
    std::string text;
    // Line and column within the text of the case.
    uint32_t line;
    // Counts from 1 and points at the first character of the token at fault, or at the statement's
    // first word when something it needs is missing.
    uint32_t column;
    // The full message without file or place, compared for equality.
    const char* message;
};

// Takes a place in the whole text; the caller has already added the lines ahead of its row. It
// asks for one diagnostic exactly, so the compiler must stop at the first fault and not report
// others that follow from it.
void ExpectRefused(const std::string& text, uint32_t line, uint32_t column, const char* message) {
    Diagnostics diagnostics;
    EXPECT_FALSE(Compile(text, &diagnostics));
    // Must be fatal, since the lines below index the first diagnostic. It leaves this helper and
    // not the calling test, so a loop goes on with its next row.
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].file, "board.vfr");
    EXPECT_EQ(diagnostics[0].line, line);
    EXPECT_EQ(diagnostics[0].column, column);
    EXPECT_EQ(diagnostics[0].message, message);
}

// The compile stops at the fault, so a row needs no more of a statement than that; the
// questions' required prompt and help come first.
const std::string PH = "prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B), ";
// Length of PH, the comma and the last space included: 30 for the prompt and 28 for the help. It
// is added to the column of a row that uses PH, so a change to that text must be counted here.
const uint32_t PH_COLUMNS = 58;

// Columns are worked out on the snippet. In checkbox + PH + varid = Setup.Order the first word
// with its space takes 9 characters, PH 58 and varid = with its space 8, so the reference starts
// at 76, written as 18 + PH_COLUMNS. An unknown field is reported at its own name, an unknown
// varstore at the start of the reference. Many limits are tried one step outside: index 4 of a
// 4-element array, access 4, value 256 for one byte, maxsize 9 for 8 characters.
const BrokenCase BROKEN_BODIES[] = {
    {"subtitle text = STRING_TOKEN(STR_NOPE);", 1, 30, "unknown string token STR_NOPE"},
    {"checkbox varid = Setup.Nope, endcheckbox;", 1, 24, "Setup has no field Nope"},
    {"checkbox varid = Other.Quiet, endcheckbox;", 1, 18, "no varstore is named Other"},
    {"checkbox varid = Setup.Quiet, help = STRING_TOKEN(STR_B), endcheckbox;", 1, 1,
     "checkbox needs prompt"},
    {"checkbox prompt = STRING_TOKEN(STR_A), prompt = STRING_TOKEN(STR_A)", 1, 40,
     "prompt is given twice"},
    {"checkbox varid = Setup.Quiet, color = 1", 1, 31, "checkbox takes no attribute color"},
    {"checkbox varid = Setup.Quiet, flags = DEFAULT | BOGUS", 1, 49, "unknown flag BOGUS"},
    {"checkbox varid = Setup.Quiet, access = 4", 1, 40, "access 4 is above 3"},
    {"checkbox varid = Setup.Quiet[0]", 1, 29, "Quiet is not an array"},
    {"checkbox varid = Setup.Order[4]", 1, 30, "array index 4 is above 3"},
    {"checkbox " + PH + "varid = Setup.Order,", 1, 18 + PH_COLUMNS,
     "checkbox needs one element of an array, not all of it"},
    {"checkbox " + PH + "varid = Setup.Huge,", 1, 18 + PH_COLUMNS,
     "checkbox needs a field of 1, 2 or 4 bytes, not 8"},
    {"numeric " + PH + "varid = Setup.Timeout, minimum = 0, maximum = 60, step = 1, default = 70",
     1, 79 + PH_COLUMNS, "default is outside minimum..maximum"},
    {"numeric " + PH + "varid = Setup.Quiet, minimum = 0, maximum = 300, step = 1, default = 0", 1,
     53 + PH_COLUMNS, "maximum does not fit a 1-byte field"},
    {"numeric " + PH + "varid = Setup.Timeout, minimum = 9, maximum = 8, step = 1, default = 8", 1,
     55 + PH_COLUMNS, "maximum is below minimum"},
    {"numeric varid = Setup.Timeout, minimum = 0x10000", 1, 42, "minimum 0x10000 is above 65535"},
    {"string " + PH + "varid = Setup.Name, minsize = 0, maxsize = 9", 1, 51 + PH_COLUMNS,
     "maxsize must be 1 to 8 characters for this field"},
    {"string " + PH + "varid = Setup.Name, minsize = 3, maxsize = 2", 1, 38 + PH_COLUMNS,
     "minsize is above maxsize"},
    {"password " + PH + "varid = Setup.Pw, minsize = 0, maxsize = 0", 1, 51 + PH_COLUMNS,
     "maxsize must be 1 to 10 characters for this field"},
    {"orderedlist " + PH + "varid = Setup.Timeout,", 1, 21 + PH_COLUMNS,
     "orderedlist needs a UINT8 array of at most 255 entries"},
    {"oneof " + PH + "varid = Setup.Quiet, endoneof;", 1, 28 + PH_COLUMNS,
     "oneof needs at least one option"},
    {"oneof " + PH + "varid = Setup.Quiet, option text = STRING_TOKEN(STR_A), value = 256;", 1,
     71 + PH_COLUMNS, "value 256 is above 255"},
    {"oneof " + PH + "varid = Setup.Quiet, option text = STRING_TOKEN(STR_A), value = 1; endlist;",
     1, 74 + PH_COLUMNS, "expected 'endoneof' but found 'endlist'"},
    {"goto 9, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B);", 1, 6,
     "goto names form 9, which this form set does not hold"},
    {"suppressif ideqval Setup.Quiet == 1;\n  subtitle text = STRING_TOKEN(STR_A);", 3, 3,
     "expected 'endif' but found 'endform'"},
    {"suppressif ideqid Setup.Timeout == Setup.Quiet;", 1, 36,
     "ideqid compares fields of different widths"},
    {"suppressif ideqval Setup.Quiet == 1 or ideqval Extra.Mode == 1;", 1, 48,
     "the left-hand questions of a condition must share one varstore"},
    {"suppressif ideqid Setup.Quiet == Extra.Mode or ideqid Setup.Quiet == Setup.Day;", 1, 70,
     "the right-hand questions of a condition must share one varstore"},
    {"suppressif ideqval Setup.Name[1] == 1 or ideqval Setup.Name == 1;", 1, 50,
     "a comparison needs one element of an array, not all of it"},
    {"suppressif ideqval Setup.Quiet == 0x10000;", 1, 35, "value 0x10000 is above 65535"},
    {"suppressif ideqvallist Setup.Quiet == ;", 1, 39, "expected value but found ';'"},
    {"suppressif subtitle", 1, 12,
     "expected a condition (ideqval, ideqid, ideqvallist, vareqval, not or '(') but found "
     "'subtitle'"},
    {"suppressif vareqval var(0x10000) == 1;", 1, 25, "variable id 0x10000 is above 65535"},
    {"suppressif vareqval 65 == 1;", 1, 21, "expected 'var' but found '65'"},
    {"varstoreselect Nope;", 1, 16, "no varstore is named Nope"},
    {"suppressif varstoreselect Setup ideqval Setup.Quiet == 1;", 1, 33,
     "expected ',' but found 'ideqval'"},
    {"varstoreselectpair Setup Extra;", 1, 26, "expected ',' but found 'Extra'"},
    {"inconsistentif prompt = STRING_TOKEN(STR_A), ideqval Setup.Quiet == 1;", 1, 70,
     "expected 'endif' but found ';'"},
    {"date year " + PH +
         "varid = Setup.Year, minimum = 0, maximum = 9, step = 1, default = 0,\n"
         " month " +
         PH + "varid = Extra.Mode, minimum = 0, maximum = 9, step = 1, default = 0,",
     2, 16 + PH_COLUMNS, "month is in another varstore than year"},
    {"date year " + PH + "varid = Setup.Year, minimum = 0, maximum = 9, step = 1, default = 0, day",
     1, 80 + PH_COLUMNS, "expected 'month' but found 'day'"},
    {"label 0x1FFFF;", 1, 7, "label id 0x1FFFF is above 65535"},
    {"label 99999999999999999999;", 1, 7, "number does not fit 64 bits"},
    {"label 12ab;", 1, 7, "malformed number"},
    {"label 0x;", 1, 7, "malformed number"},
    {"label 1 @", 1, 9, "unexpected character '@'"},
    {"label 1 \x01", 1, 9, "unexpected character 0x01"},
    {"/* open\n comment", 1, 1, "comment is not closed"},
    {"button;", 1, 1, "expected 'endform' but found 'button'"},
};

TEST(VfrCompilerTest, BrokenStatementsAreRefusedWithTheirPlace) {
    // The trace prints the snippet itself, since a broken case has no name to tell it by.
    for (const BrokenCase& row : BROKEN_BODIES) {
        SCOPED_TRACE(row.text);
        // The compile stops at the fault, so a row needs no more of a statement than that.
        ExpectRefused(PREFIX + row.text + SUFFIX, PREFIX_LINES + row.line, row.column, row.message);
    }
}

// These are whole files with nothing put around them, so line and column count from the first
// character of the row. In the row with B[8192] the array alone is 8192 * 8 = 65536 bytes and
// starts at offset 1, so it ends above 65535, and the place is that of the field's name. The empty
// file is reported at 1:1.
const BrokenCase BROKEN_FILES[] = {
    {"", 1, 1, "expected 'formset' but found end of file"},
    {"typedef struct { UINT9 A; } S;", 1, 18,
     "unknown field type UINT9 (UINT8, UINT16, UINT32, UINT64 or CHAR16)"},
    {"typedef struct { UINT8 A; UINT16 A; } S;", 1, 34, "field A is declared twice"},
    {"typedef struct { } S;", 1, 1, "structure S has no fields"},
    {"typedef struct { UINT8 A[0]; } S;", 1, 26, "array A has no elements"},
    {"typedef struct { UINT8 A; UINT64 B[8192]; } S;", 1, 34, "field B ends beyond 65535 bytes"},
    {"typedef struct { UINT8 A; } S; typedef struct { UINT8 B; } S;", 1, 32,
     "structure S is declared twice"},
    {"formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10}},", 1, 47, "expected ',' but found '}'"},
    {"formset guid = {0x100000000, 2, 3, {}}", 1, 17,
     "a 32-bit GUID part 0x100000000 is above 4294967295"},
    {"formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, title = STRING_TOKEN(STR_A),", 1, 1,
     "formset needs help"},
};

const std::string FORMSET_HEAD = "typedef struct { UINT8 A; } S;\n"
                                 "formset guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},\n"
                                 "title = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n";
// Starts with a newline, so it begins on the line after the row's text, and the places in that
// text do not move.
const std::string ONE_FORM = "\nform formid = 1, title = STRING_TOKEN(STR_C); endform;\n";

const BrokenCase BROKEN_FORM_SETS[] = {
    {"varstore T, name = V, varid = 1;", 1, 10, "no structure is named T"},
    {"varstore S, name = Other, varid = 0;", 1, 20,
     "the varstore with varid 0 must be named Setup"},
    {"varstore S, name = Setup, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 0;", 1, 34,
     "the varstore with varid 0 has the form set's GUID"},
    {"varstore S, name = V, varid = 3;", 1, 31, "a varstore other than varid 0 needs a guid"},
    {"varstore S, name = V, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 3;\n"
     "varstore S, name = W, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 3;",
     2, 77, "varid 3 is already used"},
    {"varstore S, name = V, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 3;\n"
     "varstore S, name = V, guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}}, varid = 4;",
     2, 20, "a varstore is already named V"},
    {"varstore S, name = N234567890123456789012345678901234567890, varid = 3;", 1, 20,
     "varstore name is longer than 39 characters"},
    {"varstore S, name = \"caf\xC3\xA9\", varid = 3;", 1, 20,
     "a varstore name holds printable ASCII characters only"},
    {"varstore S, name = 0x41, varid = 3;", 1, 20,
     "a varstore name of digits is decimal; quote any other name"},
    {"varstore S, name = \"\", varid = 3;", 1, 20, "a varstore name is not empty"},
    {"varstore S, name = \"open, varid = 3;", 1, 20, "text is not closed on its line"},
    {"endformset;", 1, 1, "expected a form but found 'endformset'"},
    {"form formid = 0, title = STRING_TOKEN(STR_C); endform;", 1, 15,
     "form id 0 is 0 or used twice"},
    {"form formid = 1, title = STRING_TOKEN(STR_C); endform;" + ONE_FORM, 2, 15,
     "form id 1 is 0 or used twice"},
    {ONE_FORM + "endformset; formset", 3, 13, "expected end of file but found 'formset'"},
};

TEST(VfrCompilerTest, BrokenFilesAreRefusedWithTheirPlace) {
    for (const BrokenCase& row : BROKEN_FILES) {
        SCOPED_TRACE(row.text);
        ExpectRefused(row.text, row.line, row.column, row.message);
    }
    // Here a form and the form set's end follow the row. They matter where the row's own text is
    // accepted and the fault lies in what comes next, as when ONE_FORM uses form id 1 a second
    // time.
    for (const BrokenCase& row : BROKEN_FORM_SETS) {
        SCOPED_TRACE(row.text);
        // The 3 is the number of lines in FORMSET_HEAD.
        ExpectRefused(FORMSET_HEAD + row.text + ONE_FORM + "endformset;", 3 + row.line, row.column,
                      row.message);
    }
}

// Limits the driver's evaluator and the IFR length byte set.
TEST(VfrCompilerTest, OversizedConditionsAreRefused) {
    std::string deep = "ideqval Setup.Quiet == 1";
    for (int i = 0; i < 9; i++) {
        // Nesting on the right makes each left operand wait until the innermost OR has run. After
        // 9 rounds there are 10 comparisons, all of them on the stack before the first OR takes
        // two away. Nesting on the left would need 2 entries however long the condition grew.
        deep = "ideqval Setup.Quiet == 1 or (" + deep + ")";
    }
    // The suppressif op is 3 bytes, ten comparisons of 7 make 70, nine ORs of 2 make 18 and the
    // end op is 2: 93 bytes for a condition that uses exactly 10 stack entries.
    EXPECT_EQ(BodyBytes("suppressif " + deep + ";\nendif;").size(), 3 + 10 * 7 + 9 * 2 + 2);
    // One more comparison around the same text makes 11 entries. The fault is placed at column 12,
    // where the condition starts, because the depth belongs to the whole and not to one operand.
    ExpectRefused(PREFIX + "suppressif ideqval Setup.Quiet == 1 or (" + deep + ");\nendif;" +
                      SUFFIX,
                  PREFIX_LINES + 1, 12, "condition needs more than 10 stack entries");

    std::string list = "suppressif ideqvallist Setup.Quiet ==";
    // A value list op has 7 fixed bytes and 2 for each value, and its length must fit one byte: 7
    // + 2 * 124 = 255. One more value would need 257.
    for (int i = 0; i < 124; i++) {
        list += " 1";
    }
    EXPECT_EQ(BodyBytes(list + ";\nendif;").size(), 3 + 7 + 2 * 124 + 2);
    // The list is followed by a space and the 125th value, so that value stands two columns past
    // the list's length. The compiler reports the first value too many, not the start of the list.
    ExpectRefused(PREFIX + list + " 1;" + SUFFIX, PREFIX_LINES + 1, uint32_t(list.size() + 2),
                  "ideqvallist holds at most 124 values");

    std::string nested;
    // One block more than the 16 allowed, each on a line of its own so that the line tells which
    // was refused. No endif is written, since the compile stops at the 17th block.
    for (int i = 0; i < 17; i++) {
        nested += "suppressif ideqval Setup.Quiet == 1;\n";
    }
    ExpectRefused(PREFIX + nested + SUFFIX, PREFIX_LINES + 17, 1,
                  "conditions nest more than 16 deep");
    // A NOT takes one value and gives one back, so a chain of them uses a single stack entry and
    // the stack limit does not catch it. It needs a limit on nesting of its own, which this text
    // runs into. The string begins as 160 spaces and is filled four characters at a time.
    std::string nots(40 * 4, ' ');
    for (size_t i = 0; i < 40; i++) {
        nots.replace(i * 4, 4, "not ");
    }
    // The first not is at column 12 and each takes 4 characters, so the reported column, 12 + 33 *
    // 4 = 144, is that of the 34th.
    ExpectRefused(PREFIX + "suppressif " + nots + "ideqval Setup.Quiet == 1;" + SUFFIX,
                  PREFIX_LINES + 1, 12 + 33 * 4, "condition nests too deeply");
}

// Kept valid and fairly dense, so that cutting and damaging it reaches many parts of the compiler:
// structures, both varstores, a condition with and, not and a value list, an option with a flag,
// and a goto to the second form. It must end in the last semicolon with no newline after it, or
// the longest cut would still be a whole file.
const std::string SAMPLE =
    PREFIX +
    "subtitle text = STRING_TOKEN(STR_A);\n"
    "suppressif ideqval Extra.Mode == 1 and not ideqvallist Extra.Level == 1 2;\n"
    "  oneof varid = Setup.Quiet, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B),\n"
    "    option text = STRING_TOKEN(STR_C), value = 1, flags = DEFAULT;\n  endoneof;\n"
    "endif;\ngoto 2, prompt = STRING_TOKEN(STR_A), help = STRING_TOKEN(STR_B);" +
    SUFFIX;

// Every cut of a valid file is incomplete (it ends exactly at its last ';'), and every damaged
// byte gives either a package or one diagnostic inside the text.
TEST(VfrCompilerTest, TruncatedAndDamagedFilesGiveOneDiagnostic) {
    // If the sample itself were broken, the cuts below would be refused for the wrong reason, so
    // the test stops here in that case.
    ASSERT_TRUE(Compile(SAMPLE));
    // Starts at length 0, the empty file, and ends one short of the whole text.
    for (size_t length = 0; length < SAMPLE.size(); length++) {
        SCOPED_TRACE(length);
        Diagnostics diagnostics;
        EXPECT_FALSE(Compile(SAMPLE.substr(0, length), &diagnostics));
        ASSERT_EQ(diagnostics.size(), 1u);
        // The sample has 21 lines: 10 of PREFIX and 11 from the subtitle to endformset. The bound
        // of 22 leaves room for one line past the last.
        EXPECT_LE(diagnostics[0].line, PREFIX_LINES + 12);
    }
    for (size_t at = 0; at < SAMPLE.size(); at++) {
        // Each stands for a different trouble: a NUL inside the text, a statement ended too early,
        // a digit, a letter and a bracket with no partner. The byte replaces one character, so the
        // text keeps its length.
        for (char damage : {'\0', ';', '9', 'x', '{'}) {
            std::string text = SAMPLE;
            text[at] = damage;
            Diagnostics diagnostics;
            auto result = Compile(text, &diagnostics);
            // Both results are allowed, because some damage leaves valid text, such as a 9 put in
            // place of the 1 in an option's value, or a character replaced by itself.
            if (result) {
                const Bytes& package = result->package;
                // The length in the package header has its low byte first, and its two low bytes
                // are enough for a package as small as this one. It must agree with the real size
                // even for a form set that the damage changed.
                EXPECT_EQ(package.size(), package[0] | package[1] << 8);
                EXPECT_TRUE(IfrPackageWellFormed(package.data(), package.size()));
            } else {
                // The offset of the damaged byte is printed on failure, since no trace is set for
                // this loop.
                ASSERT_EQ(diagnostics.size(), 1u) << at;
            }
        }
    }
}

TEST(VfrCompilerTest, DiagnosticFormat) {
    // Built by hand and not from a compile, so that the punctuation is checked apart from the
    // place a compile would find: file, line and column joined by colons, then a space and the
    // message.
    EXPECT_EQ(tools::FormatDiagnostic({"boards/demo/Setup.vfr", 12, 19, "unknown string token X"}),
              "boards/demo/Setup.vfr:12:19: unknown string token X");
    // A failing compile with nowhere to put its message must still return an empty result; the
    // text breaks off right after its first word.
    EXPECT_FALSE(CompileVfr("x.vfr", "formset", TOKENS, nullptr));
}

} // namespace
