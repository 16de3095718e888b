// The setup data of a board: the manifest's variables, list sources and default texts around
// the pages the driver's page builder makes from the precompiled form sets, with the main page's
// links, the action lines and the access classes (which IFR does not carry) put in.
#pragma once

#include "tools/boardc/Manifest.h"
#include "tools/boardc/SetupDataWriter.h"
#include "tools/boardc/UniReader.h"
#include "tools/boardc/VfrCompiler.h"

#include <optional>
#include <string>
#include <vector>

namespace boardc {

struct CompiledFormSet {
    UniStrings strings;
    tools::VfrResult forms;
};

struct CompiledBoard {
    std::string manifestFile;
    Manifest manifest;
    UniStrings driverStrings;
    // In the order of manifest.formSets.
    std::vector<CompiledFormSet> formSets;
};

// Null when a name in the manifest refers to nothing, or the page builder fails; each error is
// reported at the manifest's line and column.
std::optional<SetupDataContents> BuildBoardSetupData(const CompiledBoard& board,
                                                     BoardDiagnostics* diagnostics);

} // namespace boardc
