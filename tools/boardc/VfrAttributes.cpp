#include "tools/boardc/VfrAttributes.h"

namespace tools {

namespace {

const VfrAttributeSpec& FindSpec(const std::vector<VfrAttributeSpec>& specs,
                                 const VfrToken& statement, const VfrToken& name) {
    for (const VfrAttributeSpec& wanted : specs) {
        if (name.text == wanted.name) {
            return wanted;
        }
    }
    throw VfrError(name, statement.text + " takes no attribute " + name.text);
}

void ParseValue(VfrContext& context, const VfrAttributeSpec& wanted, VfrAttribute& attribute) {
    attribute.valueAt = context.cursor.Peek();
    switch (wanted.kind) {
    case VfrValueKind::Number:
        attribute.number = context.cursor.ExpectNumber(wanted.maximum, wanted.name);
        return;
    case VfrValueKind::Token:
        attribute.number = ParseStringToken(context);
        return;
    case VfrValueKind::Flags:
        attribute.number = ParseFlags(context);
        return;
    case VfrValueKind::Field:
        attribute.field = ParseFieldRef(context);
        return;
    case VfrValueKind::Name:
        context.cursor.ExpectVarStoreName();
        return;
    case VfrValueKind::Guid:
        attribute.guid = context.cursor.ExpectGuid();
        return;
    }
}

} // namespace

VfrAttributes VfrAttributes::Parse(VfrContext& context, const VfrToken& statement,
                                   std::initializer_list<VfrAttributeSpec> specList) {
    std::vector<VfrAttributeSpec> specs(specList);
    VfrCursor& cursor = context.cursor;
    VfrAttributes result;
    while (cursor.Peek().kind == VfrTokenKind::Name && cursor.IsSymbol("=", 1)) {
        VfrAttribute attribute;
        attribute.at = cursor.Take();
        attribute.name = attribute.at.text;
        const VfrAttributeSpec& wanted = FindSpec(specs, statement, attribute.at);
        unsigned count = 0;
        // Counts the earlier ones of this name. With maxCount 2, the third finds a count of 2 and
        // is refused.
        while (result.Find(wanted.name, count) != nullptr) {
            count++;
        }
        if (count >= wanted.maxCount) {
            throw VfrError(attribute.at, attribute.name + " is given twice");
        }
        cursor.ExpectSymbol("=");
        ParseValue(context, wanted, attribute);
        result.attributes_.push_back(attribute);
        if (!cursor.AcceptSymbol(",")) {
            break;
        }
    }
    for (const VfrAttributeSpec& wanted : specs) {
        if (wanted.required && result.Find(wanted.name) == nullptr) {
            // A missing attribute has no token of its own, so the error points at the statement
            // keyword.
            throw VfrError(statement, statement.text + " needs " + wanted.name);
        }
    }
    return result;
}

const VfrAttribute* VfrAttributes::Find(const char* name, unsigned occurrence) const {
    for (const VfrAttribute& attribute : attributes_) {
        // The count drops only on a name match, because && stops before it otherwise; occurrence 1
        // therefore passes one match and returns the second.
        if (attribute.name == name && occurrence-- == 0) {
            return &attribute;
        }
    }
    return nullptr;
}

uint64_t VfrAttributes::Number(const char* name, uint64_t fallback) const {
    const VfrAttribute* attribute = Find(name);
    return attribute != nullptr ? attribute->number : fallback;
}

const VfrFieldRef& VfrAttributes::Field(const char* name) const {
    // There is no null check, so name must be an attribute that the statement's specs marked as
    // required.
    return Find(name)->field;
}

} // namespace tools
