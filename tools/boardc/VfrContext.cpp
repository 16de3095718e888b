#include "tools/boardc/VfrContext.h"

#include "tools/boardc/VfrAttributes.h"

namespace tools {

namespace {

struct FlagName {
    const char* name;
    UINT8 value;
};

constexpr FlagName FLAG_NAMES[] = {
    {"DEFAULT", EFI_IFR_FLAG_DEFAULT},
    {"MANUFACTURING", EFI_IFR_FLAG_MANUFACTURING},
    {"INTERACTIVE", EFI_IFR_FLAG_INTERACTIVE},
    {"NV_ACCESS", EFI_IFR_FLAG_NV_ACCESS},
    {"RESET_REQUIRED", EFI_IFR_FLAG_RESET_REQUIRED},
    {"LATE_CHECK", EFI_IFR_FLAG_LATE_CHECK},
};

// Tries a number first, so bits without a name in FLAG_NAMES can still be set, up to 0xFF. Names
// must match in case.
UINT8 ParseFlag(VfrCursor& cursor) {
    if (cursor.Peek().kind == VfrTokenKind::Number) {
        return static_cast<UINT8>(cursor.ExpectNumber(0xFF, "flags value"));
    }
    VfrToken name = cursor.ExpectName("a flag");
    for (const FlagName& flag : FLAG_NAMES) {
        if (name.text == flag.name) {
            return flag.value;
        }
    }
    throw VfrError(name, "unknown flag " + name.text);
}

const VfrVarStore& FindVarStore(const VfrContext& context, const VfrToken& name) {
    for (const VfrVarStore& store : context.varStores) {
        if (store.name == name.text) {
            return store;
        }
    }
    throw VfrError(name, "no varstore is named " + name.text);
}

const VfrField& FindField(const VfrVarStore& store, const VfrToken& name) {
    for (const VfrField& field : store.fields) {
        if (field.name == name.text) {
            return field;
        }
    }
    throw VfrError(name, store.name + " has no field " + name.text);
}

} // namespace

STRING_REF ParseStringToken(VfrContext& context) {
    VfrCursor& cursor = context.cursor;
    cursor.ExpectKeyword("STRING_TOKEN");
    cursor.ExpectSymbol("(");
    VfrToken name = cursor.ExpectName("a string name");
    cursor.ExpectSymbol(")");
    auto found = context.tokens.find(name.text);
    if (found == context.tokens.end()) {
        throw VfrError(name, "unknown string token " + name.text);
    }
    return found->second;
}

VfrFieldRef ParseFieldRef(VfrContext& context) {
    VfrCursor& cursor = context.cursor;
    VfrFieldRef ref;
    ref.at = cursor.Peek();
    const VfrVarStore& store = FindVarStore(context, cursor.ExpectVarStoreName());
    cursor.ExpectSymbol(".");
    const VfrField& field = FindField(store, cursor.ExpectName("a field name"));
    ref.varId = store.varId;
    ref.offset = field.offset;
    ref.width = field.size;
    ref.elementSize = field.elementSize;
    ref.wholeArray = field.count != 0;
    if (!cursor.IsSymbol("[")) {
        return ref;
    }
    VfrToken bracket = cursor.Take();
    if (field.count == 0) {
        throw VfrError(bracket, field.name + " is not an array");
    }
    uint64_t index = cursor.ExpectNumber(field.count - 1u, "array index");
    cursor.ExpectSymbol("]");
    ref.offset = static_cast<uint16_t>(field.offset + index * field.elementSize);
    ref.width = field.elementSize;
    ref.wholeArray = false;
    return ref;
}

uint16_t ParseVarStoreId(VfrContext& context) {
    return FindVarStore(context, context.cursor.ExpectVarStoreName()).varId;
}

UINT8 ParseFlags(VfrContext& context) {
    UINT8 flags = ParseFlag(context.cursor);
    while (context.cursor.AcceptSymbol("|")) {
        flags |= ParseFlag(context.cursor);
    }
    return flags;
}

// Only a change costs an op: with selection 0 at the start, questions in varstores 0, 2, 2 get one
// select, before the second. selectedVarId must follow every select written, or later calls would
// skip one that is needed.
void SelectVarStore(VfrContext& context, uint16_t varId) {
    if (varId == context.selectedVarId) {
        return;
    }
    EFI_IFR_VARSTORE_SELECT select = {};
    select.VarId = varId;
    context.ifr.Append(EFI_IFR_VARSTORE_SELECT_OP, select);
    context.selectedVarId = varId;
}

VfrQuestion& RecordQuestion(VfrContext& context, UINT8 opCode, const VfrFieldRef& field,
                            uint32_t opOffset, const VfrAttributes& attributes) {
    VfrQuestion question;
    question.opCode = opCode;
    question.varId = field.varId;
    question.offset = field.offset;
    question.width = static_cast<uint8_t>(field.width);
    question.flags = static_cast<uint8_t>(attributes.Number("flags"));
    question.accessClass = static_cast<uint8_t>(attributes.Number("access"));
    question.key = static_cast<uint16_t>(attributes.Number("key"));
    question.opOffset = opOffset;
    context.questions.push_back(question);
    // The reference points into the vector, so the next question recorded may invalidate it.
    return context.questions.back();
}

void RequireScalar(const VfrFieldRef& field, const char* what) {
    // Comes before the width test, which an array of four single bytes would pass with its total
    // width of 4.
    if (field.wholeArray) {
        throw VfrError(field.at,
                       std::string(what) + " needs one element of an array, not all of it");
    }
    if (field.width != 1 && field.width != 2 && field.width != 4) {
        throw VfrError(field.at, std::string(what) + " needs a field of 1, 2 or 4 bytes, not " +
                                     std::to_string(field.width));
    }
}

} // namespace tools
