#include "tools/boardc/BoardSetupData.h"

#include "efi/framework/Ifr.h"
#include "platform/host/Utf8.h"
#include "tools/boardc/PagePrecompiler.h"

#include <cstring>

namespace boardc {

namespace {

constexpr size_t PACKAGE_HEADER_SIZE = 6;

// The form-set op of a compiled package, which the VFR compiler always puts first.
EFI_IFR_FORM_SET FormSetOp(const std::vector<uint8_t>& package) {
    EFI_IFR_FORM_SET op = {};
    // A package too short for the op yields an all-zero op, so its title, help and class read as
    // 0.
    if (package.size() >= PACKAGE_HEADER_SIZE + sizeof(op)) {
        std::memcpy(&op, package.data() + PACKAGE_HEADER_SIZE, sizeof(op));
    }
    return op;
}

// The length is the first field of the package, which must hold at least four bytes.
uint32_t PackageLength(const std::vector<uint8_t>& package) {
    uint32_t length = 0;
    std::memcpy(&length, package.data(), sizeof(length));
    return length;
}

class SetupDataBuilder {
public:
    SetupDataBuilder(const CompiledBoard& board, BoardDiagnostics* diagnostics)
        : board(board), manifest(board.manifest), diagnostics(diagnostics) {}

    std::optional<SetupDataContents> Run();

private:
    const CompiledBoard& board;
    const Manifest& manifest;
    BoardDiagnostics* diagnostics;
    // Indices into manifest.formSets, in page order.
    std::vector<size_t> pageOrder;
    SetupDataContents contents;
    PrecompiledPages precompiled;

    void Error(const ManifestPlace& place, const std::string& message) {
        diagnostics->Error(board.manifestFile, place.line, place.column, message);
    }
    std::optional<size_t> FindFormSet(const Placed<std::string>& name);
    std::optional<size_t> FindInPageOrder(const Placed<std::string>& name);
    bool ResolvePageOrder();
    std::optional<VariableRecord> ResolveVariable(const ManifestVariable& variable);
    bool ResolveVariables();
    std::optional<uint16_t> DriverToken(const Placed<std::string>& name);
    bool ResolveDefaultTexts();
    bool Precompile();
    bool DeclaresSetupVariable(const EFI_GUID& guid);
    void DropUndeclaredSetupVariables();
    bool SettleVariableIds();
    std::string BindingVarStore(const VariableRecord& record);
    bool CheckInstalls();
    void WarnOfSharedListGuids();
    void ApplyAccessClasses();
    bool ApplyActions();
    bool ApplyPage(const ManifestPage& entry);
    std::optional<uint32_t> TextOpOffset(const std::vector<uint8_t>& package, uint16_t token);
    bool BuildMainPage();
    bool AddChecksAndListSources();
};

std::optional<size_t> SetupDataBuilder::FindFormSet(const Placed<std::string>& name) {
    for (size_t i = 0; i < manifest.formSets.size(); i++) {
        if (manifest.formSets[i].name == name.value) {
            return i;
        }
    }
    Error(name.place, "no [formset " + name.value + "] in the manifest");
    return std::nullopt;
}

// Returns a position, not a form-set index; pageOrder[position] gives the index. That holds only
// after ResolvePageOrder has succeeded, as it adds one entry per name.
std::optional<size_t> SetupDataBuilder::FindInPageOrder(const Placed<std::string>& name) {
    for (size_t position = 0; position < manifest.pageOrder.size(); position++) {
        if (manifest.pageOrder[position].value == name.value) {
            return position;
        }
    }
    Error(name.place, "form set '" + name.value + "' is not in page-order");
    return std::nullopt;
}

// With form sets A, B, C and page-order C, A this gives pageOrder {2, 0}. A form set may appear
// once at most, so that a name found in page-order stands for one position.
bool SetupDataBuilder::ResolvePageOrder() {
    for (const Placed<std::string>& name : manifest.pageOrder) {
        std::optional<size_t> index = FindFormSet(name);
        if (!index) {
            return false;
        }
        for (size_t earlier : pageOrder) {
            if (earlier == *index) {
                Error(name.place, "form set '" + name.value + "' is twice in page-order");
                return false;
            }
        }
        pageOrder.push_back(*index);
    }
    return true;
}

std::optional<VariableRecord> SetupDataBuilder::ResolveVariable(const ManifestVariable& variable) {
    EFI_GUID guid = variable.guid.value_or(EFI_GUID{});
    std::u16string name = variable.name.value_or(u"");
    uint32_t id = 0;
    if (!variable.varStore.empty()) {
        std::optional<size_t> formSet = FindFormSet(variable.varStoreFormSet);
        if (!formSet) {
            return std::nullopt;
        }
        const tools::VfrVarStore* found = nullptr;
        for (const tools::VfrVarStore& store : board.formSets[*formSet].forms.varStores) {
            found = store.name == variable.varStore ? &store : found;
        }
        if (found == nullptr) {
            Error(variable.varStoreFormSet.place, "form set '" + variable.varStoreFormSet.value +
                                                      "' has no varstore '" + variable.varStore +
                                                      "'");
            return std::nullopt;
        }
        guid = variable.guid.value_or(found->guid);
        name = variable.name.value_or(std::u16string(found->name.begin(), found->name.end()));
        id = found->varId;
        if (variable.id && *variable.id != id) {
            Error(variable.idPlace, "id " + std::to_string(*variable.id) + " differs from varid " +
                                        std::to_string(id) + " of varstore " +
                                        variable.varStoreFormSet.value + "." + variable.varStore +
                                        "; write own-id to give the record an id of its own");
            return std::nullopt;
        }
    }
    if (name.size() >= VARIABLE_NAME_LENGTH) {
        Error(variable.place, "variable name longer than 39 characters");
        return std::nullopt;
    }
    return MakeVariableRecord(guid, name, variable.attributes | variable.flags,
                              variable.ownId.value_or(variable.id.value_or(id)));
}

bool SetupDataBuilder::ResolveVariables() {
    for (const ManifestVariable& variable : manifest.variables) {
        std::optional<VariableRecord> record = ResolveVariable(variable);
        if (!record) {
            return false;
        }
        contents.variables.push_back(*record);
    }
    // Needs at least one variable, as front() of an empty list is undefined. The order of the
    // manifest is kept above, so the first record is variable 0.
    CHAR16 setupName[VARIABLE_NAME_LENGTH];
    std::memcpy(setupName, contents.variables.front().name, sizeof(setupName));
    if (std::u16string(setupName) != u"Setup") {
        Error(manifest.variables.front().place, "variable 0 must be named \"Setup\"");
        return false;
    }
    return true;
}

std::optional<uint16_t> SetupDataBuilder::DriverToken(const Placed<std::string>& name) {
    auto token = board.driverStrings.tokens.find(name.value);
    if (token == board.driverStrings.tokens.end()) {
        Error(name.place, "no string '" + name.value + "' in the driver's strings");
        return std::nullopt;
    }
    return token->second;
}

bool SetupDataBuilder::ResolveDefaultTexts() {
    // Both names are looked up before the result is formed, so that two missing strings give two
    // errors.
    std::optional<uint16_t> header = DriverToken(manifest.defaultHeader);
    std::optional<uint16_t> title = DriverToken(manifest.defaultTitle);
    contents.defaultTexts.headerToken = header.value_or(0);
    contents.defaultTexts.titleToken = title.value_or(0);
    return header && title;
}

bool SetupDataBuilder::Precompile() {
    std::vector<std::vector<uint8_t>> packages;
    for (size_t index : pageOrder) {
        packages.push_back(board.formSets[index].forms.package);
    }
    std::string message;
    std::optional<PrecompiledPages> pages = PrecompilePages(packages, contents.variables, &message);
    if (!pages) {
        Error({1, 1}, message);
        return false;
    }
    precompiled = std::move(*pages);
    return true;
}

bool SetupDataBuilder::DeclaresSetupVariable(const EFI_GUID& guid) {
    for (size_t index : pageOrder) {
        for (const tools::VfrVarStore& store : board.formSets[index].forms.varStores) {
            if (store.name == "Setup" && std::memcmp(&store.guid, &guid, sizeof(guid)) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The page builder gives a form set without a varstore of varid 0 a "Setup" variable of its
// GUID, as the driver does at run time. In the blob that record would only make every save write
// a variable the board never declared, so it is left out. The controls that name it (texts,
// links, conditions before any select: none reads it) name variable 0 instead, the number the
// driver gives a varstore id it does not know.
void SetupDataBuilder::DropUndeclaredSetupVariables() {
    std::vector<VariableRecord>& variables = precompiled.variables;
    std::vector<UINT32> renumbered(variables.size());
    std::vector<VariableRecord> kept;
    for (size_t number = 0; number < variables.size(); number++) {
        const VariableRecord& record = variables[number];
        bool drop = number >= manifest.variables.size() &&
                    std::u16string(record.name) == u"Setup" && !DeclaresSetupVariable(record.guid);
        renumbered[number] = drop ? 0 : static_cast<UINT32>(kept.size());
        if (!drop) {
            kept.push_back(record);
        }
    }
    auto renumber = [&](UINT32 number) {
        return number < renumbered.size() ? renumbered[number] : number;
    };
    for (WrittenPage& page : precompiled.pages) {
        for (WrittenControl& control : page.controls) {
            control.record.variable = renumber(control.record.variable);
            control.record.conditionVariable = renumber(control.record.conditionVariable);
            control.record.conditionVariable2 = renumber(control.record.conditionVariable2);
        }
    }
    variables = std::move(kept);
}

// The varstore of a precompiled form set that the page builder bound to the record (same GUID
// and name), as FORMSET.NAME.
std::string SetupDataBuilder::BindingVarStore(const VariableRecord& record) {
    for (size_t index : pageOrder) {
        for (const tools::VfrVarStore& store : board.formSets[index].forms.varStores) {
            std::u16string name(store.name.begin(), store.name.end());
            if (std::memcmp(&store.guid, &record.guid, sizeof(EFI_GUID)) == 0 &&
                std::memcmp(record.name, name.c_str(), (name.size() + 1) * sizeof(CHAR16)) == 0) {
                return manifest.formSets[index].name + "." + store.name;
            }
        }
    }
    return "?";
}

// The page builder gives a record the varid of every varstore that binds to it, as the driver
// does at run time. A manifest id that differs is an error unless it is an own-id, which the
// blob then keeps.
bool SetupDataBuilder::SettleVariableIds() {
    for (size_t number = 0; number < manifest.variables.size(); number++) {
        const ManifestVariable& variable = manifest.variables[number];
        VariableRecord& record = precompiled.variables[number];
        if (variable.ownId) {
            record.id = *variable.ownId;
        } else if (variable.id && *variable.id != record.id) {
            Error(variable.idPlace, "id " + std::to_string(*variable.id) + " differs from varid " +
                                        std::to_string(record.id) + " of varstore " +
                                        BindingVarStore(record) +
                                        ", which binds to this record; write own-id to give "
                                        "the record an id of its own");
            return false;
        }
    }
    return true;
}

// A form set that is neither precompiled nor installed could never be shown.
bool SetupDataBuilder::CheckInstalls() {
    for (size_t index = 0; index < manifest.formSets.size(); index++) {
        const ManifestFormSet& formSet = manifest.formSets[index];
        bool precompiled = false;
        for (size_t position : pageOrder) {
            precompiled = precompiled || position == index;
        }
        if (!formSet.install && !precompiled) {
            Error(formSet.place, "form set '" + formSet.name +
                                     "' is neither in page-order nor installed at boot");
            return false;
        }
    }
    return true;
}

// The driver takes a list source to mark every variable of its GUID as a list variable: a
// condition on any of them makes a list control. Where the GUID is shared, that may not be what
// the author meant, so it is said unless the source says shared-guid = yes.
void SetupDataBuilder::WarnOfSharedListGuids() {
    for (const ManifestListSource& source : manifest.listSources) {
        std::string sharing;
        size_t count = 0;
        for (size_t number = 0; number < contents.variables.size(); number++) {
            const VariableRecord& record = contents.variables[number];
            if (std::memcmp(&record.guid, &source.guid, sizeof(EFI_GUID)) != 0) {
                continue;
            }
            sharing += (count++ != 0 ? ", " : "") + std::to_string(number) + " (" +
                       host::Utf16ToUtf8(std::u16string(record.name)) + ")";
        }
        if (count > 1 && !source.sharedGuid) {
            diagnostics->Warning(board.manifestFile, source.guidPlace.line,
                                 source.guidPlace.column,
                                 "every variable of this GUID is a list variable of this source: " +
                                     sharing + "; write shared-guid = yes if that is meant");
        }
    }
}

// The access class has no place in Framework IFR; the VFR compiler hands it over per question.
void SetupDataBuilder::ApplyAccessClasses() {
    // Starts at 1 because the main page has no entry in pagePackage.
    for (size_t page = 1; page < precompiled.pages.size(); page++) {
        const tools::VfrResult& forms =
            board.formSets[pageOrder[precompiled.pagePackage[page - 1]]].forms;
        for (WrittenControl& control : precompiled.pages[page].controls) {
            for (const tools::VfrQuestion& question : forms.questions) {
                // Questions are matched by their offset in the package. An offset of 0 marks a
                // control without an IFR op; no op can lie there, since ops begin after the
                // header.
                if (control.record.ifrOp != 0 && question.opOffset == control.record.ifrOp) {
                    control.record.flags |=
                        static_cast<UINT8>((question.accessClass & 3) << CONTROL_FLAG_ACCESS_SHIFT);
                }
            }
        }
    }
}

// Offset of the first text op of the package whose Text is the token; text ops are the ones
// action lines are made from.
std::optional<uint32_t> SetupDataBuilder::TextOpOffset(const std::vector<uint8_t>& package,
                                                       uint16_t token) {
    // Walks from op to op by each op's second byte, its length: an op of 4 bytes at offset 6 leads
    // to offset 10. A length below 2 ends the walk, since a length of 0 would never move on.
    for (size_t at = PACKAGE_HEADER_SIZE; at + 2 <= package.size() && package[at + 1] >= 2;
         at += package[at + 1]) {
        EFI_IFR_TEXT op = {};
        // The continue still advances past the op. The size check keeps the copy below within the
        // package.
        if (package[at] != EFI_IFR_TEXT_OP || at + sizeof(op) > package.size()) {
            continue;
        }
        std::memcpy(&op, package.data() + at, sizeof(op));
        if (op.Text == token) {
            return static_cast<uint32_t>(at);
        }
    }
    return std::nullopt;
}

bool SetupDataBuilder::ApplyActions() {
    for (const ManifestAction& action : manifest.actions) {
        std::optional<size_t> position = FindInPageOrder(action.formSet);
        if (!position) {
            return false;
        }
        const CompiledFormSet& formSet = board.formSets[pageOrder[*position]];
        auto token = formSet.strings.tokens.find(action.text.value);
        // Stays empty both for an unknown string and for one that no text op uses; the page loop
        // then does not run and the same error follows.
        std::optional<uint32_t> offset;
        if (token != formSet.strings.tokens.end()) {
            offset = TextOpOffset(formSet.forms.package, token->second);
        }
        bool changed = false;
        for (size_t page = 1; offset && page < precompiled.pages.size(); page++) {
            for (WrittenControl& control : precompiled.pages[page].controls) {
                // Offsets repeat from package to package, so the package has to match as well.
                // Each control made from the op is changed, not just the first.
                bool match = precompiled.pagePackage[page - 1] == *position &&
                             control.record.ifrOp == *offset;
                control.record.kind = match ? CONTROL_KIND_ACTION : control.record.kind;
                changed = changed || match;
            }
        }
        if (!changed) {
            Error(action.text.place, "no text statement with text = " + action.text.value +
                                         " in form set '" + action.formSet.value + "'");
            return false;
        }
    }
    return true;
}

bool SetupDataBuilder::ApplyPage(const ManifestPage& entry) {
    std::optional<size_t> position = FindInPageOrder(entry.formSet);
    if (!position) {
        return false;
    }
    const CompiledFormSet& formSet = board.formSets[pageOrder[*position]];
    uint16_t header = 0;
    // Without a header name, header stays 0 and the page keeps the token it has; the flags are
    // added either way.
    if (!entry.header.value.empty()) {
        auto token = formSet.strings.tokens.find(entry.header.value);
        if (token == formSet.strings.tokens.end()) {
            Error(entry.header.place, "no string '" + entry.header.value + "' in form set '" +
                                          entry.formSet.value + "'");
            return false;
        }
        header = token->second;
    }
    for (size_t page = 1; page < precompiled.pages.size(); page++) {
        PageRecord& record = precompiled.pages[page].record;
        // Form ids need the package check too: two form sets can both have a form 1.
        if (precompiled.pagePackage[page - 1] == *position && record.formId == entry.formId.value) {
            record.headerToken = header != 0 ? header : record.headerToken;
            record.pageFlags |= entry.flags;
            return true;
        }
    }
    Error(entry.formId.place, "form set '" + entry.formSet.value + "' has no form " +
                                  std::to_string(entry.formId.value));
    return false;
}

// Reference lines to the first page of each linked form set. They carry no IFR: the form set's
// title and help are tokens of its own package, known to the page once it is bound.
bool SetupDataBuilder::BuildMainPage() {
    std::vector<Placed<std::string>> links = manifest.mainLinks;
    // Without main links, every form set in page-order gets a line.
    if (links.empty()) {
        links = manifest.pageOrder;
    }
    // This reference stays valid because the loop adds controls to the page but no pages to the
    // list.
    WrittenPage& main = precompiled.pages.front();
    for (const Placed<std::string>& link : links) {
        std::optional<size_t> position = FindInPageOrder(link);
        if (!position) {
            return false;
        }
        EFI_IFR_FORM_SET op = FormSetOp(board.formSets[pageOrder[*position]].forms.package);
        WrittenControl control;
        control.record.kind = CONTROL_KIND_REFERENCE;
        control.record.flags = CONTROL_FLAG_VALID;
        control.record.targetPage = precompiled.firstPage[*position];
        control.record.promptToken = op.FormSetTitle;
        control.record.helpToken = op.Help;
        main.controls.push_back(control);
    }
    return true;
}

// The driver matches an installed package to its check entry by class and subclass alone, so two
// precompiled form sets that share both but differ in length would never have their pages bound.
bool SetupDataBuilder::AddChecksAndListSources() {
    for (size_t position = 0; position < pageOrder.size(); position++) {
        const std::vector<uint8_t>& package = board.formSets[pageOrder[position]].forms.package;
        EFI_IFR_FORM_SET op = FormSetOp(package);
        FormSetCheckEntry check = {PackageLength(package), op.Class, op.SubClass};
        // Two form sets with the same class and subclass and lengths 0x200 and 0x240 are refused;
        // with equal lengths both get an entry.
        for (const FormSetCheckEntry& earlier : contents.checks) {
            if (earlier.formClass == check.formClass &&
                earlier.formSubclass == check.formSubclass &&
                earlier.packageLength != check.packageLength) {
                Error(manifest.pageOrder[position].place,
                      "form set '" + manifest.pageOrder[position].value +
                          "' has the class and subclass of an earlier one in page-order");
                return false;
            }
        }
        contents.checks.push_back(check);
    }
    for (const ManifestListSource& source : manifest.listSources) {
        contents.listSources.push_back(
            MakeListSourceRecord(source.guid, source.name, source.flags, source.kind));
    }
    return true;
}

std::optional<SetupDataContents> SetupDataBuilder::Run() {
    bool resolved = ResolvePageOrder();
    resolved = ResolveVariables() && resolved;
    resolved = ResolveDefaultTexts() && resolved;
    if (!resolved || !CheckInstalls() || !Precompile() || !SettleVariableIds()) {
        return std::nullopt;
    }
    DropUndeclaredSetupVariables();
    ApplyAccessClasses();
    if (!ApplyActions() || !BuildMainPage() || !AddChecksAndListSources()) {
        return std::nullopt;
    }
    for (const ManifestPage& page : manifest.pages) {
        if (!ApplyPage(page)) {
            return std::nullopt;
        }
    }
    contents.formSetGuid = manifest.formSetGuid;
    contents.pages = std::move(precompiled.pages);
    contents.variables = std::move(precompiled.variables);
    contents.formSets = std::move(precompiled.formSets);
    WarnOfSharedListGuids();
    return std::move(contents);
}

} // namespace

std::optional<SetupDataContents> BuildBoardSetupData(const CompiledBoard& board,
                                                     BoardDiagnostics* diagnostics) {
    SetupDataBuilder builder(board, diagnostics);
    return builder.Run();
}

} // namespace boardc
