#include "tools/boardc/BoardCompiler.h"

#include "core/FreeformSection.h"
#include "tools/boardc/BoardSetupData.h"
#include "tools/boardc/StringPackage.h"
#include "tools/lib/FirmwareVolumeWriter.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace boardc {

namespace {

namespace fs = std::filesystem;

// Raw files the driver looks up in every firmware volume.
constexpr EFI_GUID DEFAULT_LOGO_FILE = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID SMALL_PICTURE_FILE = {
    0x294B1CEF, 0x9BEB, 0x42D5, {0x99, 0x71, 0x0C, 0x89, 0x63, 0xCD, 0xAF, 0x02}};

constexpr const char* MANIFEST_NAME = "board.manifest";
constexpr const char* USAGE =
    "usage: boardc --board BOARD_FOLDER --out OUTPUT_FOLDER [--emit OUTPUT_NAME]...\n";

// Binary mode keeps the bytes unchanged, which the pictures need. A file that cannot be opened
// gives no value, while an empty file gives an empty string.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint8_t> AsBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class BoardReader {
public:
    BoardReader(const fs::path& folder, BoardDiagnostics* diagnostics)
        : folder(folder), manifestFile((folder / MANIFEST_NAME).string()),
          diagnostics(diagnostics) {}

    std::optional<CompiledBoard> Read();
    std::optional<std::string> ReadNamedFile(const Placed<std::string>& path);

private:
    fs::path folder;
    std::string manifestFile;
    // Not owned; has to outlive the reader.
    BoardDiagnostics* diagnostics;

    std::optional<UniStrings> ReadStrings(const Placed<std::string>& path);
    std::optional<CompiledFormSet> CompileFormSet(const ManifestFormSet& formSet);
};

// The error points at the manifest entry that names the file, since the file itself has no text to
// point into. An absolute path in the manifest replaces the folder, as the path operator /
// defines.
std::optional<std::string> BoardReader::ReadNamedFile(const Placed<std::string>& path) {
    std::optional<std::string> text = ReadWholeFile(folder / path.value);
    if (!text) {
        diagnostics->Error(manifestFile, path.place.line, path.place.column,
                           "cannot read '" + (folder / path.value).string() + "'");
    }
    return text;
}

std::optional<UniStrings> BoardReader::ReadStrings(const Placed<std::string>& path) {
    std::optional<std::string> text = ReadNamedFile(path);
    if (!text) {
        return std::nullopt;
    }
    return ReadUni((folder / path.value).string(), *text, diagnostics);
}

std::optional<CompiledFormSet> BoardReader::CompileFormSet(const ManifestFormSet& formSet) {
    // Both files are read before either is checked, so one run reports a missing UNI file and a
    // missing VFR file together.
    std::optional<UniStrings> strings = ReadStrings(formSet.strings);
    std::optional<std::string> source = ReadNamedFile(formSet.vfr);
    if (!strings || !source) {
        return std::nullopt;
    }
    tools::Diagnostics vfrDiagnostics;
    std::optional<tools::VfrResult> forms = tools::CompileVfr(
        (folder / formSet.vfr.value).string(), *source, strings->tokens, &vfrDiagnostics);
    // Copies the VFR compiler's own diagnostics into the board's list before the result is tested,
    // so the errors behind a missing result are kept.
    for (const tools::VfrDiagnostic& error : vfrDiagnostics) {
        diagnostics->Error(error.file, static_cast<int>(error.line), static_cast<int>(error.column),
                           error.message);
    }
    if (!forms) {
        return std::nullopt;
    }
    return CompiledFormSet{std::move(*strings), std::move(*forms)};
}

std::optional<CompiledBoard> BoardReader::Read() {
    std::optional<std::string> text = ReadWholeFile(manifestFile);
    if (!text) {
        diagnostics->Error(manifestFile, 1, 1, "cannot read the board manifest");
        return std::nullopt;
    }
    std::optional<Manifest> manifest = ParseManifest(manifestFile, *text, diagnostics);
    if (!manifest) {
        return std::nullopt;
    }
    // The manifest is moved here, so the code below reads board.manifest.
    CompiledBoard board{manifestFile, std::move(*manifest), {}, {}};
    std::optional<UniStrings> driverStrings = ReadStrings(board.manifest.driverStrings);
    bool complete = driverStrings.has_value();
    for (const ManifestFormSet& formSet : board.manifest.formSets) {
        std::optional<CompiledFormSet> compiled = CompileFormSet(formSet);
        complete = complete && compiled.has_value();
        // Errors do not stop the loop, so later form sets are checked too. A failed form set still
        // gets an empty entry, which keeps board.formSets index for index with manifest.formSets.
        // Such an entry never leaves this method, because complete is then false.
        board.formSets.push_back(compiled.value_or(CompiledFormSet{}));
    }
    if (!complete) {
        return std::nullopt;
    }
    board.driverStrings = std::move(*driverStrings);
    return board;
}

// The driver's string section data after its subtype GUID: a 32-bit length word, then the packs.
std::vector<uint8_t> DriverStringsSection(const std::vector<uint8_t>& packages) {
    std::vector<uint8_t> data(DRIVER_STRINGS_PACKAGE_OFFSET - SECTION_SUBTYPE_GUID_SIZE, 0);
    uint32_t length = static_cast<uint32_t>(packages.size());
    for (size_t i = 0; i < data.size(); i++) {
        // Low byte first: a length of 0x1234 begins with 34 12.
        data[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    data.insert(data.end(), packages.begin(), packages.end());
    return data;
}

tools::FvFileSpec PictureFile(const EFI_GUID& name, const std::string& bytes) {
    return tools::FvFileSpec{
        name, EFI_FV_FILETYPE_FREEFORM, {tools::RawSection(AsBytes(bytes))}, {}, true};
}

void AddStringOutputs(const UniStrings& strings, const std::string& name,
                      std::vector<BoardOutput>* outputs) {
    outputs->push_back({name + ".strings", BuildStringPackages(strings)});
    outputs->push_back({name + "Tokens.h", AsBytes(BuildTokenHeader(strings, name))});
}

// The driver's file with its two sections, then the pictures the board names.
std::optional<std::vector<uint8_t>> BuildVolume(BoardReader& reader, const CompiledBoard& board,
                                                const std::vector<uint8_t>& blob) {
    std::vector<uint8_t> strings = DriverStringsSection(BuildStringPackages(board.driverStrings));
    std::vector<tools::FvFileSpec> files = {
        tools::FvFileSpec{board.manifest.driverFile,
                          EFI_FV_FILETYPE_FREEFORM,
                          {tools::FreeformSection(SETUP_DATA_SECTION_GUID, blob),
                           tools::FreeformSection(DRIVER_STRINGS_SECTION_GUID, strings)},
                          {},
                          true}};
    const std::pair<const Placed<std::string>*, EFI_GUID> pictures[] = {
        {&board.manifest.logo, DEFAULT_LOGO_FILE},
        {&board.manifest.smallPicture, SMALL_PICTURE_FILE}};
    for (const auto& [path, name] : pictures) {
        // An empty path means that the board has no such picture and is skipped; a path that is
        // given but cannot be read fails the whole volume.
        if (path->value.empty()) {
            continue;
        }
        std::optional<std::string> bytes = reader.ReadNamedFile(*path);
        if (!bytes) {
            return std::nullopt;
        }
        files.push_back(PictureFile(name, *bytes));
    }
    return tools::BuildFirmwareVolume(files);
}

std::optional<std::vector<BoardOutput>> BuildOutputs(BoardReader& reader,
                                                     const CompiledBoard& board,
                                                     const BoardOverrides& overrides,
                                                     BoardDiagnostics* diagnostics) {
    std::optional<SetupDataContents> contents = BuildBoardSetupData(board, diagnostics);
    if (!contents) {
        return std::nullopt;
    }
    std::vector<BoardOutput> outputs;
    for (size_t i = 0; i < board.formSets.size(); i++) {
        const std::string& name = board.manifest.formSets[i].name;
        outputs.push_back({name + ".ifr", board.formSets[i].forms.package});
        AddStringOutputs(board.formSets[i].strings, name, &outputs);
    }
    AddStringOutputs(board.driverStrings, "DriverStrings", &outputs);
    std::vector<uint8_t> blob = overrides.setupData.value_or(WriteSetupData(*contents));
    outputs.push_back({"SetupData.bin", blob});
    std::optional<std::vector<uint8_t>> volume = BuildVolume(reader, board, blob);
    if (!volume) {
        return std::nullopt;
    }
    outputs.push_back({"BootManager.fv", std::move(*volume)});
    return outputs;
}

} // namespace

std::optional<std::vector<BoardOutput>> CompileBoard(const fs::path& boardFolder,
                                                     BoardDiagnostics* diagnostics,
                                                     const BoardOverrides& overrides) {
    BoardReader reader(boardFolder, diagnostics);
    std::optional<CompiledBoard> board = reader.Read();
    if (!board) {
        return std::nullopt;
    }
    try {
        return BuildOutputs(reader, *board, overrides, diagnostics);
    } catch (const std::exception& error) {
        // Sizes past what the formats can hold (24-bit sections, 32-bit offsets).
        diagnostics->Error(board->manifestFile, 1, 1, error.what());
        return std::nullopt;
    }
}

namespace {

struct Arguments {
    std::string board;
    std::string out;
    std::vector<std::string> emit;
};

std::optional<Arguments> ParseArguments(const std::vector<std::string>& arguments) {
    Arguments parsed;
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if (option == "--emit") {
            parsed.emit.push_back(arguments[i + 1]);
            continue;
        }
        std::string& target = option == "--board" ? parsed.board : parsed.out;
        if ((option != "--board" && option != "--out") || !target.empty()) {
            return std::nullopt;
        }
        target = arguments[i + 1];
    }
    if (arguments.size() % 2 != 0 || parsed.board.empty() || parsed.out.empty()) {
        return std::nullopt;
    }
    return parsed;
}

// Keeps only the outputs --emit names; false with the names there are when one names none.
bool KeepEmitted(const std::vector<std::string>& emit, std::vector<BoardOutput>* outputs,
                 std::ostream& errors) {
    if (emit.empty()) {
        return true;
    }
    std::vector<BoardOutput> kept;
    for (const std::string& name : emit) {
        auto found = std::find_if(outputs->begin(), outputs->end(),
                                  [&](const BoardOutput& output) { return output.name == name; });
        if (found == outputs->end()) {
            errors << "boardc: no output is named " << name << "; the board's outputs are:";
            for (const BoardOutput& output : *outputs) {
                errors << " " << output.name;
            }
            errors << "\n";
            return false;
        }
        kept.push_back(*found);
    }
    *outputs = std::move(kept);
    return true;
}

} // namespace

int RunBoardCompiler(const std::vector<std::string>& arguments, std::ostream& errors) {
    std::optional<Arguments> parsed = ParseArguments(arguments);
    if (!parsed) {
        errors << USAGE;
        return 2;
    }
    BoardDiagnostics diagnostics;
    std::optional<std::vector<BoardOutput>> outputs = CompileBoard(parsed->board, &diagnostics);
    if (!outputs) {
        errors << diagnostics.Format();
        return 1;
    }
    errors << diagnostics.FormatWarnings();
    if (!KeepEmitted(parsed->emit, &*outputs, errors)) {
        return 2;
    }
    const std::string& out = parsed->out;
    std::string message;
    if (!WriteBoardOutputs(*outputs, out, &message)) {
        errors << message << "\n";
        return 1;
    }
    return 0;
}

} // namespace boardc
