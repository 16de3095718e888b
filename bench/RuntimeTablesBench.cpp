// One build of the run-time tables under callgrind, in one of three situations: stored pages that
// all bind to their installed packages, form sets that are all built from their IFR, and both at
// once. Collection is switched on for BuildRuntimeTables alone, so the instruction count callgrind
// reports is the build's own; the program prints the pages, control bytes and variables built.
//
// Usage: RuntimeTablesBench bind|ifr|mixed
#include "core/Globals.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/IfrBuilder.h"
#include "tests/support/SetupDataBuilder.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

namespace {

constexpr int FORM_SETS = 8;
constexpr int FORMS = 4;
constexpr int QUESTIONS = 12;

EFI_GUID SetGuid(int set) {
    return EFI_GUID{0xF0000000u + static_cast<uint32_t>(set), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// A form set of FORMS forms, each with a subtitle, QUESTIONS one-of questions under a condition
// and a reference to the next form.
Bytes FormSet(int set) {
    IfrBuilder ifr;
    ifr.FormSet(SetGuid(set), 0x10, 0x11, 1, static_cast<uint16_t>(set));
    ifr.VarStore(SetGuid(100 + set), 5, 64, "Store");
    for (uint16_t form = 1; form <= FORMS; form++) {
        ifr.Form(form, 0x20).Subtitle(0x21).VarStoreSelect(5);
        for (uint16_t question = 0; question < QUESTIONS; question++) {
            ifr.SuppressIf().EqIdVal(0, 1);
            ifr.OneOf(question, 1, 0x30, 0x31)
                .Option(0x32, 0, EFI_IFR_FLAG_DEFAULT)
                .Option(0x33, 1);
            ifr.EndOneOf().EndIf();
        }
        ifr.Ref(static_cast<uint16_t>(form % FORMS + 1), 0x34).EndForm();
    }
    return ifr.EndFormSet().Package();
}

// Stored pages for the first `sets` form sets: one page per form, one control per question.
SetupDataBuilder StoredPages(int sets) {
    SetupDataBuilder builder;
    BuilderPage main;
    builder.pages.push_back(main);
    builder.variables.push_back({SetGuid(99), u"Setup", 7, 0});
    for (int set = 0; set < sets; set++) {
        builder.formSets.push_back({SetGuid(set), 1, static_cast<uint16_t>(set)});
        for (uint16_t form = 1; form <= FORMS; form++) {
            BuilderPage page;
            page.record.formSetIndex = static_cast<uint16_t>(set);
            page.record.formId = form;
            page.record.pageIndex = static_cast<uint16_t>(builder.pages.size());
            for (int question = 0; question < QUESTIONS; question++) {
                BuilderControl control;
                control.record = MakeControl(CONTROL_KIND_ONE_OF);
                control.record.ifrOp = 42;
                control.record.condition = 6;
                control.defaultValue = {0};
                control.manufacturingValue = {0};
                page.controls.push_back(control);
            }
            builder.pages.push_back(page);
        }
    }
    return builder;
}

int StoredSets(const std::string& scenario) {
    return scenario == "bind" ? FORM_SETS : scenario == "mixed" ? FORM_SETS / 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario != "bind" && scenario != "ifr" && scenario != "mixed") {
        std::fprintf(stderr, "usage: RuntimeTablesBench bind|ifr|mixed\n");
        return 2;
    }
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_HII_PROTOCOL* hii = firmware.framework().installHiiDatabase();
    for (int set = 0; set < FORM_SETS; set++) {
        PackageList list({StringRun({{u"eng", u"English", {u"", u"text"}}}), FormSet(set)});
        EFI_HII_HANDLE handle = 0;
        if (hii->NewPack(hii, list.get(), &handle) != EFI_SUCCESS) {
            return 1;
        }
    }
    std::vector<uint8_t> blob = StoredPages(StoredSets(scenario)).Build();
    if (IndexSetupData(blob.data(), blob.size()) != EFI_SUCCESS) {
        return 1;
    }
    CALLGRIND_TOGGLE_COLLECT;
    EFI_STATUS status = BuildRuntimeTables();
    CALLGRIND_TOGGLE_COLLECT;
    if (status != EFI_SUCCESS) {
        return 1;
    }
    std::printf("%u %u\n", PageCount(), VariableCount());
    ResetSetupData();
    return 0;
}
