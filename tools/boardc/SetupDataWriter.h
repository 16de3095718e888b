// Writes the setup-data blob the driver indexes with IndexSetupData: the header, DefaultTexts,
// the PageTable with its pages, the ControlArea, the VariableTable, the FormSetCheckTable, the
// ListSourceTable and the FormSetTable, in that order, every offset measured as the driver's
// readers measure it.
#pragma once

#include "forms/SetupData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardc {

struct WrittenControl {
    // As stored: ifrOp an offset into the form package, condition an offset from the op.
    // valueWidth is set from the values, which must be of one length.
    ControlRecord record{};
    std::vector<uint8_t> manufacturingValue;
    std::vector<uint8_t> defaultValue;
};

struct WrittenPage {
    // controlCount is set from the controls.
    PageRecord record{};
    std::vector<WrittenControl> controls;
};

struct SetupDataContents {
    EFI_GUID formSetGuid{};
    DefaultTextsRecord defaultTexts{};
    // Page 0 is the main page.
    std::vector<WrittenPage> pages;
    std::vector<VariableRecord> variables;
    std::vector<FormSetRecord> formSets;
    std::vector<ListSourceRecord> listSources;
    std::vector<FormSetCheckEntry> checks;
};

// The blob without the section's subtype GUID. Throws std::invalid_argument for a control whose
// two values differ in length or are wider than 16 bits can count, std::length_error for a blob
// past 4 GiB.
std::vector<uint8_t> WriteSetupData(const SetupDataContents& contents);

// Records with their name fields filled (at most 39 characters, the rest zero); a longer name
// throws std::invalid_argument.
VariableRecord MakeVariableRecord(const EFI_GUID& guid, const std::u16string& name,
                                  uint32_t attributes, uint32_t id);
ListSourceRecord MakeListSourceRecord(const EFI_GUID& guid, const std::u16string& name,
                                      uint32_t flags, uint32_t kind);

} // namespace boardc
