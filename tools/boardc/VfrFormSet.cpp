#include "tools/boardc/VfrFormSet.h"

#include "tools/boardc/VfrAttributes.h"
#include "tools/boardc/VfrStatements.h"

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

// The driver widens at most 39 characters of a varstore's name.
constexpr size_t MAX_VARSTORE_NAME = 39;

// EFI_GUID is 16 bytes without padding (4 + 2 + 2 + 8), so comparing raw bytes compares the
// fields.
bool SameGuid(const EFI_GUID& first, const EFI_GUID& second) {
    return std::memcmp(&first, &second, sizeof first) == 0;
}

const VfrStructType& FindType(const VfrContext& context, const VfrToken& name) {
    for (const VfrStructType& type : context.types) {
        if (type.name == name.text) {
            return type;
        }
    }
    throw VfrError(name, "no structure is named " + name.text);
}

// The op holds the name in 8-bit characters, which the driver widens one to one.
void CheckVarStoreName(const VfrContext& context, const VfrToken& name) {
    if (name.text.size() > MAX_VARSTORE_NAME) {
        throw VfrError(name, "varstore name is longer than 39 characters");
    }
    for (char c : name.text) {
        if (c < ' ' || c > '~') {
            throw VfrError(name, "a varstore name holds printable ASCII characters only");
        }
    }
    for (const VfrVarStore& store : context.varStores) {
        if (store.name == name.text) {
            throw VfrError(name, "a varstore is already named " + name.text);
        }
    }
}

// Id 0 is the form set's own "Setup" variable, which the driver finds by the form-set GUID;
// every other id names its variable by name and GUID.
void CheckVarStoreIdentity(const VfrContext& context, const VfrAttributes& attributes,
                           VfrVarStore& store) {
    // varid can be dereferenced untested because ParseVarStore declares it required; guid is
    // optional and is tested below.
    const VfrAttribute& varId = *attributes.Find("varid");
    for (const VfrVarStore& other : context.varStores) {
        if (other.varId == store.varId) {
            throw VfrError(varId.valueAt, "varid " + varId.valueAt.text + " is already used");
        }
    }
    const VfrAttribute* guid = attributes.Find("guid");
    if (store.varId != 0) {
        if (guid == nullptr) {
            throw VfrError(varId.valueAt, "a varstore other than varid 0 needs a guid");
        }
        store.guid = guid->guid;
        return;
    }
    if (store.name != "Setup") {
        throw VfrError(attributes.Find("name")->valueAt,
                       "the varstore with varid 0 must be named Setup");
    }
    // For id 0 the guid may be left out or may repeat the form set's; either way the stored one
    // comes from the form set.
    if (guid != nullptr && !SameGuid(guid->guid, context.formSetGuid)) {
        throw VfrError(guid->valueAt, "the varstore with varid 0 has the form set's GUID");
    }
    store.guid = context.formSetGuid;
}

void ParseVarStore(VfrContext& context) {
    VfrToken keyword = context.cursor.ExpectKeyword("varstore");
    const VfrStructType& type = FindType(context, context.cursor.ExpectName("a structure name"));
    context.cursor.ExpectSymbol(",");
    VfrAttributes attributes =
        VfrAttributes::Parse(context, keyword,
                             {{"name", VfrValueKind::Name, 0, true},
                              {"guid", VfrValueKind::Guid},
                              {"varid", VfrValueKind::Number, 0xFFFF, true}});
    context.cursor.ExpectSymbol(";");
    // The checks run before push_back, so the new varstore is compared only with earlier ones and
    // never with itself.
    CheckVarStoreName(context, attributes.Find("name")->valueAt);
    VfrVarStore store;
    store.name = attributes.Find("name")->valueAt.text;
    store.typeName = type.name;
    store.varId = static_cast<uint16_t>(attributes.Number("varid"));
    store.size = type.size;
    store.fields = type.fields;
    CheckVarStoreIdentity(context, attributes, store);
    context.varStores.push_back(store);
}

// Id 0 needs no op: the driver maps it to the form set's "Setup" variable by itself, and an op
// would only add a second record for the same variable.
void EmitVarStores(VfrContext& context) {
    for (const VfrVarStore& store : context.varStores) {
        if (store.varId == 0) {
            continue;
        }
        EFI_IFR_VARSTORE record = {};
        record.Guid = store.guid;
        record.VarId = store.varId;
        record.Size = store.size;
        // The tail includes the name's terminating zero: a name of 5 characters adds 6 bytes to
        // the op's length.
        context.ifr.AppendWithTail(EFI_IFR_VARSTORE_OP, record, store.name.c_str(),
                                   store.name.size() + 1);
    }
}

void EmitFormSet(VfrContext& context, const VfrAttributes& attributes) {
    EFI_IFR_FORM_SET record = {};
    record.Guid = context.formSetGuid;
    record.FormSetTitle = static_cast<STRING_REF>(attributes.Number("title"));
    record.Help = static_cast<STRING_REF>(attributes.Number("help"));
    record.Class = static_cast<UINT16>(attributes.Number("class"));
    record.SubClass = static_cast<UINT16>(attributes.Number("subclass"));
    // The size of the form set's own variable goes into the form-set op itself, since it gets no
    // varstore op; without a varstore of id 0 it stays 0.
    for (const VfrVarStore& store : context.varStores) {
        if (store.varId == 0) {
            record.NvDataSize = store.size;
        }
    }
    context.ifr.Append(EFI_IFR_FORM_SET_OP, record);
    EmitVarStores(context);
}

void ParseForm(VfrContext& context) {
    VfrToken keyword = context.cursor.ExpectKeyword("form");
    VfrAttributes attributes = VfrAttributes::Parse(
        context, keyword,
        {{"formid", VfrValueKind::Number, 0xFFFF, true}, {"title", VfrValueKind::Token, 0, true}});
    context.cursor.ExpectSymbol(";");
    const VfrAttribute& formId = *attributes.Find("formid");
    auto& ids = context.formIds;
    if (formId.number == 0 || std::find(ids.begin(), ids.end(), formId.number) != ids.end()) {
        throw VfrError(formId.valueAt, "form id " + formId.valueAt.text + " is 0 or used twice");
    }
    ids.push_back(static_cast<uint16_t>(formId.number));
    EFI_IFR_FORM record = {};
    record.FormId = static_cast<UINT16>(formId.number);
    record.FormTitle = static_cast<STRING_REF>(attributes.Number("title"));
    context.ifr.Append(EFI_IFR_FORM_OP, record);
    // ParseStatement does the work inside the condition. When it returns false the next token must
    // be endform, so a word it does not take is reported there.
    while (ParseStatement(context)) {
    }
    context.cursor.ExpectKeyword("endform");
    context.cursor.ExpectSymbol(";");
    context.ifr.Append(EFI_IFR_END_FORM_OP, EFI_IFR_END_FORM{});
}

// Runs after the last form because a goto may name a form further down: a goto to form 3 inside
// form 1 can be judged only once both ids are in formIds.
void CheckGotoTargets(const VfrContext& context) {
    const auto& ids = context.formIds;
    for (const VfrGotoTarget& target : context.gotoTargets) {
        if (std::find(ids.begin(), ids.end(), target.formId) == ids.end()) {
            throw VfrError(target.at, "goto names form " + target.at.text +
                                          ", which this form set does not hold");
        }
    }
}

void ParseFormSet(VfrContext& context) {
    VfrToken keyword = context.cursor.ExpectKeyword("formset");
    VfrAttributes attributes = VfrAttributes::Parse(context, keyword,
                                                    {{"guid", VfrValueKind::Guid, 0, true},
                                                     {"title", VfrValueKind::Token, 0, true},
                                                     {"help", VfrValueKind::Token, 0, true},
                                                     {"class", VfrValueKind::Number, 0xFFFF},
                                                     {"subclass", VfrValueKind::Number, 0xFFFF}});
    // Must be set before the varstores are read, since CheckVarStoreIdentity compares against it
    // and copies it into varid 0.
    context.formSetGuid = attributes.Find("guid")->guid;
    while (context.cursor.IsKeyword("varstore")) {
        ParseVarStore(context);
    }
    // Waits for all varstores because the op holds the size of varid 0, yet precedes the forms,
    // whose ops must lie inside the form set.
    EmitFormSet(context, attributes);
    // At least one form is required; the loop alone would accept none.
    if (!context.cursor.IsKeyword("form")) {
        context.cursor.Fail("a form");
    }
    while (context.cursor.IsKeyword("form")) {
        ParseForm(context);
    }
    context.cursor.ExpectKeyword("endformset");
    context.cursor.ExpectSymbol(";");
    context.ifr.Append(EFI_IFR_END_FORM_SET_OP, EFI_IFR_END_FORM_SET{});
    CheckGotoTargets(context);
}

} // namespace

void ParseFormFile(VfrContext& context) {
    while (context.cursor.IsKeyword("typedef")) {
        // Kept because ParseStructType moves the cursor on, and a duplicate should be reported at
        // its typedef.
        VfrToken at = context.cursor.Peek();
        VfrStructType type = ParseStructType(context.cursor);
        for (const VfrStructType& other : context.types) {
            if (other.name == type.name) {
                throw VfrError(at, "structure " + type.name + " is declared twice");
            }
        }
        context.types.push_back(type);
    }
    ParseFormSet(context);
    // A second formset, or a typedef after the first one, ends up here as an error.
    if (context.cursor.Peek().kind != VfrTokenKind::End) {
        context.cursor.Fail("end of file");
    }
}

} // namespace tools
