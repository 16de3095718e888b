/*
 * Tests a read-only FAT driver that offers the EFI file protocols on top of a host::Disk. One list
 * of files feeds both the image builder and the expected results, and the images for FAT12, FAT16
 * and FAT32 are built once and copied for each mount. The first fixture mounts such a copy and
 * opens, lists and reads through the protocol pointers. The second one, for corruption, also
 * parses the volume with the driver's own lower-level functions to find where the FAT and the
 * directory entries lie, then changes bytes in the mounted image. Damage has to end in a definite
 * status, without endless reads.
 */
#include "platform/host/FatFileSystem.h"

#include "platform/host/Disk.h"
#include "platform/host/FatVolume.h"
#include "platform/host/Utf8.h"
#include "tests/support/DiskImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using host::Disk;
using host::FatFileSystem;

// The 40 characters need four long-name entries of 13 each, which the test of broken long names
// counts on.
constexpr const char16_t* LONG_NAME = u"A rather long file name with spaces.text";
// The 8.3 name that the image builder has to give the file above: spaces dropped, six characters
// kept, a number added and the extension cut to three.
constexpr const char16_t* LONG_NAME_ALIAS = u"ARATHE~1.TEX";
constexpr const char16_t* DATA_PATH = u"\\Deep\\Nested Folder\\Inner\\data.bin";
// Enough entries, with their long names, to spread a directory over several clusters.
constexpr int MANY_FILES = 40;

// Bytes that differ from cluster to cluster, so a read from the wrong cluster shows.
std::string Pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; i++) {
        // i * 7 alone repeats every 256 bytes, so clusters of 512 would all look the same. The
        // second term shifts the pattern as it goes: byte 0 is 0, while byte 512 is 3585, stored
        // as 1.
        bytes[i] = static_cast<char>((i * 7 + i / 509) & 0xFF);
    }
    return bytes;
}

// The image builder and the checks both use this list, so a file added here is written to each
// image and read back without further changes. A file at the top level also belongs in the
// expected root listing.
const std::vector<ImageFile>& Files() {
    static const std::vector<ImageFile> files = {
        {"readme.txt", "hello"},
        {"A rather long file name with spaces.text", "long name"},
        {"Deep/Nested Folder/Inner/data.bin", Pattern(100000)},
        {"Deep/SHORT.TXT", "short"},
        {"EFI/BOOT/BOOTX64.EFI", "boot"},
        // Two long-name pieces filled to the last unit, so the name has no terminator.
        {"ThirteenCharsThirteenX.txt", "full pieces"},
        {"Grüße.txt", "latin"},
    };
    static const std::vector<ImageFile> withMany = [] {
        std::vector<ImageFile> all = files;
        // Each of these names takes two long-name entries and a short one, 96 bytes in all, so
        // forty files fill 3840 bytes, more than seven clusters of 512.
        for (int i = 0; i < MANY_FILES; i++) {
            all.push_back({"Many/Entry number " + std::to_string(i) + ".dat", std::to_string(i)});
        }
        return all;
    }();
    return withMany;
}

// Making a volume takes the tools a moment; each kind is made once for the whole run.
const std::vector<uint8_t>& Image(int fatBits) {
    // The map keeps the pristine images for the rest of the run. Callers get a const reference and
    // Mount takes its argument by value, so a test that damages its disk changes a copy and later
    // tests still start from an intact image.
    static std::map<int, std::vector<uint8_t>> images;
    auto found = images.find(fatBits);
    if (found == images.end()) {
        found = images.emplace(fatBits, MakeFatImage(fatBits, Files())).first;
    }
    return found->second;
}

class FatFileSystemTest : public ::testing::Test {
protected:
    void Mount(std::vector<uint8_t> image) {
        // The file system works through protocol pointers that belong to the old disk, so it has
        // to go before that disk is replaced.
        fileSystem.reset();
        // The disk is removable and can be written to. Refused changes in these tests therefore
        // come from the file system and not from a write-protected disk.
        disk = std::make_unique<Disk>(std::move(image), host::DiskOptions{512, true, false});
        fileSystem = std::make_unique<FatFileSystem>(disk->blockIo(), disk->diskIo());
    }

    // Returns the status for tests that expect a failure, while Root below is for those that need
    // the volume to open. Either way the caller must close the handle, as the open file count
    // shows.
    EFI_STATUS OpenVolume(EFI_FILE_PROTOCOL** root) {
        auto* protocol = fileSystem->protocol();
        return protocol->OpenVolume(protocol, root);
    }

    EFI_FILE_PROTOCOL* Root() {
        EFI_FILE_PROTOCOL* root = nullptr;
        EXPECT_EQ(OpenVolume(&root), EFI_SUCCESS);
        return root;
    }

    EFI_STATUS Open(EFI_FILE_PROTOCOL* from, const std::u16string& path, EFI_FILE_PROTOCOL** file,
                    UINT64 mode = EFI_FILE_MODE_READ) {
        return from->Open(from, file, path.c_str(), mode, 0);
    }

    // The whole file, read in pieces that do not fall on cluster edges.
    std::string ReadAll(EFI_FILE_PROTOCOL* file) {
        std::string contents;
        for (;;) {
            char piece[777];
            UINTN size = sizeof(piece);
            EXPECT_EQ(file->Read(file, &size, piece), EFI_SUCCESS);
            // The end of a file is a successful read of zero bytes, not an error. size is reset in
            // each round because the call overwrites it with the amount it delivered.
            if (size == 0) {
                return contents;
            }
            contents.append(piece, size);
        }
    }

    std::vector<uint8_t> Info(EFI_FILE_PROTOCOL* file, const EFI_GUID& type) {
        // The usual EFI pair of calls: with a size of 0 the first one fails but stores the size it
        // needs, and the second one fills a buffer of just that length.
        UINTN size = 0;
        EXPECT_EQ(file->GetInfo(file, &type, &size, nullptr), EFI_BUFFER_TOO_SMALL);
        std::vector<uint8_t> info(size);
        EXPECT_EQ(file->GetInfo(file, &type, &size, info.data()), EFI_SUCCESS);
        return info;
    }

    // The names a directory lists, with "/" after those of directories.
    std::set<std::u16string> List(EFI_FILE_PROTOCOL* directory) {
        std::set<std::u16string> names;
        // Aligned to 8 because the buffer is read as an EFI_FILE_INFO, which begins with 64-bit
        // fields.
        alignas(8) uint8_t buffer[1024];
        // Each read delivers one record and replaces size with that record's length, so the full
        // capacity has to be set again before the next one.
        for (UINTN size = sizeof(buffer);; size = sizeof(buffer)) {
            EXPECT_EQ(directory->Read(directory, &size, buffer), EFI_SUCCESS);
            if (size == 0) {
                return names;
            }
            auto* info = reinterpret_cast<EFI_FILE_INFO*>(buffer);
            std::u16string name(info->FileName);
            names.insert((info->Attribute & EFI_FILE_DIRECTORY) ? name + u"/" : name);
        }
    }

    // Members are destroyed in reverse order, so the file system goes before the disk it uses,
    // just as in Mount.
    std::unique_ptr<Disk> disk;
    std::unique_ptr<FatFileSystem> fileSystem;
};

// UTF-8 of the Basic Multilingual Plane, as the test names are.
std::u16string Utf16(const std::string& text) {
    std::u16string converted;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<uint8_t>(text[i]);
        // The lead byte tells the length, and its remaining low bits start the value. For
        // u-umlaut, bytes C3 BC: C3 & 1F is 3, shifted by six gives C0, and the low six bits of BC
        // make it FC.
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
        char32_t unit = length == 1 ? byte : byte & (length == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < length; k++) {
            unit = unit << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        converted.push_back(static_cast<char16_t>(unit));
        i += length;
    }
    return converted;
}

std::u16string DosPath(const std::string& path) {
    // The leading backslash makes the path absolute, so \"Deep/SHORT.TXT\" is looked up from the
    // root whatever handle it is opened from.
    std::u16string converted = u"\\" + Utf16(path);
    for (char16_t& unit : converted) {
        unit = unit == u'/' ? u'\\' : unit;
    }
    return converted;
}

TEST_F(FatFileSystemTest, ReadsEveryFileOnEveryFatType) {
    for (int bits : {12, 16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(bits));
        Mount(Image(bits));
        EFI_FILE_PROTOCOL* root = Root();
        ASSERT_NE(root, nullptr);
        for (const ImageFile& expected : Files()) {
            SCOPED_TRACE(expected.path);
            EFI_FILE_PROTOCOL* file = nullptr;
            ASSERT_EQ(Open(root, DosPath(expected.path), &file), EFI_SUCCESS);
            EXPECT_EQ(ReadAll(file), expected.contents);
            std::vector<uint8_t> bytes = Info(file, EFI_FILE_INFO_ID);
            auto* info = reinterpret_cast<EFI_FILE_INFO*>(bytes.data());
            EXPECT_EQ(info->FileSize, expected.contents.size());
            // The record states its own length, which includes the variable name at its end and
            // must agree with the size that GetInfo asked for.
            EXPECT_EQ(info->Size, bytes.size());
            // For a file in the root rfind returns npos, and adding 1 wraps to 0, so the whole
            // path is taken as the name.
            std::string leaf = expected.path.substr(expected.path.rfind('/') + 1);
            EXPECT_EQ(std::u16string(info->FileName), Utf16(leaf));
            EXPECT_EQ(info->Attribute & EFI_FILE_DIRECTORY, 0u);
            file->Close(file);
        }
        root->Close(root);
        // Each successful open above was paired with a close, so a count other than 0 means the
        // driver has lost track of a handle.
        EXPECT_EQ(fileSystem->openFileCount(), 0u);
    }
}

TEST_F(FatFileSystemTest, LooksUpNamesWithoutRegardToCase) {
    struct Case {
        const char16_t* path;
        EFI_STATUS status;
        const char* contents;
    };
    // Besides case, the rows cover the short alias, \".\" and doubled separators, and \"..\" at
    // the root, which stays there. A file used as a directory and a name that is merely the
    // beginning of a longer one are both not found.
    const Case cases[] = {
        {u"\\README.TXT", EFI_SUCCESS, "hello"},
        {u"readme.txt", EFI_SUCCESS, "hello"},
        {u"\\a RATHER long file name with spaces.TEXT", EFI_SUCCESS, "long name"},
        {LONG_NAME_ALIAS, EFI_SUCCESS, "long name"},
        {u"\\deep\\short.txt", EFI_SUCCESS, "short"},
        {u"\\Deep\\.\\..\\DEEP\\\\Short.Txt", EFI_SUCCESS, "short"},
        {u"\\..\\efi\\boot\\bootx64.efi", EFI_SUCCESS, "boot"},
        {u"\\GRÜßE.TXT", EFI_SUCCESS, "latin"},
        {u"\\thirteencharsthirteenx.TXT", EFI_SUCCESS, "full pieces"},
        {u"\\Many\\ENTRY NUMBER 39.DAT", EFI_SUCCESS, "39"},
        {u"\\missing.txt", EFI_NOT_FOUND, nullptr},
        {u"\\readme.txt\\below", EFI_NOT_FOUND, nullptr},
        {u"\\Deep\\Nested", EFI_NOT_FOUND, nullptr},
        {u"\\readme.tx", EFI_NOT_FOUND, nullptr},
    };
    Mount(Image(16));
    EFI_FILE_PROTOCOL* root = Root();
    for (const Case& test : cases) {
        SCOPED_TRACE(host::Utf16ToUtf8(test.path));
        EFI_FILE_PROTOCOL* file = nullptr;
        ASSERT_EQ(Open(root, test.path, &file), test.status);
        if (test.contents != nullptr) {
            EXPECT_EQ(ReadAll(file), test.contents);
            file->Close(file);
        }
    }
    root->Close(root);
}

TEST_F(FatFileSystemTest, DirectoriesReadAsFileInfoRecords) {
    // FAT12 keeps its root directory in a fixed area and FAT32 in an ordinary cluster chain, so
    // these two types cover both ways of reading a root.
    for (int bits : {12, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(bits));
        Mount(Image(bits));
        EFI_FILE_PROTOCOL* root = Root();
        EXPECT_EQ(List(root), (std::set<std::u16string>{u"readme.txt", LONG_NAME, u"Deep/", u"EFI/",
                                                        u"ThirteenCharsThirteenX.txt", u"Grüße.txt",
                                                        u"Many/"}));
        EFI_FILE_PROTOCOL* deep = nullptr;
        ASSERT_EQ(Open(root, u"\\Deep", &deep), EFI_SUCCESS);
        EXPECT_EQ(List(deep),
                  (std::set<std::u16string>{u"./", u"../", u"Nested Folder/", u"SHORT.TXT"}));
        // Once at the end, a rewind lists the directory again.
        EXPECT_EQ(deep->SetPosition(deep, 0), EFI_SUCCESS);
        EXPECT_EQ(List(deep).size(), 4u);
        EFI_FILE_PROTOCOL* relative = nullptr;
        // The \"..\" entry of a directory directly under the root stores cluster 0, also on FAT32,
        // and has to be taken as the root rather than as a bad start cluster.
        ASSERT_EQ(Open(deep, u"..\\readme.txt", &relative), EFI_SUCCESS);
        EXPECT_EQ(ReadAll(relative), "hello");
        relative->Close(relative);
        ASSERT_EQ(Open(deep, u"Nested Folder\\Inner\\..\\..\\SHORT.TXT", &relative), EFI_SUCCESS);
        EXPECT_EQ(ReadAll(relative), "short");
        relative->Close(relative);
        deep->Close(deep);
        root->Close(root);
    }
}

TEST_F(FatFileSystemTest, DirectoriesOverSeveralClustersListEveryEntry) {
    for (int bits : {12, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(bits));
        Mount(Image(bits));
        EFI_FILE_PROTOCOL* root = Root();
        EFI_FILE_PROTOCOL* many = nullptr;
        ASSERT_EQ(Open(root, u"Many", &many), EFI_SUCCESS);
        std::set<std::u16string> expected = {u"./", u"../"};
        for (int i = 0; i < MANY_FILES; i++) {
            expected.insert(u"Entry number " + Utf16(std::to_string(i)) + u".dat");
        }
        EXPECT_EQ(List(many), expected);
        // Samples 39, 32, 25, 18, 11 and 4. Beginning with the highest number makes the lookup go
        // through the directory's later clusters and not just its first.
        for (int i = MANY_FILES - 1; i >= 0; i -= 7) {
            EFI_FILE_PROTOCOL* file = nullptr;
            ASSERT_EQ(Open(many, u"entry number " + Utf16(std::to_string(i)) + u".DAT", &file),
                      EFI_SUCCESS);
            EXPECT_EQ(ReadAll(file), std::to_string(i));
            file->Close(file);
        }
        many->Close(many);
        root->Close(root);
    }
}

TEST_F(FatFileSystemTest, DirectoryReadIntoSmallBufferAsksForTheSizeAndKeepsItsPlace) {
    Mount(Image(16));
    EFI_FILE_PROTOCOL* root = Root();
    // Ten bytes do not even hold the fixed part of a record.
    UINTN size = 10;
    alignas(8) uint8_t buffer[512];
    // The failed read stores the needed size and must not move on to the next entry, or the second
    // read would skip readme.txt.
    ASSERT_EQ(root->Read(root, &size, buffer), EFI_BUFFER_TOO_SMALL);
    UINTN needed = size;
    // The size of the literal includes its terminator: 11 units of two bytes, 22, after a fixed
    // part of 80 bytes, which makes 102.
    EXPECT_EQ(needed, offsetof(EFI_FILE_INFO, FileName) + sizeof(u"readme.txt"));
    ASSERT_EQ(root->Read(root, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(std::u16string(reinterpret_cast<EFI_FILE_INFO*>(buffer)->FileName), u"readme.txt");
    UINT64 position = 0;
    // A directory has no byte position to report. The only position it accepts is 0, which rewinds
    // the listing.
    EXPECT_EQ(root->GetPosition(root, &position), EFI_UNSUPPORTED);
    EXPECT_EQ(root->SetPosition(root, 1), EFI_UNSUPPORTED);
    root->Close(root);
}

TEST_F(FatFileSystemTest, PositionsMoveWithinAndBeyondTheFile) {
    Mount(Image(12));
    EFI_FILE_PROTOCOL* root = Root();
    EFI_FILE_PROTOCOL* file = nullptr;
    ASSERT_EQ(Open(root, DATA_PATH, &file), EFI_SUCCESS);
    const std::string expected = Pattern(100000);
    struct Case {
        UINT64 position;
        UINTN request;
        EFI_STATUS status;
        UINTN got;
    };
    // A request that crosses the end is cut short and succeeds, so 100 bytes at 99990 give 10, and
    // a read exactly at the end gives 0. One byte further the seek still succeeds, but the read
    // fails and leaves size as it was.
    const Case cases[] = {
        // Backwards after forwards: the reader's place in the chain must start over.
        {0, 10, EFI_SUCCESS, 10},     {50000, 3000, EFI_SUCCESS, 3000},
        {511, 2, EFI_SUCCESS, 2},     {99990, 100, EFI_SUCCESS, 10},
        {100000, 10, EFI_SUCCESS, 0}, {100001, 10, EFI_DEVICE_ERROR, 10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.position);
        ASSERT_EQ(file->SetPosition(file, test.position), EFI_SUCCESS);
        std::vector<char> buffer(test.request);
        UINTN size = test.request;
        ASSERT_EQ(file->Read(file, &size, buffer.data()), test.status);
        EXPECT_EQ(size, test.got);
        if (test.status != EFI_SUCCESS) {
            continue;
        }
        EXPECT_EQ(std::string(buffer.data(), size), expected.substr(test.position, size));
        UINT64 position = 0;
        EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
        // A read moves the position by the bytes delivered, not by the bytes requested.
        EXPECT_EQ(position, test.position + size);
    }
    // All ones is the EFI request to go to the end of the file, not a literal position, so the
    // position reads back as 100000.
    ASSERT_EQ(file->SetPosition(file, 0xFFFFFFFFFFFFFFFFULL), EFI_SUCCESS);
    UINT64 position = 0;
    file->GetPosition(file, &position);
    EXPECT_EQ(position, expected.size());
    file->Close(file);
    root->Close(root);
}

TEST_F(FatFileSystemTest, ChangesAreRefused) {
    Mount(Image(16));
    EFI_FILE_PROTOCOL* root = Root();
    struct Case {
        UINT64 mode;
        EFI_STATUS status;
    };
    // The first two are combinations that the protocol allows, refused because the volume is
    // read-only. The others are no valid open mode at all, hence the different status.
    const Case modes[] = {
        {EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, EFI_WRITE_PROTECTED},
        {EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, EFI_WRITE_PROTECTED},
        {EFI_FILE_MODE_WRITE, EFI_INVALID_PARAMETER},
        {EFI_FILE_MODE_CREATE, EFI_INVALID_PARAMETER},
        {0, EFI_INVALID_PARAMETER},
    };
    for (const Case& test : modes) {
        SCOPED_TRACE(test.mode);
        EFI_FILE_PROTOCOL* file = nullptr;
        EXPECT_EQ(Open(root, u"\\readme.txt", &file, test.mode), test.status);
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    ASSERT_EQ(Open(root, u"\\readme.txt", &file), EFI_SUCCESS);
    char data[4] = "new";
    UINTN size = sizeof(data);
    EXPECT_EQ(file->Write(file, &size, data), EFI_WRITE_PROTECTED);
    // The unchanged record is handed back, so the refusal does not depend on what the caller wants
    // to alter.
    std::vector<uint8_t> info = Info(file, EFI_FILE_INFO_ID);
    EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, info.size(), info.data()),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(reinterpret_cast<EFI_FILE_INFO*>(info.data())->Attribute & EFI_FILE_READ_ONLY,
              EFI_FILE_READ_ONLY);
    // The two handles are the root and readme.txt.
    EXPECT_EQ(fileSystem->openFileCount(), 2u);
    // Delete closes the handle even though it deletes nothing.
    EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);
    EXPECT_EQ(fileSystem->openFileCount(), 1u);
    // Opened anew after the attempted delete, to show that neither it nor the write has touched
    // the file.
    ASSERT_EQ(Open(root, u"\\readme.txt", &file), EFI_SUCCESS);
    EXPECT_EQ(ReadAll(file), "hello");
    file->Close(file);
    root->Close(root);
}

TEST_F(FatFileSystemTest, VolumeInfoNamesTheLabelAndTheClusterSize) {
    struct Case {
        int bits;
        UINT32 clusterSize;
    };
    for (const Case& test : {Case{12, 512}, Case{32, 512}}) {
        SCOPED_TRACE(test.bits);
        Mount(Image(test.bits));
        EFI_FILE_PROTOCOL* root = Root();
        std::vector<uint8_t> bytes = Info(root, EFI_FILE_SYSTEM_INFO_ID);
        auto* info = reinterpret_cast<EFI_FILE_SYSTEM_INFO*>(bytes.data());
        EXPECT_EQ(info->ReadOnly, TRUE);
        EXPECT_EQ(info->BlockSize, test.clusterSize);
        EXPECT_EQ(std::u16string(info->VolumeLabel), u"TESTVOL");
        EXPECT_GT(info->VolumeSize, 1000000u);
        // The root has no directory entry of its own, yet it must answer a file info request and
        // call itself a directory.
        bytes = Info(root, EFI_FILE_INFO_ID);
        EXPECT_EQ(reinterpret_cast<EFI_FILE_INFO*>(bytes.data())->Attribute & EFI_FILE_DIRECTORY,
                  EFI_FILE_DIRECTORY);
        EFI_GUID other = EFI_DEVICE_PATH_PROTOCOL_GUID;
        // The buffer is large enough for a record, so the refusal can only come from the unknown
        // information type.
        UINTN size = bytes.size();
        EXPECT_EQ(root->GetInfo(root, &other, &size, bytes.data()), EFI_UNSUPPORTED);
        root->Close(root);
    }
}

TEST_F(FatFileSystemTest, RemovedMediaFailsReadsAndNewMediaStalesOldHandles) {
    Mount(Image(12));
    EFI_FILE_PROTOCOL* root = Root();
    EFI_FILE_PROTOCOL* file = nullptr;
    ASSERT_EQ(Open(root, u"\\readme.txt", &file), EFI_SUCCESS);
    disk->removeMedia();
    char buffer[16];
    UINTN size = sizeof(buffer);
    EXPECT_EQ(file->Read(file, &size, buffer), EFI_NO_MEDIA);
    EFI_FILE_PROTOCOL* again = nullptr;
    EXPECT_EQ(OpenVolume(&again), EFI_NO_MEDIA);
    // The new media has the same contents, but its media id is new. The old handle must therefore
    // fail even though its data would still match, while a fresh OpenVolume mounts the new media.
    disk->insertMedia(Image(12));
    size = sizeof(buffer);
    EXPECT_EQ(file->Read(file, &size, buffer), EFI_MEDIA_CHANGED);
    ASSERT_EQ(OpenVolume(&again), EFI_SUCCESS);
    again->Close(again);
    // Handles left over from the old media can still be closed.
    file->Close(file);
    root->Close(root);
}

// Editing the image under the reader: where its FAT and entries lie, from the reader's own view.
class FatCorruptionTest : public FatFileSystemTest {
protected:
    // Mounts the disk a second time through the driver's own function, so the offsets used for
    // editing are those the driver computes. It has to be called while the image is still intact.
    host::FatVolume Layout() {
        host::FatVolume volume;
        EXPECT_EQ(host::MountFatVolume(disk->blockIo(), disk->diskIo(), &volume), EFI_SUCCESS);
        return volume;
    }

    // The entry of the last part of `path`, looked up from the root.
    host::FatDirEntry Entry(const host::FatVolume& volume,
                            const std::vector<std::u16string>& path) {
        // Each part is looked up in node, and node then moves to what was found, so every part
        // including the last must lead to a valid node. In the result nextIndex is one past the
        // short entry, which is why callers subtract 1 to reach that entry.
        host::FatNode node = host::RootNode(volume);
        host::FatDirEntry entry;
        for (const std::u16string& part : path) {
            EXPECT_EQ(host::FindDirectoryEntry(volume, node, part, &entry), EFI_SUCCESS);
            EXPECT_EQ(host::NodeOfEntry(volume, entry, &node), EFI_SUCCESS);
        }
        return entry;
    }

    void SetFatEntry(const host::FatVolume& volume, uint32_t cluster, uint32_t value) {
        uint8_t* fat = disk->image().data() + volume.fatOffset;
        if (volume.type == host::FAT_TYPE_32) {
            // Copies the host's byte order as it is, which matches the disk format on a
            // little-endian host.
            std::memcpy(fat + cluster * 4, &value, 4);
            return;
        }
        if (volume.type == host::FAT_TYPE_16) {
            uint16_t narrow = static_cast<uint16_t>(value);
            std::memcpy(fat + cluster * 2, &narrow, 2);
            return;
        }
        // A FAT12 entry takes a byte and a half, so entry n starts at byte n + n / 2. Entry 4
        // starts at byte 6 and entry 5 at byte 7, and they share byte 7.
        uint8_t* at = fat + cluster + cluster / 2;
        uint16_t pair = static_cast<uint16_t>(at[0] | at[1] << 8);
        // An odd entry owns the upper twelve bits of the pair and an even one the lower twelve.
        // The remaining four bits belong to the neighbour and are kept, as the edit would
        // otherwise damage a second chain.
        pair =
            (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
        at[0] = static_cast<uint8_t>(pair);
        at[1] = static_cast<uint8_t>(pair >> 8);
    }

    // Valid only for the fixed root area of FAT12 and FAT16, where entries of 32 bytes lie one
    // after another. The pointer leads into the mounted image, so writes through it take effect
    // there.
    uint8_t* EntryBytes(const host::FatVolume& volume, uint32_t rootIndex) {
        return disk->image().data() + volume.rootOffset + rootIndex * 32;
    }

    // Reads what can be read; the point is that it ends, whatever the image holds.
    EFI_STATUS ReadLoosely(EFI_FILE_PROTOCOL* file) {
        // The limit turns an endless chain into a test failure instead of a hang. It is ample for
        // intact data, since the 100000-byte file needs only 25 reads of this size.
        for (int reads = 0; reads < 100000; reads++) {
            alignas(8) char buffer[4096];
            UINTN size = sizeof(buffer);
            EFI_STATUS status = file->Read(file, &size, buffer);
            if (status != EFI_SUCCESS || size == 0) {
                return status;
            }
        }
        ADD_FAILURE() << "a read never came to an end";
        return EFI_ABORTED;
    }
};

TEST_F(FatCorruptionTest, MalformedBootSectorsAreRefused) {
    struct Case {
        const char* name;
        int bits;
        size_t offset;
        size_t width;
        uint32_t value;
        EFI_STATUS status;
    };
    // Without the jump or the signature the sector is not taken for FAT at all, which gives
    // EFI_UNSUPPORTED. The other rows pass that stage and break a value the layout depends on,
    // which gives EFI_VOLUME_CORRUPTED.
    const Case cases[] = {
        {"sector size 0", 12, 11, 2, 0, EFI_VOLUME_CORRUPTED},
        {"sector size 513", 12, 11, 2, 513, EFI_VOLUME_CORRUPTED},
        {"sector size 8192", 12, 11, 2, 8192, EFI_VOLUME_CORRUPTED},
        {"no sectors per cluster", 12, 13, 1, 0, EFI_VOLUME_CORRUPTED},
        {"three sectors per cluster", 12, 13, 1, 3, EFI_VOLUME_CORRUPTED},
        {"no reserved sectors", 12, 14, 2, 0, EFI_VOLUME_CORRUPTED},
        {"no FAT", 12, 16, 1, 0, EFI_VOLUME_CORRUPTED},
        {"no root entries", 12, 17, 2, 0, EFI_VOLUME_CORRUPTED},
        {"no sectors", 12, 19, 2, 0, EFI_VOLUME_CORRUPTED},
        {"more sectors than the disk", 12, 19, 2, 0xFFFF, EFI_VOLUME_CORRUPTED},
        {"no FAT sectors", 12, 22, 2, 0, EFI_VOLUME_CORRUPTED},
        {"FAT too small for the clusters", 12, 22, 2, 1, EFI_VOLUME_CORRUPTED},
        {"no boot signature", 12, 510, 1, 0, EFI_UNSUPPORTED},
        {"no jump", 12, 0, 1, 0, EFI_UNSUPPORTED},
        {"root cluster 0", 32, 44, 4, 0, EFI_VOLUME_CORRUPTED},
        {"root cluster past the end", 32, 44, 4, 0x0FFFFFF0, EFI_VOLUME_CORRUPTED},
        {"unknown version", 32, 42, 2, 1, EFI_VOLUME_CORRUPTED},
        {"live FAT beyond the copies", 32, 40, 2, 0x0082, EFI_VOLUME_CORRUPTED},
        {"fixed root on FAT32", 32, 17, 2, 512, EFI_VOLUME_CORRUPTED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Mount(Image(test.bits));
        // Only the low width bytes of the value are copied. The edit comes after mounting, so it
        // works only because the boot sector is examined in OpenVolume and not when the file
        // system object is made.
        std::memcpy(disk->image().data() + test.offset, &test.value, test.width);
        EFI_FILE_PROTOCOL* root = nullptr;
        EXPECT_EQ(OpenVolume(&root), test.status);
        EXPECT_EQ(fileSystem->openFileCount(), 0u);
    }
}

TEST_F(FatCorruptionTest, EveryBootSectorByteFlippedEndsCleanly) {
    for (int bits : {12, 32}) {
        Mount(Image(bits));
        std::vector<uint8_t>& image = disk->image();
        // 90 bytes is where the header fields of a FAT32 boot sector end and the boot code begins.
        for (size_t offset = 0; offset < 90; offset++) {
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                SCOPED_TRACE("FAT" + std::to_string(bits) + " byte " + std::to_string(offset) +
                             " ^ " + std::to_string(flip));
                // The same XOR at the end of the round restores the byte, so one mounted image
                // serves all rounds and only one byte is wrong at a time.
                image[offset] ^= flip;
                EFI_FILE_PROTOCOL* root = nullptr;
                EFI_STATUS status = OpenVolume(&root);
                EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_VOLUME_CORRUPTED ||
                            status == EFI_UNSUPPORTED);
                EFI_FILE_PROTOCOL* file = nullptr;
                // A flipped byte may still describe a plausible volume with its data elsewhere, so
                // neither the open nor the contents are checked. What matters is that each call
                // returns.
                if (status == EFI_SUCCESS && Open(root, DATA_PATH, &file) == EFI_SUCCESS) {
                    ReadLoosely(file);
                    file->Close(file);
                }
                if (root != nullptr) {
                    ReadLoosely(root);
                    root->Close(root);
                }
                image[offset] ^= flip;
            }
        }
    }
}

TEST_F(FatCorruptionTest, TruncatedVolumesAreRefused) {
    struct Case {
        size_t size;
        EFI_STATUS status;
    };
    const std::vector<uint8_t>& image = Image(16);
    // The disk pads 100 bytes to a full block, but the signature at byte 510 is lost, so this is
    // not recognised as FAT. From 512 bytes on the boot sector is complete and promises more
    // sectors than the disk has, even when just one is missing.
    for (const Case& test : {Case{100, EFI_UNSUPPORTED}, Case{512, EFI_VOLUME_CORRUPTED},
                             Case{image.size() / 2, EFI_VOLUME_CORRUPTED},
                             Case{image.size() - 512, EFI_VOLUME_CORRUPTED}}) {
        SCOPED_TRACE(test.size);
        Mount(std::vector<uint8_t>(image.begin(), image.begin() + test.size));
        EFI_FILE_PROTOCOL* root = nullptr;
        EXPECT_EQ(OpenVolume(&root), test.status);
    }
}

TEST_F(FatCorruptionTest, BrokenClusterChainsFailTheOpen) {
    struct Case {
        const char* name;
        // The entry of the chain's tenth cluster gets this value; the markers are widened per FAT.
        uint32_t value;
    };
    // These are indexes into the values array below, not FAT values, because the real markers
    // depend on the FAT width and on the cluster numbers of the mounted image.
    constexpr uint32_t LOOP_TO_FIRST = 1, END_MARK = 2, BAD_MARK = 3, BEYOND = 4;
    const Case cases[] = {{"loop to the first cluster", LOOP_TO_FIRST},
                          {"ends early", END_MARK},
                          {"bad-cluster mark", BAD_MARK},
                          {"past the last cluster", BEYOND},
                          {"free entry", 0}};
    for (int bits : {12, 16, 32}) {
        for (const Case& test : cases) {
            SCOPED_TRACE("FAT" + std::to_string(bits) + ": " + test.name);
            Mount(Image(bits));
            host::FatVolume volume = Layout();
            uint32_t first = Entry(volume, {u"Deep", u"Nested Folder", u"Inner", u"data.bin"})
                                 .firstCluster(volume);
            uint32_t tenth = first;
            // Nine steps from the first cluster lead to the tenth, so the chain begins well and
            // breaks in the middle.
            for (int i = 0; i < 9; i++) {
                ASSERT_EQ(host::NextCluster(volume, tenth, &tenth), EFI_SUCCESS);
            }
            uint32_t wide = bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF;
            // The end mark is all ones in the width of the FAT and the bad-cluster mark is 8 less,
            // 0xFF7 on FAT12. Data clusters are numbered from 2, so clusterCount + 2 is the first
            // number past the last one.
            uint32_t values[] = {0, first, wide, wide - 8, volume.clusterCount + 2};
            SetFatEntry(volume, tenth, values[test.value]);
            EFI_FILE_PROTOCOL* root = Root();
            EFI_FILE_PROTOCOL* file = nullptr;
            // The failure must come from the open and not from a later read, so the chain has to
            // be checked against the file size before a handle is given out.
            EXPECT_EQ(Open(root, DATA_PATH, &file), EFI_VOLUME_CORRUPTED);
            root->Close(root);
        }
    }
}

TEST_F(FatCorruptionTest, BadStartClustersAndDirectoryLoopsAreReported) {
    Mount(Image(16));
    host::FatVolume volume = Layout();
    host::FatDirEntry deep = Entry(volume, {u"Deep"});
    // Deep lies directly in the root, so its index counts within the fixed root area that
    // EntryBytes addresses.
    uint8_t* deepEntry = EntryBytes(volume, deep.nextIndex - 1);
    EFI_FILE_PROTOCOL* root = Root();
    EFI_FILE_PROTOCOL* file = nullptr;

    // A directory that starts at cluster 0 and is not "..".
    deepEntry[26] = deepEntry[27] = 0;
    EXPECT_EQ(Open(root, u"\\Deep\\SHORT.TXT", &file), EFI_VOLUME_CORRUPTED);
    // Puts the start cluster back, since the second half of the test needs to find the directory
    // again. On FAT16 these two bytes hold the whole cluster number.
    std::memcpy(deepEntry + 26, &deep.entry.DIR_FstClusLO, 2);

    // A directory whose one cluster holds no end entry and whose chain comes back to itself.
    uint32_t cluster = deep.firstCluster(volume);
    // Cluster numbers start at 2, so cluster 2 lies right at dataOffset.
    uint8_t* clusterBytes =
        disk->image().data() + volume.dataOffset + uint64_t{cluster - 2} * volume.bytesPerCluster;
    uint32_t used = Entry(volume, {u"Deep", u"SHORT.TXT"}).nextIndex;
    for (uint32_t at = used * 32; at < volume.bytesPerCluster; at += 32) {
        // 0xE5 marks a deleted entry, which a reader skips. The zero bytes that were here would
        // have ended the directory, and the chain would never have been followed.
        clusterBytes[at] = 0xE5;
    }
    SetFatEntry(volume, cluster, cluster);
    // The open itself succeeds, because a directory's chain is followed only while it is read.
    ASSERT_EQ(Open(root, u"\\Deep", &file), EFI_SUCCESS);
    EXPECT_EQ(ReadLoosely(file), EFI_VOLUME_CORRUPTED);
    file->Close(file);
    // A missing name makes the lookup search to the end of the chain, so it must report the loop
    // instead of EFI_NOT_FOUND or searching for ever.
    EXPECT_EQ(Open(root, u"\\Deep\\missing", &file), EFI_VOLUME_CORRUPTED);
    root->Close(root);
}

TEST_F(FatCorruptionTest, BrokenLongNameSequencesFallBackToTheShortName) {
    struct Case {
        const char* name;
        // Counted back from the short entry: 1 is the piece with order 1, 4 the one flagged last.
        uint32_t pieceBack;
        size_t offset;
        uint8_t value;
    };
    // A long name is stored in front of its short entry with the pieces in reverse order. Byte 0
    // of a piece holds its order number, with 0x40 added on the last piece, byte 12 its type, byte
    // 13 the checksum of the short name and bytes 26 and 27 a cluster field that must be 0. One
    // bad piece is enough to discard the whole long name.
    const Case cases[] = {
        {"checksum of one piece", 2, 13, 0x00},
        {"last flag missing", 4, 0, 0x04},
        {"order number skipped", 2, 0, 0x03},
        {"order number beyond twenty", 4, 0, 0x40 | 21},
        {"type set", 1, 12, 0x01},
        {"cluster field set", 1, 26, 0x01},
        {"a piece deleted", 3, 0, 0xE5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Mount(Image(16));
        host::FatVolume volume = Layout();
        host::FatDirEntry entry = Entry(volume, {LONG_NAME});
        // Makes sure that the long name was read before the edit, so that its absence afterwards
        // is due to the changed byte.
        ASSERT_EQ(entry.name, LONG_NAME);
        uint32_t shortIndex = entry.nextIndex - 1;
        EntryBytes(volume, shortIndex - test.pieceBack)[test.offset] = test.value;
        EFI_FILE_PROTOCOL* root = Root();
        std::set<std::u16string> names = List(root);
        // The entry has to stay in the listing under its alias. A driver that dropped the file
        // along with its long name would fail here.
        EXPECT_EQ(names.count(LONG_NAME_ALIAS), 1u);
        EXPECT_EQ(names.count(LONG_NAME), 0u);
        EFI_FILE_PROTOCOL* file = nullptr;
        EXPECT_EQ(Open(root, LONG_NAME, &file), EFI_NOT_FOUND);
        ASSERT_EQ(Open(root, LONG_NAME_ALIAS, &file), EFI_SUCCESS);
        EXPECT_EQ(ReadAll(file), "long name");
        file->Close(file);
        root->Close(root);
    }
}

} // namespace
