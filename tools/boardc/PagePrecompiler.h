// Precompiled pages made by the driver's own page builder: the form packages of the board are
// walked by the same routines that build pages at run time, on a host firmware of their own, and
// the tables that come out are turned into the stored form (IFR addresses become offsets). So
// the precompiled pages and the pages the driver would build cannot disagree.
#pragma once

#include "tools/boardc/SetupDataWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardc {

struct PrecompiledPages {
    // Page 0 is the builder's main page, without its links (the board compiler writes its own).
    std::vector<WrittenPage> pages;
    // For each page after the main page, the index of the package it came from.
    std::vector<size_t> pagePackage;
    // For each package, the index of its first page; 0 for a package that built none.
    std::vector<uint16_t> firstPage;
    // The given variables first, by number, then those the packages' varstores added.
    std::vector<VariableRecord> variables;
    std::vector<FormSetRecord> formSets;
};

// Runs the builder over the IFR packages in the order given (each the 6-byte package header and
// the ops). Null with a message when the builder found no memory or a package built no page.
std::optional<PrecompiledPages> PrecompilePages(const std::vector<std::vector<uint8_t>>& packages,
                                                const std::vector<VariableRecord>& variables,
                                                std::string* message);

} // namespace boardc
