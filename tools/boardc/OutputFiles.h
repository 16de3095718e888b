// Writing a set of output files so that a failed run leaves none behind: each goes to a
// temporary file first, and only when all of them are complete are they renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace boardc {

struct BoardOutput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Creates the folder when missing. False with a message when a write or a rename fails; the
// temporary files are removed then.
bool WriteBoardOutputs(const std::vector<BoardOutput>& outputs, const std::filesystem::path& folder,
                       std::string* message);

} // namespace boardc
