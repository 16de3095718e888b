// LoadImage, StartImage, Exit and UnloadImage of the host firmware with the project's own test
// loader, a real PE32+ application built by the uefi toolchain, and with malformed images made
// from it. The loader prints what it was given and leaves with the status its load options name.
#include "platform/host/ImageServices.h"
#include "efi/LoadedImage.h"
#include "efi/SimpleFileSystem.h"
#include "platform/host/PeImage.h"
#include "platform/host/ProtocolDatabase.h"
#include "platform/host/TextConsole.h"
#include "tests/platform/TestLoaderFile.h"
#include "tests/support/HostTest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test_loader::Bytes;
using test_loader::LoaderLayout;
using test_loader::Poke;

// A simple file system that serves one file from memory, with the members LoadImage uses.
class FakeFileSystem {
public:
    // The structs hold pointers back to this object, so it must stay where it was built; a copy
    // would still refer to the first one. Members that are not set here remain null, and Open
    // exists on the root alone.
    FakeFileSystem(std::u16string name, Bytes contents)
        : name_(std::move(name)), contents_(std::move(contents)) {
        volume_.protocol = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenVolume};
        volume_.owner = this;
        root_.owner = this;
        file_.owner = this;
        root_.protocol.Open = Open;
        for (File* entry : {&root_, &file_}) {
            entry->protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
            entry->protocol.Close = Close;
            entry->protocol.Read = Read;
        }
    }

    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol() { return &volume_.protocol; }
    const std::u16string& lastOpened() const { return lastOpened_; }
    int openCount() const { return openCount_; }

private:
    // The protocol must stay the first member: a callback receives just a pointer to it and casts
    // that back to the enclosing struct to reach the owner. The same holds for File.
    struct Volume {
        EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
        FakeFileSystem* owner;
    };
    struct File {
        EFI_FILE_PROTOCOL protocol{};
        FakeFileSystem* owner = nullptr;
        size_t position = 0;
    };

    static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                        EFI_FILE_PROTOCOL** root) {
        FakeFileSystem* self = reinterpret_cast<Volume*>(This)->owner;
        self->openCount_++;
        *root = &self->root_.protocol;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** file,
                                  const CHAR16* name, UINT64 mode, UINT64 attributes) {
        FakeFileSystem* self = reinterpret_cast<File*>(This)->owner;
        // Recorded before the comparison, so a test can also see a name that was not found.
        self->lastOpened_ = FromChar16(name);
        // The name must match exactly, case and backslashes included, and any mode but plain
        // reading is turned away.
        if (self->lastOpened_ != self->name_ || mode != EFI_FILE_MODE_READ) {
            return EFI_NOT_FOUND;
        }
        self->openCount_++;
        // There is one File object for all opens, so opening again rewinds it for earlier holders
        // too.
        self->file_.position = 0;
        *file = &self->file_.protocol;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This) {
        reinterpret_cast<File*>(This)->owner->openCount_--;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
        File* file = reinterpret_cast<File*>(This);
        const Bytes& contents = file->owner->contents_;
        // The position never passes the end, because it grows by no more than what is left, so the
        // subtraction cannot wrap. A request for 4 bytes at position 8 of a 10-byte file gives 2,
        // and the next one gives 0 with EFI_SUCCESS, which is how UEFI reports the end of a file.
        size_t count = std::min<size_t>(*size, contents.size() - file->position);
        std::memcpy(buffer, contents.data() + file->position, count);
        file->position += count;
        *size = count;
        return EFI_SUCCESS;
    }

    std::u16string name_;
    Bytes contents_;
    Volume volume_{};
    File root_;
    File file_;
    std::u16string lastOpened_;
    // Counts what is open now, not how often something was opened: the volume and the file add one
    // each and Close takes one off. It is back at 0 when both have been closed.
    int openCount_ = 0;
};

class ImageServicesTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        loader_ = test_loader::ReadTestLoader();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty
        // image.
        ASSERT_FALSE(loader_.empty()) << "TestLoader.efi is missing from BOOTMGR_BUILD_DIR; "
                                         "build the test_loader target";
        ExpectNoLeaks();
    }

    EFI_BOOT_SERVICES* services() { return firmware().bootServices(); }
    EFI_HANDLE parent() { return firmware().driverImageHandle(); }

    EFI_STATUS LoadBuffer(const Bytes& file, EFI_HANDLE* image,
                          EFI_DEVICE_PATH_PROTOCOL* path = nullptr) {
        // The cast is for the signature alone, which takes a plain pointer. The file travels in
        // the buffer, so the path may be null and then merely describes nothing.
        return services()->LoadImage(FALSE, parent(), path, const_cast<uint8_t*>(file.data()),
                                     file.size(), image);
    }

    EFI_LOADED_IMAGE_PROTOCOL* LoadedImage(EFI_HANDLE image) {
        VOID* interface = nullptr;
        EXPECT_EQ(services()->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface),
                  EFI_SUCCESS);
        return static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
    }

    // Tells whether an image is still loaded, by asking its handle for the loaded image protocol.
    // Unlike LoadedImage it records no failure, so it can be asked about a handle that has been
    // unloaded.
    bool IsImage(EFI_HANDLE image) {
        VOID* interface = nullptr;
        return services()->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface) ==
               EFI_SUCCESS;
    }

    // Sets the load options as the boot manager does after LoadImage and starts the image.
    EFI_STATUS Start(EFI_HANDLE image, std::u16string options) {
        // Kept in a member because the image reads the text through a bare pointer while it runs.
        options_ = ToChar16(options);
        EFI_LOADED_IMAGE_PROTOCOL* loaded = LoadedImage(image);
        loaded->LoadOptions = options.empty() ? nullptr : options_.data();
        // The size leaves out the terminating NUL: "status=3" is 8 characters and gives 16 bytes.
        loaded->LoadOptionsSize = static_cast<UINT32>(options.size() * sizeof(CHAR16));
        // With no place given for exit data, whatever the image hands back is left to the
        // firmware.
        return services()->StartImage(image, nullptr, nullptr);
    }

    // One entry for each OutputString call, in call order; other console calls are left out. The
    // list keeps growing until the console's calls are cleared.
    std::vector<std::string> Printed() {
        std::vector<std::string> lines;
        for (const host::ConsoleCall& call : firmware().console().calls()) {
            if (call.kind == host::ConsoleCallKind::OutputString) {
                lines.push_back(ToUtf8(call.text.c_str()));
            }
        }
        return lines;
    }

    EFI_HANDLE InstallFileSystem(FakeFileSystem& fileSystem, DevicePathBytes& path) {
        // A null handle asks for a new one to carry both protocols. The database is given pointers
        // into the caller's objects, so the file system and the path bytes must live, unmoved, as
        // long as images are loaded through them.
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(firmware().protocols().installMultipleProtocolInterfaces(
                      &handle, {{&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, fileSystem.protocol()},
                                {&EFI_DEVICE_PATH_PROTOCOL_GUID, path.data()}}),
                  EFI_SUCCESS);
        return handle;
    }

    Bytes loader_;
    std::vector<CHAR16> options_;
};

TEST_F(ImageServicesTest, LoadsFromABufferAndRunsTheEntryWithItsLoadOptions) {
    DevicePathBytes path = MakeDevicePath({PciNode(2, 0), FilePathNode(u"\\EFI\\TEST.EFI")});
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(LoadBuffer(loader_, &image, AsDevicePath(path)), EFI_SUCCESS);
    EFI_LOADED_IMAGE_PROTOCOL* loaded = LoadedImage(image);
    EXPECT_EQ(loaded->ParentHandle, parent());
    EXPECT_EQ(loaded->SystemTable, firmware().systemTable());
    // No handle carries the path, so all of it is the file path.
    EXPECT_EQ(loaded->DeviceHandle, nullptr);
    EXPECT_EQ(ReadDevicePath(loaded->FilePath), path);
    host::PeImageLayout layout;
    ASSERT_EQ(host::ParsePeImage(loader_.data(), loader_.size(), &layout), EFI_SUCCESS);
    EXPECT_EQ(loaded->ImageSize, layout.imageSize);
    EXPECT_EQ(std::memcmp(loaded->ImageBase, loader_.data(), layout.headersSize), 0);
    EXPECT_EQ(loaded->ImageCodeType, EfiLoaderCode);

    EXPECT_EQ(Start(image, u"hello status=0"), EFI_SUCCESS);
    // The generic node names come from tables of pointers, which need the relocations applied.
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{"TESTLOADER: started\r\n",
                                        "TESTLOADER: device path Pci(0x2,0x0)/\\EFI\\TEST.EFI\r\n",
                                        "TESTLOADER: file path Pci(0x2,0x0)/\\EFI\\TEST.EFI\r\n",
                                        "TESTLOADER: load options hello status=0\r\n"}));
    // An application is unloaded when it returns.
    EXPECT_FALSE(IsImage(image));
}

TEST_F(ImageServicesTest, LoadsFromTheFileSystemThatTheDevicePathNames) {
    FakeFileSystem fileSystem(u"\\EFI\\BOOT\\BOOTX64.EFI", loader_);
    DevicePathBytes device = MakeDevicePath({PciNode(3, 1)});
    EFI_HANDLE deviceHandle = InstallFileSystem(fileSystem, device);
    // Two file-path nodes join with one backslash, as UEFI joins them.
    DevicePathBytes path =
        MakeDevicePath({PciNode(3, 1), FilePathNode(u"\\EFI\\BOOT"), FilePathNode(u"BOOTX64.EFI")});
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(services()->LoadImage(TRUE, parent(), AsDevicePath(path), nullptr, 0, &image),
              EFI_SUCCESS);
    EXPECT_EQ(fileSystem.lastOpened(), u"\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_EQ(fileSystem.openCount(), 0) << "the volume and the file are closed again";
    EFI_LOADED_IMAGE_PROTOCOL* loaded = LoadedImage(image);
    EXPECT_EQ(loaded->DeviceHandle, deviceHandle);
    EXPECT_EQ(ReadDevicePath(loaded->FilePath),
              MakeDevicePath({FilePathNode(u"\\EFI\\BOOT"), FilePathNode(u"BOOTX64.EFI")}));
    VOID* fullPath = nullptr;
    ASSERT_EQ(services()->HandleProtocol(image, &host::LOADED_IMAGE_DEVICE_PATH_GUID, &fullPath),
              EFI_SUCCESS);
    EXPECT_EQ(ReadDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(fullPath)), path);

    EXPECT_EQ(Start(image, u""), EFI_SUCCESS);
    std::vector<std::string> printed = Printed();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[1], "TESTLOADER: device path Pci(0x3,0x1)/\\EFI\\BOOT/BOOTX64.EFI\r\n");
    EXPECT_EQ(printed[2], "TESTLOADER: file path \\EFI\\BOOT/BOOTX64.EFI\r\n");
    EXPECT_EQ(printed[3], "TESTLOADER: load options (none)\r\n");
}

TEST_F(ImageServicesTest, PathsThatNameNoLoadableFileAreRefused) {
    FakeFileSystem fileSystem(u"\\EFI\\BOOT\\BOOTX64.EFI", loader_);
    DevicePathBytes device = MakeDevicePath({PciNode(3, 1)});
    InstallFileSystem(fileSystem, device);
    DevicePathBytes truncatedNode = MakeDevicePath({PciNode(3, 1)});
    // Steps over the PCI node to the low length byte of the end node. 2 is less than the 4 bytes
    // that a node's header takes.
    truncatedNode[sizeof(PCI_DEVICE_PATH) + 2] = 2;
    struct Case {
        const char* name;
        DevicePathBytes path;
        EFI_STATUS expected;
    } cases[] = {
        {"a file the file system lacks",
         MakeDevicePath({PciNode(3, 1), FilePathNode(u"\\EFI\\OTHER.EFI")}), EFI_NOT_FOUND},
        {"a device without a file system",
         MakeDevicePath({PciNode(4, 0), FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")}), EFI_NOT_FOUND},
        {"the whole file system and no file", MakeDevicePath({PciNode(3, 1)}), EFI_NOT_FOUND},
        {"a node after the device that is no file path",
         MakeDevicePath({PciNode(3, 1), PciNode(0, 0)}), EFI_INVALID_PARAMETER},
        {"an end node shorter than its header", truncatedNode, EFI_INVALID_PARAMETER},
    };
    for (Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EFI_HANDLE image = nullptr;
        // Taken before the call and compared after it, so a handle created for the image and left
        // behind by a late refusal would show.
        size_t handles = firmware().protocols().handleCount();
        EXPECT_EQ(
            services()->LoadImage(TRUE, parent(), AsDevicePath(entry.path), nullptr, 0, &image),
            entry.expected);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(firmware().protocols().handleCount(), handles);
    }
}

TEST_F(ImageServicesTest, RefusesCallsWithoutImageOrParent) {
    EFI_HANDLE image = nullptr;
    // Neither a path nor a buffer, so there is nothing to load from.
    EXPECT_EQ(services()->LoadImage(FALSE, parent(), nullptr, nullptr, 0, &image),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        services()->LoadImage(FALSE, parent(), nullptr, loader_.data(), loader_.size(), nullptr),
        EFI_INVALID_PARAMETER);
    // The console handle is a real handle but no image, so it cannot be the parent.
    EXPECT_EQ(services()->LoadImage(FALSE, firmware().consoleHandle(), nullptr, loader_.data(),
                                    loader_.size(), &image),
              EFI_INVALID_PARAMETER);
    // The driver's own handle carries a loaded image, but not one this service loaded.
    EXPECT_EQ(services()->StartImage(parent(), nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(services()->UnloadImage(parent()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(services()->Exit(parent(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
}

// Exit of the boot services table, counted on the way through to the firmware's own.
int exitCalls = 0;
// A boot services entry is a plain function pointer with no room for a context, so the counter and
// the saved function have to be globals.
EFI_EXIT firmwareExit = nullptr;
EFI_STATUS EFIAPI CountingExit(EFI_HANDLE image, EFI_STATUS status, UINTN size, CHAR16* data) {
    exitCalls++;
    return firmwareExit(image, status, size, data);
}

TEST_F(ImageServicesTest, StartImageReturnsTheStatusTheImageLeavesWith) {
    // Save first, then replace: in the other order CountingExit would store itself and call itself
    // without end.
    firmwareExit = services()->Exit;
    services()->Exit = CountingExit;
    // The table's header carries a CRC over its contents, which no longer matches once an entry
    // has been replaced.
    firmware().updateTableCrcs();
    // The number in the options is the error code without its high bit, so 14 comes back as
    // EFI_NOT_FOUND and 21 as EFI_ABORTED. The cases "nostatus=14" and "exited" show that a word
    // must match from its beginning to its end. throughExit says whether the loader leaves through
    // Exit or by returning from its entry.
    struct Case {
        std::u16string options;
        EFI_STATUS expected;
        bool throughExit;
    } cases[] = {
        {u"status=14", EFI_NOT_FOUND, false},
        {u"", EFI_SUCCESS, false},
        {u"boot status=3 quiet", EFI_UNSUPPORTED, false},
        {u"nostatus=14", EFI_SUCCESS, false},
        {u"status=14 exit", EFI_NOT_FOUND, true},
        {u"exit status=21", EFI_ABORTED, true},
        {u"exit", EFI_SUCCESS, true},
        {u"exited", EFI_SUCCESS, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(ToUtf8(entry.options.c_str()));
        exitCalls = 0;
        EFI_HANDLE image = nullptr;
        ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
        EXPECT_EQ(Start(image, entry.options), entry.expected);
        EXPECT_EQ(exitCalls, entry.throughExit ? 1 : 0);
        EXPECT_EQ(Printed().size(), 4u) << "the loader goes on after its Exit call";
        // All cases share one console, so without this the second case would count 8 lines instead
        // of 4.
        firmware().console().clearCalls();
        EXPECT_FALSE(IsImage(image));
    }
}

TEST_F(ImageServicesTest, LoadOptionsNeedNoTerminatingNul) {
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
    // "status=14" followed by "99" that lies outside LoadOptionsSize.
    std::u16string text = u"status=1499";
    EFI_LOADED_IMAGE_PROTOCOL* loaded = LoadedImage(image);
    // Set by hand because Start would give the size of the whole text.
    loaded->LoadOptions = text.data();
    // "status=14" is 9 characters, 18 bytes. A loader that read on to the NUL would see 1499 and
    // leave with another status.
    loaded->LoadOptionsSize = 9 * sizeof(CHAR16);
    EXPECT_EQ(services()->StartImage(image, nullptr, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(Printed().back(), "TESTLOADER: load options status=14\r\n");
}

// A boot-service driver that succeeds stays loaded and can be started once only; it is unloaded
// through its own Unload member.
int unloadCalls = 0;
EFI_STATUS EFIAPI AgreeToUnload(EFI_HANDLE image) {
    unloadCalls++;
    return EFI_SUCCESS;
}

TEST_F(ImageServicesTest, ADriverStaysUntilItAgreesToBeUnloaded) {
    Bytes driver = loader_;
    uint32_t peOffset = 0;
    // The DOS header stores where the PE headers begin. The subsystem field is found by adding the
    // offsets within those headers to it.
    std::memcpy(&peOffset, driver.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), 4);
    size_t subsystemAt = peOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                         offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
    // The field has 16 bits, but writing its low byte is enough: an EFI application has 10 there
    // and a boot-service driver 11, and the high byte is 0 in both.
    driver[subsystemAt] = IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(LoadBuffer(driver, &image), EFI_SUCCESS);
    // The memory type follows the subsystem: the same file loaded as an application has
    // EfiLoaderCode.
    EXPECT_EQ(LoadedImage(image)->ImageCodeType, EfiBootServicesCode);
    EXPECT_EQ(Start(image, u"status=0"), EFI_SUCCESS);
    ASSERT_TRUE(IsImage(image));
    EXPECT_EQ(services()->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER);
    // Nothing in the test has set an Unload function yet, and the refusal must leave the driver in
    // place.
    EXPECT_EQ(services()->UnloadImage(image), EFI_UNSUPPORTED);
    EXPECT_TRUE(IsImage(image));
    LoadedImage(image)->Unload = AgreeToUnload;
    unloadCalls = 0;
    // The image's own Unload function is asked first, once, and the image goes because it returned
    // success.
    EXPECT_EQ(services()->UnloadImage(image), EFI_SUCCESS);
    EXPECT_EQ(unloadCalls, 1);
    EXPECT_FALSE(IsImage(image));

    // A driver that fails goes at once.
    ASSERT_EQ(LoadBuffer(driver, &image), EFI_SUCCESS);
    EXPECT_EQ(Start(image, u"status=3"), EFI_UNSUPPORTED);
    EXPECT_FALSE(IsImage(image));
}

TEST_F(ImageServicesTest, ExitOrUnloadOfAnImageNeverStartedUnloadsIt) {
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
    // Exit called by a running image does not come back to it. For an image that never ran it acts
    // as an unload and returns to the caller like an ordinary function.
    EXPECT_EQ(services()->Exit(image, EFI_ABORTED, 0, nullptr), EFI_SUCCESS);
    EXPECT_FALSE(IsImage(image));
    // The variable still holds the old handle value, which must be recognised as no longer naming
    // an image.
    EXPECT_EQ(services()->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER);
    ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
    EXPECT_EQ(services()->UnloadImage(image), EFI_SUCCESS);
    EXPECT_FALSE(IsImage(image));
}

TEST_F(ImageServicesTest, ExitDataPassesToTheCallerOrIsFreed) {
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
    std::vector<CHAR16> options = ToChar16(u"status=21 exitdata");
    LoadedImage(image)->LoadOptions = options.data();
    // Here the size does include the NUL, since ToChar16 adds one; Start leaves it out, so the
    // loader meets both forms.
    LoadedImage(image)->LoadOptionsSize = static_cast<UINT32>(options.size() * sizeof(CHAR16));
    UINTN size = 0;
    CHAR16* data = nullptr;
    EXPECT_EQ(services()->StartImage(image, &size, &data), EFI_ABORTED);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(FromChar16(data, size / sizeof(CHAR16)), u"TESTLOADER exit data");
    // sizeof counts the NUL of the literal: 20 characters and the terminator make 42 bytes, so the
    // reported size must cover the terminator too.
    EXPECT_EQ(size, sizeof(u"TESTLOADER exit data"));
    // Exit data that was asked for belongs to the caller, who must free it; otherwise the leak
    // check at the end of the test fails.
    services()->FreePool(data);

    // Nobody to take it: the firmware frees it, which the leak check sees.
    ASSERT_EQ(LoadBuffer(loader_, &image), EFI_SUCCESS);
    EXPECT_EQ(Start(image, u"exitdata"), EFI_SUCCESS);
}

// One way to break a good image: a function that edits a copy of the file, and the status that
// LoadImage must then return.
struct Corruption {
    const char* name;
    std::function<void(Bytes&)> corrupt;
    EFI_STATUS expected;
};

// A corruption that writes `value` at a file offset the layout gives.
template <typename T> std::function<void(Bytes&)> Write(size_t offset, T value) {
    // The type T decides how many bytes are overwritten, which is why many cases name it. Offset
    // and value are captured by copy because the function runs after this call has returned.
    return [offset, value](Bytes& file) { Poke(file, offset, value); };
}

std::function<void(Bytes&)> Truncate(size_t length) {
    // The length must lie below the file's size, since resize would otherwise lengthen the file
    // with zeros.
    return [length](Bytes& file) { file.resize(length); };
}

// These offsets count from the start of their own header. The layout's Optional and Section
// functions turn them into offsets in the file.
constexpr size_t OPTIONAL_FIELD_SUBSYSTEM = offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
constexpr size_t OPTIONAL_FIELD_ALIGNMENT = offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment);
constexpr size_t OPTIONAL_FIELD_IMAGE_SIZE = offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage);
constexpr size_t OPTIONAL_FIELD_HEADERS_SIZE = offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders);
constexpr size_t OPTIONAL_FIELD_ENTRY = offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint);
constexpr size_t OPTIONAL_FIELD_DIRECTORIES =
    offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
// The directory is an array of 8-byte entries and base relocations are entry 5, so this lies 40
// bytes into it.
constexpr size_t OPTIONAL_FIELD_RELOCATIONS =
    offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
    IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(IMAGE_DATA_DIRECTORY);
constexpr size_t SECTION_FIELD_ADDRESS = offsetof(IMAGE_SECTION_HEADER, VirtualAddress);
constexpr size_t SECTION_FIELD_FILE_OFFSET = offsetof(IMAGE_SECTION_HEADER, PointerToRawData);

// Two kinds of refusal are kept apart. EFI_LOAD_ERROR is for headers that are cut or contradict
// themselves; EFI_UNSUPPORTED is for an image that may be well formed but is of a kind this
// firmware does not run, such as another machine, PE32 or another subsystem.
std::vector<Corruption> HeaderCorruptions(const LoaderLayout& at, size_t fileSize) {
    const size_t machine = at.fileHeader + offsetof(IMAGE_FILE_HEADER, Machine);
    const size_t count = at.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections);
    const size_t optionalSize = at.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader);
    // Many values sit just beyond a limit: 17 directories where the format has 16, headers one
    // byte larger than the file. The PE offset 0xFFFFFFF0 is chosen near the top of 32 bits, where
    // adding a header of 24 bytes would wrap round to 8 and look like a valid place.
    return {
        {"shorter than a DOS header", Truncate(32), EFI_LOAD_ERROR},
        {"cut inside the file header", Truncate(at.fileHeader + 10), EFI_LOAD_ERROR},
        {"cut inside the section table", Truncate(at.Section(1, 8)), EFI_LOAD_ERROR},
        {"no MZ", Write<uint8_t>(0, 'X'), EFI_LOAD_ERROR},
        {"no PE signature", Write<uint8_t>(at.peOffset + 1, 'X'), EFI_LOAD_ERROR},
        {"PE offset past the end", Write<uint32_t>(60, 0xFFFFFFF0), EFI_LOAD_ERROR},
        {"machine i386", Write(machine, IMAGE_FILE_MACHINE_I386), EFI_UNSUPPORTED},
        {"machine arm64", Write(machine, IMAGE_FILE_MACHINE_ARM64), EFI_UNSUPPORTED},
        {"PE32 magic", Write(at.optional, IMAGE_NT_OPTIONAL_HDR32_MAGIC), EFI_UNSUPPORTED},
        {"unknown magic", Write<uint16_t>(at.optional, 0x1234), EFI_LOAD_ERROR},
        {"console subsystem", Write<uint16_t>(at.Optional(OPTIONAL_FIELD_SUBSYSTEM), 3),
         EFI_UNSUPPORTED},
        {"EFI ROM subsystem", Write(at.Optional(OPTIONAL_FIELD_SUBSYSTEM), IMAGE_SUBSYSTEM_EFI_ROM),
         EFI_UNSUPPORTED},
        {"optional header too short for its fields", Write<uint16_t>(optionalSize, 0x10),
         EFI_LOAD_ERROR},
        {"optional header past the end", Write<uint16_t>(optionalSize, 0xFFFF), EFI_LOAD_ERROR},
        {"17 data directories", Write<uint32_t>(at.Optional(OPTIONAL_FIELD_DIRECTORIES), 17),
         EFI_LOAD_ERROR},
        {"no sections", Write<uint16_t>(count, 0), EFI_LOAD_ERROR},
        {"65535 sections", Write<uint16_t>(count, 0xFFFF), EFI_LOAD_ERROR},
        {"section alignment not a power of two",
         Write<uint32_t>(at.Optional(OPTIONAL_FIELD_ALIGNMENT), 0x1001), EFI_LOAD_ERROR},
        {"section alignment zero", Write<uint32_t>(at.Optional(OPTIONAL_FIELD_ALIGNMENT), 0),
         EFI_LOAD_ERROR},
        {"image size zero", Write<uint32_t>(at.Optional(OPTIONAL_FIELD_IMAGE_SIZE), 0),
         EFI_LOAD_ERROR},
        {"image size 4 GiB", Write<uint32_t>(at.Optional(OPTIONAL_FIELD_IMAGE_SIZE), 0xFFFFFFFF),
         EFI_LOAD_ERROR},
        {"headers larger than the file",
         Write(at.Optional(OPTIONAL_FIELD_HEADERS_SIZE), static_cast<uint32_t>(fileSize + 1)),
         EFI_LOAD_ERROR},
        {"entry outside every section",
         Write(at.Optional(OPTIONAL_FIELD_ENTRY), at.layout.imageSize - 1), EFI_LOAD_ERROR},
    };
}

std::vector<Corruption> SectionCorruptions(const LoaderLayout& at, size_t fileSize) {
    // Needs at least one section, and the cases below also touch section 1; the test checks for
    // two sections before it calls this.
    const size_t last = at.layout.sections.size() - 1;
    const uint32_t lastAddress = at.layout.sections[last].virtualAddress;
    // The cases move one edge at a time. An image size equal to the last section's address leaves
    // that section no room, a file offset 4 bytes before the end leaves its data too little file,
    // and 0x10 added to an address takes it off the section alignment.
    return {
        {"cut inside a section's data", Truncate(at.fileEnd - 1), EFI_LOAD_ERROR},
        {"image smaller than its last section",
         Write(at.Optional(OPTIONAL_FIELD_IMAGE_SIZE), lastAddress), EFI_LOAD_ERROR},
        {"section data past the end of the file",
         Write(at.Section(0, SECTION_FIELD_FILE_OFFSET), static_cast<uint32_t>(fileSize - 4)),
         EFI_LOAD_ERROR},
        {"section past the end of the image",
         Write(at.Section(last, SECTION_FIELD_ADDRESS), at.layout.imageSize), EFI_LOAD_ERROR},
        {"section not aligned",
         Write(at.Section(1, SECTION_FIELD_ADDRESS), at.layout.sections[1].virtualAddress + 0x10),
         EFI_LOAD_ERROR},
        {"sections overlapping",
         Write(at.Section(1, SECTION_FIELD_ADDRESS), at.layout.sections[0].virtualAddress),
         EFI_LOAD_ERROR},
    };
}

std::vector<Corruption> RelocationCorruptions(const LoaderLayout& at) {
    const size_t directory = at.Optional(OPTIONAL_FIELD_RELOCATIONS);
    const size_t blockSize = at.relocations + offsetof(IMAGE_BASE_RELOCATION, SizeOfBlock);
    const size_t firstEntry = at.relocations + sizeof(IMAGE_BASE_RELOCATION);
    const size_t characteristics = at.fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics);
    // Two fields change together, the flag and the directory, so that the file is consistent and
    // simply has no relocations. Such an image can run at its preferred address alone, so it has
    // to be refused when it is placed elsewhere.
    auto stripped = [=](Bytes& file) {
        Poke<uint16_t>(file, characteristics,
                       IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_RELOCS_STRIPPED);
        Poke(file, directory, IMAGE_DATA_DIRECTORY{0, 0});
    };
    // The first directory begins 8 bytes before the image's end and is 16 long, so it runs 8 past
    // it. A block needs 8 bytes for its header and 2 for each entry, which rules out sizes 4 and
    // 11. An entry keeps its type in the top 4 bits, hence the shift by 12. A 64-bit fix-up writes
    // 8 bytes, so a page that starts 4 before the end is already too close.
    return {
        {"directory past the image",
         Write(directory, IMAGE_DATA_DIRECTORY{at.layout.imageSize - 8, 16}), EFI_LOAD_ERROR},
        {"directory shorter than a block", Write<uint32_t>(directory + 4, 4), EFI_LOAD_ERROR},
        {"block past the directory", Write<uint32_t>(blockSize, 0x10000), EFI_LOAD_ERROR},
        {"block shorter than its header", Write<uint32_t>(blockSize, 4), EFI_LOAD_ERROR},
        {"block of odd size", Write<uint32_t>(blockSize, 11), EFI_LOAD_ERROR},
        {"entry of type HIGHLOW", Write<uint16_t>(firstEntry, IMAGE_REL_BASED_HIGHLOW << 12),
         EFI_UNSUPPORTED},
        {"target past the image", Write<uint32_t>(at.relocations, at.layout.imageSize - 4),
         EFI_LOAD_ERROR},
        {"stripped, with the image moved", stripped, EFI_UNSUPPORTED},
    };
}

TEST_F(ImageServicesTest, MalformedImagesAreRefusedCleanly) {
    const LoaderLayout at(loader_);
    // The relocation cases and the offsets computed from this value make sense only if the file
    // has a relocation block.
    ASSERT_NE(at.relocations, 0u) << "the test loader must carry base relocations";
    ASSERT_GE(at.layout.sections.size(), 2u);
    std::vector<Corruption> cases = HeaderCorruptions(at, loader_.size());
    for (std::vector<Corruption> more :
         {SectionCorruptions(at, loader_.size()), RelocationCorruptions(at)}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    for (const Corruption& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case works on its own copy, so the corruptions do not add up.
        Bytes file = loader_;
        entry.corrupt(file);
        size_t handles = firmware().protocols().handleCount();
        EFI_HANDLE image = nullptr;
        EXPECT_EQ(LoadBuffer(file, &image), entry.expected);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(firmware().protocols().handleCount(), handles);
    }
}

// Flipping any byte of the headers or of the relocation block may give an image that loads (a
// time stamp, a reserved field) but never a crash or a read outside the file; such an image is
// unloaded again without being started.
TEST_F(ImageServicesTest, FlippedHeaderAndRelocationBytesNeverCrashTheLoader) {
    const LoaderLayout at(loader_);
    std::vector<size_t> offsets;
    // The section index one past the last gives the offset where the section table ends, so the
    // loop covers all bytes from the start of the file through the headers.
    for (size_t offset = 0; offset < at.Section(at.layout.sections.size(), 0); offset++) {
        offsets.push_back(offset);
    }
    // These bytes lie in a section's data. Changing them leaves the headers intact, so loading
    // gets as far as applying the relocations.
    for (size_t offset = at.relocations; offset < at.relocations + at.layout.relocationsSize;
         offset++) {
        offsets.push_back(offset);
    }
    for (size_t offset : offsets) {
        // Inverts the whole byte, then its highest and its lowest bit alone: large jumps in a size
        // or offset as well as being off by one.
        for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
            Bytes file = loader_;
            file[offset] ^= mask;
            EFI_HANDLE image = nullptr;
            EFI_STATUS status = LoadBuffer(file, &image);
            // A load that failed must have released what it took by itself. The fixture's leak
            // check at the end covers all rounds together.
            if (!EFI_ERROR(status)) {
                ASSERT_EQ(services()->UnloadImage(image), EFI_SUCCESS) << "offset " << offset;
            }
        }
    }
}

} // namespace
