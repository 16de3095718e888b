#include "tools/boardc/Manifest.h"

#include "tools/boardc/ManifestSyntax.h"

#include <map>
#include <set>

namespace boardc {

namespace {

// What a section accepts for one key. A key that does not repeat is an error the second time; a
// required one is an error when absent.
struct KeyRule {
    const char* key;
    bool required;
    bool repeats;
};

constexpr KeyRule BOARD_KEYS[] = {
    {"guid", true, false},           {"driver-file", true, false},
    {"driver-strings", true, false}, {"default-header", true, false},
    {"default-title", true, false},  {"page-order", true, false},
    {"logo", false, false},          {"small-picture", false, false},
};
constexpr KeyRule FORMSET_KEYS[] = {
    {"vfr", true, false}, {"strings", true, false}, {"install", false, false}};
constexpr KeyRule MAIN_KEYS[] = {{"link", false, true}};
constexpr KeyRule ACTION_KEYS[] = {{"formset", true, false}, {"text", true, false}};
constexpr KeyRule PAGE_KEYS[] = {{"formset", true, false},
                                 {"form", true, false},
                                 {"header", false, false},
                                 {"flags", false, false}};
constexpr KeyRule VARIABLE_KEYS[] = {
    {"varstore", false, false},   {"guid", false, false},  {"name", false, false},
    {"attributes", false, false}, {"flags", false, false}, {"id", false, false},
    {"own-id", false, false},
};
constexpr KeyRule LIST_SOURCE_KEYS[] = {{"guid", true, false},
                                        {"name", true, false},
                                        {"kind", true, false},
                                        {"flags", false, false},
                                        {"shared-guid", false, false}};

struct NamedValue {
    const char* name;
    uint32_t value;
};

constexpr NamedValue PAGE_FLAGS[] = {{"swallow-keys", 0x4}};
constexpr NamedValue VARIABLE_FLAGS[] = {{"skip-write", 0x100}, {"skip-read", 0x200}};
// Plain numbers rather than bits. A kind without a name can be written as a number, which
// ReadListSource tries first.
constexpr NamedValue LIST_KINDS[] = {{"boot-options", 1}, {"actions", 2},        {"link-table", 3},
                                     {"languages", 5},    {"legacy-devices", 7}, {"variable-6", 8}};
constexpr NamedValue LIST_FLAGS[] = {{"enter-by-kind", 0x1},
                                     {"start-device", 0x2},
                                     {"start-file-path", 0x4},
                                     {"notify-template", 0x8}};

// The id stored when a variable's id is the word template-single instead of a number.
constexpr uint32_t TEMPLATE_SINGLE = 0xF00A;
// Counted in char16_t units. The message in Name spells out the 39, so the two change together.
constexpr size_t MAX_NAME_CHARACTERS = 39;

class ManifestReader {
public:
    ManifestReader(const std::string& fileName, BoardDiagnostics* diagnostics)
        : fileName(fileName), diagnostics(diagnostics) {}

    std::optional<Manifest> Run(const std::vector<ManifestSection>& sections);

private:
    const std::string& fileName;
    BoardDiagnostics* diagnostics;
    Manifest manifest;
    bool boardSeen = false;
    bool mainSeen = false;
    // The diagnostics may already hold errors from earlier work, so success is judged by growth
    // from this count, not by zero.
    size_t errorsAtStart = 0;
    // Ordered by number, which CollectVariables relies on to find gaps and to fill the table in
    // sequence.
    std::map<uint32_t, ManifestVariable> variables;

    void Error(int line, int column, const std::string& message) {
        diagnostics->Error(fileName, line, column, message);
    }
    void ErrorAt(const ManifestEntry& entry, const std::string& message) {
        Error(entry.line, entry.valueColumn, message);
    }
    template <size_t N> bool CheckKeys(const ManifestSection& section, const KeyRule (&rules)[N]);
    const ManifestEntry* Find(const ManifestSection& section, const char* key) const;
    Placed<std::string> Word(const ManifestEntry& entry) const;
    std::optional<EFI_GUID> Guid(const ManifestEntry* entry);
    std::optional<uint32_t> Number(const ManifestEntry* entry);
    std::optional<bool> YesNo(const ManifestEntry* entry);
    std::optional<uint32_t> VariableId(const ManifestEntry* entry);
    std::optional<std::u16string> Name(const ManifestEntry* entry);
    template <size_t N>
    std::optional<uint32_t> Flags(const ManifestEntry* entry, const NamedValue (&names)[N]);
    std::vector<Placed<std::string>> Words(const ManifestEntry& entry);
    void ReadSection(const ManifestSection& section);
    void ReadBoard(const ManifestSection& section);
    void ReadFormSet(const ManifestSection& section);
    void ReadMain(const ManifestSection& section);
    void ReadAction(const ManifestSection& section);
    void ReadPage(const ManifestSection& section);
    void ReadVariable(const ManifestSection& section);
    void ReadVariableRecord(const ManifestSection& section, ManifestVariable* variable);
    void ReadListSource(const ManifestSection& section);
    void CollectVariables();
};

// True only if this call added no error. Callers must stop on false, because only true guarantees
// that Find succeeds for the required keys. It does not stop at the first problem, so a section's
// unknown, repeated and missing keys are reported together.
template <size_t N>
bool ManifestReader::CheckKeys(const ManifestSection& section, const KeyRule (&rules)[N]) {
    size_t errorsBefore = diagnostics->Errors().size();
    std::set<std::string> seen;
    for (const ManifestEntry& entry : section.entries) {
        const KeyRule* rule = nullptr;
        for (const KeyRule& candidate : rules) {
            rule = entry.key == candidate.key ? &candidate : rule;
        }
        // Unknown keys never enter the set. Known ones are inserted before the repeats test: a
        // second "guid" fails the insert and is reported, while a second "link" fails it too but
        // is let through by its rule.
        if (rule == nullptr) {
            Error(entry.line, entry.keyColumn,
                  "unknown key '" + entry.key + "' in [" + section.kind + "]");
        } else if (!seen.insert(entry.key).second && !rule->repeats) {
            Error(entry.line, entry.keyColumn, "key '" + entry.key + "' given twice");
        }
    }
    // A missing key has no entry to point at, so the error goes to the section's header.
    for (const KeyRule& rule : rules) {
        if (rule.required && seen.count(rule.key) == 0) {
            Error(section.line, section.column,
                  "[" + section.kind + "] needs the key '" + rule.key + "'");
        }
    }
    return diagnostics->Errors().size() == errorsBefore;
}

// Gives the first match, or null. Keys that may repeat need a loop over the entries instead, as in
// ReadMain. The pointer is into the section and lives no longer than it.
const ManifestEntry* ManifestReader::Find(const ManifestSection& section, const char* key) const {
    for (const ManifestEntry& entry : section.entries) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// Takes the value as written, without checking its form, and keeps its place so that a later step
// can report a name that refers to nothing.
Placed<std::string> ManifestReader::Word(const ManifestEntry& entry) const {
    return {entry.value, {entry.line, entry.valueColumn}};
}

// The entry must not be null. A bad value is reported here, so callers may replace the empty
// result without another error.
std::optional<EFI_GUID> ManifestReader::Guid(const ManifestEntry* entry) {
    std::optional<EFI_GUID> guid = ParseManifestGuid(entry->value);
    if (!guid) {
        ErrorAt(*entry,
                "bad GUID '" + entry->value + "' (want XXXXXXXX-XXXX-XXXX-XXXX-" + "XXXXXXXXXXXX)");
    }
    return guid;
}

std::optional<uint32_t> ManifestReader::Number(const ManifestEntry* entry) {
    std::optional<uint32_t> number = ParseManifestNumber(entry->value);
    if (!number) {
        ErrorAt(*entry, "bad number '" + entry->value + "'");
    }
    return number;
}

std::optional<bool> ManifestReader::YesNo(const ManifestEntry* entry) {
    if (entry->value == "yes" || entry->value == "no") {
        return entry->value == "yes";
    }
    ErrorAt(*entry, "expected yes or no, found '" + entry->value + "'");
    return std::nullopt;
}

std::optional<uint32_t> ManifestReader::VariableId(const ManifestEntry* entry) {
    return entry->value == "template-single" ? std::optional<uint32_t>(TEMPLATE_SINGLE)
                                             : Number(entry);
}

std::optional<std::u16string> ManifestReader::Name(const ManifestEntry* entry) {
    std::optional<std::u16string> name = ParseManifestText(entry->value);
    if (!name) {
        ErrorAt(*entry, "expected a \"quoted\" text");
    } else if (name->size() > MAX_NAME_CHARACTERS || name->empty()) {
        ErrorAt(*entry, "a name takes 1 to 39 characters");
        // Needed because name still holds the rejected text, which the return below would hand on.
        return std::nullopt;
    }
    return name;
}

// Combines the named values with OR: skip-write and skip-read together give 0x100 | 0x200 = 0x300.
// One unknown name voids the whole list, and the error points at that item rather than at the
// start of the value.
template <size_t N>
std::optional<uint32_t> ManifestReader::Flags(const ManifestEntry* entry,
                                              const NamedValue (&names)[N]) {
    uint32_t flags = 0;
    for (const ListItem& item : SplitManifestList(entry->value, entry->valueColumn)) {
        const NamedValue* match = nullptr;
        for (const NamedValue& name : names) {
            match = item.text == name.name ? &name : match;
        }
        if (match == nullptr) {
            Error(entry->line, item.column, "unknown flag '" + item.text + "'");
            return std::nullopt;
        }
        flags |= match->value;
    }
    return flags;
}

// All or nothing: one empty item, or one with a blank, tab or quote in it, is reported and makes
// the result empty.
std::vector<Placed<std::string>> ManifestReader::Words(const ManifestEntry& entry) {
    std::vector<Placed<std::string>> words;
    for (const ListItem& item : SplitManifestList(entry.value, entry.valueColumn)) {
        if (item.text.empty() || item.text.find_first_of(" \t\"") != std::string::npos) {
            Error(entry.line, item.column, "expected a name in the list");
            return {};
        }
        words.push_back({item.text, {entry.line, item.column}});
    }
    return words;
}

void ManifestReader::ReadBoard(const ManifestSection& section) {
    if (boardSeen) {
        Error(section.line, section.column, "[board] given twice");
        return;
    }
    // Set before the keys are checked, so a [board] with faulty keys is not reported by Run as
    // absent as well.
    boardSeen = true;
    if (!CheckKeys(section, BOARD_KEYS)) {
        return;
    }
    // The zero GUID only lets reading continue to find further errors; the error Guid recorded
    // makes Run return nothing.
    manifest.formSetGuid = Guid(Find(section, "guid")).value_or(EFI_GUID{});
    manifest.driverFile = Guid(Find(section, "driver-file")).value_or(EFI_GUID{});
    manifest.driverStrings = Word(*Find(section, "driver-strings"));
    manifest.defaultHeader = Word(*Find(section, "default-header"));
    manifest.defaultTitle = Word(*Find(section, "default-title"));
    manifest.pageOrder = Words(*Find(section, "page-order"));
    if (const ManifestEntry* logo = Find(section, "logo")) {
        manifest.logo = Word(*logo);
    }
    if (const ManifestEntry* picture = Find(section, "small-picture")) {
        manifest.smallPicture = Word(*picture);
    }
}

void ManifestReader::ReadFormSet(const ManifestSection& section) {
    // The name also names the output files and the namespace of the token header.
    const std::string& name = section.argument;
    bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789_") == std::string::npos;
    if (!identifier) {
        Error(section.line, section.column, "[formset NAME] needs a name of letters, digits and _");
        return;
    }
    for (const ManifestFormSet& formSet : manifest.formSets) {
        if (formSet.name == section.argument) {
            Error(section.line, section.column, "form set '" + section.argument + "' given twice");
            return;
        }
    }
    if (CheckKeys(section, FORMSET_KEYS)) {
        ManifestFormSet formSet{section.argument,
                                Word(*Find(section, "vfr")),
                                Word(*Find(section, "strings")),
                                {section.line, section.column}};
        if (const ManifestEntry* install = Find(section, "install")) {
            formSet.install = YesNo(install).value_or(true);
        }
        manifest.formSets.push_back(formSet);
    }
}

void ManifestReader::ReadMain(const ManifestSection& section) {
    if (mainSeen) {
        Error(section.line, section.column, "[main] given twice");
        return;
    }
    mainSeen = true;
    if (!CheckKeys(section, MAIN_KEYS)) {
        return;
    }
    // CheckKeys has let only "link" through, so the key needs no test here.
    for (const ManifestEntry& entry : section.entries) {
        std::vector<Placed<std::string>> words = Words(entry);
        if (words.size() > 1) {
            ErrorAt(entry, "a link names one form set");
        }
        // An empty list adds nothing: when Words refuses an item it has already reported it.
        if (words.size() == 1) {
            manifest.mainLinks.push_back(words[0]);
        }
    }
}

void ManifestReader::ReadAction(const ManifestSection& section) {
    if (CheckKeys(section, ACTION_KEYS)) {
        manifest.actions.push_back({Word(*Find(section, "formset")), Word(*Find(section, "text"))});
    }
}

void ManifestReader::ReadPage(const ManifestSection& section) {
    if (!CheckKeys(section, PAGE_KEYS)) {
        return;
    }
    ManifestPage page;
    page.formSet = Word(*Find(section, "formset"));
    const ManifestEntry* form = Find(section, "form");
    // The place is kept beside the number so that a form id that matches no form can still be
    // reported where it was written.
    page.formId = {Number(form).value_or(0), Word(*form).place};
    if (const ManifestEntry* header = Find(section, "header")) {
        page.header = Word(*header);
    }
    if (const ManifestEntry* flags = Find(section, "flags")) {
        page.flags = Flags(flags, PAGE_FLAGS).value_or(0);
    }
    manifest.pages.push_back(page);
}

// A variable is described by a varstore, by a guid and a name, or by a varstore with either of
// these added. What is absent stays empty in the record.
void ManifestReader::ReadVariableRecord(const ManifestSection& section,
                                        ManifestVariable* variable) {
    const ManifestEntry* varStore = Find(section, "varstore");
    if (varStore != nullptr) {
        // Splits at the first dot: "Main.Setup" has it at 4, giving form set "Main" and varstore
        // "Setup". With "A.B.C" the rest, "B.C", is the varstore.
        size_t dot = varStore->value.find('.');
        // Refuses a value with no dot, with nothing before it (".Setup") or with nothing after it
        // ("Main.").
        if (dot == std::string::npos || dot == 0 || dot + 1 == varStore->value.size()) {
            ErrorAt(*varStore, "expected FORMSET.VARSTORE");
            return;
        }
        variable->varStoreFormSet = {varStore->value.substr(0, dot), Word(*varStore).place};
        variable->varStore = varStore->value.substr(dot + 1);
    }
    if (const ManifestEntry* guid = Find(section, "guid")) {
        variable->guid = Guid(guid);
    }
    if (const ManifestEntry* name = Find(section, "name")) {
        variable->name = Name(name);
    }
    // Tests whether the keys are present, not whether their values parsed, so a bad GUID gets its
    // own error and not this one too.
    if (varStore == nullptr &&
        (Find(section, "guid") == nullptr || Find(section, "name") == nullptr)) {
        Error(section.line, section.column, "[variable] needs 'varstore' or 'guid' and 'name'");
    }
}

void ManifestReader::ReadVariable(const ManifestSection& section) {
    std::optional<uint32_t> number = ParseManifestNumber(section.argument);
    if (!number) {
        Error(section.line, section.column, "[variable N] needs its number N");
        return;
    }
    if (variables.count(*number) != 0) {
        Error(section.line, section.column, "variable " + section.argument + " given twice");
        return;
    }
    if (!CheckKeys(section, VARIABLE_KEYS)) {
        return;
    }
    ManifestVariable variable;
    variable.number = *number;
    variable.place = {section.line, section.column};
    ReadVariableRecord(section, &variable);
    if (const ManifestEntry* attributes = Find(section, "attributes")) {
        variable.attributes = Number(attributes).value_or(0);
    }
    if (const ManifestEntry* flags = Find(section, "flags")) {
        variable.flags = Flags(flags, VARIABLE_FLAGS).value_or(0);
    }
    const ManifestEntry* id = Find(section, "id");
    const ManifestEntry* ownId = Find(section, "own-id");
    if (id != nullptr && ownId != nullptr) {
        Error(ownId->line, ownId->keyColumn, "give either 'id' or 'own-id'");
    }
    if (id != nullptr) {
        variable.id = VariableId(id);
        variable.idPlace = Word(*id).place;
    }
    if (ownId != nullptr) {
        variable.ownId = VariableId(ownId);
        variable.idPlace = Word(*ownId).place;
    }
    variables.emplace(*number, variable);
}

void ManifestReader::ReadListSource(const ManifestSection& section) {
    if (!CheckKeys(section, LIST_SOURCE_KEYS)) {
        return;
    }
    ManifestListSource source;
    source.guid = Guid(Find(section, "guid")).value_or(EFI_GUID{});
    source.guidPlace = Word(*Find(section, "guid")).place;
    if (const ManifestEntry* shared = Find(section, "shared-guid")) {
        source.sharedGuid = YesNo(shared).value_or(false);
    }
    source.name = Name(Find(section, "name")).value_or(u"");
    const ManifestEntry* kind = Find(section, "kind");
    std::optional<uint32_t> number = ParseManifestNumber(kind->value);
    source.kind = number ? *number : Flags(kind, LIST_KINDS).value_or(0);
    if (const ManifestEntry* flags = Find(section, "flags")) {
        source.flags = Flags(flags, LIST_FLAGS).value_or(0);
    }
    manifest.listSources.push_back(source);
}

void ManifestReader::ReadSection(const ManifestSection& section) {
    using Handler = void (ManifestReader::*)(const ManifestSection&);
    // A new section kind needs an entry here and a method of this signature; a kind not listed is
    // an error. Static, so it is built once.
    static const std::map<std::string, Handler> HANDLERS = {
        {"board", &ManifestReader::ReadBoard},
        {"formset", &ManifestReader::ReadFormSet},
        {"main", &ManifestReader::ReadMain},
        {"action", &ManifestReader::ReadAction},
        {"page", &ManifestReader::ReadPage},
        {"variable", &ManifestReader::ReadVariable},
        {"list-source", &ManifestReader::ReadListSource},
    };
    auto handler = HANDLERS.find(section.kind);
    if (handler == HANDLERS.end()) {
        Error(section.line, section.column, "unknown section [" + section.kind + "]");
        return;
    }
    (this->*handler->second)(section);
}

// The numbers run from 0 without gaps, so that each is the record's place in the table.
void ManifestReader::CollectVariables() {
    // The number that must come next. With variables 0, 1 and 3, the loop meets 3 while expecting
    // 2, and reports at variable 3 that 2 is missing.
    uint32_t expected = 0;
    for (const auto& [number, variable] : variables) {
        if (number != expected) {
            Error(variable.place.line, variable.place.column,
                  "variable " + std::to_string(number) + " leaves a gap: variable " +
                      std::to_string(expected) + " is missing");
            // Stops at the first gap, since each later number would differ from the expected one
            // as well.
            return;
        }
        manifest.variables.push_back(variable);
        expected++;
    }
    if (variables.empty()) {
        Error(1, 1, "the manifest has no [variable 0]");
        return;
    }
    // The map is ordered and has no gaps by now, so its first entry is variable 0. Its name is
    // compared only when the manifest gives one; with a varstore alone there is nothing to compare
    // yet.
    const ManifestVariable& setup = variables.begin()->second;
    if (setup.name && *setup.name != u"Setup") {
        Error(setup.place.line, setup.place.column, "variable 0 must be named \"Setup\"");
    }
}

std::optional<Manifest> ManifestReader::Run(const std::vector<ManifestSection>& sections) {
    errorsAtStart = diagnostics->Errors().size();
    for (const ManifestSection& section : sections) {
        ReadSection(section);
    }
    if (!boardSeen) {
        Error(1, 1, "the manifest has no [board] section");
    }
    // Must follow the last section, because a missing number may still turn up until then, and
    // precede the error count below, because it reports errors itself.
    CollectVariables();
    if (diagnostics->Errors().size() != errorsAtStart) {
        return std::nullopt;
    }
    // A member is not moved by a plain return, so without std::move the whole manifest would be
    // copied.
    return std::move(manifest);
}

} // namespace

std::optional<Manifest> ParseManifest(const std::string& fileName, const std::string& text,
                                      BoardDiagnostics* diagnostics) {
    std::optional<std::vector<ManifestSection>> sections =
        SplitManifest(fileName, text, diagnostics);
    // Without sections there is nothing to read, and going on would add a misleading error about a
    // missing [board].
    if (!sections) {
        return std::nullopt;
    }
    ManifestReader reader(fileName, diagnostics);
    return reader.Run(*sections);
}

} // namespace boardc
