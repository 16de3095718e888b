// Builds setup-data blobs for tests: pages with their controls, variables, form sets, list
// sources, default texts and form-set check entries, laid out back to back with no padding (so
// records land on odd offsets, as a blob may have them). Every offset the blob holds is right.
#pragma once

#include "forms/SetupData.h"

#include <cstdint>
#include <string>
#include <vector>

struct BuilderControl {
    // Fields as they are to be stored; valueWidth is set from the values.
    ControlRecord record{};
    std::vector<uint8_t> manufacturingValue;
    std::vector<uint8_t> defaultValue;
};

struct BuilderPage {
    // Fields as they are to be stored; controlCount is set from the controls.
    PageRecord record{};
    std::vector<BuilderControl> controls;
};

struct BuilderVariable {
    EFI_GUID guid{};
    std::u16string name;
    uint32_t attributes = 0;
    uint32_t id = 0;
};

struct BuilderListSource {
    EFI_GUID guid{};
    std::u16string name;
    uint32_t flags = 0;
    uint32_t kind = 0;
};

// Where Build put each part, measured from the start of the blob.
struct SetupDataLayout {
    size_t defaultTexts = 0;
    size_t pageTable = 0;
    std::vector<size_t> pages;
    size_t controlArea = 0;
    std::vector<size_t> controls;
    size_t variableTable = 0;
    std::vector<size_t> variables;
    size_t formSetCheck = 0;
    size_t listSourceTable = 0;
    std::vector<size_t> listSources;
    size_t formSetTable = 0;
    size_t formSets = 0;
};

class SetupDataBuilder {
public:
    EFI_GUID formSetGuid{};
    DefaultTextsRecord defaultTexts{};
    std::vector<BuilderPage> pages;
    std::vector<BuilderVariable> variables;
    std::vector<FormSetRecord> formSets;
    std::vector<BuilderListSource> listSources;
    std::vector<FormSetCheckEntry> checks;

    // The blob as IndexSetupData takes it (the section without its GUID).
    std::vector<uint8_t> Build(SetupDataLayout* layout = nullptr) const;
};

// Fields of the packed records bind to no reference; the test macros take them through these.
template <typename T> T Field(T value) {
    return value;
}
// The name of a variable or list-source record (which may sit at an odd address).
std::u16string RecordName(const void* record);

// A control record of the given kind, with the valid flag set and no target page.
ControlRecord MakeControl(uint16_t kind, uint32_t variable = 0);

// Reads every byte that the setup-data readers can reach through the accessors (stored pages and
// their controls with both values, variables, form sets, list sources, check entries, default
// texts) and folds them into a checksum, so that an accepted blob whose readers stray outside it
// trips the address sanitizer.
uint64_t WalkSetupData();

// True when every current reference and every reference of the stored set is null.
bool SetupDataReferencesCleared();

// A small blob with every part present: a main page linking to two pages, controls with value
// widths 0, 1, 2 and 3, nine variables (ids 0x101 + number), two form sets, two list sources and
// two check entries.
SetupDataBuilder SampleSetupData();
