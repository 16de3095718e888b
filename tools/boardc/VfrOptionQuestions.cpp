/*
 * Parses the questions whose answer is picked rather than typed and writes their IFR records. A
 * question's attributes are read and checked first, then its varstore is selected, its record
 * appended and the question recorded in the context. For oneof and orderedlist the option records
 * follow the question's own record, and an OptionSummary gathered along the way supplies the
 * defaults and flags that are only known once the last option is read. A checkbox has no options
 * and takes its defaults from its own flags.
 */
#include "tools/boardc/VfrOptionQuestions.h"

#include "tools/boardc/VfrAttributes.h"

namespace tools {

namespace {

// MaxEntries in the ordered list record is a single byte, so a longer array could not be
// described.
constexpr size_t MAX_ORDERED_ENTRIES = 0xFF;

// What the driver takes from a question's options: the values flagged as default and as
// manufacturing default (a later option overrides an earlier one) and the union of the flags.
struct OptionSummary {
    // Set once an option carries either default flag; it tells a real default of 0 from no default
    // at all.
    bool flagged = false;
    uint16_t defaultValue = 0;
    uint16_t manufacturingValue = 0;
    UINT8 flags = 0;
};

// Reads one option line, appends its record at once and folds it into the summary. maximumValue is
// the largest value the question's field can hold and is handed to the attribute parser as the
// limit for value.
void ParseOption(VfrContext& context, uint64_t maximumValue, OptionSummary& summary) {
    VfrToken keyword = context.cursor.ExpectKeyword("option");
    VfrAttributes attributes =
        VfrAttributes::Parse(context, keyword,
                             {{"text", VfrValueKind::Token, 0, true},
                              {"value", VfrValueKind::Number, maximumValue, true},
                              FLAGS_ATTRIBUTE,
                              KEY_ATTRIBUTE});
    context.cursor.ExpectSymbol(";");
    EFI_IFR_ONE_OF_OPTION option = {};
    option.Option = static_cast<STRING_REF>(attributes.Number("text"));
    option.Value = static_cast<UINT16>(attributes.Number("value"));
    option.Flags = static_cast<UINT8>(attributes.Number("flags"));
    option.Key = static_cast<UINT16>(attributes.Number("key"));
    context.ifr.Append(EFI_IFR_ONE_OF_OPTION_OP, option);
    summary.flags |= option.Flags;
    // Overwriting here is what makes the last flagged option win: with values 1 and 3 both flagged
    // as default, defaultValue ends as 3.
    if (option.Flags & EFI_IFR_FLAG_DEFAULT) {
        summary.defaultValue = option.Value;
    }
    if (option.Flags & EFI_IFR_FLAG_MANUFACTURING) {
        summary.manufacturingValue = option.Value;
    }
    // Either flag is enough, and the |= keeps the mark when later options carry none.
    summary.flagged |= (option.Flags & (EFI_IFR_FLAG_DEFAULT | EFI_IFR_FLAG_MANUFACTURING)) != 0;
}

// The options up to the closing keyword, then EFI_IFR_END_ONE_OF_OP, which also ends an ordered
// list.
OptionSummary ParseOptions(VfrContext& context, const VfrToken& keyword, uint64_t maximumValue,
                           const char* closing) {
    OptionSummary summary;
    // Checked before the loop so that an empty list is reported under the question's own keyword
    // rather than as a missing closing word.
    if (!context.cursor.IsKeyword("option")) {
        throw VfrError(context.cursor.Peek(), keyword.text + " needs at least one option");
    }
    while (context.cursor.IsKeyword("option")) {
        ParseOption(context, maximumValue, summary);
    }
    // The loop stops at the first word that is not option, so a misspelt option or a foreign
    // statement inside the list is reported here.
    context.cursor.ExpectKeyword(closing);
    context.cursor.ExpectSymbol(";");
    context.ifr.Append(EFI_IFR_END_ONE_OF_OP, EFI_IFR_END_ONE_OF{});
    return summary;
}

// The largest option value for a scalar field: 255 for one byte, 65535 for other widths. A value
// of 256 is therefore over the limit for a UINT8 field.
uint64_t MaximumOf(const VfrFieldRef& field) {
    return field.width == 1 ? 0xFF : 0xFFFF;
}

// Replaces the question's flags with the union over its options, since oneof and orderedlist
// accept no flags attribute of their own.
void ApplySummary(VfrQuestion& question, const OptionSummary& summary) {
    question.flags = summary.flags;
    question.hasDefault = summary.flagged;
    question.defaultValue = summary.defaultValue;
    question.manufacturingValue = summary.manufacturingValue;
}

} // namespace

void ParseOneOf(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = VfrAttributes::Parse(
        context, keyword, {VARID_ATTRIBUTE, PROMPT_ATTRIBUTE, HELP_ATTRIBUTE, ACCESS_ATTRIBUTE});
    const VfrFieldRef& field = attributes.Field("varid");
    RequireScalar(field, "oneof");
    // The record carries only the field's offset, not its store, so the store has to be selected
    // before the record is appended.
    SelectVarStore(context, field.varId);
    EFI_IFR_ONE_OF record = {};
    record.QuestionId = field.offset;
    record.Width = static_cast<UINT8>(field.width);
    record.Prompt = static_cast<STRING_REF>(attributes.Number("prompt"));
    record.Help = static_cast<STRING_REF>(attributes.Number("help"));
    uint32_t at = context.ifr.Append(EFI_IFR_ONE_OF_OP, record);
    VfrQuestion& question = RecordQuestion(context, EFI_IFR_ONE_OF_OP, field, at, attributes);
    // The question must be appended before ParseOptions runs, because the option records belong
    // directly behind it. The reference is held meanwhile, which relies on ParseOptions recording
    // no question of its own.
    ApplySummary(question, ParseOptions(context, keyword, MaximumOf(field), "endoneof"));
}

// The answer is a byte array holding option values in the user's order, so the field must be an
// array of bytes; MaxEntries is its length.
void ParseOrderedList(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = VfrAttributes::Parse(
        context, keyword, {VARID_ATTRIBUTE, PROMPT_ATTRIBUTE, HELP_ATTRIBUTE, ACCESS_ATTRIBUTE});
    const VfrFieldRef& field = attributes.Field("varid");
    // wholeArray refuses a single element of an array as well as a plain scalar, and the width
    // test keeps the cast to MaxEntries exact.
    if (!field.wholeArray || field.elementSize != 1 || field.width > MAX_ORDERED_ENTRIES) {
        throw VfrError(field.at, "orderedlist needs a UINT8 array of at most 255 entries");
    }
    SelectVarStore(context, field.varId);
    EFI_IFR_ORDERED_LIST record = {};
    record.QuestionId = field.offset;
    record.MaxEntries = static_cast<UINT8>(field.width);
    record.Prompt = static_cast<STRING_REF>(attributes.Number("prompt"));
    record.Help = static_cast<STRING_REF>(attributes.Number("help"));
    uint32_t at = context.ifr.Append(EFI_IFR_ORDERED_LIST_OP, record);
    VfrQuestion& question = RecordQuestion(context, EFI_IFR_ORDERED_LIST_OP, field, at, attributes);
    // Each option value has to fit one array element, hence the limit of 255 whatever the array's
    // length.
    ApplySummary(question, ParseOptions(context, keyword, 0xFF, "endlist"));
}

// The driver counts a check box with any flag as checked by default, in both defaults.
void ParseCheckbox(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes =
        VfrAttributes::Parse(context, keyword,
                             {VARID_ATTRIBUTE, PROMPT_ATTRIBUTE, HELP_ATTRIBUTE, FLAGS_ATTRIBUTE,
                              KEY_ATTRIBUTE, ACCESS_ATTRIBUTE});
    const VfrFieldRef& field = attributes.Field("varid");
    RequireScalar(field, "checkbox");
    // The closing keyword is read before anything is written, so a checkbox that is not closed
    // leaves no record behind.
    context.cursor.ExpectKeyword("endcheckbox");
    context.cursor.ExpectSymbol(";");
    SelectVarStore(context, field.varId);
    EFI_IFR_CHECKBOX record = {};
    FillQuestionFields(&record, attributes);
    uint32_t at = context.ifr.Append(EFI_IFR_CHECKBOX_OP, record);
    VfrQuestion& question = RecordQuestion(context, EFI_IFR_CHECKBOX_OP, field, at, attributes);
    question.hasDefault = true;
    // Uses the flags as they stand in the finished record: flags of 0 give a default of 0, and any
    // other value gives 1.
    question.defaultValue = record.Flags != 0 ? 1 : 0;
    question.manufacturingValue = question.defaultValue;
}

} // namespace tools
