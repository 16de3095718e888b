// The board manifest (boards/MANIFEST.md): what the setup data adds to the board's forms and
// strings. Reading it checks its syntax and what it can check alone; names that refer to the
// VFR and UNI files are resolved by the board compiler.
#pragma once

#include "efi/Guid.h"
#include "tools/boardc/BoardDiagnostics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardc {

// Where a value was written, for errors found after reading.
struct ManifestPlace {
    int line = 0;
    int column = 0;
};

template <typename T> struct Placed {
    T value{};
    ManifestPlace place;
};

struct ManifestFormSet {
    std::string name;
    Placed<std::string> vfr;
    Placed<std::string> strings;
    ManifestPlace place;
    // False for a form set whose driver is absent on some machines: its pages may still be
    // precompiled, but the platform does not install its package at boot.
    bool install = true;
};

struct ManifestAction {
    Placed<std::string> formSet;
    Placed<std::string> text;
};

// What a precompiled page shows beyond its form's IFR.
struct ManifestPage {
    Placed<std::string> formSet;
    Placed<uint32_t> formId;
    // A string of the form set's own strings; empty keeps DefaultTexts' header.
    Placed<std::string> header;
    uint32_t flags = 0;
};

struct ManifestVariable {
    uint32_t number = 0;
    // FORMSET.VARSTORE, split; empty when the record is given in full.
    Placed<std::string> varStoreFormSet;
    std::string varStore;
    std::optional<EFI_GUID> guid;
    std::optional<std::u16string> name;
    uint32_t attributes = 0x7;
    uint32_t flags = 0;
    // What the record must answer to: the varid of the varstore that binds to it.
    std::optional<uint32_t> id;
    ManifestPlace idPlace;
    // The blob's record takes this id whatever varstore binds to it.
    std::optional<uint32_t> ownId;
    ManifestPlace place;
};

struct ManifestListSource {
    EFI_GUID guid{};
    std::u16string name;
    uint32_t kind = 0;
    uint32_t flags = 0;
    ManifestPlace guidPlace;
    // The author knows that every variable of the GUID is a list variable of this source.
    bool sharedGuid = false;
};

struct Manifest {
    EFI_GUID formSetGuid{};
    EFI_GUID driverFile{};
    Placed<std::string> driverStrings;
    Placed<std::string> defaultHeader;
    Placed<std::string> defaultTitle;
    std::vector<Placed<std::string>> pageOrder;
    Placed<std::string> logo;
    Placed<std::string> smallPicture;
    std::vector<ManifestFormSet> formSets;
    // Empty: every form set of pageOrder.
    std::vector<Placed<std::string>> mainLinks;
    std::vector<ManifestAction> actions;
    std::vector<ManifestPage> pages;
    // By number, 0 upwards without gaps.
    std::vector<ManifestVariable> variables;
    std::vector<ManifestListSource> listSources;
};

// Null when the manifest has errors; every one found is reported.
std::optional<Manifest> ParseManifest(const std::string& fileName, const std::string& text,
                                      BoardDiagnostics* diagnostics);

} // namespace boardc
