// The "name = value, name = value" lists that configure every statement. Each statement says
// which attributes it takes, of which kind, and which are required; the list ends at the first
// token that does not start another attribute, so a trailing comma before the closing keyword
// is fine.
#pragma once

#include "tools/boardc/VfrContext.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace tools {

enum class VfrValueKind { Number, Token, Flags, Field, Guid, Name };

struct VfrAttributeSpec {
    const char* name;
    VfrValueKind kind;
    // The largest number a Number attribute takes.
    uint64_t maximum = 0;
    bool required = false;
    // How often the attribute may be given (a text statement takes two "text").
    unsigned maxCount = 1;
};

struct VfrAttribute {
    std::string name;
    VfrToken at;
    // Where the value starts; for a Name attribute, the name itself.
    VfrToken valueAt;
    uint64_t number = 0;
    VfrFieldRef field;
    EFI_GUID guid = {};
};

class VfrAttributes {
public:
    // Reads the list after statement (the keyword, used for the message of a missing
    // attribute).
    static VfrAttributes Parse(VfrContext& context, const VfrToken& statement,
                               std::initializer_list<VfrAttributeSpec> specs);

    // The occurrence-th attribute with that name, or null.
    const VfrAttribute* Find(const char* name, unsigned occurrence = 0) const;
    // A number, token or flags value; fallback when the attribute is absent.
    uint64_t Number(const char* name, uint64_t fallback = 0) const;
    // A required field attribute.
    const VfrFieldRef& Field(const char* name) const;

private:
    std::vector<VfrAttribute> attributes_;
};

// The attributes every question takes besides its own.
constexpr VfrAttributeSpec PROMPT_ATTRIBUTE = {"prompt", VfrValueKind::Token, 0, true};
constexpr VfrAttributeSpec HELP_ATTRIBUTE = {"help", VfrValueKind::Token, 0, true};
constexpr VfrAttributeSpec VARID_ATTRIBUTE = {"varid", VfrValueKind::Field, 0, true};
constexpr VfrAttributeSpec FLAGS_ATTRIBUTE = {"flags", VfrValueKind::Flags};
constexpr VfrAttributeSpec KEY_ATTRIBUTE = {"key", VfrValueKind::Number, 0xFFFF};
constexpr VfrAttributeSpec ACCESS_ATTRIBUTE = {"access", VfrValueKind::Number, 3};

// The fields every Framework question record shares, in the same places: the question's place
// in its variable, its width, texts, flags and key.
template <typename Record>
void FillQuestionFields(Record* record, const VfrAttributes& attributes) {
    const VfrFieldRef& field = attributes.Field("varid");
    record->QuestionId = field.offset;
    record->Width = static_cast<UINT8>(field.width);
    record->Prompt = static_cast<STRING_REF>(attributes.Number("prompt"));
    record->Help = static_cast<STRING_REF>(attributes.Number("help"));
    record->Flags = static_cast<UINT8>(attributes.Number("flags"));
    record->Key = static_cast<UINT16>(attributes.Number("key"));
}

} // namespace tools
