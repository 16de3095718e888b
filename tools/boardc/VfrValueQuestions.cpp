/*
 * Parses the questions with a typed-in value and writes their records. Attributes are parsed and
 * checked against the width of the field first, and the varstore is selected only once the closing
 * keyword has been read, so a faulty question writes nothing. Numeric, date and time share one
 * path through ParseCheckedNumeric and EmitNumeric; string and password share ParseTextQuestion
 * and TextRecord. Numeric-shaped questions also record a default, while text questions do not.
 */
#include "tools/boardc/VfrValueQuestions.h"

#include "tools/boardc/VfrAttributes.h"

namespace tools {

namespace {

// The attributes of a numeric question and of each part of a date or time.
VfrAttributes ParseNumericAttributes(VfrContext& context, const VfrToken& keyword) {
    return VfrAttributes::Parse(context, keyword,
                                {VARID_ATTRIBUTE,
                                 PROMPT_ATTRIBUTE,
                                 HELP_ATTRIBUTE,
                                 FLAGS_ATTRIBUTE,
                                 KEY_ATTRIBUTE,
                                 ACCESS_ATTRIBUTE,
                                 {"minimum", VfrValueKind::Number, 0xFFFF, true},
                                 {"maximum", VfrValueKind::Number, 0xFFFF, true},
                                 {"step", VfrValueKind::Number, 0xFFFF, true},
                                 {"default", VfrValueKind::Number, 0xFFFF, true}});
}

// The field's width narrows the 16-bit limits set in ParseNumericAttributes. Find is dereferenced
// without a null test because these attributes are marked as required there.
void CheckNumericRange(const VfrAttributes& attributes, const VfrFieldRef& field) {
    uint64_t fieldMaximum = field.width == 1 ? 0xFF : 0xFFFF;
    for (const char* name : {"minimum", "maximum", "default"}) {
        const VfrAttribute& attribute = *attributes.Find(name);
        // On a one-byte field a maximum of 300 is refused here, since 300 is above 255. The error
        // points at the value, not at the attribute's name.
        if (attribute.number > fieldMaximum) {
            throw VfrError(attribute.valueAt, std::string(name) + " does not fit a " +
                                                  std::to_string(field.width) + "-byte field");
        }
    }
    uint64_t minimum = attributes.Number("minimum");
    uint64_t maximum = attributes.Number("maximum");
    // Equal bounds are allowed and leave a single possible value.
    if (minimum > maximum) {
        throw VfrError(attributes.Find("maximum")->valueAt, "maximum is below minimum");
    }
    const VfrAttribute& fallback = *attributes.Find("default");
    // Both ends are included: with 10..20, defaults of 10 and 20 pass and 21 is refused.
    if (fallback.number < minimum || fallback.number > maximum) {
        throw VfrError(fallback.valueAt, "default is outside minimum..maximum");
    }
}

// Writes one numeric-shaped record (a numeric, or one part of a date or time).
void EmitNumeric(VfrContext& context, UINT8 opCode, const VfrAttributes& attributes) {
    const VfrFieldRef& field = attributes.Field("varid");
    EFI_IFR_NUMERIC record = {};
    FillQuestionFields(&record, attributes);
    record.Minimum = static_cast<UINT16>(attributes.Number("minimum"));
    record.Maximum = static_cast<UINT16>(attributes.Number("maximum"));
    record.Step = static_cast<UINT16>(attributes.Number("step"));
    record.Default = static_cast<UINT16>(attributes.Number("default"));
    uint32_t at = context.ifr.Append(opCode, record);
    VfrQuestion& question = RecordQuestion(context, opCode, field, at, attributes);
    question.hasDefault = true;
    // There is one default attribute, so the normal and the manufacturing default are the same.
    question.defaultValue = record.Default;
    question.manufacturingValue = record.Default;
}

// The keyword's text goes into the scalar check, so for a date or time the message names the part,
// such as month.
VfrAttributes ParseCheckedNumeric(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = ParseNumericAttributes(context, keyword);
    const VfrFieldRef& field = attributes.Field("varid");
    RequireScalar(field, keyword.text.c_str());
    CheckNumericRange(attributes, field);
    return attributes;
}

// A date or a time: three parts, each a numeric record with the date's or time's opcode, all
// in one varstore since the driver reads them as one control.
void ParseThreeParts(VfrContext& context, UINT8 opCode, const char* const (&parts)[3],
                     const char* closing) {
    // The parts are held back until the third one and the closing keyword have been read, so that
    // three records or none are written.
    std::vector<VfrAttributes> partAttributes;
    for (const char* part : parts) {
        VfrToken keyword = context.cursor.ExpectKeyword(part);
        partAttributes.push_back(ParseCheckedNumeric(context, keyword));
        const VfrFieldRef& field = partAttributes.back().Field("varid");
        // Each part is compared with the first one; the first compares with itself and passes.
        if (field.varId != partAttributes.front().Field("varid").varId) {
            throw VfrError(field.at,
                           std::string(part) + " is in another varstore than " + parts[0]);
        }
    }
    context.cursor.ExpectKeyword(closing);
    context.cursor.ExpectSymbol(";");
    // One selection serves the three records, because the loop above has shown that they share a
    // store.
    SelectVarStore(context, partAttributes.front().Field("varid").varId);
    for (const VfrAttributes& attributes : partAttributes) {
        EmitNumeric(context, opCode, attributes);
    }
}

// The two lists differ only in encoding, which a password may have and which is not marked as
// required. minsize and maxsize are required, and CheckTextSizes relies on that.
VfrAttributes ParseTextAttributes(VfrContext& context, const VfrToken& keyword, bool password) {
    if (password) {
        return VfrAttributes::Parse(context, keyword,
                                    {VARID_ATTRIBUTE,
                                     PROMPT_ATTRIBUTE,
                                     HELP_ATTRIBUTE,
                                     FLAGS_ATTRIBUTE,
                                     KEY_ATTRIBUTE,
                                     ACCESS_ATTRIBUTE,
                                     {"minsize", VfrValueKind::Number, 0xFF, true},
                                     {"maxsize", VfrValueKind::Number, 0xFF, true},
                                     {"encoding", VfrValueKind::Number, 0xFFFF}});
    }
    return VfrAttributes::Parse(context, keyword,
                                {VARID_ATTRIBUTE,
                                 PROMPT_ATTRIBUTE,
                                 HELP_ATTRIBUTE,
                                 FLAGS_ATTRIBUTE,
                                 KEY_ATTRIBUTE,
                                 ACCESS_ATTRIBUTE,
                                 {"minsize", VfrValueKind::Number, 0xFF, true},
                                 {"maxsize", VfrValueKind::Number, 0xFF, true}});
}

// The text is kept as CHAR16, so maxsize characters take twice as many bytes of the field; the
// op's Width byte holds the field's size.
void CheckTextSizes(const VfrAttributes& attributes) {
    const VfrFieldRef& field = attributes.Field("varid");
    if (field.width > 0xFF) {
        throw VfrError(field.at, "a text field may be at most 255 bytes");
    }
    const VfrAttribute& maxSize = *attributes.Find("maxsize");
    // A 40-byte field holds up to 20 characters: 21 would need 42 bytes. An odd width rounds down,
    // so 255 bytes allow 127.
    if (maxSize.number == 0 || maxSize.number * 2 > field.width) {
        throw VfrError(maxSize.valueAt, "maxsize must be 1 to " + std::to_string(field.width / 2) +
                                            " characters for this field");
    }
    const VfrAttribute& minSize = *attributes.Find("minsize");
    // minsize may be 0 or equal to maxsize.
    if (minSize.number > maxSize.number) {
        throw VfrError(minSize.valueAt, "minsize is above maxsize");
    }
}

// The fields a string and a password share, in the same places.
template <typename T> T TextRecord(const VfrAttributes& attributes) {
    T record = {};
    FillQuestionFields(&record, attributes);
    record.MinSize = static_cast<UINT8>(attributes.Number("minsize"));
    record.MaxSize = static_cast<UINT8>(attributes.Number("maxsize"));
    return record;
}

// Does everything that comes before the record: parsing, size checks, the closing keyword and the
// choice of varstore. The caller should append its record next, while that store is still the
// selected one.
VfrAttributes ParseTextQuestion(VfrContext& context, const VfrToken& keyword, bool password) {
    VfrAttributes attributes = ParseTextAttributes(context, keyword, password);
    CheckTextSizes(attributes);
    context.cursor.ExpectKeyword(password ? "endpassword" : "endstring");
    context.cursor.ExpectSymbol(";");
    SelectVarStore(context, attributes.Field("varid").varId);
    return attributes;
}

} // namespace

void ParseString(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = ParseTextQuestion(context, keyword, false);
    auto record = TextRecord<EFI_IFR_STRING>(attributes);
    uint32_t at = context.ifr.Append(EFI_IFR_STRING_OP, record);
    // The returned question is left as it is, since a string has no default attribute to store.
    RecordQuestion(context, EFI_IFR_STRING_OP, attributes.Field("varid"), at, attributes);
}

void ParsePassword(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = ParseTextQuestion(context, keyword, true);
    auto record = TextRecord<EFI_IFR_PASSWORD>(attributes);
    // The one field a password adds to the shared ones; it has to be set before the record is
    // appended.
    record.Encoding = static_cast<UINT16>(attributes.Number("encoding"));
    uint32_t at = context.ifr.Append(EFI_IFR_PASSWORD_OP, record);
    RecordQuestion(context, EFI_IFR_PASSWORD_OP, attributes.Field("varid"), at, attributes);
}

void ParseNumeric(VfrContext& context, const VfrToken& keyword) {
    VfrAttributes attributes = ParseCheckedNumeric(context, keyword);
    // The numeric and its closing keyword are complete before the store is selected and the record
    // written.
    context.cursor.ExpectKeyword("endnumeric");
    context.cursor.ExpectSymbol(";");
    SelectVarStore(context, attributes.Field("varid").varId);
    EmitNumeric(context, EFI_IFR_NUMERIC_OP, attributes);
}

// The date's own keyword is unused because each part brings its own keyword for messages.
void ParseDate(VfrContext& context, const VfrToken&) {
    static const char* const parts[3] = {"year", "month", "day"};
    ParseThreeParts(context, EFI_IFR_DATE_OP, parts, "enddate");
}

void ParseTime(VfrContext& context, const VfrToken&) {
    static const char* const parts[3] = {"hour", "minute", "second"};
    ParseThreeParts(context, EFI_IFR_TIME_OP, parts, "endtime");
}

} // namespace tools
