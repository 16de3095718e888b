/*
 * Builds disk and volume images by running command-line tools on files in a temporary directory,
 * then returns the bytes in memory. A FAT volume is formatted, given its directories and filled
 * file by file. A partitioned disk is first laid out empty by sgdisk, and the partition contents
 * are copied over the bytes after they are read back. PartitionStart supplies the offsets for both
 * the sgdisk arguments and the copying, so table and contents agree. Every failure is thrown as a
 * runtime_error, and the temporary directory goes away when the builder returns or throws.
 */
#include "tests/support/DiskImages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t SECTOR = 512;
// Sector 2048 is 1 MiB into the disk, which leaves room for the primary table in front.
constexpr uint64_t FIRST_PARTITION_SECTOR = 2048;
// Room for the backup table at the end of the disk.
constexpr uint64_t TAIL_SECTORS = 64;

// A directory of its own under the system's temporary directory, removed with its files.
class TempDir {
public:
    // mkdtemp replaces the X characters in place and creates the directory, so the pattern must be
    // a writable string and holds the real name only afterwards.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "diskimage-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which may be running while another exception unwinds.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Makes one shell word of any text. A single quote can't stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void RequireTool(const std::string& tool, const std::string& package) {
    // The second test finds sbin tools even when PATH leaves that directory out, as it often does
    // for ordinary users.
    std::string probe = "command -v " + tool + " >/dev/null 2>&1 || test -x /usr/sbin/" + tool;
    if (std::system(probe.c_str()) != 0) {
        throw std::runtime_error(tool + " is missing: install the Debian package " + package);
    }
}

// Takes one simple command whose arguments are already quoted: the variable settings in front and
// the redirection behind apply to a single command, not to a list. The log is overwritten by each
// run and is read only on failure, to put the tool's output in the exception.
void Run(const TempDir& dir, const std::string& command) {
    std::string log = dir.file("command.log");
    std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " +
                       command + " >" + Quote(log) + " 2>&1";
    if (std::system(full.c_str()) != 0) {
        std::ifstream output(log);
        std::string text{std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>()};
        throw std::runtime_error("command failed: " + command + "\n" + text);
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Opening at the end makes tellg give the size. If the open fails, the buffer stays empty and
    // the check after the read throws.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(file ? static_cast<size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

void MakeDirectories(const TempDir& dir, const std::string& image, const std::string& path,
                     std::set<std::string>* made) {
    // Parents come before children: EFI/TestOS/OsLoader.efi gives EFI, then EFI/TestOS. The part
    // after the last slash is the file and gets no directory. The set, shared across the files of
    // an image, stops mmd from being run for a directory that already exists.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        if (made->insert(directory).second) {
            Run(dir, "mmd -i " + Quote(image) + " " + Quote("::/" + directory));
        }
    }
}

uint64_t FatSizeKiB(int fatBits) {
    switch (fatBits) {
    case 12:
        return 1440;
    case 16:
        return 16 * 1024;
    case 32:
        // With 512-byte clusters this is 69632 sectors, enough to stay above the 65525 clusters
        // FAT32 needs after the tables are taken off.
        return 34 * 1024;
    }
    throw std::runtime_error("no FAT of " + std::to_string(fatBits) + " bits");
}

std::string PartitionArguments(const std::vector<PartitionSpec>& partitions) {
    std::string arguments;
    for (size_t i = 0; i < partitions.size(); i++) {
        const PartitionSpec& partition = partitions[i];
        std::string number = std::to_string(i + 1);
        uint64_t start = PartitionStart(partitions, i);
        // sgdisk numbers partitions from 1 and takes an inclusive end, hence the minus one: 2048
        // sectors from sector 2048 become 1:2048:4095. The partition is created before its type
        // and GUID are set, as the options run in order.
        arguments += " -n " + number + ":" + std::to_string(start) + ":" +
                     std::to_string(start + partition.sectors - 1) + " -t " + number + ":" +
                     partition.typeCode;
        if (!partition.uniqueGuid.empty()) {
            arguments += " -u " + number + ":" + partition.uniqueGuid;
        }
    }
    return arguments;
}

// The partitions' contents written over a disk image that sgdisk has laid out.
std::vector<uint8_t> FillPartitions(const std::string& disk,
                                    const std::vector<PartitionSpec>& partitions) {
    std::vector<uint8_t> bytes = ReadFile(disk);
    for (size_t i = 0; i < partitions.size(); i++) {
        const PartitionSpec& partition = partitions[i];
        // Checked before copying, since longer contents would run into the next partition or the
        // backup table. Shorter contents leave the rest as it was.
        if (partition.contents.size() > partition.sectors * SECTOR) {
            throw std::runtime_error("partition contents larger than the partition");
        }
        std::copy(partition.contents.begin(), partition.contents.end(),
                  bytes.begin() + PartitionStart(partitions, i) * SECTOR);
    }
    return bytes;
}

std::string LayOutGptDisk(const TempDir& dir, const std::vector<PartitionSpec>& partitions,
                          const std::string& diskGuid) {
    RequireTool("sgdisk", "gdisk");
    std::string disk = dir.file("disk.img");
    // Asking for the start of the partition after the last one gives the first free sector, to
    // which the tail is added.
    uint64_t sectors = PartitionStart(partitions, partitions.size()) + TAIL_SECTORS;
    // resize_file needs an existing file, so an empty one is created first; growing it fills it
    // with zeros.
    std::ofstream(disk, std::ios::binary).close();
    fs::resize_file(disk, sectors * SECTOR);
    std::string guid = diskGuid.empty() ? std::string() : " -U " + diskGuid;
    Run(dir, "sgdisk -o" + guid + PartitionArguments(partitions) + " " + Quote(disk));
    return disk;
}

} // namespace

std::vector<uint8_t> MakeFatImage(int fatBits, const std::vector<ImageFile>& files,
                                  const std::string& label) {
    RequireTool("mkfs.fat", "dosfstools");
    RequireTool("mcopy", "mtools");
    TempDir dir;
    std::string image = dir.file("volume.img");
    std::string clusterOption = fatBits == 32 ? " -s 1" : "";
    Run(dir, "mkfs.fat -C -F " + std::to_string(fatBits) + clusterOption + " -n " + Quote(label) +
                 " -i 12345678 " + Quote(image) + " " + std::to_string(FatSizeKiB(fatBits)));
    std::set<std::string> made;
    for (size_t i = 0; i < files.size(); i++) {
        MakeDirectories(dir, image, files[i].path, &made);
        // Host files are named by index, so two image paths with the same last part don't collide.
        std::string source = dir.file("file" + std::to_string(i));
        WriteFile(source, files[i].contents);
        Run(dir,
            "mcopy -i " + Quote(image) + " " + Quote(source) + " " + Quote("::/" + files[i].path));
    }
    return ReadFile(image);
}

// The index may equal the number of partitions, which gives the end of the last one, but must not
// exceed it.
uint64_t PartitionStart(const std::vector<PartitionSpec>& partitions, size_t index) {
    uint64_t start = FIRST_PARTITION_SECTOR;
    for (size_t i = 0; i < index; i++) {
        start += partitions[i].sectors;
    }
    return start;
}

std::vector<uint8_t> MakeGptDisk(const std::vector<PartitionSpec>& partitions,
                                 const std::string& diskGuid) {
    TempDir dir;
    std::string disk = LayOutGptDisk(dir, partitions, diskGuid);
    return FillPartitions(disk, partitions);
}

std::vector<uint8_t> MakeMbrDisk(const std::vector<PartitionSpec>& partitions, uint32_t signature) {
    TempDir dir;
    std::string disk = LayOutGptDisk(dir, partitions, "");
    std::string numbers;
    for (size_t i = 0; i < partitions.size(); i++) {
        numbers += (i == 0 ? "" : ":") + std::to_string(i + 1);
    }
    // The conversion needs the partition numbers joined by colons, such as 1:2, and must run
    // before the disk is read back, or the bytes would still hold the GPT.
    Run(dir, "sgdisk -m " + numbers + " " + Quote(disk));
    std::vector<uint8_t> bytes = FillPartitions(disk, partitions);
    // The conversion leaves the disk signature zero.
    std::memcpy(bytes.data() + 440, &signature, sizeof(signature));
    return bytes;
}

std::vector<uint8_t> MakeBootDisk(const std::string& bootFile, const std::string& osLoader) {
    std::vector<uint8_t> esp =
        MakeFatImage(16, {{BOOT_FILE_PATH, bootFile}, {OS_LOADER_PATH, osLoader}}, "ESP");
    std::vector<PartitionSpec> partitions = {
        {"ef00", BOOT_ESP_GUID, esp.size() / SECTOR, esp},
        {"0700", BOOT_DATA_GUID, 2048, {}},
    };
    return MakeGptDisk(partitions, BOOT_DISK_GUID);
}

// The first three groups become integers and the last two become eight bytes in text order:
// 9C1E-7A2D3B4C5D6E starts Data4 with 0x9C, 0x1E, 0x7A. All 11 fields must convert, or it throws.
EFI_GUID GuidFromText(const std::string& text) {
    unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    if (std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
        throw std::runtime_error("not a GUID: " + text);
    }
    EFI_GUID guid{d1, static_cast<UINT16>(d2), static_cast<UINT16>(d3), {}};
    for (int i = 0; i < 8; i++) {
        guid.Data4[i] = static_cast<UINT8>(b[i]);
    }
    return guid;
}
