// The demo board as the board compiler builds it: it compiles, its "Setup" layout puts every
// field the boot manager reads at the offset it reads it from, the fixed variable numbers hold
// the variables the driver expects there, every control kind and list kind appears, the
// installed packages bind the precompiled pages, and the driver's strings hold every token.
#include "boards/demo/Setup.h"
#include "boot/ValueCache.h"
#include "efi/framework/Ifr.h"
#include "forms/GeneratedLists.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"
#include "tools/boardc/BoardCompiler.h"
#include "tools/boardc/PagePrecompiler.h"
#include "tools/boardc/UniReader.h"
#include "tools/boardc/VfrCompiler.h"
#include "ui/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path BOARD_FOLDER =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "boards" / "demo";

// The form sets whose pages are precompiled, in page order; PlatformInfo is installed as IFR only.
const char* const PRECOMPILED_FORM_SETS[] = {"Main",  "Advanced", "Security",
                                             "Power", "Boot",     "Exit"};
const char* const IFR_ONLY_FORM_SET = "PlatformInfo";

constexpr EFI_GUID SETUP_GUID = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr EFI_GUID GLOBAL_GUID = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID LEGACY_GUID = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
constexpr EFI_GUID PLATFORM_INFO_GUID = {
    0x2C6AD304, 0x3F25, 0x4A06, {0x93, 0x60, 0xD1, 0xEA, 0xC3, 0x53, 0x52, 0x8E}};
constexpr EFI_GUID LINK_TABLE_GUID = {
    0x8978891F, 0x4B2C, 0x403A, {0xA4, 0x59, 0x27, 0x70, 0x2E, 0x9C, 0x7F, 0xFB}};
constexpr EFI_GUID LANGUAGE_LIST_GUID = {
    0x701DE6C3, 0x4366, 0x47AC, {0x88, 0x0A, 0x0D, 0xF4, 0xA2, 0xF1, 0xF8, 0x87}};
constexpr EFI_GUID BOOT_MANAGER_GUID = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Records of the blob sit at any alignment, so their GUIDs are compared byte-wise.
bool SameGuid(const void* recordGuid, const EFI_GUID& guid) {
    return std::memcmp(recordGuid, &guid, sizeof(EFI_GUID)) == 0;
}

std::u16string NameOf(const VariableRecord* record) {
    std::u16string name;
    for (size_t i = 0; i < VARIABLE_NAME_LENGTH && record->name[i] != 0; i++) {
        name.push_back(record->name[i]);
    }
    return name;
}

// One form set compiled on its own, as the board compiler compiles it.
tools::VfrResult CompileFormSet(const std::string& name) {
    boardc::BoardDiagnostics uniErrors;
    std::optional<boardc::UniStrings> strings =
        boardc::ReadUni(name + ".uni", ReadFile(BOARD_FOLDER / (name + ".uni")), &uniErrors);
    EXPECT_TRUE(strings.has_value()) << uniErrors.Format();
    tools::TokenMap tokens;
    if (strings) {
        tokens.insert(strings->tokens.begin(), strings->tokens.end());
    }
    tools::Diagnostics vfrErrors;
    std::optional<tools::VfrResult> result = tools::CompileVfr(
        name + ".vfr", ReadFile(BOARD_FOLDER / (name + ".vfr")), tokens, &vfrErrors);
    EXPECT_TRUE(result.has_value())
        << (vfrErrors.empty() ? "" : tools::FormatDiagnostic(vfrErrors.front()));
    return result.value_or(tools::VfrResult{});
}

const tools::VfrVarStore* FindVarStore(const tools::VfrResult& forms, const std::string& name) {
    for (const tools::VfrVarStore& store : forms.varStores) {
        if (store.name == name) {
            return &store;
        }
    }
    return nullptr;
}

class DemoBoardTest : public HostTest {
protected:
    static void SetUpTestSuite() {
        outputs_ = new std::map<std::string, std::vector<uint8_t>>();
        diagnostics_ = new std::string();
        boardc::BoardDiagnostics errors;
        std::optional<std::vector<boardc::BoardOutput>> compiled =
            boardc::CompileBoard(BOARD_FOLDER, &errors);
        *diagnostics_ = errors.Format();
        for (const boardc::BoardOutput& output :
             compiled.value_or(std::vector<boardc::BoardOutput>{})) {
            (*outputs_)[output.name] = output.bytes;
        }
    }

    static void TearDownTestSuite() {
        delete outputs_;
        delete diagnostics_;
    }

    void SetUp() override {
        HostTest::SetUp();
        ASSERT_TRUE(outputs_->count("SetupData.bin")) << *diagnostics_;
        blob_ = outputs_->at("SetupData.bin");
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    }

    void TearDown() override {
        ResetSetupData();
        HostTest::TearDown();
    }

    static const std::vector<uint8_t>& Output(const std::string& name) {
        static const std::vector<uint8_t> none;
        auto found = outputs_->find(name);
        return found == outputs_->end() ? none : found->second;
    }

    // Every control record of every stored page.
    static std::vector<ControlRecord*> AllControls() {
        std::vector<ControlRecord*> controls;
        for (UINT32 page = 0; page < StoredPageCount(); page++) {
            PageRecord* record = GetStoredPageRecord(page);
            for (UINT32 i = 0; record != nullptr && i < record->controlCount; i++) {
                controls.push_back(GetStoredControlRecord(record, i));
            }
        }
        return controls;
    }

    static std::map<std::string, std::vector<uint8_t>>* outputs_;
    static std::string* diagnostics_;
    std::vector<uint8_t> blob_;
};

std::map<std::string, std::vector<uint8_t>>* DemoBoardTest::outputs_ = nullptr;
std::string* DemoBoardTest::diagnostics_ = nullptr;

TEST_F(DemoBoardTest, CompilesToEveryOutput) {
    EXPECT_EQ(*diagnostics_, "");
    std::vector<std::string> expected = {"SetupData.bin", "BootManager.fv",
                                         "DriverStrings.strings"};
    for (const char* formSet : PRECOMPILED_FORM_SETS) {
        expected.push_back(std::string(formSet) + ".ifr");
        expected.push_back(std::string(formSet) + ".strings");
    }
    expected.push_back(std::string(IFR_ONLY_FORM_SET) + ".ifr");
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Output(name).empty());
    }
}

// The fields of "Setup" in the order Setup.h declares them; every form set must declare the
// same layout, since each one edits some of its bytes.
struct SetupField {
    const char* name;
    size_t offset;
    size_t size;
};
#define DEMO_SETUP_FIELD(field)                                                                    \
    { #field, offsetof(DemoSetup, field), sizeof(DemoSetup::field) }
const SetupField SETUP_FIELDS[] = {
    DEMO_SETUP_FIELD(BootTimeout),
    DEMO_SETUP_FIELD(NumLock),
    DEMO_SETUP_FIELD(Year),
    DEMO_SETUP_FIELD(Month),
    DEMO_SETUP_FIELD(Day),
    DEMO_SETUP_FIELD(Hour),
    DEMO_SETUP_FIELD(Minute),
    DEMO_SETUP_FIELD(Second),
    DEMO_SETUP_FIELD(Virtualization),
    DEMO_SETUP_FIELD(SataMode),
    DEMO_SETUP_FIELD(FanTargetTemperature),
    DEMO_SETUP_FIELD(FanProfile),
    DEMO_SETUP_FIELD(Reserved15),
    DEMO_SETUP_FIELD(UserPassword),
    DEMO_SETUP_FIELD(AdminPassword),
    DEMO_SETUP_FIELD(AssetTag),
    DEMO_SETUP_FIELD(VideoOrder),
    DEMO_SETUP_FIELD(OnboardLan),
    DEMO_SETUP_FIELD(Reserved143),
    DEMO_SETUP_FIELD(ShowSetupPrompt),
    DEMO_SETUP_FIELD(AfterPowerFailure),
    DEMO_SETUP_FIELD(WakeOnLan),
    DEMO_SETUP_FIELD(Reserved208),
    DEMO_SETUP_FIELD(ShowBootWarnings),
    DEMO_SETUP_FIELD(ChassisIntrusionDetection),
    DEMO_SETUP_FIELD(Reserved253),
    DEMO_SETUP_FIELD(SecurityChip),
    DEMO_SETUP_FIELD(UserAccessLevel),
    DEMO_SETUP_FIELD(Reserved319),
    DEMO_SETUP_FIELD(BootPriorityMode),
    DEMO_SETUP_FIELD(Reserved333),
    DEMO_SETUP_FIELD(ClassOrder),
    DEMO_SETUP_FIELD(Reserved338),
    DEMO_SETUP_FIELD(HardDiskOrder),
    DEMO_SETUP_FIELD(Reserved351),
    DEMO_SETUP_FIELD(CdromOrder),
    DEMO_SETUP_FIELD(Reserved356),
    DEMO_SETUP_FIELD(FloppyOrder),
    DEMO_SETUP_FIELD(Reserved361),
    DEMO_SETUP_FIELD(PositionOrder),
    DEMO_SETUP_FIELD(Reserved378),
    DEMO_SETUP_FIELD(UefiBootFirst),
    DEMO_SETUP_FIELD(Reserved397),
};
#undef DEMO_SETUP_FIELD

TEST_F(DemoBoardTest, EveryFormSetDeclaresTheSetupLayoutOfSetupH) {
    for (const char* formSet : PRECOMPILED_FORM_SETS) {
        SCOPED_TRACE(formSet);
        tools::VfrResult forms = CompileFormSet(formSet);
        const tools::VfrVarStore* setup = FindVarStore(forms, "Setup");
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->varId, 0);
        EXPECT_EQ(setup->size, sizeof(DemoSetup));
        ASSERT_EQ(setup->fields.size(), std::size(SETUP_FIELDS));
        for (size_t i = 0; i < setup->fields.size(); i++) {
            SCOPED_TRACE(SETUP_FIELDS[i].name);
            EXPECT_EQ(setup->fields[i].name, SETUP_FIELDS[i].name);
            EXPECT_EQ(setup->fields[i].offset, SETUP_FIELDS[i].offset);
            EXPECT_EQ(setup->fields[i].size, SETUP_FIELDS[i].size);
        }
    }
}

// The bytes of "Setup" that the boot manager reads by offset, and the question that edits each.
struct ReadOffset {
    uint16_t offset;
    uint8_t width;
    uint8_t opCode;
    const char* formSet;
};
const ReadOffset READ_OFFSETS[] = {
    {0, 2, EFI_IFR_NUMERIC_OP, "Boot"},         // boot time-out
    {19, 40, EFI_IFR_PASSWORD_OP, "Security"},  // user password
    {59, 40, EFI_IFR_PASSWORD_OP, "Security"},  // full-access password
    {205, 1, EFI_IFR_ONE_OF_OP, "Boot"},        // setup prompt and POST codes
    {251, 1, EFI_IFR_ONE_OF_OP, "Boot"},        // boot-time warnings
    {317, 1, EFI_IFR_ONE_OF_OP, "Security"},    // kept across loading defaults
    {318, 1, EFI_IFR_ONE_OF_OP, "Security"},    // user access level
    {332, 1, EFI_IFR_ONE_OF_OP, "Boot"},        // priority mode
    {334, 4, EFI_IFR_ORDERED_LIST_OP, "Boot"},  // class order
    {343, 8, EFI_IFR_ORDERED_LIST_OP, "Boot"},  // hard-disk order
    {352, 4, EFI_IFR_ORDERED_LIST_OP, "Boot"},  // CD-ROM order
    {357, 4, EFI_IFR_ORDERED_LIST_OP, "Boot"},  // floppy order
    {362, 16, EFI_IFR_ORDERED_LIST_OP, "Boot"}, // position order
    {396, 1, EFI_IFR_CHECKBOX_OP, "Boot"},      // UEFI boot first
};

TEST_F(DemoBoardTest, AQuestionEditsEverySetupByteTheBootManagerReads) {
    std::map<std::string, tools::VfrResult> compiled;
    for (const ReadOffset& read : READ_OFFSETS) {
        SCOPED_TRACE(read.offset);
        if (!compiled.count(read.formSet)) {
            compiled[read.formSet] = CompileFormSet(read.formSet);
        }
        const std::vector<tools::VfrQuestion>& questions = compiled[read.formSet].questions;
        auto question = std::find_if(questions.begin(), questions.end(), [&](const auto& q) {
            return q.varId == 0 && q.offset == read.offset;
        });
        ASSERT_NE(question, questions.end());
        EXPECT_EQ(question->width, read.width);
        EXPECT_EQ(question->opCode, read.opCode);
    }
}

// Variable numbers whose role the boot manager fixes.
struct FixedVariable {
    UINT32 number;
    const char16_t* name;
    EFI_GUID guid;
    bool usedByAControl;
};
const FixedVariable FIXED_VARIABLES[] = {
    {0, u"Setup", SETUP_GUID, true},               // the main setup variable
    {1, u"Lang", GLOBAL_GUID, true},               // the language
    {3, u"UserDefaults", SETUP_GUID, false},       // the custom-defaults snapshot
    {4, u"LinkTable", LINK_TABLE_GUID, true},      // data of the link-table list
    {7, u"BootOrder", GLOBAL_GUID, true},          // boot order
    {8, u"LegacyDevOrder", LEGACY_GUID, true},     // legacy device order
    {11, u"BootManager", BOOT_MANAGER_GUID, true}, // list variable compared at question 3
    {14, u"LangList", LANGUAGE_LIST_GUID, true},   // list variable compared at question 17
    {15, u"LegacyGroup", LEGACY_GUID, true},       // devices of the chosen legacy group
};

TEST_F(DemoBoardTest, FixedVariableNumbersHoldTheirVariables) {
    std::vector<ControlRecord*> controls = AllControls();
    for (const FixedVariable& fixed : FIXED_VARIABLES) {
        SCOPED_TRACE(fixed.number);
        VariableRecord* record = GetStoredVariableRecord(fixed.number);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(NameOf(record), fixed.name);
        EXPECT_TRUE(SameGuid(&record->guid, fixed.guid));
        bool used = std::any_of(controls.begin(), controls.end(), [&](ControlRecord* control) {
            return control->variable == fixed.number || control->conditionVariable == fixed.number;
        });
        EXPECT_EQ(used, fixed.usedByAControl);
    }
    UINT32 languageListId = GetStoredVariableRecord(14)->id;
    EXPECT_EQ(languageListId, TEMPLATE_SINGLE_ID);
}

TEST_F(DemoBoardTest, PrecompiledPagesUseEveryControlKindOfTheBlob) {
    std::set<UINT16> kinds;
    for (ControlRecord* control : AllControls()) {
        kinds.insert(control->kind);
    }
    // Kind 14, the form tab bar, is made by each page itself and never stored.
    const UINT16 expected[] = {
        CONTROL_KIND_REFERENCE, CONTROL_KIND_ACTION,       CONTROL_KIND_TEXT,
        CONTROL_KIND_DATE,      CONTROL_KIND_TIME,         CONTROL_KIND_ONE_OF,
        CONTROL_KIND_SUBTITLE,  CONTROL_KIND_INCONSISTENT, CONTROL_KIND_NUMERIC,
        CONTROL_KIND_PASSWORD,  CONTROL_KIND_ORDERED_LIST, CONTROL_KIND_STRING};
    for (UINT16 kind : expected) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(kinds.count(kind));
    }
}

TEST_F(DemoBoardTest, EveryListKindHasAListSourceAndAControlThatReadsIt) {
    std::vector<ControlRecord*> controls = AllControls();
    const UINT32 expected[] = {LIST_KIND_BOOT_OPTIONS,   LIST_KIND_ACTIONS,
                               LIST_KIND_LINK_TABLE,     LIST_KIND_LANGUAGES,
                               LIST_KIND_LEGACY_DEVICES, LIST_KIND_VARIABLE_6};
    for (UINT32 kind : expected) {
        SCOPED_TRACE(kind);
        bool listed = false;
        bool read = false;
        for (UINT32 i = 0; i < ListSourceCount(); i++) {
            ListSourceRecord* source = GetListSourceRecord(i);
            if (source->kind != kind) {
                continue;
            }
            listed = true;
            read |= std::any_of(controls.begin(), controls.end(), [&](ControlRecord* control) {
                VariableRecord* list = GetStoredVariableRecord(control->conditionVariable);
                return control->condition != 0 && list != nullptr &&
                       std::memcmp(&list->guid, &source->guid, sizeof(EFI_GUID)) == 0;
            });
        }
        EXPECT_TRUE(listed);
        EXPECT_TRUE(read);
    }
}

// The form set's class and subclass as its form-set op gives them.
std::pair<UINT16, UINT16> ClassOf(const std::vector<uint8_t>& package) {
    EFI_IFR_FORM_SET formSet;
    std::memcpy(&formSet, package.data() + 6, sizeof(formSet));
    return {formSet.Class, formSet.SubClass};
}

TEST_F(DemoBoardTest, PrecompiledFormSetsMatchTheirPackagesAndOneIsLeftToTheDriver) {
    std::map<std::pair<UINT16, UINT16>, UINT32> checked;
    for (UINTN i = 0; i < FormSetCheckCount(); i++) {
        const FormSetCheckEntry* entry = GetFormSetCheckEntry(i);
        checked[{entry->formClass, entry->formSubclass}] = entry->packageLength;
    }
    EXPECT_EQ(checked.size(), std::size(PRECOMPILED_FORM_SETS));
    for (const char* formSet : PRECOMPILED_FORM_SETS) {
        SCOPED_TRACE(formSet);
        const std::vector<uint8_t>& package = Output(std::string(formSet) + ".ifr");
        ASSERT_GT(package.size(), 6u + sizeof(EFI_IFR_FORM_SET));
        auto entry = checked.find(ClassOf(package));
        ASSERT_NE(entry, checked.end());
        EXPECT_EQ(entry->second, package.size());
    }
    const std::vector<uint8_t>& ifrOnly = Output(std::string(IFR_ONLY_FORM_SET) + ".ifr");
    ASSERT_GT(ifrOnly.size(), 6u + sizeof(EFI_IFR_FORM_SET));
    EXPECT_FALSE(checked.count(ClassOf(ifrOnly)));
}

// The driver builds the IFR-only form set when setup starts; the board compiler's precompiler
// runs that same builder, here over the stored variable table as the run-time build starts it.
TEST_F(DemoBoardTest, TheIfrOnlyFormSetBuildsItsPagesAndItsOwnSetupVariable) {
    std::vector<VariableRecord> stored(TableCount(StoredVariableTable));
    for (size_t i = 0; i < stored.size(); i++) {
        std::memcpy(&stored[i], GetStoredVariableRecord(i), sizeof(VariableRecord));
    }
    std::string message;
    std::optional<boardc::PrecompiledPages> built = boardc::PrecompilePages(
        {Output(std::string(IFR_ONLY_FORM_SET) + ".ifr")}, stored, &message);
    ASSERT_TRUE(built.has_value()) << message;
    // The main page, then one page per form; the details form returns to the first one.
    ASSERT_EQ(built->pages.size(), 3u);
    EXPECT_EQ(built->pages[1].record.parentPage, 0);
    EXPECT_EQ(built->pages[2].record.parentPage, 1);
    bool linksDetails = false;
    for (const boardc::WrittenControl& control : built->pages[1].controls) {
        linksDetails |=
            control.record.kind == CONTROL_KIND_REFERENCE && control.record.targetPage == 2;
    }
    EXPECT_TRUE(linksDetails);
    // Its answers get a "Setup" variable of the form set's own GUID, after the stored ones.
    ASSERT_EQ(built->variables.size(), stored.size() + 1);
    const VariableRecord& added = built->variables.back();
    EXPECT_EQ(NameOf(&added), u"Setup");
    EXPECT_TRUE(SameGuid(&added.guid, PLATFORM_INFO_GUID));
    for (const boardc::WrittenPage& page : built->pages) {
        for (const boardc::WrittenControl& control : page.controls) {
            if (control.record.kind == CONTROL_KIND_ONE_OF) {
                EXPECT_EQ(control.record.variable, stored.size());
            }
        }
    }
}

// Installed as the platform installs them, the precompiled pages bind to their packages and the
// IFR-only form set gets pages built from its IFR after them.
TEST_F(DemoBoardTest, InstalledPackagesBindThePrecompiledPagesAndBuildTheRest) {
    EFI_HII_PROTOCOL* hii = firmware().framework().installHiiDatabase();
    std::vector<const char*> formSets(std::begin(PRECOMPILED_FORM_SETS),
                                      std::end(PRECOMPILED_FORM_SETS));
    formSets.push_back(IFR_ONLY_FORM_SET);
    std::map<EFI_HII_HANDLE, std::string> installed;
    for (const char* formSet : formSets) {
        PackageList list(
            {Output(std::string(formSet) + ".strings"), Output(std::string(formSet) + ".ifr")});
        EFI_HII_HANDLE handle = 0;
        ASSERT_EQ(hii->NewPack(hii, list.get(), &handle), EFI_SUCCESS) << formSet;
        installed[handle] = formSet;
    }
    ASSERT_EQ(BuildRuntimeTables(), EFI_SUCCESS);
    // The main page, seven precompiled pages, then the two forms of the IFR-only form set.
    const char* const expected[] = {"Main", "Advanced", "Security",     "Power",       "Boot",
                                    "Boot", "Exit",     "PlatformInfo", "PlatformInfo"};
    ASSERT_EQ(PageCount(), 1 + std::size(expected));
    for (UINT32 i = 1; i < PageCount(); i++) {
        SCOPED_TRACE(i);
        EFI_HII_HANDLE handle = GetPageRecord(i)->handle;
        EXPECT_EQ(installed[handle], expected[i - 1]);
    }
    // Access classes exist only in the blob: seeing them proves the stored Security page was
    // bound rather than rebuilt from its IFR.
    PageRecord* security = GetPageRecord(3);
    bool accessClasses = false;
    for (UINT32 i = 0; i < security->controlCount; i++) {
        accessClasses |= (GetControlRecord(security, i)->flags & CONTROL_FLAG_ACCESS_MASK) != 0;
    }
    EXPECT_TRUE(accessClasses);
}

// A page as both runs know it: its form set's index and its form id (the main page is {0, 0}).
using PageKey = std::pair<UINT16, UINT16>;

PageKey KeyOfPage(UINT32 index) {
    const PageRecord* page = GetPageRecord(index);
    return index == 0 || page == nullptr ? PageKey{0, 0}
                                         : PageKey{page->formSetIndex, page->formId};
}

// The parent and reference targets of every bound page, by key.
struct PageLinks {
    PageKey parent;
    std::vector<PageKey> targets;
};

std::map<PageKey, PageLinks> LinksByKey() {
    std::map<PageKey, PageLinks> links;
    for (UINT32 i = 0; i < PageCount(); i++) {
        PageRecord* page = GetPageRecord(i);
        if (i != 0 && page->handle == PAGE_HANDLE_UNBOUND) {
            continue;
        }
        PageLinks& entry = links[KeyOfPage(i)];
        entry.parent = KeyOfPage(page->parentPage);
        for (UINT32 c = 0; c < page->controlCount; c++) {
            ControlRecord* control = GetControlRecord(page, c);
            if (control->kind == CONTROL_KIND_REFERENCE &&
                control->targetPage != TARGET_PAGE_NONE) {
                entry.targets.push_back(KeyOfPage(control->targetPage));
            }
        }
    }
    return links;
}

// The package with one more form (an unreferenced one, so a top-level page) before its end.
std::vector<uint8_t> WithExtraForm(std::vector<uint8_t> package) {
    EFI_IFR_FORM_SET formSet;
    std::memcpy(&formSet, package.data() + 6, sizeof(formSet));
    uint8_t title[2];
    std::memcpy(title, &formSet.FormSetTitle, 2);
    const std::vector<uint8_t> form = {
        EFI_IFR_FORM_OP,     6, 0x7E,     0,        title[0], title[1], // form 0x7E
        EFI_IFR_SUBTITLE_OP, 4, title[0], title[1],                     // its one line
        EFI_IFR_END_FORM_OP, 2,                                         // its end
    };
    EXPECT_EQ(package[package.size() - 2], EFI_IFR_END_FORM_SET_OP);
    package.insert(package.end() - 2, form.begin(), form.end());
    uint32_t length = static_cast<uint32_t>(package.size());
    std::memcpy(package.data(), &length, sizeof(length));
    return package;
}

// A form set that gained a form no longer matches its check entry and is rebuilt from its IFR
// with one page more: every page after it moves, and indexes, parents, tab order, links and the
// main page's links move with it.
TEST_F(DemoBoardTest, APackageThatGainedAFormMovesThePagesAfterItConsistently) {
    EFI_HII_PROTOCOL* hii = firmware().framework().installHiiDatabase();
    auto installAll = [&](bool grown) {
        std::vector<EFI_HII_HANDLE> handles;
        std::vector<const char*> formSets(std::begin(PRECOMPILED_FORM_SETS),
                                          std::end(PRECOMPILED_FORM_SETS));
        formSets.push_back(IFR_ONLY_FORM_SET);
        for (const char* formSet : formSets) {
            std::vector<uint8_t> ifr = Output(std::string(formSet) + ".ifr");
            if (grown && std::string(formSet) == "Advanced") {
                ifr = WithExtraForm(ifr);
            }
            PackageList list({Output(std::string(formSet) + ".strings"), ifr});
            EFI_HII_HANDLE handle = 0;
            EXPECT_EQ(hii->NewPack(hii, list.get(), &handle), EFI_SUCCESS) << formSet;
            handles.push_back(handle);
        }
        return handles;
    };
    std::vector<EFI_HII_HANDLE> handles = installAll(false);
    ASSERT_EQ(BuildRuntimeTables(), EFI_SUCCESS);
    const UINT32 before = PageCount();
    const std::map<PageKey, PageLinks> expected = LinksByKey();
    const UINT16 advanced = GetPageRecord(2)->formSetIndex;
    ResetSetupData();
    for (EFI_HII_HANDLE handle : handles) {
        ASSERT_EQ(hii->RemovePack(hii, handle), EFI_SUCCESS);
    }
    installAll(true);
    ASSERT_EQ(BuildRuntimeTables(), EFI_SUCCESS);
    ASSERT_EQ(PageCount(), before + 1);
    for (UINT32 i = 0; i < PageCount(); i++) {
        EXPECT_EQ(UINT32{GetPageRecord(i)->pageIndex}, i);
    }
    EXPECT_EQ(GetPageRecord(3)->formId, 0x7E);
    EXPECT_EQ(GetPageRecord(3)->parentPage, 0);
    std::map<PageKey, PageLinks> actual = LinksByKey();
    for (const auto& [key, links] : expected) {
        if (key.first == advanced && key.second != 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << key.first << "/" << key.second);
        ASSERT_TRUE(actual.count(key));
        EXPECT_EQ(actual[key].parent, links.parent);
        EXPECT_EQ(actual[key].targets, links.targets);
    }
}

// Every list reference of the demo pages resolves to its list source, and the legacy-group
// template of the Boot page expands into one item per group its list variable counts.
TEST_F(DemoBoardTest, TheBootPageTemplateExpandsIntoOneItemPerLegacyGroup) {
    EFI_HII_PROTOCOL* hii = firmware().framework().installHiiDatabase();
    std::vector<const char*> formSets(std::begin(PRECOMPILED_FORM_SETS),
                                      std::end(PRECOMPILED_FORM_SETS));
    formSets.push_back(IFR_ONLY_FORM_SET);
    for (const char* formSet : formSets) {
        PackageList list(
            {Output(std::string(formSet) + ".strings"), Output(std::string(formSet) + ".ifr")});
        EFI_HII_HANDLE handle = 0;
        ASSERT_EQ(hii->NewPack(hii, list.get(), &handle), EFI_SUCCESS) << formSet;
    }
    ASSERT_EQ(BuildRuntimeTables(), EFI_SUCCESS);
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    const ControlRecord* legacyTemplate = nullptr;
    ListSourceRecord* source = nullptr;
    std::set<UINT32> kinds;
    for (UINT32 p = 0; p < PageCount(); p++) {
        PageRecord* page = GetPageRecord(p);
        for (UINT32 c = 0; c < page->controlCount; c++) {
            ControlRecord* record = GetControlRecord(page, c);
            ListSourceRecord* found = nullptr;
            if (ListValueOf(record, &found) == LIST_VALUE_NONE) {
                continue;
            }
            kinds.insert(UINT32{found->kind});
            if (found->kind == LIST_KIND_LEGACY_DEVICES && record->kind == CONTROL_KIND_REFERENCE) {
                legacyTemplate = record;
                source = found;
            }
        }
    }
    EXPECT_EQ(kinds, (std::set<UINT32>{LIST_KIND_BOOT_OPTIONS, LIST_KIND_ACTIONS,
                                       LIST_KIND_LINK_TABLE, LIST_KIND_LANGUAGES,
                                       LIST_KIND_LEGACY_DEVICES, LIST_KIND_VARIABLE_6}));
    ASSERT_NE(legacyTemplate, nullptr);
    UINT16 groups = 2;
    ASSERT_EQ(AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues,
                                legacyTemplate->conditionVariable, 0, sizeof(groups), &groups),
              EFI_SUCCESS);
    UiObject* object = nullptr;
    ASSERT_EQ(FrameCreate(&object), EFI_SUCCESS);
    Frame* frame = reinterpret_cast<Frame*>(object);
    FrameLayout layout = {0, 40, 20, 3, 1, 0x00, 0x70, 0, 0};
    ASSERT_EQ(frame->object.table->Initialize(&frame->object, &layout), EFI_SUCCESS);
    BOOLEAN noFocusYet = TRUE;
    ExpandTemplate(frame, legacyTemplate, source, &noFocusYet);
    ASSERT_EQ(frame->count, 2u);
    for (UINT32 i = 0; i < 2; i++) {
        EXPECT_EQ(ListValueOf(&frame->controls[i]->record, nullptr), i);
    }
    EXPECT_FALSE(noFocusYet);
    EXPECT_EQ(frame->focus, 0);
    frame->object.table->Destroy(&frame->object, TRUE);
    ReleaseValueCache(&CurrentValues);
}

// The driver's own tokens, each with the cells it may take where a Part gives a limit (0: none).
struct DriverToken {
    uint16_t token;
    size_t maxCells;
};
const DriverToken DRIVER_TOKENS[] = {
    {1, 0},    {3, 0},    {5, 0},    {6, 0},    {7, 0},    {8, 0},    {11, 0},   {0x13, 0},
    {0x14, 0}, {0x15, 0}, {0x16, 0}, {0x18, 0}, {0x19, 0}, {0x1A, 0}, {0x1B, 0}, {0x1C, 0},
    {0x1D, 0}, {0x1E, 0}, {0x1F, 0}, {0x20, 0}, {0x21, 0}, {0x22, 0}, {0x24, 0}, {0x25, 0},
    {0x26, 0}, {0x27, 0}, {0x28, 0}, {0x29, 0}, {0x2A, 0}, {0x2B, 0}, {0x2C, 0}, {0x37, 0},
    {59, 0},   {60, 0},   {62, 0},   {64, 0},   {65, 0},   {66, 10},  {67, 10},  {68, 0},
    {69, 0},   {70, 0},   {71, 0},   {72, 0},   {73, 0},   {74, 0},   {75, 0},   {76, 0},
    {77, 0},   {78, 20},  {79, 0},   {0x50, 0}, {0x54, 0}, {0x55, 0}, {0x56, 0}, {87, 0},
    {88, 0},   {89, 0},   {0x6E, 0}, {0x6F, 0}, {0x70, 0}, {0x71, 0}, {114, 0},  {136, 0},
};

TEST_F(DemoBoardTest, DriverStringsHoldEveryTokenTheDriverReadsInEveryLanguage) {
    boardc::BoardDiagnostics errors;
    std::optional<boardc::UniStrings> strings =
        boardc::ReadUni("DriverStrings.uni", ReadFile(BOARD_FOLDER / "DriverStrings.uni"), &errors);
    ASSERT_TRUE(strings.has_value()) << errors.Format();
    ASSERT_EQ(strings->languages.size(), 2u);
    for (const boardc::UniLanguage& language : strings->languages) {
        for (const DriverToken& expected : DRIVER_TOKENS) {
            SCOPED_TRACE(language.code + " token " + std::to_string(expected.token));
            ASSERT_LT(expected.token, language.texts.size());
            ASSERT_TRUE(language.texts[expected.token].has_value());
            if (expected.maxCells != 0) {
                EXPECT_LE(language.texts[expected.token]->size(), expected.maxCells);
            }
        }
        // Token 1 names the language in itself, as the language list shows it.
        EXPECT_EQ(*language.texts[1], language.printableName);
    }
}

} // namespace
