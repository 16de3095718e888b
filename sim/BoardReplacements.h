// What a run puts in place of the board's compiled data: a setup-data blob and form packages
// that a board compiler would never write (a truncated record, an offset out of range, a
// zero-length op), so that the driver can be tried on damaged data end to end.
#pragma once

#include "efi/framework/Hii.h"
#include "tools/boardc/BoardCompiler.h"
#include "tools/boardc/Manifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct BoardReplacements {
    // The blob, without the section's subtype GUID, as boardc writes SetupData.bin; empty keeps
    // the compiled one.
    std::string setupDataFile;
    // Form-set name and file: a Framework IFR package (type EFI_HII_IFR at offset 4) replaces
    // the form set's IFR, any other file its string packs. The form set is then installed, even
    // one the manifest keeps from installing.
    std::vector<std::pair<std::string, std::string>> formPackageFiles;
};

// "FORMSET=FILE" of --form-package; false when either side is empty.
bool AddFormPackageFile(BoardReplacements* replacements, const std::string& value);

// The compiler's overrides: the blob read from its file. False with a message when it cannot
// be read.
bool ReadBoardOverrides(const BoardReplacements& replacements, boardc::BoardOverrides* overrides,
                        std::string* message);

// Replaces the named outputs ("Main.ifr", "Main.strings") by the files' bytes and marks the form
// sets as installed; false with a message for a form set the manifest lacks or an unreadable
// file.
bool ReplaceFormPackages(const BoardReplacements& replacements, boardc::Manifest* manifest,
                         std::map<std::string, std::vector<uint8_t>>* outputs,
                         std::string* message);

// Registers a form set's strings and IFR with the forms database. A forms database of real
// firmware keeps the packages it is handed as they are; the host's refuses one whose ops do not
// tile it. So that the driver can meet such a package (a zero-length op, a package cut short),
// one the host refuses, or whose length field is not its size, is registered with a well-formed
// IFR package of the same size whose bytes are then replaced by the given ones. False when even
// that is refused.
bool InstallFormPackages(EFI_HII_PROTOCOL* hii, const std::vector<uint8_t>& strings,
                         const std::vector<uint8_t>& forms);

} // namespace sim
