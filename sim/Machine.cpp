#include "sim/Machine.h"

#include "efi/RuntimeServices.h"
#include "efi/framework/LegacyBios.h"
#include "sim/MachineLines.h"
#include "sim/Tokens.h"
#include "sim/VariableText.h"

#include <map>

namespace sim {

namespace {

// A description larger than this is not one a person wrote.
constexpr size_t MAX_DESCRIPTION_SIZE = 1024 * 1024;
// 1048576 sectors; the message in Partition quotes this figure and has to change with it.
constexpr uint64_t MAX_PARTITION_SECTORS = 1 << 20;

// State carried from line to line. volume points into machine.disks, whose vectors may move their
// elements as they grow, so Disk and Partition set it again after each push_back; new code that
// adds to these vectors must do the same. It is null while the last disk or partition has no file
// system, which is how File knows to refuse.
struct Reader {
    MachineDescription machine;
    std::string message;
    // The volume the next "file" line adds to.
    MachineVolume* volume = nullptr;
};

using Words = std::vector<Word>;
using Directive = bool (*)(Reader& reader, const Words& words);

bool Fail(Reader& reader, std::string message) {
    reader.message = std::move(message);
    return false;
}

// The sizes of a modes line ("80x25 100x31", "800x600 1024x768"), each within its limits; null
// at the first size that is not.
using Size = std::pair<uint32_t, uint32_t>;
// Starts at word 1, past the directive name. least holds a minimum for each side, most one maximum
// for both: with {80, 25} and 512, "80x25" passes and "100x24" fails on its second number. most
// must fit 32 bits, since the numbers are narrowed when stored.
std::optional<std::vector<Size>> ParseSizes(const Words& words, Size least, uint64_t most,
                                            std::string* bad) {
    std::vector<Size> sizes;
    for (size_t i = 1; i < words.size(); i++) {
        size_t x = words[i].text.find('x');
        std::optional<uint64_t> first = ParseNumber(words[i].text.substr(0, x), most);
        // Without an 'x' the first part is the whole word, so "80" parses there and only this test
        // refuses it.
        std::optional<uint64_t> second =
            x == std::string::npos ? std::nullopt : ParseNumber(words[i].text.substr(x + 1), most);
        if (!first || !second || *first < least.first || *second < least.second) {
            *bad = words[i].text;
            return std::nullopt;
        }
        sizes.emplace_back(*first, *second);
    }
    return sizes;
}

bool TextModes(Reader& reader, const Words& words) {
    if (words.size() < 2) {
        return Fail(reader, "text-modes needs at least one COLUMNSxROWS");
    }
    std::string bad;
    std::optional<std::vector<Size>> modes = ParseSizes(words, {80, 25}, 512, &bad);
    if (!modes) {
        return Fail(reader, "bad text mode \"" + bad + "\" (at least 80x25)");
    }
    // A later text-modes line replaces the list, whereas graphics lines add to theirs.
    reader.machine.textModes = std::move(*modes);
    return true;
}

bool Graphics(Reader& reader, const Words& words) {
    if (words.size() < 2) {
        return Fail(reader, "graphics needs at least one WIDTHxHEIGHT");
    }
    std::string bad;
    std::optional<std::vector<Size>> modes = ParseSizes(words, {640, 480}, 4096, &bad);
    if (!modes) {
        return Fail(reader, "bad resolution \"" + bad + "\" (640x480 to 4096x4096)");
    }
    reader.machine.graphicsModes.insert(reader.machine.graphicsModes.end(), modes->begin(),
                                        modes->end());
    return true;
}

bool Warning(Reader& reader, const Words& words) {
    // The 0 for a wrong word count only avoids indexing a missing word; the size test below still
    // rejects the line. BootMode, PostCode and Cmos follow the same pattern.
    std::optional<uint64_t> code = words.size() == 2 ? ParseNumber(words[1].text, 0xFFFFFFFF) : 0;
    if (words.size() != 2 || !code) {
        return Fail(reader, "warning takes one 32-bit CODE");
    }
    reader.machine.warnings.push_back(static_cast<uint32_t>(*code));
    return true;
}

bool BootMode(Reader& reader, const Words& words) {
    std::optional<uint64_t> mode = words.size() == 2 ? ParseNumber(words[1].text, 0xFF) : 0;
    if (words.size() != 2 || !mode) {
        return Fail(reader, "boot-mode takes one MODE, 0 to 0xFF");
    }
    reader.machine.bootMode = static_cast<uint32_t>(*mode);
    return true;
}

bool ManufacturingMode(Reader& reader, const Words& words) {
    if (words.size() != 1) {
        return Fail(reader, "manufacturing-mode takes nothing");
    }
    reader.machine.manufacturingMode = true;
    return true;
}

bool PostCode(Reader& reader, const Words& words) {
    std::optional<uint64_t> code = words.size() == 2 ? ParseNumber(words[1].text, 0xFF) : 0;
    if (words.size() != 2 || !code) {
        return Fail(reader, "post-code takes one CODE, 0 to 0xFF");
    }
    reader.machine.postCode = static_cast<uint8_t>(*code);
    return true;
}

bool Cmos(Reader& reader, const Words& words) {
    std::optional<uint64_t> index = words.size() == 3 ? ParseNumber(words[1].text, 0xFF) : 0;
    std::optional<uint64_t> value = words.size() == 3 ? ParseNumber(words[2].text, 0xFF) : 0;
    if (words.size() != 3 || !index || !value) {
        return Fail(reader, "cmos takes INDEX VALUE, each 0 to 0xFF");
    }
    reader.machine.cmos.emplace_back(*index, *value);
    return true;
}

std::optional<int> FatBits(const std::string& text) {
    const std::pair<const char*, int> KINDS[] = {{"fat12", 12}, {"fat16", 16}, {"fat32", 32}};
    for (const auto& [name, bits] : KINDS) {
        if (text == name) {
            return bits;
        }
    }
    return std::nullopt;
}

// disk BUS [removable] gpt DISK-GUID   or   disk BUS [removable] fatNN LABEL
bool Disk(Reader& reader, const Words& words) {
    const std::map<std::string, DiskBus> BUSES = {
        {"sata", DiskBus::Sata}, {"nvme", DiskBus::Nvme}, {"usb", DiskBus::Usb}};
    // next is the index of the layout word: 2 for "disk sata gpt GUID", 3 once "removable" comes
    // before it. Exactly one word must follow the layout, which gives line lengths of 4 and 5
    // words.
    size_t next = 2;
    bool removable = words.size() > 2 && words[2].text == "removable";
    next += removable ? 1 : 0;
    if (words.size() != next + 2 || BUSES.count(words[1].text) == 0) {
        return Fail(reader, "disk takes sata|nvme|usb [removable] gpt GUID | fatNN LABEL");
    }
    // diskGuid stays empty on a FAT disk, and Partition uses that to refuse partitions there.
    MachineDisk disk{BUSES.at(words[1].text), removable, {}, {}, {}};
    const std::string& layout = words[next].text;
    if (layout == "gpt") {
        if (!ParseGuid(words[next + 1].text)) {
            return Fail(reader, "bad disk GUID \"" + words[next + 1].text + "\"");
        }
        disk.diskGuid = words[next + 1].text;
    } else if (std::optional<int> bits = FatBits(layout)) {
        disk.wholeDisk = {*bits, words[next + 1].text, {}};
    } else {
        return Fail(reader, "a disk is gpt or fat12, fat16, fat32");
    }
    reader.machine.disks.push_back(std::move(disk));
    // Taken from the vector after the push_back, as a pointer to the local disk would not outlive
    // the call. A gpt disk has no volume of its own, so files are refused until a partition with a
    // file system follows.
    MachineDisk& added = reader.machine.disks.back();
    reader.volume = added.wholeDisk.fatBits != 0 ? &added.wholeDisk : nullptr;
    return true;
}

// partition TYPE-CODE GUID SECTORS [fatNN LABEL]
bool Partition(Reader& reader, const Words& words) {
    if (reader.machine.disks.empty() || reader.machine.disks.back().diskGuid.empty()) {
        return Fail(reader, "a partition follows a gpt disk");
    }
    std::optional<uint64_t> sectors =
        words.size() >= 4 ? ParseNumber(words[3].text, MAX_PARTITION_SECTORS) : std::nullopt;
    // Five words are refused, because a file system kind needs its label. The count is tested
    // first, so words[2] is read only when it exists.
    if ((words.size() != 4 && words.size() != 6) || !ParseGuid(words[2].text) || !sectors ||
        *sectors < 64) {
        return Fail(reader, "partition takes TYPE GUID SECTORS (64 to 1048576) [fatNN LABEL]");
    }
    MachinePartition partition{words[1].text, words[2].text, *sectors, {}};
    if (words.size() == 6) {
        std::optional<int> bits = FatBits(words[4].text);
        if (!bits) {
            return Fail(reader, "a partition's file system is fat12, fat16 or fat32");
        }
        partition.volume = {*bits, words[5].text, {}};
    }
    std::vector<MachinePartition>& partitions = reader.machine.disks.back().partitions;
    partitions.push_back(std::move(partition));
    // A partition without a file system clears the volume, so a file after it cannot land in the
    // one before.
    reader.volume = partitions.back().volume.fatBits != 0 ? &partitions.back().volume : nullptr;
    return true;
}

// file PATH loader   or   file PATH text "CONTENTS"
bool File(Reader& reader, const Words& words) {
    if (reader.volume == nullptr) {
        return Fail(reader, "a file follows a disk or partition with a FAT file system");
    }
    bool loader = words.size() == 3 && words[2].text == "loader";
    bool text = words.size() == 4 && words[2].text == "text" && words[3].quoted;
    if (!loader && !text) {
        return Fail(reader, "file takes PATH loader | PATH text \"CONTENTS\"");
    }
    reader.volume->files.push_back({words[1].text, loader, text ? words[3].text : ""});
    return true;
}

// bbs floppy|harddisk|cdrom|network "DESCRIPTION" [no-media]
bool Bbs(Reader& reader, const Words& words) {
    const std::map<std::string, uint16_t> TYPES = {{"floppy", BBS_FLOPPY},
                                                   {"harddisk", BBS_HARDDISK},
                                                   {"cdrom", BBS_CDROM},
                                                   {"network", BBS_EMBED_NETWORK}};
    // Four words are valid only when the last is no-media; the device stores the opposite sense of
    // the flag.
    bool noMedia = words.size() == 4 && words[3].text == "no-media";
    if ((words.size() != 3 && !noMedia) || TYPES.count(words[1].text) == 0 || !words[2].quoted) {
        return Fail(reader, "bbs takes floppy|harddisk|cdrom|network \"DESCRIPTION\" [no-media]");
    }
    reader.machine.bbsDevices.push_back({TYPES.at(words[1].text), words[2].text, !noMedia});
    return true;
}

bool NoLegacyBios(Reader& reader, const Words& words) {
    if (words.size() != 1) {
        return Fail(reader, "no-legacy-bios takes nothing");
    }
    reader.machine.legacyBios = false;
    return true;
}

// Combines the flags into one mask, in whatever order they come: "nv,bs,rt" gives 1 | 2 | 4 = 7.
// One unknown flag refuses the whole list.
std::optional<uint32_t> Attributes(const std::string& text) {
    const std::map<std::string, uint32_t> FLAGS = {{"nv", 1}, {"bs", 2}, {"rt", 4}};
    uint32_t attributes = 0;
    size_t start = 0;
    // The test is <= so that the piece after a trailing comma is looked at too: "nv," comes back
    // with start at 3, finds an empty flag and is refused. After the last piece start becomes size
    // + 1, which ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string flag =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (FLAGS.count(flag) == 0) {
            return std::nullopt;
        }
        attributes |= FLAGS.at(flag);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    }
    return attributes;
}

// variable NAME GUID|global ATTRIBUTES DATA...
bool Variable(Reader& reader, const Words& words) {
    if (words.size() < 5) {
        return Fail(reader, "variable takes NAME GUID|global nv,bs,rt DATA...");
    }
    std::optional<std::u16string> name = ToUtf16(words[1].text);
    std::optional<EFI_GUID> guid =
        words[2].text == "global" ? EFI_GLOBAL_VARIABLE : ParseGuid(words[2].text);
    std::optional<uint32_t> attributes = Attributes(words[3].text);
    if (!name || name->empty() || !guid || !attributes) {
        return Fail(reader, "bad variable name, GUID or attributes");
    }
    std::optional<std::vector<uint8_t>> data =
        ParseVariableData(Words(words.begin() + 4, words.end()), &reader.message);
    if (!data) {
        return false;
    }
    reader.machine.variables.push_back({*name, *guid, *attributes, std::move(*data)});
    return true;
}

bool ReadLine(Reader& reader, std::string_view line) {
    std::optional<Words> words = SplitLine(line, &reader.message);
    if (!words) {
        return false;
    }
    if (words->empty()) {
        return true;
    }
    const std::pair<const char*, Directive> DIRECTIVES[] = {
        {"text-modes", TextModes},
        {"cmos", Cmos},
        {"disk", Disk},
        {"partition", Partition},
        {"file", File},
        {"bbs", Bbs},
        {"no-legacy-bios", NoLegacyBios},
        {"variable", Variable},
        {"graphics", Graphics},
        {"warning", Warning},
        {"boot-mode", BootMode},
        {"manufacturing-mode", ManufacturingMode},
        {"post-code", PostCode}};
    for (const auto& [name, directive] : DIRECTIVES) {
        if ((*words)[0].text == name && !(*words)[0].quoted) {
            return directive(reader, *words);
        }
    }
    if (MachineLineReader line = FindMachineLineReader((*words)[0].text);
        line != nullptr && !(*words)[0].quoted) {
        return line(reader.machine, *words, &reader.message);
    }
    return Fail(reader, "unknown line \"" + (*words)[0].text + "\"");
}

} // namespace

// Gives text such as "machine.desc:3: a partition follows a gpt disk".
std::string MachineError::Format(const std::string& fileName) const {
    return fileName + ":" + std::to_string(line) + ": " + message;
}

std::optional<MachineDescription> ParseMachine(const std::string& text, MachineError* error) {
    if (text.size() > MAX_DESCRIPTION_SIZE) {
        *error = {0, "the description is larger than 1 MiB"};
        return std::nullopt;
    }
    Reader reader;
    size_t start = 0;
    for (int line = 1; start < text.size(); line++) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline: it then runs to the end of the text, and start
        // passes the size and stops the loop.
        end = end == std::string::npos ? text.size() : end;
        if (!ReadLine(reader, std::string_view(text).substr(start, end - start))) {
            *error = {line, reader.message};
            return std::nullopt;
        }
        start = end + 1;
    }
    // A member is not moved by a plain return; std::move avoids a copy of the whole description.
    return std::move(reader.machine);
}

} // namespace sim
