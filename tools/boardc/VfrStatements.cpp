#include "tools/boardc/VfrStatements.h"

#include "tools/boardc/VfrAttributes.h"
#include "tools/boardc/VfrCondition.h"
#include "tools/boardc/VfrOptionQuestions.h"
#include "tools/boardc/VfrValueQuestions.h"

#include <optional>

namespace tools {

namespace {

// Bounds the recursion between ParseStatement and ParseConditionBlock. The error text repeats the
// number, so change both together.
constexpr unsigned MAX_CONDITION_DEPTH = 16;

void EndStatement(VfrContext& context) {
    context.cursor.ExpectSymbol(";");
}

void ParseSubtitle(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes =
        VfrAttributes::Parse(context, keyword, {{"text", VfrValueKind::Token, 0, true}});
    EndStatement(context);
    EFI_IFR_SUBTITLE record = {};
    record.SubTitle = static_cast<STRING_REF>(attributes.Number("text"));
    context.ifr.Append(EFI_IFR_SUBTITLE_OP, record);
}

// The first text is the line, the second (optional) the value column beside it.
void ParseText(VfrContext& context, const VfrToken& keyword) {
    // The trailing 2 lets text appear twice, and the true before it makes the first one required,
    // so Find("text") can be dereferenced below without a null test.
    VfrAttributes attributes = VfrAttributes::Parse(context, keyword,
                                                    {HELP_ATTRIBUTE,
                                                     {"text", VfrValueKind::Token, 0, true, 2},
                                                     FLAGS_ATTRIBUTE,
                                                     KEY_ATTRIBUTE});
    EndStatement(context);
    EFI_IFR_TEXT record = {};
    record.Help = static_cast<STRING_REF>(attributes.Number("help"));
    record.Text = static_cast<STRING_REF>(attributes.Find("text")->number);
    // Index 1 asks for the second occurrence; when there is none, the record's TextTwo becomes 0.
    const VfrAttribute* second = attributes.Find("text", 1);
    record.TextTwo = static_cast<STRING_REF>(second != nullptr ? second->number : 0);
    record.Flags = static_cast<UINT8>(attributes.Number("flags"));
    record.Key = static_cast<UINT16>(attributes.Number("key"));
    context.ifr.Append(EFI_IFR_TEXT_OP, record);
}

// The target form may come later in the file, so it is checked when the form set ends.
void ParseGoto(VfrContext& context, const VfrToken& keyword) {
    VfrGotoTarget target = {context.cursor.Peek(), 0};
    target.formId = static_cast<uint16_t>(context.cursor.ExpectNumber(0xFFFF, "form id"));
    context.cursor.ExpectSymbol(",");
    VfrAttributes attributes = VfrAttributes::Parse(
        context, keyword,
        {PROMPT_ATTRIBUTE, HELP_ATTRIBUTE, FLAGS_ATTRIBUTE, KEY_ATTRIBUTE, ACCESS_ATTRIBUTE});
    EndStatement(context);
    EFI_IFR_REF record = {};
    record.FormId = target.formId;
    record.Prompt = static_cast<STRING_REF>(attributes.Number("prompt"));
    record.Help = static_cast<STRING_REF>(attributes.Number("help"));
    record.Flags = static_cast<UINT8>(attributes.Number("flags"));
    record.Key = static_cast<UINT16>(attributes.Number("key"));
    uint32_t at = context.ifr.Append(EFI_IFR_REF_OP, record);
    // A link takes the focus like a question, so it carries an access class too; it has no
    // answer of its own.
    RecordQuestion(context, EFI_IFR_REF_OP, VfrFieldRef{}, at, attributes);
    context.gotoTargets.push_back(target);
}

// A label takes a bare number instead of attributes, so the keyword token is not needed.
void ParseLabel(VfrContext& context, const VfrToken&) {
    EFI_IFR_LABEL record = {};
    record.LabelId = static_cast<UINT16>(context.cursor.ExpectNumber(0xFFFF, "label id"));
    EndStatement(context);
    context.ifr.Append(EFI_IFR_LABEL_OP, record);
}

// The driver reads a hidden op and the comparisons after it as one more block of the condition
// it walks, so a hidden op may carry a condition of its own.
void ParseHidden(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = VfrAttributes::Parse(
        context, keyword, {{"value", VfrValueKind::Number, 0xFFFF, true}, KEY_ATTRIBUTE});
    std::optional<VfrCondition> condition;
    if (!context.cursor.IsSymbol(";")) {
        condition = ParseCondition(context);
    }
    EndStatement(context);
    EFI_IFR_HIDDEN record = {};
    record.Value = static_cast<UINT16>(attributes.Number("value"));
    record.Key = static_cast<UINT16>(attributes.Number("key"));
    context.ifr.Append(EFI_IFR_HIDDEN_OP, record);
    if (condition) {
        EmitCondition(context, *condition);
    }
}

// An explicit select is written even where the driver's selection already is that varstore,
// for a board whose IFR must match bytes laid down elsewhere; the compiler's own selects then
// follow from it. It stands as a statement, or at the start of a condition, where it follows the
// condition op.
struct WrittenSelect {
    bool pair = false;
    uint16_t varId = 0;
    uint16_t secondVarId = 0;
};

// The varstores after the keyword: one, or two for a pair.
WrittenSelect ParseSelectOperands(VfrContext& context, bool pair) {
    WrittenSelect select;
    select.pair = pair;
    select.varId = ParseVarStoreId(context);
    if (pair) {
        context.cursor.ExpectSymbol(",");
        select.secondVarId = ParseVarStoreId(context);
    }
    return select;
}

void EmitWrittenSelect(VfrContext& context, const std::optional<WrittenSelect>& select) {
    if (!select) {
        return;
    }
    context.selectedVarId = select->varId;
    if (!select->pair) {
        EFI_IFR_VARSTORE_SELECT record = {};
        record.VarId = select->varId;
        context.ifr.Append(EFI_IFR_VARSTORE_SELECT_OP, record);
        return;
    }
    EFI_IFR_VARSTORE_SELECT_PAIR record = {};
    record.VarId = select->varId;
    record.SecondaryVarId = select->secondVarId;
    context.ifr.Append(EFI_IFR_VARSTORE_SELECT_PAIR_OP, record);
    context.secondVarId = select->secondVarId;
}

// A select at the start of a condition ends with a comma before the condition itself.
std::optional<WrittenSelect> ParseConditionSelect(VfrContext& context) {
    bool pair = context.cursor.AcceptKeyword("varstoreselectpair");
    if (!pair && !context.cursor.AcceptKeyword("varstoreselect")) {
        return std::nullopt;
    }
    WrittenSelect select = ParseSelectOperands(context, pair);
    context.cursor.ExpectSymbol(",");
    return select;
}

void ParseVarStoreSelect(VfrContext& context, const VfrToken& keyword) {
    WrittenSelect select = ParseSelectOperands(context, keyword.text == "varstoreselectpair");
    EndStatement(context);
    EmitWrittenSelect(context, select);
}

void CloseCondition(VfrContext& context) {
    context.cursor.ExpectKeyword("endif");
    EndStatement(context);
    context.ifr.Append(EFI_IFR_END_IF_OP, EFI_IFR_END_IF{});
}

// suppressif and grayoutif: the condition op, its expression, the statements it governs and
// the endif. Both records are a header and a flags byte.
void ParseConditionBlock(VfrContext& context, const VfrToken& keyword, UINT8 opCode) {
    if (context.conditionDepth == MAX_CONDITION_DEPTH) {
        throw VfrError(keyword, "conditions nest more than 16 deep");
    }
    std::optional<WrittenSelect> select = ParseConditionSelect(context);
    VfrCondition condition = ParseCondition(context);
    EndStatement(context);
    context.ifr.Append(opCode, EFI_IFR_SUPPRESS{});
    EmitWrittenSelect(context, select);
    EmitCondition(context, condition);
    context.conditionDepth++;
    while (ParseStatement(context)) {
    }
    context.conditionDepth--;
    CloseCondition(context);
}

void ParseSuppressIf(VfrContext& context, const VfrToken& keyword) {
    ParseConditionBlock(context, keyword, EFI_IFR_SUPPRESS_IF_OP);
}

void ParseGrayOutIf(VfrContext& context, const VfrToken& keyword) {
    ParseConditionBlock(context, keyword, EFI_IFR_GRAYOUT_IF_OP);
}

// An inconsistency check governs no statements: its block is just the condition.
void ParseInconsistentIf(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = VfrAttributes::Parse(context, keyword, {PROMPT_ATTRIBUTE});
    std::optional<WrittenSelect> select = ParseConditionSelect(context);
    VfrCondition condition = ParseCondition(context);
    EFI_IFR_INCONSISTENT record = {};
    record.Popup = static_cast<STRING_REF>(attributes.Number("prompt"));
    context.ifr.Append(EFI_IFR_INCONSISTENT_IF_OP, record);
    EmitWrittenSelect(context, select);
    EmitCondition(context, condition);
    CloseCondition(context);
}

// Ties a keyword to its parser; the parser gets the keyword token for its error messages.
struct StatementParser {
    const char* keyword;
    void (*parse)(VfrContext& context, const VfrToken& keyword);
};

constexpr StatementParser STATEMENTS[] = {
    {"subtitle", ParseSubtitle},   {"text", ParseText},
    {"goto", ParseGoto},           {"label", ParseLabel},
    {"hidden", ParseHidden},       {"suppressif", ParseSuppressIf},
    {"grayoutif", ParseGrayOutIf}, {"inconsistentif", ParseInconsistentIf},
    {"oneof", ParseOneOf},         {"orderedlist", ParseOrderedList},
    {"checkbox", ParseCheckbox},   {"numeric", ParseNumeric},
    {"string", ParseString},       {"password", ParsePassword},
    {"date", ParseDate},           {"time", ParseTime},
    {"varstoreselect", ParseVarStoreSelect},
    {"varstoreselectpair", ParseVarStoreSelect},
};

} // namespace

bool ParseStatement(VfrContext& context) {
    for (const StatementParser& statement : STATEMENTS) {
        if (context.cursor.IsKeyword(statement.keyword)) {
            // The token is copied as it is taken, so the parser can still report its place after
            // the cursor has moved on.
            VfrToken keyword = context.cursor.Take();
            statement.parse(context, keyword);
            return true;
        }
    }
    return false;
}

} // namespace tools
