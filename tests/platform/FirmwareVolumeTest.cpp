/*
 * Builds firmware volume images in memory, opens them with CreateFirmwareVolume and checks what
 * the resulting protocol answers. Well-formed images come from tools::BuildFirmwareVolume. Tests
 * of damage patch single bytes of such an image and then repair the checksums, so that the
 * intended check is the one to refuse it. The fixture's Open keeps image and instance until
 * teardown, while the tests that expect a refusal call CreateFirmwareVolume directly. Reads go
 * through ReadSectionBytes, ReadFile and the GetNextFile walk, mostly with buffers the protocol
 * allocates and the test frees.
 */
#include "platform/framework/FirmwareVolume.h"

#include "core/Memory.h"
#include "tests/support/HostTest.h"
#include "tools/lib/FirmwareVolumeWriter.h"

#include <cstring>
#include <string>

namespace {

using tools::Bytes;

constexpr EFI_GUID DRIVER_FILE = {
    0x1E0A6B3C, 0x5D2F, 0x4A11, {0x9C, 0x33, 0x70, 0x12, 0xAB, 0xCD, 0xEF, 0x01}};
constexpr EFI_GUID LOGO_FILE = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID PICTURE_FILE = {
    0x294B1CEF, 0x9BEB, 0x42D5, {0x99, 0x71, 0x0C, 0x89, 0x63, 0xCD, 0xAF, 0x02}};
// No file in the sample images has this name. It also serves as the volume name where a test wants
// an extension header.
constexpr EFI_GUID MISSING_FILE = {
    0x00000001, 0x0002, 0x0003, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}};
constexpr EFI_GUID SETUP_SUBTYPE = {
    0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};
constexpr EFI_GUID STRINGS_SUBTYPE = {
    0x97E409E6, 0x4CC1, 0x11D9, {0x81, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Contents expected from a freeform section: reading one returns its subtype GUID in front of the
// data, so "setup data" comes back as 16 + 10 = 26 bytes.
Bytes GuidThen(const EFI_GUID& guid, const std::string& text) {
    Bytes out(sizeof(EFI_GUID));
    std::memcpy(out.data(), &guid, sizeof(guid));
    Bytes tail = Text(text);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Writes each unit low byte first and ends with a two-byte zero, the form of a user interface
// section. "BootManager" becomes 11 * 2 + 2 = 24 bytes.
Bytes Utf16Z(const std::u16string& text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// The driver's own file holds its name, two freeform sections of different subtypes and two raw
// sections, interleaved; odd lengths put every later section behind padding.
std::vector<tools::FvFileSpec> SampleFiles() {
    tools::FvFileSpec driver;
    driver.name = DRIVER_FILE;
    driver.type = EFI_FV_FILETYPE_DRIVER;
    driver.sections = {tools::UserInterfaceSection(u"BootManager"),
                       tools::FreeformSection(SETUP_SUBTYPE, Text("setup data")),
                       tools::RawSection(Text("first raw")),
                       tools::FreeformSection(STRINGS_SUBTYPE, Text("strings")),
                       tools::RawSection(Text("second raw"))};
    tools::FvFileSpec picture;
    // No type is set here; the walk test expects this file to come out as
    // EFI_FV_FILETYPE_FREEFORM, the default of the spec.
    picture.name = PICTURE_FILE;
    picture.sections = {tools::RawSection(Text("picture"))};
    // Goes without a sum over its data, unlike files built with the defaults, so that reading is
    // tested with both forms.
    picture.dataChecksum = false;
    return {driver, tools::RawFile(LOGO_FILE, Text("BM logo bytes")), picture};
}

class FirmwareVolumeTest : public HostTest {
protected:
    // Instances take their memory from the host firmware, so they are destroyed before the base
    // class tears down. The loop variable is a reference because DestroyFirmwareVolume takes the
    // address of the pointer.
    void TearDown() override {
        for (FirmwareVolume*& volume : volumes_) {
            DestroyFirmwareVolume(&volume);
        }
        HostTest::TearDown();
    }

    // The fixture keeps a copy of the image alive as long as the instance, which reads it in place.
    EFI_FIRMWARE_VOLUME_PROTOCOL* Open(const Bytes& image) {
        // Volumes opened earlier hold pointers into earlier images. Growing images_ moves each
        // Bytes along with its heap buffer, so those pointers stay good; an element type with
        // inline storage would break this.
        images_.push_back(image);
        FirmwareVolume* volume = nullptr;
        // A failure is recorded here and passed on as null, because a gtest ASSERT cannot be used
        // in a function that returns a value. Callers therefore assert on the result before using
        // it.
        EXPECT_EQ(CreateFirmwareVolume(images_.back().data(), image.size(), &volume), EFI_SUCCESS);
        if (volume == nullptr) {
            return nullptr;
        }
        volumes_.push_back(volume);
        return &volume->Protocol;
    }

    EFI_FIRMWARE_VOLUME_PROTOCOL* OpenSample(const tools::FvOptions& options = {}) {
        return Open(tools::BuildFirmwareVolume(SampleFiles(), options));
    }

private:
    std::vector<Bytes> images_;
    std::vector<FirmwareVolume*> volumes_;
};

// ReadSection with a null buffer, as the driver calls it; the returned buffer is copied and freed.
EFI_STATUS ReadSectionBytes(EFI_FIRMWARE_VOLUME_PROTOCOL* fv, const EFI_GUID& file,
                            EFI_SECTION_TYPE type, UINTN instance, Bytes* out) {
    VOID* buffer = nullptr;
    UINTN size = 0;
    // Starts with a value other than the expected 0, so that a read which forgets to store the
    // status is noticed.
    UINT32 authentication = 0xFFFFFFFF;
    EFI_STATUS status = fv->ReadSection(fv, &file, type, instance, &buffer, &size, &authentication);
    if (!EFI_ERROR(status)) {
        EXPECT_EQ(authentication, 0u);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        out->assign(bytes, bytes + size);
    } else {
        // A failed read must not leave an allocation with the caller. In that case out keeps what
        // it held before.
        EXPECT_EQ(buffer, nullptr);
    }
    FreeAndClear(&buffer);
    return status;
}

// One row of the ReadSection test. Rows that expect an error leave contents empty, which matches
// because ReadSectionBytes does not touch its output on failure.
struct SectionCase {
    const char* name;
    EFI_SECTION_TYPE type;
    UINTN instance;
    EFI_STATUS status;
    Bytes contents;
};

TEST_F(FirmwareVolumeTest, ReadSectionFindsEachInstanceOfItsType) {
    ExpectNoLeaks();
    // Instances count from zero within the requested type. EFI_SECTION_ALL counts across types in
    // file order: name 0, setup 1, first raw 2, strings 3, second raw 4, which makes 3 the strings
    // section and 5 the first number past the end.
    const SectionCase cases[] = {
        {"first freeform", EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, EFI_SUCCESS,
         GuidThen(SETUP_SUBTYPE, "setup data")},
        {"second freeform", EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, EFI_SUCCESS,
         GuidThen(STRINGS_SUBTYPE, "strings")},
        {"freeform past the last", EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, EFI_NOT_FOUND, {}},
        {"first raw", EFI_SECTION_RAW, 0, EFI_SUCCESS, Text("first raw")},
        {"second raw", EFI_SECTION_RAW, 1, EFI_SUCCESS, Text("second raw")},
        {"user interface", EFI_SECTION_USER_INTERFACE, 0, EFI_SUCCESS, Utf16Z(u"BootManager")},
        {"any type, fourth", EFI_SECTION_ALL, 3, EFI_SUCCESS, GuidThen(STRINGS_SUBTYPE, "strings")},
        {"any type, past the last", EFI_SECTION_ALL, 5, EFI_NOT_FOUND, {}},
        {"type not in the file", EFI_SECTION_PE32, 0, EFI_NOT_FOUND, {}},
    };
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    for (const SectionCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes contents;
        EXPECT_EQ(ReadSectionBytes(fv, DRIVER_FILE, test.type, test.instance, &contents),
                  test.status);
        EXPECT_EQ(contents, test.contents);
    }
}

TEST_F(FirmwareVolumeTest, ReadSectionOfMissingFilesAndSectionlessFiles) {
    ExpectNoLeaks();
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    Bytes contents;
    EXPECT_EQ(ReadSectionBytes(fv, MISSING_FILE, EFI_SECTION_ALL, 0, &contents), EFI_NOT_FOUND);
    // A raw file is opaque data without sections.
    EXPECT_EQ(ReadSectionBytes(fv, LOGO_FILE, EFI_SECTION_RAW, 0, &contents), EFI_NOT_FOUND);
    EXPECT_EQ(ReadSectionBytes(fv, PICTURE_FILE, EFI_SECTION_RAW, 0, &contents), EFI_SUCCESS);
    EXPECT_EQ(contents, Text("picture"));
}

TEST_F(FirmwareVolumeTest, ReadSectionIntoTheCallersBuffer) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    char buffer[32];
    std::memset(buffer, '#', sizeof(buffer));
    VOID* target = buffer;
    // One byte less than the ten of "second raw", the tightest case that must still be refused.
    UINTN size = 9;
    UINT32 authentication = 7;
    EXPECT_EQ(
        fv->ReadSection(fv, &DRIVER_FILE, EFI_SECTION_RAW, 1, &target, &size, &authentication),
        EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(target, buffer);
    // The refused call may report the needed size but must not copy a part of the data.
    EXPECT_EQ(buffer[0], '#');

    // The size is both input and output. The failed call left 10 in it, so the real capacity is
    // put back to show that a roomy buffer also ends up with 10.
    size = sizeof(buffer);
    EXPECT_EQ(
        fv->ReadSection(fv, &DRIVER_FILE, EFI_SECTION_RAW, 1, &target, &size, &authentication),
        EFI_SUCCESS);
    EXPECT_EQ(size, 10u);
    // Takes one character more than was read: the '#' at index 10 proves that nothing was written
    // behind the data, not even a terminator.
    EXPECT_EQ(std::string(buffer, 11), "second raw#");
    EXPECT_EQ(authentication, 0u);
}

TEST_F(FirmwareVolumeTest, ReadFileGivesTheDataOrOnlyItsSizeAndType) {
    ExpectNoLeaks();
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    UINTN size = 0;
    EFI_FV_FILETYPE type = 0;
    // This and the authentication status start out nonzero, so the zeros expected below must have
    // been stored by the call.
    EFI_FV_FILE_ATTRIBUTES attributes = 0xFF;
    UINT32 authentication = 7;
    // A null buffer argument asks for size and type alone. This differs from the next call, which
    // passes the address of a null pointer and so has the protocol allocate the buffer.
    EXPECT_EQ(fv->ReadFile(fv, &LOGO_FILE, nullptr, &size, &type, &attributes, &authentication),
              EFI_SUCCESS);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(type, EFI_FV_FILETYPE_RAW);
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(authentication, 0u);

    VOID* buffer = nullptr;
    EXPECT_EQ(fv->ReadFile(fv, &LOGO_FILE, &buffer, &size, &type, &attributes, &authentication),
              EFI_SUCCESS);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), size), "BM logo bytes");
    FreeAndClear(&buffer);

    // A sectioned file reads as its sections, headers included: first the user-interface one.
    EXPECT_EQ(fv->ReadFile(fv, &DRIVER_FILE, &buffer, &size, &type, &attributes, &authentication),
              EFI_SUCCESS);
    // The next check reads byte 3, which holds the type in a section header, behind the three-byte
    // size.
    ASSERT_GE(size, 4u);
    EXPECT_EQ(type, EFI_FV_FILETYPE_DRIVER);
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[3], EFI_SECTION_USER_INTERFACE);
    FreeAndClear(&buffer);

    EXPECT_EQ(fv->ReadFile(fv, &MISSING_FILE, &buffer, &size, &type, &attributes, &authentication),
              EFI_NOT_FOUND);
}

TEST_F(FirmwareVolumeTest, ReadFileIntoTooSmallABufferReportsTheSize) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    char buffer[4] = {};
    VOID* target = buffer;
    UINTN size = sizeof(buffer);
    EFI_FV_FILETYPE type = 0;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    UINT32 authentication = 0;
    EXPECT_EQ(fv->ReadFile(fv, &LOGO_FILE, &target, &size, &type, &attributes, &authentication),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 13u);
    // Still zero instead of 'B', so the four bytes that would have fitted were not copied either.
    EXPECT_EQ(buffer[0], 0);
}

struct WalkedFile {
    EFI_GUID name;
    EFI_FV_FILETYPE type;
};

// Every file GetNextFile hands out for the filter, and the status that ended the walk.
std::vector<WalkedFile> WalkFiles(EFI_FIRMWARE_VOLUME_PROTOCOL* fv, EFI_FV_FILETYPE filter,
                                  EFI_STATUS* end) {
    std::vector<WalkedFile> files;
    // A zeroed key of KeySize bytes starts a walk. GetNextFile keeps its position there, so the
    // same key has to go into each following call.
    std::vector<uint8_t> key(fv->KeySize, 0);
    for (;;) {
        // Set again on each turn, because the call takes the filter here and overwrites it with
        // the type of the file it found. Left alone, the first result would become the filter for
        // the rest.
        EFI_FV_FILETYPE type = filter;
        EFI_GUID name{};
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINTN size = 0;
        *end = fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size);
        // The cap ends a walk that never finishes: it returns 17 files with EFI_SUCCESS in end,
        // which fails the callers' checks instead of hanging.
        if (*end != EFI_SUCCESS || files.size() > 16) {
            return files;
        }
        files.push_back({name, type});
    }
}

TEST_F(FirmwareVolumeTest, GetNextFileWalksTheFilesInOrder) {
    // The second layout clears the erase polarity, so file states are stored without inversion.
    // The third names the volume, which adds an extension header in front of what the walk must
    // find.
    const tools::FvOptions layouts[] = {{}, {0x200, false, {}}, {0x1000, true, MISSING_FILE}};
    for (const tools::FvOptions& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "erase polarity " << layout.erasePolarity
                                        << ", extension header " << layout.volumeName.has_value());
        EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample(layout);
        ASSERT_NE(fv, nullptr);
        EFI_STATUS end = EFI_SUCCESS;
        std::vector<WalkedFile> files = WalkFiles(fv, EFI_FV_FILETYPE_ALL, &end);
        EXPECT_EQ(end, EFI_NOT_FOUND);
        // Three in each layout: the file that carries the extension header in the third one is not
        // handed out.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_TRUE(GuidEquals(files[0].name, DRIVER_FILE));
        EXPECT_EQ(files[0].type, EFI_FV_FILETYPE_DRIVER);
        EXPECT_TRUE(GuidEquals(files[1].name, LOGO_FILE));
        EXPECT_EQ(files[1].type, EFI_FV_FILETYPE_RAW);
        EXPECT_TRUE(GuidEquals(files[2].name, PICTURE_FILE));
        EXPECT_EQ(files[2].type, EFI_FV_FILETYPE_FREEFORM);
        Bytes contents;
        EXPECT_EQ(ReadSectionBytes(fv, DRIVER_FILE, EFI_SECTION_RAW, 1, &contents), EFI_SUCCESS);
        EXPECT_EQ(contents, Text("second raw"));
    }
}

TEST_F(FirmwareVolumeTest, GetNextFileFiltersByTypeAndReportsSizes) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    std::vector<uint8_t> key(fv->KeySize, 0);
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_RAW;
    EFI_GUID name{};
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    UINTN size = 0;
    // The raw file is second in the volume, so the filter has to step over the driver file to
    // reach it. The size reported is that of the data, without the 24-byte file header.
    EXPECT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size), EFI_SUCCESS);
    EXPECT_TRUE(GuidEquals(name, LOGO_FILE));
    EXPECT_EQ(size, 13u);
    type = EFI_FV_FILETYPE_RAW;
    EXPECT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size), EFI_NOT_FOUND);
    // The walk stays at its end.
    type = EFI_FV_FILETYPE_ALL;
    EXPECT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size), EFI_NOT_FOUND);
    // A key the volume never hands out.
    key.assign(fv->KeySize, 0);
    // The other key bytes are zero. With this one zero as well, the call would start a new walk
    // instead of being refused.
    key[0] = 3;
    EXPECT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size),
              EFI_INVALID_PARAMETER);
}

// Layout of a small volume: header 0..71, the sectioned file at 72 with its freeform section at
// 96 and raw section at 120, the raw file at 128.
constexpr size_t FILE_1 = 72;
// The file header takes 24 bytes: 72 + 24 = 96. The section is 4 bytes of header, 16 of GUID and 3
// of text, so it ends at 119.
constexpr size_t FREEFORM_SECTION = 96;
// Sections start on multiples of four, which moves 119 up to 120. Four bytes of header and "xyz"
// end at 127, giving a file size of 55, and the next file starts at the following multiple of
// eight, 128.
constexpr size_t RAW_SECTION = 120;

// The offsets above and the patched positions below hold for this layout. Changing a text's length
// or the order of the sections means working them out again.
Bytes SmallVolume(const tools::FvOptions& options = {0x200, true, {}}) {
    tools::FvFileSpec file;
    file.name = DRIVER_FILE;
    file.sections = {tools::FreeformSection(SETUP_SUBTYPE, Text("abc")),
                     tools::RawSection(Text("xyz"))};
    return tools::BuildFirmwareVolume({file, tools::RawFile(LOGO_FILE, Text("logo"))}, options);
}

// This and the two helpers below copy in host byte order, which has to be little-endian to match
// the volume format. memcpy keeps odd offsets legal.
void Put16(Bytes& image, size_t at, uint16_t value) {
    std::memcpy(&image[at], &value, 2);
}
void Put32(Bytes& image, size_t at, uint32_t value) {
    std::memcpy(&image[at], &value, 4);
}
void Put64(Bytes& image, size_t at, uint64_t value) {
    std::memcpy(&image[at], &value, 8);
}
// Writes three bytes only. The fourth belongs to another field, the type in a section header and
// the state in a file header, which a 32-bit write would destroy.
void Put24(Bytes& image, size_t at, uint32_t value) {
    WriteUint24(&image[at], value);
}

// Recomputes the checksums a mutation broke, so that the check under test is what fails.
void FixVolumeChecksum(Bytes& image) {
    // The field itself is part of the sum, so it is cleared first.
    Put16(image, 50, 0);
    uint16_t length = 0;
    std::memcpy(&length, &image[48], 2);
    uint16_t sum = 0;
    // Uses the header length found in the image, even when a mutation has just changed it, and
    // stops at the end of the image. With the odd length 73, the last pair is bytes 70 and 71, and
    // byte 72 is left out.
    for (size_t i = 0; i + 1 < length && i + 1 < image.size(); i += 2) {
        sum = static_cast<uint16_t>(sum + (image[i] | (image[i + 1] << 8)));
    }
    // Storing the negated sum makes the 16-bit words of the header add up to zero.
    Put16(image, 50, static_cast<uint16_t>(-sum));
}

void FixFileHeaderChecksum(Bytes& image, size_t file) {
    image[file + 16] = 0;
    uint8_t sum = 0;
    for (size_t i = 0; i < 24; i++) {
        sum = static_cast<uint8_t>(sum + image[file + i]);
    }
    // Takes the data checksum at 17 and the state at 23 back out, as the header checksum does not
    // cover them. That is why tests can change a state, or the data checksum, without repairing
    // the header.
    sum = static_cast<uint8_t>(sum - image[file + 17] - image[file + 23]);
    image[file + 16] = static_cast<uint8_t>(-sum);
}

void FixFileDataChecksum(Bytes& image, size_t file) {
    // The range comes from the size field, so a new file size has to be written before this runs.
    // The loop is also bounded by the image, in case that size reaches past it.
    size_t size = ReadUint24(&image[file + 20]);
    uint8_t sum = 0;
    for (size_t i = file + 24; i < file + size && i < image.size(); i++) {
        sum = static_cast<uint8_t>(sum + image[i]);
    }
    image[file + 17] = static_cast<uint8_t>(-sum);
}

// Repairs only the header checksum. The data checksum still belongs to the old length, so a case
// meant to get past it must recompute it afterwards.
void SetFileSize(Bytes& image, size_t size) {
    Put24(image, FILE_1 + 20, static_cast<uint32_t>(size));
    FixFileHeaderChecksum(image, FILE_1);
}

// Section headers are part of the file's data, which is why the data checksum is redone here and
// the header checksum can stay.
void SetSectionSize(Bytes& image, size_t section, uint32_t size) {
    Put24(image, section, size);
    FixFileDataChecksum(image, FILE_1);
}

// A name for the trace and one damaging edit. A plain function pointer is enough because the
// lambdas capture nothing.
struct MalformedCase {
    const char* name;
    void (*mutate)(Bytes& image);
};

// Each entry damages a 0x200-byte small volume in one respect; the three checksum entries leave
// the damage unrepaired on purpose. Some values sit close to the limit. An extension header at
// 0x1F0 needs 20 bytes and would end at 0x204, past 0x200. A file size of 57 ends at 72 + 57 =
// 129, one byte into a section header that would start at 128. State 0x47 is the valid 0x07 with
// an unknown bit added.
const MalformedCase MALFORMED[] = {
    {"signature", [](Bytes& v) { v[40] ^= 1, FixVolumeChecksum(v); }},
    {"file system GUID", [](Bytes& v) { v[16] ^= 1, FixVolumeChecksum(v); }},
    {"volume longer than the image",
     [](Bytes& v) { Put64(v, 32, v.size() + 8), FixVolumeChecksum(v); }},
    {"volume shorter than its header", [](Bytes& v) { Put64(v, 32, 64), FixVolumeChecksum(v); }},
    {"header length below the minimum", [](Bytes& v) { Put16(v, 48, 64), FixVolumeChecksum(v); }},
    {"odd header length", [](Bytes& v) { Put16(v, 48, 73), FixVolumeChecksum(v); }},
    {"header longer than the volume", [](Bytes& v) { Put16(v, 48, 0x202), FixVolumeChecksum(v); }},
    {"header checksum", [](Bytes& v) { v[50] ^= 1; }},
    {"block map without its end",
     [](Bytes& v) { Put32(v, 64, 1), Put32(v, 68, 0x200), FixVolumeChecksum(v); }},
    {"empty block map", [](Bytes& v) { Put64(v, 56, 0), FixVolumeChecksum(v); }},
    {"extension header past the end", [](Bytes& v) { Put16(v, 52, 0x1F0), FixVolumeChecksum(v); }},
    {"file header checksum", [](Bytes& v) { v[FILE_1 + 16] ^= 1; }},
    {"file past the volume", [](Bytes& v) { SetFileSize(v, 0x1000); }},
    {"file shorter than its header", [](Bytes& v) { SetFileSize(v, 8); }},
    {"large file",
     [](Bytes& v) { v[FILE_1 + 19] |= FFS_ATTRIB_LARGE_FILE, FixFileHeaderChecksum(v, FILE_1); }},
    {"file data checksum", [](Bytes& v) { v[FREEFORM_SECTION + 5] ^= 1; }},
    {"fixed checksum missing",
     [](Bytes& v) { v[FILE_1 + 19] = 0, v[FILE_1 + 17] = 0, FixFileHeaderChecksum(v, FILE_1); }},
    {"unknown file state", [](Bytes& v) { v[FILE_1 + 23] = static_cast<uint8_t>(~0x47); }},
    {"section past the file", [](Bytes& v) { SetSectionSize(v, FREEFORM_SECTION, 0x100); }},
    // The file is cut to end with the short section, so that nothing but the size is wrong.
    {"section shorter than its header",
     [](Bytes& v) { SetFileSize(v, 52), SetSectionSize(v, RAW_SECTION, 2); }},
    {"extended section size", [](Bytes& v) { SetSectionSize(v, RAW_SECTION, 0xFFFFFF); }},
    {"freeform section without its GUID",
     [](Bytes& v) {
         // Relabels the raw section. It has only the three bytes of "xyz" as contents, where the
         // new type needs a 16-byte GUID.
         v[RAW_SECTION + 3] = EFI_SECTION_FREEFORM_SUBTYPE_GUID, FixFileDataChecksum(v, FILE_1);
     }},
    {"file ends inside a section header",
     [](Bytes& v) { SetFileSize(v, 57), FixFileDataChecksum(v, FILE_1); }},
};

TEST_F(FirmwareVolumeTest, MalformedVolumesAreRefused) {
    ExpectNoLeaks();
    Bytes good = SmallVolume();
    FirmwareVolume* volume = nullptr;
    // The undamaged volume must be accepted first; otherwise the refusals below would prove
    // nothing about the mutations.
    ASSERT_EQ(CreateFirmwareVolume(good.data(), good.size(), &volume), EFI_SUCCESS);
    DestroyFirmwareVolume(&volume);
    for (const MalformedCase& test : MALFORMED) {
        SCOPED_TRACE(test.name);
        Bytes image = good;
        test.mutate(image);
        EXPECT_EQ(CreateFirmwareVolume(image.data(), image.size(), &volume), EFI_VOLUME_CORRUPTED);
        EXPECT_EQ(volume, nullptr);
    }
}

TEST_F(FirmwareVolumeTest, ExtensionHeaderSmallerThanItselfIsRefused) {
    Bytes image = SmallVolume({0x200, true, MISSING_FILE});
    uint16_t extension = 0;
    // Offset 52 of the volume header holds the position of the extension header.
    std::memcpy(&extension, &image[52], 2);
    // The size field follows the 16-byte name GUID. A size of 4 cannot even cover those 20 bytes.
    Put32(image, extension + 16, 4);
    // The extension header is the first data of a file of its own, so that file's 24-byte header
    // lies directly in front. Its data checksum has to match again for the size check to be
    // reached.
    FixFileDataChecksum(image, extension - 24);
    FirmwareVolume* volume = nullptr;
    EXPECT_EQ(CreateFirmwareVolume(image.data(), image.size(), &volume), EFI_VOLUME_CORRUPTED);
}

TEST_F(FirmwareVolumeTest, MisplacedImagesAreInvalidParameters) {
    Bytes image = SmallVolume();
    // Vector storage is aligned to at least eight bytes, so a copy placed 4 bytes in is sure to
    // miss that alignment. The contents are intact, hence a parameter error and not a corrupt
    // volume.
    Bytes shifted(image.size() + 8);
    std::memcpy(shifted.data() + 4, image.data(), image.size());
    FirmwareVolume* volume = nullptr;
    EXPECT_EQ(CreateFirmwareVolume(shifted.data() + 4, image.size(), &volume),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(CreateFirmwareVolume(nullptr, image.size(), &volume), EFI_INVALID_PARAMETER);
    EXPECT_EQ(CreateFirmwareVolume(image.data(), image.size(), nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(volume, nullptr);
}

// File states are written bit by bit as a file is replaced; only a live file is read.
TEST_F(FirmwareVolumeTest, OnlyLiveFilesAreFound) {
    struct StateCase {
        const char* name;
        uint8_t state;
        EFI_STATUS status;
    };
    // Each stage adds a bit to the ones before it: 0x03 header valid, 0x07 data valid, 0x0F marked
    // for update, 0x1F deleted. A file marked for update still counts, as its replacement is not
    // complete yet.
    const StateCase cases[] = {
        {"data valid", 0x07, EFI_SUCCESS},
        {"marked for update", 0x0F, EFI_SUCCESS},
        {"deleted", 0x1F, EFI_NOT_FOUND},
        {"header valid, data not yet", 0x03, EFI_NOT_FOUND},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes image = SmallVolume();
        // With the erase polarity set, erased bits read as ones and states are stored inverted:
        // 0x07 becomes 0xF8.
        image[FILE_1 + 23] = static_cast<uint8_t>(~test.state);
        EFI_FIRMWARE_VOLUME_PROTOCOL* fv = Open(image);
        ASSERT_NE(fv, nullptr);
        Bytes contents;
        EXPECT_EQ(ReadSectionBytes(fv, DRIVER_FILE, EFI_SECTION_RAW, 0, &contents), test.status);
        // The walk steps over the file by its size to the one behind it.
        UINTN size = 0;
        EFI_FV_FILETYPE type = 0;
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINT32 authentication = 0;
        EXPECT_EQ(fv->ReadFile(fv, &LOGO_FILE, nullptr, &size, &type, &attributes, &authentication),
                  EFI_SUCCESS);
        EXPECT_EQ(size, 4u);
    }
}

TEST_F(FirmwareVolumeTest, ADeletedFileGivesWayToItsReplacement) {
    tools::FvFileSpec old;
    old.name = DRIVER_FILE;
    old.sections = {tools::RawSection(Text("old"))};
    tools::FvFileSpec replacement = old;
    replacement.sections = {tools::RawSection(Text("new"))};
    Bytes image = tools::BuildFirmwareVolume({old, replacement}, {0x200, true, {}});
    // Marks the first of two files with the same name as deleted. The lookup must pass over it and
    // go on to the second, and the walk below must count one file.
    image[FILE_1 + 23] = static_cast<uint8_t>(~0x1F);
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = Open(image);
    ASSERT_NE(fv, nullptr);
    Bytes contents;
    EXPECT_EQ(ReadSectionBytes(fv, DRIVER_FILE, EFI_SECTION_RAW, 0, &contents), EFI_SUCCESS);
    EXPECT_EQ(contents, Text("new"));
    EFI_STATUS end = EFI_SUCCESS;
    EXPECT_EQ(WalkFiles(fv, EFI_FV_FILETYPE_ALL, &end).size(), 1u);
}

// The attributes give log2 of the data alignment the file's header asks for.
TEST_F(FirmwareVolumeTest, FileAttributesGiveTheDataAlignment) {
    struct AlignmentCase {
        uint8_t attributes;
        EFI_FV_FILE_ATTRIBUTES log2;
    };
    // Bits 3 to 5 are an index and bit 1 selects the upper range, which starts at 17. So 0x10 is
    // index 2 and gives 7, or 128 bytes, while 0x3A is index 7 in the upper range and gives 17 + 7
    // = 24.
    const AlignmentCase cases[] = {
        {0x00, 0},  {0x08, 4},  {0x10, 7},  {0x18, 9},  {0x20, 10},
        {0x28, 12}, {0x30, 15}, {0x38, 16}, {0x02, 17}, {0x3A, 24},
    };
    for (const AlignmentCase& test : cases) {
        SCOPED_TRACE(testing::Message() << "attributes " << int(test.attributes));
        Bytes image = SmallVolume();
        // The checksum attribute stays set because the file carries a real sum over its data;
        // without it the volume would be refused. The file does not move either, so a volume must
        // open even if its data is not placed as the attributes ask.
        image[FILE_1 + 19] = FFS_ATTRIB_CHECKSUM | test.attributes;
        FixFileHeaderChecksum(image, FILE_1);
        EFI_FIRMWARE_VOLUME_PROTOCOL* fv = Open(image);
        ASSERT_NE(fv, nullptr);
        UINTN size = 0;
        EFI_FV_FILETYPE type = 0;
        EFI_FV_FILE_ATTRIBUTES attributes = 0xFF;
        UINT32 authentication = 0;
        EXPECT_EQ(
            fv->ReadFile(fv, &DRIVER_FILE, nullptr, &size, &type, &attributes, &authentication),
            EFI_SUCCESS);
        EXPECT_EQ(attributes, test.log2);
    }
}

TEST_F(FirmwareVolumeTest, VolumeAttributesAreReadOnly) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    EFI_FV_ATTRIBUTES attributes = 0;
    EXPECT_EQ(fv->GetVolumeAttributes(fv, &attributes), EFI_SUCCESS);
    EXPECT_EQ(attributes, EFI_FV_READ_ENABLE_CAP | EFI_FV_READ_STATUS);
    // Setting the attributes the volume already has is accepted as a change of nothing.
    EXPECT_EQ(fv->SetVolumeAttributes(fv, &attributes), EFI_SUCCESS);
    EFI_FV_ATTRIBUTES writable = attributes | EFI_FV_WRITE_STATUS;
    EXPECT_EQ(fv->SetVolumeAttributes(fv, &writable), EFI_INVALID_PARAMETER);
    // The refused call writes the attributes in force back into its argument, so the added write
    // bit is gone.
    EXPECT_EQ(writable, attributes);
    EXPECT_EQ(fv->WriteFile(fv, 0, EFI_FV_RELIABLE_WRITE, nullptr), EFI_WRITE_PROTECTED);
    EXPECT_EQ(fv->KeySize, sizeof(UINT64));
}

// Optional and required arguments differ between calls: ReadFile accepts a null buffer argument as
// a size query, ReadSection does not. The GetNextFile call leaves out both key and name.
TEST_F(FirmwareVolumeTest, NullArgumentsAreInvalidParameters) {
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = OpenSample();
    ASSERT_NE(fv, nullptr);
    VOID* buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    EFI_FV_FILETYPE type = 0;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    EXPECT_EQ(fv->ReadSection(fv, nullptr, EFI_SECTION_RAW, 0, &buffer, &size, &authentication),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        fv->ReadSection(fv, &DRIVER_FILE, EFI_SECTION_RAW, 0, nullptr, &size, &authentication),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        fv->ReadSection(fv, &DRIVER_FILE, EFI_SECTION_RAW, 0, &buffer, nullptr, &authentication),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(fv->ReadFile(fv, &LOGO_FILE, &buffer, &size, nullptr, &attributes, &authentication),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(fv->GetNextFile(fv, nullptr, &type, nullptr, &attributes, &size),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(fv->GetVolumeAttributes(fv, nullptr), EFI_INVALID_PARAMETER);
    // None of the refused calls may have allocated a buffer and stored it here.
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(FirmwareVolumeTest, OutOfMemoryIsReportedAsSuch) {
    Bytes image = SmallVolume();
    FirmwareVolume* volume = nullptr;
    // With 0 the very next allocation fails; -1 lifts the limit again. It has to be lifted before
    // Open, which needs memory for the instance, and set anew for the read.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(CreateFirmwareVolume(image.data(), image.size(), &volume), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EFI_FIRMWARE_VOLUME_PROTOCOL* fv = Open(image);
    ASSERT_NE(fv, nullptr);
    firmware().failAllocationsAfter(0);
    Bytes contents;
    EXPECT_EQ(ReadSectionBytes(fv, DRIVER_FILE, EFI_SECTION_RAW, 0, &contents),
              EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
}

// Reads everything an accepted volume holds; every answer must be a clean status.
void ReadEverything(EFI_FIRMWARE_VOLUME_PROTOCOL* fv) {
    std::vector<uint8_t> key(fv->KeySize, 0);
    // Both loops are capped at 64, so a damaged volume cannot keep the test running for ever.
    // Reaching the cap is not reported as a failure.
    for (int files = 0; files < 64; files++) {
        EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
        EFI_GUID name{};
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINTN size = 0;
        EFI_STATUS status = fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size);
        // A failed ASSERT leaves only this function, so the caller still goes on to destroy the
        // volume.
        ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_NOT_FOUND) << status;
        if (status == EFI_NOT_FOUND) {
            return;
        }
        Bytes contents;
        for (UINTN instance = 0; instance < 64; instance++) {
            // Counts through the sections of whatever type. A file without sections answers
            // EFI_NOT_FOUND at instance 0 and the walk moves on.
            status = ReadSectionBytes(fv, name, EFI_SECTION_ALL, instance, &contents);
            ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_NOT_FOUND) << status;
            if (status == EFI_NOT_FOUND) {
                break;
            }
        }
    }
}

// Each byte of the headers is flipped in turn, then the volume is cut short at every length; the
// result is a refusal or a volume whose reads all end cleanly, never a read out of bounds.
TEST_F(FirmwareVolumeTest, CorruptedAndTruncatedHeadersFailCleanly) {
    ExpectNoLeaks();
    Bytes good = SmallVolume();
    // Covers the volume header, the whole first file and the header of the second at 128. Just the
    // four bytes of "logo" are left out.
    const size_t headerBytes = 128 + 24;
    for (size_t at = 0; at < headerBytes; at++) {
        for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0x80}}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " xor " << int(flip));
            Bytes image = good;
            // Checksums are not repaired here, unlike in the table of malformed volumes. Bytes
            // that the header checksum leaves out, such as the file states at 95 and 151, can get
            // past it, so either outcome is allowed.
            image[at] ^= flip;
            FirmwareVolume* volume = nullptr;
            EFI_STATUS status = CreateFirmwareVolume(image.data(), image.size(), &volume);
            if (status == EFI_SUCCESS) {
                ReadEverything(&volume->Protocol);
                DestroyFirmwareVolume(&volume);
            } else {
                EXPECT_EQ(status, EFI_VOLUME_CORRUPTED);
            }
        }
    }
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE(testing::Message() << "cut to " << length);
        // The copy is exactly as long as the cut, so a read past the end leaves the allocation,
        // where a sanitizer can see it.
        Bytes image(good.begin(), good.begin() + length);
        FirmwareVolume* volume = nullptr;
        // Accepts whichever error comes back: at length 0 the vector's data() may be null, which
        // is a parameter error and not a corrupt volume.
        EXPECT_TRUE(EFI_ERROR(CreateFirmwareVolume(image.data(), image.size(), &volume)));
        EXPECT_EQ(volume, nullptr);
    }
}

} // namespace
