// The `boardc` program: reads a board's manifest with the UNI and VFR files it names and makes
// the form packages, the string packages with their token headers, the setup-data blob and the
// firmware volume that holds the driver's file and the pictures. Nothing is written unless
// everything compiled, and then every output appears at once.
#pragma once

#include "tools/boardc/BoardDiagnostics.h"
#include "tools/boardc/OutputFiles.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace boardc {

// Data put in place of what the board compiles to, for trying the driver on data the compiler
// would never write (a damaged blob, say).
struct BoardOverrides {
    // The setup-data blob (without the section's subtype GUID) for SetupData.bin and the
    // firmware volume.
    std::optional<std::vector<uint8_t>> setupData;
};

// The outputs of the board in `boardFolder` (which holds board.manifest), in memory. Null when
// any file has an error; the diagnostics name the file, line and column.
std::optional<std::vector<BoardOutput>> CompileBoard(const std::filesystem::path& boardFolder,
                                                     BoardDiagnostics* diagnostics,
                                                     const BoardOverrides& overrides = {});

// `boardc --board DIR --out DIR [--emit NAME]...`: 0 when the board compiled and was written
// (with --emit, only the outputs named), 1 on an error in the board (reported on `errors`, as
// are warnings), 2 on a bad command line or an --emit that names no output.
int RunBoardCompiler(const std::vector<std::string>& arguments, std::ostream& errors);

} // namespace boardc
