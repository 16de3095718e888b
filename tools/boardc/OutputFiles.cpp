/*
 * Writes a set of files in two passes: first the bytes of each go to a temporary name in the
 * target folder, then the temporaries are renamed to their final names. A failure in either pass
 * removes what this run has made so far and returns false with a message.
 */
#include "tools/boardc/OutputFiles.h"

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace boardc {

namespace {

namespace fs = std::filesystem;

// Lies in the target folder itself, so that the rename stays within one file system. The process
// id keeps two runs at once from sharing a temporary.
fs::path TemporaryName(const fs::path& folder, const std::string& name) {
    return folder / ("." + name + ".tmp-" + std::to_string(getpid()));
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows up in fail() here; a failed open does too.
    file.close();
    return !file.fail();
}

void RemoveAll(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

} // namespace

bool WriteBoardOutputs(const std::vector<BoardOutput>& outputs, const fs::path& folder,
                       std::string* message) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        *message = folder.string() + ": " + error.message();
        return false;
    }
    std::vector<fs::path> temporaries;
    for (const BoardOutput& output : outputs) {
        // Listed before it is written, so that a half-written file is removed as well.
        temporaries.push_back(TemporaryName(folder, output.name));
        if (!WriteFile(temporaries.back(), output.bytes)) {
            *message = temporaries.back().string() + ": cannot be written";
            RemoveAll(temporaries);
            return false;
        }
    }
    // A rename that fails takes back the ones made before it, so that the folder never holds
    // part of a run.
    std::vector<fs::path> placed;
    for (size_t i = 0; i < outputs.size(); i++) {
        fs::rename(temporaries[i], folder / outputs[i].name, error);
        if (error) {
            *message = (folder / outputs[i].name).string() + ": " + error.message();
            // The temporaries already renamed are gone under these names; removing a missing file
            // is no error.
            RemoveAll(temporaries);
            RemoveAll(placed);
            return false;
        }
        placed.push_back(folder / outputs[i].name);
    }
    return true;
}

} // namespace boardc
