// `FuzzSeeds BOARD_FOLDER TEST_LOADER OUT_FOLDER`: the seed corpus of every fuzz target, made at
// build time from the demo board's own files (forms, strings, manifest, pictures, machine
// description) and from what the board compiler makes of them, each seed in the input form its
// target reads (the selector bytes and records its header describes). Nothing here is committed:
// the corpus follows the board.
#include "boot/LegacyDevices.h"
#include "boot/LoadOption.h"
#include "core/Globals.h"
#include "efi/RuntimeServices.h"
#include "efi/framework/Ifr.h"
#include "platform/framework/LegacyBiosStandIn.h"
#include "platform/host/Firmware.h"
#include "platform/host/VariableFile.h"
#include "sim/Machine.h"
#include "sim/MachineImages.h"
#include "tests/support/FuzzRecords.h"
#include "tests/support/HobListBuilder.h"
#include "tools/boardc/BoardCompiler.h"
#include "tools/boardc/UniReader.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Inputs larger than this are cut: libFuzzer takes the largest seed as its length limit.
constexpr size_t LARGEST_SEED = 256 * 1024;

// Writes seeds as files under `root`, one folder per fuzz target and one file per seed. `counts`
// goes up by one per `Add`, also when a name comes twice for a target, in which case the later
// seed replaces the earlier file.
struct Seeds {
    fs::path root;
    std::map<std::string, int> counts;

    // `bytes` comes by value, so the cut below shortens this copy and not the caller's buffer.
    // Callers rely on that when they add the same buffer again after appending to it.
    void Add(const std::string& target, const std::string& name, Bytes bytes) {
        if (bytes.size() > LARGEST_SEED) {
            bytes.resize(LARGEST_SEED);
        }
        // An output stream does not make missing folders, so the target's folder has to exist
        // before the file is opened. An existing folder is no error, which lets this run for each
        // seed.
        fs::create_directories(root / target);
        std::ofstream(root / target / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        counts[target]++;
    }
};

// Opened as binary so that no line ending is translated. A file that cannot be opened gives an
// empty vector, the same as an empty file, so callers cannot tell the two apart.
Bytes ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// For targets that read a selector from the first byte: `Prefixed(8, {1, 2})` gives 8, 1, 2.
Bytes Prefixed(uint8_t first, const Bytes& bytes) {
    Bytes prefixed = {first};
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    return prefixed;
}

// For targets that take their extra byte from the end, which leaves the data itself at offset 0.
Bytes Suffixed(Bytes bytes, uint8_t last) {
    bytes.push_back(last);
    return bytes;
}

// Low byte first whatever the host's byte order: 0x1234 gives 0x34, 0x12.
Bytes Le16(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// Matches by name alone and takes the first hit; the GUID is not compared. The result points into
// `machine.variables`, so it holds only while that vector stays unchanged.
const sim::MachineVariable* FindVariable(const sim::MachineDescription& machine,
                                         const std::u16string& name) {
    for (const sim::MachineVariable& variable : machine.variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

// A variable that is absent and one with no data both give an empty result, so seeds are still
// made for a machine that lacks the variable.
Bytes ValueOf(const sim::MachineDescription& machine, const std::u16string& name) {
    const sim::MachineVariable* variable = FindVariable(machine, name);
    return variable == nullptr ? Bytes{} : variable->data;
}

// The Boot#### variables of the machine, by number.
std::map<uint16_t, Bytes> LoadOptions(const sim::MachineDescription& machine) {
    // An ordered map, so callers walk the options by ascending number and not in the order of the
    // machine description.
    std::map<uint16_t, Bytes> options;
    for (const sim::MachineVariable& variable : machine.variables) {
        if (variable.name.size() == 8 && variable.name.compare(0, 4, u"Boot") == 0 &&
            variable.name != u"BootOrder") {
            // The last four characters are hex digits: Boot0010 is option 16, not 10. They are
            // narrowed to `char` first because `std::stoul` does not take UTF-16 text.
            std::string digits(variable.name.begin() + 4, variable.name.end());
            options[static_cast<uint16_t>(std::stoul(digits, nullptr, 16))] = variable.data;
        }
    }
    return options;
}

// Copies the whole file path list of a load option, all `filePathListLength` bytes of it. An
// option that `ParseLoadOption` refuses gives an empty path, and its seeds are then made from
// that.
Bytes FirstPathOf(const Bytes& option) {
    ParsedLoadOption parsed;
    if (ParseLoadOption(option.data(), option.size(), &parsed) != EFI_SUCCESS) {
        return {};
    }
    const auto* path = reinterpret_cast<const uint8_t*>(parsed.filePathList);
    return Bytes(path, path + parsed.filePathListLength);
}

// The machine's legacy devices as "LegacyDevOrder" records, one per device class in table order.
Bytes LegacyOrderOf(const sim::MachineDescription& machine) {
    std::map<uint16_t, Bytes> slots;
    // Keeps the device types in the order they first appear, which `slots` loses because a map
    // sorts by key.
    std::vector<uint16_t> types;
    for (size_t index = 0; index < machine.bbsDevices.size(); index++) {
        uint16_t type = machine.bbsDevices[index].deviceType;
        // Has to be asked before the insertion below, since `slots[type]` creates the entry and
        // the type would then look already seen.
        if (slots.find(type) == slots.end()) {
            types.push_back(type);
        }
        Bytes slot = Le16(static_cast<uint16_t>(index));
        slots[type].insert(slots[type].end(), slot.begin(), slot.end());
    }
    Bytes order;
    for (uint16_t type : types) {
        Bytes record = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0};
        // The length counts its own two bytes as well as the slots. Devices of types 2, 1, 2 give
        // type 2 the slots 0 and 2, so its record is 02 00 00 00, 06 00, 00 00 02 00; type 1
        // follows with 01 00 00 00, 04 00, 01 00.
        Bytes length = Le16(static_cast<uint16_t>(2 + slots[type].size()));
        record.insert(record.end(), length.begin(), length.end());
        record.insert(record.end(), slots[type].begin(), slots[type].end());
        order.insert(order.end(), record.begin(), record.end());
    }
    return order;
}

// The machine's BBS table as its legacy BIOS would hold it, entry by entry.
Bytes BbsTableOf(const sim::MachineDescription& machine) {
    LegacyBiosStandIn* standIn = nullptr;
    if (CreateLegacyBiosStandIn(&standIn) != EFI_SUCCESS) {
        return {};
    }
    for (size_t index = 0; index < machine.bbsDevices.size() && index < STAND_IN_BBS_ENTRIES;
         index++) {
        const sim::MachineBbsDevice& device = machine.bbsDevices[index];
        StandInDevice entry = {static_cast<UINT16>(index),
                               device.deviceType,
                               static_cast<UINT16>(index),
                               nullptr,
                               reinterpret_cast<const CHAR8*>(device.description.c_str()),
                               device.mediaPresent};
        (void)DescribeStandInDevice(standIn, &entry);
    }
    const auto* table = reinterpret_cast<const uint8_t*>(standIn->bbsTable);
    Bytes bytes(table, table + (machine.bbsDevices.size() + 1) * sizeof(BBS_TABLE));
    DestroyLegacyBiosStandIn(&standIn);
    return bytes;
}

// Sorts the files directly in the board folder by extension, without going into subfolders. The
// machine description is known by its full name, and a file that matches no case gives no seed.
void BoardFileSeeds(Seeds& seeds, const fs::path& board) {
    for (const auto& entry : fs::directory_iterator(board)) {
        std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        Bytes bytes = ReadFile(entry.path());
        if (extension == ".vfr") {
            seeds.Add("VfrFuzz", name, bytes);
        } else if (extension == ".uni") {
            seeds.Add("UniFuzz", name, bytes);
        } else if (extension == ".manifest") {
            seeds.Add("ManifestFuzz", name, bytes);
        } else if (extension == ".jpg") {
            // One picture gives two seeds that differ in the selector byte; the name suffix keeps
            // the second from overwriting the first.
            seeds.Add("JpegDecoderFuzz", name, Prefixed(0, bytes));
            seeds.Add("JpegDecoderFuzz", name + "-protocol", Prefixed(8, bytes));
        } else if (name == "machine.desc") {
            seeds.Add("SimInputFuzz", name, Prefixed(0, bytes));
        } else if (extension == ".bin") {
            seeds.Add("BmpPixelsFuzz", name, Prefixed(0, bytes));
        }
    }
}

// What the board compiler makes: the blob, the form and string packages, the volume.
void CompilerSeeds(Seeds& seeds, const std::vector<boardc::BoardOutput>& outputs) {
    for (const boardc::BoardOutput& output : outputs) {
        std::string extension = fs::path(output.name).extension().string();
        // Compared by full name, so another output ending in .bin does not become a setup data
        // seed.
        if (output.name == "SetupData.bin") {
            seeds.Add("SetupDataFuzz", output.name, output.bytes);
        } else if (extension == ".ifr") {
            // The same package serves two targets: one reads it bare, the other expects a selector
            // byte in front.
            seeds.Add("IfrPagesFuzz", output.name, output.bytes);
            seeds.Add("HiiPackageFuzz", output.name, Prefixed(0, output.bytes));
        } else if (extension == ".strings") {
            seeds.Add("HiiPackageFuzz", output.name, Prefixed(0, output.bytes));
        } else if (extension == ".fv") {
            // The two volume targets take their extra byte at opposite ends, the first after the
            // volume and the second before it.
            seeds.Add("FirmwareVolumeFuzz", output.name, Suffixed(output.bytes, 0));
            seeds.Add("OwnVolumeFuzz", output.name, Prefixed(0, output.bytes));
            seeds.Add("OwnVolumeFuzz", output.name + "-badging", Prefixed(1, output.bytes));
        }
    }
}

// The value-control target takes a kind selector, the op's length and bytes, a clock reading and
// whether the clock takes settings: one seed per numeric, date and time op of the board's forms,
// read by a clock at the board's start time that takes every setting.
void ValueControlSeeds(Seeds& seeds, const std::vector<boardc::BoardOutput>& outputs) {
    // The second number of each pair is the selector. It has to agree with the order of `kinds` in
    // ValueControlsFuzz, which picks numeric for 0, date for 1 and time for 2.
    const std::pair<uint8_t, uint8_t> kinds[] = {
        {EFI_IFR_NUMERIC_OP, 0}, {EFI_IFR_DATE_OP, 1}, {EFI_IFR_TIME_OP, 2}};
    EFI_TIME clock = {2027, 1, 1, 12, 30, 45, 0, 0, 0, 0, 0};
    // The structure goes into the seed as raw memory and the target copies it back into an
    // `EFI_TIME`, so both programs need the same layout of that type.
    const auto* clockBytes = reinterpret_cast<const uint8_t*>(&clock);
    for (const boardc::BoardOutput& output : outputs) {
        if (fs::path(output.name).extension() != ".ifr") {
            continue;
        }
        // The package header (4-byte length, 2-byte type), then the ops by their length bytes.
        const Bytes& ifr = output.bytes;
        // Byte 0 of an op is its code and byte 1 its whole length, so an op at 6 with length 12
        // puts the next at 18. A length below 2 ends the walk: it could not cover its own two
        // bytes, and 0 would never advance.
        for (size_t at = 6; at + 2 <= ifr.size() && ifr[at + 1] >= 2; at += ifr[at + 1]) {
            for (const auto& [opCode, selector] : kinds) {
                // An op whose length runs past the end of the package is left out, as copying it
                // would read beyond the buffer. The walk then ends, because its next step lands
                // past the end too.
                if (ifr[at] != opCode || at + ifr[at + 1] > ifr.size()) {
                    continue;
                }
                // The target takes the length byte modulo 81, so an op of up to 80 bytes arrives
                // whole, with the clock reading right behind it.
                Bytes seed = {selector, ifr[at + 1]};
                seed.insert(seed.end(), ifr.begin() + at, ifr.begin() + at + ifr[at + 1]);
                seed.insert(seed.end(), clockBytes, clockBytes + sizeof(clock));
                // The target looks at the low bit of this byte to decide whether the clock takes
                // settings. No keys follow, so the seed itself covers creating, focusing and the
                // first drawing; events come from mutation.
                seed.push_back(1);
                // The op's offset is part of the name, which keeps several ops of one package
                // apart.
                seeds.Add("ValueControlsFuzz", output.name + "-" + std::to_string(at), seed);
            }
        }
    }
}

// Makes one seed per string file: a record for each token of each language in turn, with the
// language's index as the record's first argument. A file that `ReadUni` gives no strings for
// still gets a seed, with no records in it.
void FormStringSeeds(Seeds& seeds, const fs::path& board) {
    for (const auto& entry : fs::directory_iterator(board)) {
        if (entry.path().extension() != ".uni") {
            continue;
        }
        Bytes text = ReadFile(entry.path());
        boardc::BoardDiagnostics diagnostics;
        std::optional<boardc::UniStrings> strings = boardc::ReadUni(
            entry.path().filename().string(), std::string(text.begin(), text.end()), &diagnostics);
        Bytes input;
        for (size_t language = 0; strings && language < strings->languages.size(); language++) {
            for (const auto& token : strings->languages[language].texts) {
                // A token without text in this language still gets a record, so every language's
                // run keeps the token order.
                const std::u16string& unit = token.value_or(u"");
                Bytes bytes;
                for (char16_t character : unit) {
                    // Text is stored as UTF-16 units, low byte first: u'A' becomes 41 00.
                    Bytes le = Le16(character);
                    bytes.insert(bytes.end(), le.begin(), le.end());
                }
                AppendFuzzRecord(&input, static_cast<uint8_t>(language), bytes);
            }
        }
        seeds.Add("FormStringsFuzz", entry.path().filename().string(), input);
    }
}

// Each load option feeds three targets on its own and is also gathered into `options`, which
// becomes the combined seed once the boot order is added.
void BootOptionSeeds(Seeds& seeds, const sim::MachineDescription& machine) {
    Bytes bootOrder = ValueOf(machine, u"BootOrder");
    Bytes legacyOrder = LegacyOrderOf(machine);
    Bytes options;
    for (const auto& [number, value] : LoadOptions(machine)) {
        // The number is written in decimal here, so the seed from Boot000A is named Boot10.
        std::string name = "Boot" + std::to_string(number);
        seeds.Add("LoadOptionFuzz", name, Prefixed(0, value));
        Bytes path = FirstPathOf(value);
        seeds.Add("BootStartFuzz", name, Prefixed(0, path));
        // One length byte, then the same path twice, so the seed starts from two equal paths. A
        // 24-byte path gives 1 + 24 + 24 = 49 bytes.
        Bytes match = {static_cast<uint8_t>(path.size())};
        match.insert(match.end(), path.begin(), path.end());
        match.insert(match.end(), path.begin(), path.end());
        seeds.Add("DevicePathMatchFuzz", name, match);
        Bytes numbered = Le16(number);
        numbered.insert(numbered.end(), value.begin(), value.end());
        AppendFuzzRecord(&options, 0, numbered);
    }
    AppendFuzzRecord(&options, 2, bootOrder);
    seeds.Add("BootOptionsFuzz", "demo", options);
    // `options` keeps growing after it was added, so the second seed is the first one plus a
    // record with the legacy order.
    AppendFuzzRecord(&options, 3, legacyOrder);
    seeds.Add("BootOptionsFuzz", "demo-legacy", options);
    Bytes legacy;
    AppendFuzzRecord(&legacy, 0, legacyOrder);
    seeds.Add("LegacyOrderFuzz", "demo", legacy);
    AppendFuzzRecord(&legacy, 1, {});
    seeds.Add("LegacyOrderFuzz", "demo-patched", legacy);
}

void VariableSeeds(Seeds& seeds, const sim::MachineDescription& machine) {
    Bytes setup = ValueOf(machine, u"Setup");
    Bytes codes = ValueOf(machine, u"LangCodes");
    seeds.Add("LanguageTableFuzz", "LangCodes", codes);
    Bytes cache;
    AppendFuzzRecord(&cache, 0, setup);
    // At most the first three bytes of the codes; the `min` keeps the range inside a value that is
    // shorter or absent.
    AppendFuzzRecord(&cache, 1,
                     Bytes(codes.begin(), codes.begin() + std::min<size_t>(3, codes.size())));
    AppendFuzzRecord(&cache, 7, ValueOf(machine, u"BootOrder"));
    AppendFuzzRecord(&cache, 8, LegacyOrderOf(machine));
    AppendFuzzRecord(&cache, 9, codes);
    // Read the setup prompt's option, choose the second language, read the boot order back.
    AppendFuzzRecord(&cache, 10, {0, 205, 0, 1});
    AppendFuzzRecord(&cache, 12, {1, 0, 0, 1, 1});
    AppendFuzzRecord(&cache, 10, {7, 0, 0, 4});
    seeds.Add("ValueCacheFuzz", "demo", cache);
    Bytes boot;
    AppendFuzzRecord(&boot, 0, setup);
    AppendFuzzRecord(&boot, 6, LegacyOrderOf(machine));
    AppendFuzzRecord(&boot, 8, ValueOf(machine, u"67"));
    seeds.Add("BootVariablesFuzz", "demo", boot);
    std::vector<host::Variable> stored;
    for (const sim::MachineVariable& variable : machine.variables) {
        // Volatile variables are left out, as they do not outlast a reset and so have no place in
        // a stored variable file.
        if ((variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
            stored.push_back({variable.name, variable.guid, variable.attributes, variable.data});
        }
    }
    seeds.Add("VariableFileFuzz", "demo", host::EncodeVariableFile(stored));
    Bytes bbs;
    AppendFuzzRecord(&bbs, 0, BbsTableOf(machine));
    AppendFuzzRecord(&bbs, 1, setup);
    seeds.Add("BbsTableFuzz", "demo", bbs);
}

void MachineSeeds(Seeds& seeds, const sim::MachineDescription& machine) {
    std::string message;
    std::optional<sim::MachineImages> images = sim::MakeMachineImages(machine, &message);
    // When no images could be made the loop adds nothing, and the seeds below are still written.
    for (size_t i = 0; images && i < images->size(); i++) {
        seeds.Add("FatFuzz", "disk" + std::to_string(i), Suffixed((*images)[i].bytes, 0));
    }
    std::vector<uint64_t> hobs =
        HobListBuilder(BOOT_WITH_FULL_CONFIGURATION)
            .otherHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, 48)
            .guidHob({0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}},
                     {1, 2, 3, 4})
            .build();
    const auto* hobBytes = reinterpret_cast<const uint8_t*>(hobs.data());
    // `hobs` holds 64-bit words, so its size is multiplied by 8 to get bytes.
    seeds.Add("HobListFuzz", "full-configuration", Bytes(hobBytes, hobBytes + hobs.size() * 8));
    // The hot keys the board's boot screens offer, as a terminal sends them: F2, F10, F12, the
    // arrows, Enter and Escape.
    const std::string keys = "\x1bOQ\x1b[21~\x1b[24~\x1b[A\x1b[B\x1b[C\x1b[D\r\x1b";
    seeds.Add("TerminalKeysFuzz", "hot-keys", Prefixed(2, Bytes(keys.begin(), keys.end())));
}

} // namespace

// Compiles the board and parses the machine description before writing anything, so a failure in
// either leaves the output folder untouched. Returns 2 for a wrong argument count and 1 when the
// board or the machine is refused.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: FuzzSeeds BOARD_FOLDER TEST_LOADER OUT_FOLDER\n";
        return 2;
    }
    fs::path board = argv[1];
    Seeds seeds{argv[3], {}};
    boardc::BoardDiagnostics diagnostics;
    std::optional<std::vector<boardc::BoardOutput>> outputs =
        boardc::CompileBoard(board, &diagnostics);
    if (!outputs) {
        std::cerr << diagnostics.Format();
        return 1;
    }
    Bytes machineText = ReadFile(board / "machine.desc");
    sim::MachineError machineError;
    std::optional<sim::MachineDescription> machine =
        sim::ParseMachine(std::string(machineText.begin(), machineText.end()), &machineError);
    if (!machine) {
        std::cerr << machineError.Format("machine.desc") << "\n";
        return 1;
    }
    host::Firmware firmware;
    // The globals are set before the seed makers run, because some of these call driver code such
    // as the load option parser. They refer to `firmware`, which therefore has to live until the
    // last maker is done.
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    // The makers below write to separate targets, so none can overwrite a seed of another.
    BoardFileSeeds(seeds, board);
    CompilerSeeds(seeds, *outputs);
    ValueControlSeeds(seeds, *outputs);
    FormStringSeeds(seeds, board);
    BootOptionSeeds(seeds, *machine);
    VariableSeeds(seeds, *machine);
    MachineSeeds(seeds, *machine);
    seeds.Add("PeImageFuzz", "TestLoader.efi", ReadFile(argv[2]));
    // A target that patches a sample of its own starts from that sample unpatched.
    seeds.Add("PageRecordsFuzz", "unpatched", {});
    return 0;
}
