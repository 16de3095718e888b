// Starting a boot option: the control flow around the load with fake image services, a fake
// console control and a fake legacy BIOS; then whole boots of the project's test loader from the
// host machine's disks, through short-form hard-drive paths and the removable-media default file.
#include "boot/BootStart.h"

#include "boot/BootOptionList.h"
#include "boot/DevicePathUtil.h"
#include "bootflow/ConsoleArrival.h"
#include "console/ScreenBuffer.h"
#include "console/TextDrawing.h"
#include "core/Memory.h"
#include "efi/BlockIo.h"
#include "efi/LoadedImage.h"
#include "efi/RuntimeServices.h"
#include "efi/SimpleFileSystem.h"
#include "efi/framework/FirmwareVolume.h"
#include "efi/framework/LegacyBios.h"
#include "platform/host/ProtocolDatabase.h"
#include "platform/host/Storage.h"
#include "platform/host/TextConsole.h"
#include "tests/platform/TestLoaderFile.h"
#include "tests/support/DiskImages.h"
#include "tests/support/HostTest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the fakes saw, in order; one instance at a time, reached from the EFIAPI callbacks.
struct Trace {
    // One list for signals, loads, starts and screen switches, so that a single comparison checks
    // their order as well as their presence.
    std::vector<std::string> events;
    // Full copies taken during the call, which stay readable after the driver has freed its own
    // path.
    std::vector<DevicePathBytes> loadedPaths;
    // The default fails each load, so a test that wants the image started must set this to
    // EFI_SUCCESS.
    EFI_STATUS loadStatus = EFI_NOT_FOUND;
    EFI_STATUS startStatus = EFI_SUCCESS;
    // Load attempts that fail before the one that succeeds (when loadStatus is a success).
    int failingLoads = 0;
    // The interface behind imageHandle. The driver writes the load options into it and
    // FakeStartImage reads them back.
    EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
    EFI_HANDLE imageHandle = nullptr;
    // The pointer itself and not a copy, so tests can check that the image gets the caller's own
    // buffer.
    VOID* optionsAtStart = nullptr;
    UINT32 optionsSizeAtStart = 0;
    EFI_TPL levelAtStart = 0;
    bool consoleResetBeforeStart = false;
    // The raw bytes of BootCurrent while the image runs; empty if the variable was not set or
    // nothing started.
    std::vector<uint8_t> bootCurrentAtStart;
    // The mode FakeGetMode reports. FakeSetMode changes it, so it carries over from one start to
    // the next within a test.
    EFI_CONSOLE_CONTROL_SCREEN_MODE screenMode = EfiConsoleControlScreenText;
    DevicePathBytes legacyPath;
    EFI_STATUS legacyStatus = EFI_NOT_FOUND;
};

// Points into the running fixture from SetUp to TearDown and is null otherwise. The fakes use it
// unchecked, so they may be called only in between.
Trace* trace = nullptr;

// Boot services have no call that merely reads the task priority level, but RaiseTPL returns the
// one before. Raising to the highest level is allowed from any other, and the level is put back at
// once.
EFI_TPL CurrentLevel() {
    EFI_BOOT_SERVICES* services = host::Firmware::Current().bootServices();
    EFI_TPL level = services->RaiseTPL(TPL_HIGH_LEVEL);
    services->RestoreTPL(level);
    return level;
}

// Records the attempt and its path before deciding on the answer, so failed loads show up in the
// trace too.
EFI_STATUS EFIAPI FakeLoadImage(BOOLEAN bootPolicy, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL* path,
                                VOID*, UINTN, EFI_HANDLE* image) {
    trace->events.push_back(bootPolicy ? "load" : "load without boot policy");
    trace->loadedPaths.push_back(ReadDevicePath(path));
    // The countdown runs only when loadStatus is a success, because the left side decides first.
    // With failingLoads = 1 the first call sees 1 > 0 and fails, and the second sees 0 > 0 and
    // loads. A planned failure has no error status of its own, so it answers EFI_NOT_FOUND.
    if (EFI_ERROR(trace->loadStatus) || trace->failingLoads-- > 0) {
        return trace->loadStatus == EFI_SUCCESS ? EFI_NOT_FOUND : trace->loadStatus;
    }
    *image = trace->imageHandle;
    return EFI_SUCCESS;
}

// Stands for the running image: it captures what an image could see at this moment, as options,
// level and BootCurrent may all change once it returns.
EFI_STATUS EFIAPI FakeStartImage(EFI_HANDLE image, UINTN*, CHAR16**) {
    trace->events.push_back("start");
    host::Firmware& firmware = host::Firmware::Current();
    EXPECT_EQ(image, trace->imageHandle);
    trace->optionsAtStart = trace->loadedImage.LoadOptions;
    trace->optionsSizeAtStart = trace->loadedImage.LoadOptionsSize;
    trace->levelAtStart = CurrentLevel();
    // Only calls made up to now are in the list, so a match proves that the reset came before the
    // start. It must be a Reset whose first argument was false.
    for (const host::ConsoleCall& call : firmware.console().calls()) {
        trace->consoleResetBeforeStart |= call.kind == host::ConsoleCallKind::Reset && !call.first;
    }
    // Larger than the two bytes expected, so a value of the wrong length would be recorded and
    // fail the comparison instead of failing the read.
    UINT8 value[8] = {};
    UINTN size = sizeof(value);
    if (firmware.runtimeServices()->GetVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE, nullptr,
                                                &size, value) == EFI_SUCCESS) {
        trace->bootCurrentAtStart.assign(value, value + size);
    }
    return trace->startStatus;
}

// Fills in the mode only; the two other outputs are left untouched.
EFI_STATUS EFIAPI FakeGetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                              BOOLEAN*, BOOLEAN*) {
    *mode = trace->screenMode;
    return EFI_SUCCESS;
}

// Keeps the new mode, so that the next FakeGetMode answers like a real console that was switched.
EFI_STATUS EFIAPI FakeSetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
    trace->events.push_back(mode == EfiConsoleControlScreenText ? "text screen"
                                                                : "graphics screen");
    trace->screenMode = mode;
    return EFI_SUCCESS;
}

// Comes back with a status, as a legacy boot does when it fails. The two checks hold for callers
// that pass no options, as the tests here do.
EFI_STATUS EFIAPI FakeLegacyBoot(EFI_LEGACY_BIOS_PROTOCOL*, BBS_BBS_DEVICE_PATH* path,
                                 UINT32 optionsSize, VOID* options) {
    trace->events.push_back("legacy boot");
    trace->legacyPath = ReadDevicePath(&path->Header);
    EXPECT_EQ(optionsSize, 0u);
    EXPECT_EQ(options, nullptr);
    return trace->legacyStatus;
}

VOID EFIAPI OnReadyToBoot(EFI_EVENT, VOID*) {
    trace->events.push_back("ready to boot");
}

// Put in place of CreateEventEx to make creating the ready-to-boot event fail.
EFI_STATUS EFIAPI RefuseCreateEventEx(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID*,
                                      const EFI_GUID*, EFI_EVENT*) {
    return EFI_OUT_OF_RESOURCES;
}

// The fixture listens to the ready-to-boot group as a platform driver would.
class BootStartTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Must be set before the event exists, because OnReadyToBoot writes through it.
        trace = &trace_;
        ASSERT_EQ(services()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr,
                                            &EFI_EVENT_GROUP_READY_TO_BOOT, &readyToBoot_),
                  EFI_SUCCESS);
        MarkPool();
    }

    void TearDown() override {
        // Null when the test never called UseFakeImageServices; the real services are then still
        // in place.
        if (savedLoadImage_ != nullptr) {
            services()->LoadImage = savedLoadImage_;
            services()->StartImage = savedStartImage_;
        }
        services()->CloseEvent(readyToBoot_);
        trace = nullptr;
        HostTest::TearDown();
    }

    EFI_BOOT_SERVICES* services() { return firmware().bootServices(); }

    // Image services that record the call and answer as the trace says; the image handle carries
    // a loaded-image protocol owned by the trace.
    void UseFakeImageServices() {
        // Call this once per test: a second call would save the fakes as the originals, and
        // TearDown would put those back.
        savedLoadImage_ = services()->LoadImage;
        savedStartImage_ = services()->StartImage;
        services()->LoadImage = FakeLoadImage;
        services()->StartImage = FakeStartImage;
        // The handle is null at first, so this creates a new one and stores it in the trace, where
        // FakeLoadImage finds it.
        ASSERT_EQ(services()->InstallProtocolInterface(&trace_.imageHandle,
                                                       &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                       EFI_NATIVE_INTERFACE, &trace_.loadedImage),
                  EFI_SUCCESS);
        MarkPool();
    }

    // Enters the protocol directly in the arrival record instead of installing it on a handle. It
    // may be called again to begin another case in a different mode.
    void InstallConsoleControl(EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
        trace_.screenMode = mode;
        consoleControl_ = {FakeGetMode, FakeSetMode, nullptr};
        ConsoleArrivalRecords[1].Bit = CONSOLE_BIT_CONSOLE_CONTROL;
        ConsoleArrivalRecords[1].Interface = &consoleControl_;
        ConsoleArrivedBits |= CONSOLE_BIT_CONSOLE_CONTROL;
    }

    // Creates a handle with the protocol and, unless path is null, a device path. The path's bytes
    // are installed in place and not copied, so the caller's vector must stay alive and unchanged
    // while the handle is in use.
    EFI_HANDLE InstallWithPath(const EFI_GUID& protocol, VOID* interface, DevicePathBytes* path) {
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(services()->InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE,
                                                       interface),
                  EFI_SUCCESS);
        if (path != nullptr) {
            EXPECT_EQ(services()->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                           EFI_NATIVE_INTERFACE, path->data()),
                      EFI_SUCCESS);
        }
        return handle;
    }

    Trace trace_;
    EFI_EVENT readyToBoot_ = nullptr;
    EFI_CONSOLE_CONTROL_PROTOCOL consoleControl_{};
    EFI_IMAGE_LOAD savedLoadImage_ = nullptr;
    EFI_IMAGE_START savedStartImage_ = nullptr;
};

// A complete path from the PCI node down to a file. No file system stands behind it, so a failed
// load has nothing to fall back to.
DevicePathBytes ImageFilePath() {
    return MakeDevicePath({PciNode(0x1F, 2), FilePathNode(u"\\EFI\\TestOS\\OsLoader.efi")});
}

// The payload is the device type in little-endian order, two zero bytes of status flags and the
// description "H" with its terminator: 6 bytes behind the 4-byte header.
DevicePathBytes BbsPath(uint16_t deviceType) {
    return MakeDevicePath({DevicePathNode(
        BBS_DEVICE_PATH, BBS_BBS_DP,
        {static_cast<uint8_t>(deviceType), static_cast<uint8_t>(deviceType >> 8), 0, 0, 'H', 0})});
}

TEST_F(BootStartTest, ReadyToBootIsSignalledBeforeTheLoad) {
    UseFakeImageServices();
    ExpectNoLeaks();
    DevicePathBytes path = ImageFilePath();
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_NOT_FOUND);
    // One load and no second attempt, since the path does not name a whole file system.
    EXPECT_EQ(trace_.events, (std::vector<std::string>{"ready to boot", "load"}));
    ASSERT_EQ(trace_.loadedPaths.size(), 1u);
    EXPECT_EQ(trace_.loadedPaths[0], path);
}

// The event is needed before the load, so failing to create it ends the start with that status and
// LoadImage is never reached.
TEST_F(BootStartTest, NoReadyToBootEventRefusesTheStart) {
    UseFakeImageServices();
    services()->CreateEventEx = RefuseCreateEventEx;
    DevicePathBytes path = ImageFilePath();
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(trace_.events.empty());
}

TEST_F(BootStartTest, TheImageGetsTheCallersOptionsAtApplicationLevel) {
    UseFakeImageServices();
    trace_.loadStatus = EFI_SUCCESS;
    ExpectNoLeaks();
    DevicePathBytes path = ImageFilePath();
    char16_t options[] = u"status=0";
    // Raised on purpose. From the application level one could not tell whether StartBootOption
    // lowers the level for the image and restores the caller's level afterwards.
    services()->RaiseTPL(TPL_CALLBACK);
    EFI_STATUS status = StartBootOption(AsDevicePath(path), options, sizeof(options));
    EFI_TPL levelAfter = CurrentLevel();
    services()->RestoreTPL(TPL_APPLICATION);

    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(trace_.events, (std::vector<std::string>{"ready to boot", "load", "start"}));
    // Compares addresses, not text: the image sees this very array. Its size is 9 characters with
    // the terminator, 18 bytes.
    EXPECT_EQ(trace_.optionsAtStart, options);
    EXPECT_EQ(trace_.optionsSizeAtStart, sizeof(options));
    EXPECT_EQ(trace_.levelAtStart, TPL_APPLICATION);
    EXPECT_EQ(levelAfter, TPL_CALLBACK);
    EXPECT_TRUE(trace_.consoleResetBeforeStart);
}

TEST_F(BootStartTest, AFailedStartRepaintsTheScreenAndASuccessfulOneDoesNot) {
    UseFakeImageServices();
    trace_.loadStatus = EFI_SUCCESS;
    ASSERT_EQ(InitScreenBuffer(0x1F), EFI_SUCCESS);
    SelectTextMode();
    // A mark in the buffer that can be found on the console again after a repaint.
    LiveScreen->characters[0] = u'M';
    FlushScreenRows(0, ScreenRows - 1);
    struct Case {
        EFI_STATUS startStatus;
        bool repaints;
    };
    // The success stands between two failures, and the calls are cleared each round, so a repaint
    // in one case cannot count for another.
    const Case cases[] = {{EFI_LOAD_ERROR, true}, {EFI_SUCCESS, false}, {EFI_ABORTED, true}};
    DevicePathBytes path = ImageFilePath();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.startStatus);
        trace_.startStatus = test.startStatus;
        firmware().console().clearCalls();
        EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), test.startStatus);
        std::vector<std::string> calls = firmware().console().callTexts();
        auto clear = std::find(calls.begin(), calls.end(), "ClearScreen()");
        EXPECT_EQ(clear != calls.end(), test.repaints);
        if (!test.repaints) {
            continue;
        }
        // At least two calls must precede the clear, or the lines below would step in front of the
        // list.
        ASSERT_GE(clear - calls.begin(), 2);
        EXPECT_EQ(*(clear - 2), "EnableCursor(FALSE)");
        EXPECT_EQ(*(clear - 1), "SetAttribute(0x7F)");
        // Every row that holds anything is drawn again, the marked one included.
        EXPECT_EQ(firmware().console().charAt(0, 0), u'M');
        EXPECT_EQ(firmware().console().attributeAt(0, 0), 0x1F);
    }
}

// A started image may leave the screen in any mode, so the earlier mode is set again even if it
// was text. A failed load ran nothing, and the screen stays in text mode. Before the load the mode
// is set only if it is not text already.
TEST_F(BootStartTest, TheScreenModeIsPutBackOnlyAfterAStartedImage) {
    UseFakeImageServices();
    struct Case {
        const char* name;
        EFI_CONSOLE_CONTROL_SCREEN_MODE before;
        EFI_STATUS loadStatus;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"graphics, image started",
         EfiConsoleControlScreenGraphics,
         EFI_SUCCESS,
         {"ready to boot", "text screen", "load", "start", "graphics screen"}},
        {"graphics, load failed",
         EfiConsoleControlScreenGraphics,
         EFI_NOT_FOUND,
         {"ready to boot", "text screen", "load"}},
        {"text, image started",
         EfiConsoleControlScreenText,
         EFI_SUCCESS,
         {"ready to boot", "load", "start", "text screen"}},
    };
    DevicePathBytes path = ImageFilePath();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        InstallConsoleControl(test.before);
        trace_.events.clear();
        trace_.loadStatus = test.loadStatus;
        StartBootOption(AsDevicePath(path), nullptr, 0);
        EXPECT_EQ(trace_.events, test.events);
    }
}

TEST_F(BootStartTest, ABbsPathGoesToTheLegacyBiosAndNothingIsLoaded) {
    UseFakeImageServices();
    InstallConsoleControl(EfiConsoleControlScreenGraphics);
    DevicePathBytes path = BbsPath(BBS_HARDDISK);
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_NOT_FOUND)
        << "without a legacy BIOS the locate failure comes back";
    // The legacy path still signals ready-to-boot and still leaves graphics mode, but no load
    // follows.
    EXPECT_EQ(trace_.events, (std::vector<std::string>{"ready to boot", "text screen"}));

    EFI_LEGACY_BIOS_PROTOCOL legacyBios{};
    legacyBios.LegacyBoot = FakeLegacyBoot;
    InstallWithPath(EFI_LEGACY_BIOS_PROTOCOL_GUID, &legacyBios, nullptr);
    trace_.events.clear();
    trace_.legacyStatus = EFI_DEVICE_ERROR;
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_DEVICE_ERROR);
    // No "text screen" this time, because the first start left the fake in text mode and nothing
    // switched it back.
    EXPECT_EQ(trace_.events, (std::vector<std::string>{"ready to boot", "legacy boot"}))
        << "the screen stays in text mode after a legacy boot came back";
    EXPECT_EQ(trace_.legacyPath, path);
}

EFI_BLOCK_IO_MEDIA fakeMedia = {};

// Records which block was asked for and always fails, so the test can show that the result of the
// read does not decide whether the load goes on.
EFI_STATUS EFIAPI FakeReadBlocks(EFI_BLOCK_IO_PROTOCOL*, UINT32 mediaId, EFI_LBA lba,
                                 UINTN bufferSize, VOID*) {
    trace->events.push_back("read media " + std::to_string(mediaId) + " block " +
                            std::to_string(lba) + " size " + std::to_string(bufferSize));
    return EFI_MEDIA_CHANGED;
}

TEST_F(BootStartTest, AWholeFileSystemPathReadsBlockZeroAndLoadsTheDefaultFile) {
    UseFakeImageServices();
    trace_.loadStatus = EFI_SUCCESS;
    // The load of the bare device path fails and the load of the default file succeeds, the order
    // in which a path to a whole file system is tried.
    trace_.failingLoads = 1;
    // The media is shared by the whole file, so it is reset before use.
    fakeMedia = {};
    fakeMedia.MediaId = 7;
    fakeMedia.BlockSize = 2048;
    EFI_BLOCK_IO_PROTOCOL blockIo{};
    blockIo.Media = &fakeMedia;
    blockIo.ReadBlocks = FakeReadBlocks;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL fileSystem{};
    DevicePathBytes cdrom = MakeDevicePath(
        {PciNode(0x1F, 2), DevicePathNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {2, 0, 0, 0, 0, 0})});
    EFI_HANDLE device = InstallWithPath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &fileSystem, &cdrom);
    ASSERT_EQ(services()->InstallProtocolInterface(&device, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                   EFI_NATIVE_INTERFACE, &blockIo),
              EFI_SUCCESS);
    MarkPool();
    ExpectNoLeaks();

    DevicePathBytes path = cdrom;
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_SUCCESS);
    // The read stands between the two loads and covers one block of the media's own size, 2048
    // bytes, not the usual 512.
    EXPECT_EQ(trace_.events,
              (std::vector<std::string>{"ready to boot", "load", "read media 7 block 0 size 2048",
                                        "load", "start"}))
        << "a failed read does not stop the load";
    // Drops the 4-byte end node, so that the file node can follow the device.
    DevicePathBytes devicePart(cdrom.begin(), cdrom.end() - 4);
    EXPECT_EQ(trace_.loadedPaths,
              (std::vector<DevicePathBytes>{
                  cdrom, MakeDevicePath({devicePart, FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")})}));
}

TEST_F(BootStartTest, APathIntoAFileSystemGetsNoDefaultFile) {
    UseFakeImageServices();
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL fileSystem{};
    DevicePathBytes disk = MakeDevicePath({PciNode(0x1F, 2)});
    // The file system sits on the PCI node, which is only the front part of the path being
    // started. A lookup that accepts such a partial match must notice the file node left over.
    InstallWithPath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &fileSystem, &disk);
    DevicePathBytes path = ImageFilePath();
    EXPECT_EQ(StartBootOption(AsDevicePath(path), nullptr, 0), EFI_NOT_FOUND);
    EXPECT_EQ(trace_.loadedPaths, (std::vector<DevicePathBytes>{path}))
        << "the path names a file on the system, not the system itself";
}

// Paths of unknown size are walked no further than DEVICE_PATH_SIZE_LIMIT, so each malformed path
// sits at the start of a buffer of exactly that size: a read past the walk's bound is a read past
// the buffer, which the address sanitizer reports.
struct MalformedPath {
    const char* name;
    Bytes bytes;
};

// Each buffer starts out as zeros except topBitEnd, and only the bytes that make the path
// malformed are written.
std::vector<MalformedPath> MalformedPaths() {
    Bytes noEnd(DEVICE_PATH_SIZE_LIMIT);
    // Fills the buffer with the smallest possible nodes, 4 bytes each. Every single one is valid,
    // so only the limit can stop the walk.
    for (size_t offset = 0; offset + 4 <= noEnd.size(); offset += 4) {
        noEnd[offset] = MEDIA_DEVICE_PATH;
        noEnd[offset + 1] = MEDIA_HARDDRIVE_DP;
        noEnd[offset + 2] = 4;
    }
    Bytes pastEnd(DEVICE_PATH_SIZE_LIMIT);
    pastEnd[0] = MEDIA_DEVICE_PATH;
    pastEnd[1] = MEDIA_HARDDRIVE_DP;
    // Length 0xFFFE puts the second node at that offset. Its type and subtype are the last two
    // bytes of the buffer, and its length field would lie behind it.
    pastEnd[2] = 0xFE;
    pastEnd[3] = 0xFF;
    pastEnd[0xFFFE] = MEDIA_DEVICE_PATH;
    pastEnd[0xFFFF] = MEDIA_FILEPATH_DP;
    Bytes lastPastEnd(DEVICE_PATH_SIZE_LIMIT);
    lastPastEnd[0] = MEDIA_DEVICE_PATH;
    lastPastEnd[1] = MEDIA_HARDDRIVE_DP;
    // The first node is a full hard-drive node of 42 bytes. The second has its whole header inside
    // the buffer, but 42 + 0xFFFF = 65577 lies beyond the 65536 bytes there are.
    lastPastEnd[2] = 42;
    lastPastEnd[42] = MEDIA_DEVICE_PATH;
    lastPastEnd[43] = MEDIA_FILEPATH_DP;
    lastPastEnd[44] = 0xFF;
    lastPastEnd[45] = 0xFF;
    Bytes shortNode(DEVICE_PATH_SIZE_LIMIT);
    shortNode[0] = MEDIA_DEVICE_PATH;
    shortNode[1] = MEDIA_HARDDRIVE_DP;
    // Less than the 4 bytes of a header. A walk that trusted this length would step into the
    // middle of the same header.
    shortNode[2] = 2;
    // A firmware that looks for type 0x7F exactly walks past FF FF 04 00; a longer end node
    // would be handed on with its tail.
    Bytes topBitEnd(DEVICE_PATH_SIZE_LIMIT, MEDIA_DEVICE_PATH);
    // Behind these four bytes the buffer is filled with 04, so a walk that does not stop here
    // reads another node, 04 04 with length 0x0404, instead of zeros.
    topBitEnd[0] = 0xFF;
    topBitEnd[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    topBitEnd[2] = 4;
    topBitEnd[3] = 0;
    Bytes longEnd(DEVICE_PATH_SIZE_LIMIT);
    longEnd[0] = END_DEVICE_PATH_TYPE;
    longEnd[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    // Length 0xFFCA is 65482, which still fits in the buffer. The node must be refused for not
    // being exactly 4 bytes long, not for running past the limit.
    longEnd[2] = 0xCA;
    longEnd[3] = 0xFF;
    return {{"no end node", noEnd},
            {"end type with its top bit", topBitEnd},
            {"end node longer than 4", longEnd},
            {"second node header past the buffer", pastEnd},
            {"second node runs past the buffer", lastPastEnd},
            {"node shorter than its header", shortNode}};
}

// Checks both entry points with the same paths: the start reports EFI_INVALID_PARAMETER and the
// expansion returns null. The empty event list at the end shows that no ready-to-boot signal and
// no load came first.
TEST_F(BootStartTest, MalformedPathsAreRefusedBeforeAnythingIsSignalled) {
    UseFakeImageServices();
    ExpectNoLeaks();
    for (MalformedPath& test : MalformedPaths()) {
        SCOPED_TRACE(test.name);
        auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(test.bytes.data());
        EXPECT_EQ(StartBootOption(path, nullptr, 0), EFI_INVALID_PARAMETER);
        EXPECT_EQ(ExpandHardDrivePath(path), nullptr);
    }
    EXPECT_EQ(StartBootOption(nullptr, nullptr, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ExpandHardDrivePath(nullptr), nullptr);
    EXPECT_TRUE(trace_.events.empty());
}

TEST_F(BootStartTest, SetImageLoadOptionsIgnoresAHandleWithoutALoadedImage) {
    UseFakeImageServices();
    char options[] = "abc";
    // The console handle carries no loaded image, so this call must simply return. The next one
    // shows that the same arguments do take effect on an image handle.
    SetImageLoadOptions(firmware().consoleHandle(), options, 3);
    SetImageLoadOptions(trace_.imageHandle, options, 3);
    EXPECT_EQ(trace_.loadedImage.LoadOptions, options);
    EXPECT_EQ(trace_.loadedImage.LoadOptionsSize, 3u);
}

// Boot-option list entries as the enumeration makes them, in pool memory the list frees.
BootOption MakeOption(UINT16 number, const DevicePathBytes& path, const std::string& data) {
    BootOption option{};
    option.Number = number;
    // Path and data are separate pool blocks, because ReleaseBootOptions frees them along with the
    // list.
    option.DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateBuffer(path.size()));
    std::memcpy(option.DevicePath, path.data(), path.size());
    option.OptionalData = static_cast<UINT8*>(AllocateBuffer(data.size() + 1));
    std::memcpy(option.OptionalData, data.c_str(), data.size() + 1);
    // Counts the terminator: "second" gives 6 + 1 = 7, and an empty string still gives 1.
    option.OptionalDataSize = data.size() + 1;
    return option;
}

TEST_F(BootStartTest, BootDeviceAtRowNamesTheEntryInBootCurrentWhileItRuns) {
    UseFakeImageServices();
    trace_.loadStatus = EFI_SUCCESS;
    trace_.startStatus = EFI_ABORTED;
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(2 * sizeof(BootOption)));
    BootOptions[0] = MakeOption(0x0003, ImageFilePath(), "first");
    BootOptions[1] = MakeOption(0x0A01, MakeDevicePath({FilePathNode(u"\\two.efi")}), "second");
    BootOptionCount = 2;

    // The argument is the place in the list and not the option number: row 1 is the entry numbered
    // 0x0A01.
    EXPECT_EQ(BootDeviceAtRow(1), EFI_ABORTED);
    // The option number in little-endian order: 0x0A01 is stored as 01 0A.
    EXPECT_EQ(trace_.bootCurrentAtStart, (std::vector<uint8_t>{0x01, 0x0A}));
    ASSERT_EQ(trace_.loadedPaths.size(), 1u);
    EXPECT_EQ(trace_.loadedPaths[0], MakeDevicePath({FilePathNode(u"\\two.efi")}));
    EXPECT_EQ(trace_.optionsAtStart, BootOptions[1].OptionalData);
    EXPECT_EQ(trace_.optionsSizeAtStart, 7u);

    // With no room at all, a variable that still existed would answer EFI_BUFFER_TOO_SMALL, so
    // EFI_NOT_FOUND proves that it was deleted.
    UINTN size = 0;
    EXPECT_EQ(firmware().runtimeServices()->GetVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE,
                                                        nullptr, &size, nullptr),
              EFI_NOT_FOUND)
        << "BootCurrent is gone once the start returned";
    ReleaseBootOptions();
}

TEST_F(BootStartTest, BootDeviceAtRowBeyondTheListStartsNothing) {
    UseFakeImageServices();
    EXPECT_EQ(BootDeviceAtRow(0), EFI_OUT_OF_RESOURCES) << "empty list";
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(sizeof(BootOption)));
    BootOptions[0] = MakeOption(0x0003, ImageFilePath(), "");
    BootOptionCount = 1;
    // With one entry, row 1 is the first one out of range; 0xFFFF checks the far end.
    EXPECT_EQ(BootDeviceAtRow(1), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(BootDeviceAtRow(0xFFFF), EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(trace_.events.empty());
    EXPECT_TRUE(trace_.bootCurrentAtStart.empty());
    ReleaseBootOptions();
}

// The file name looked for in the volumes. No volume holds it, as the fake LoadImage decides the
// outcome.
constexpr EFI_GUID SHELL_FILE = {
    0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};

TEST_F(BootStartTest, FirmwareVolumeFileIsTriedInEachVolumeWithAPathUntilOneStarts) {
    UseFakeImageServices();
    EXPECT_EQ(StartFirmwareVolumeFile(&SHELL_FILE), EFI_UNSUPPORTED) << "no firmware volume";

    // Left zeroed without any functions: the search needs only the handles and their paths, and
    // the volumes themselves are not called.
    EFI_FIRMWARE_VOLUME_PROTOCOL volumes[3] = {};
    DevicePathBytes first = MakeDevicePath({DevicePathNode(HARDWARE_DEVICE_PATH, 4, {1, 0, 0, 0})});
    DevicePathBytes third = MakeDevicePath({DevicePathNode(HARDWARE_DEVICE_PATH, 4, {3, 0, 0, 0})});
    InstallWithPath(EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, &volumes[0], &first);
    // Has no device path, so no file path can be built for it. It must be skipped without ending
    // the search, which leaves two loads for three volumes.
    InstallWithPath(EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, &volumes[1], nullptr);
    InstallWithPath(EFI_FIRMWARE_VOLUME_PROTOCOL_GUID, &volumes[2], &third);
    // The path expected for one volume: its own nodes without the 4-byte end node, then the file's
    // node.
    auto expectedPath = [](const DevicePathBytes& volume) {
        DevicePathBytes path(volume.begin(), volume.end() - 4);
        return MakeDevicePath({path, FirmwareFileNode(SHELL_FILE)});
    };

    EXPECT_EQ(StartFirmwareVolumeFile(&SHELL_FILE), EFI_NOT_FOUND) << "the last failure";
    EXPECT_EQ(trace_.loadedPaths,
              (std::vector<DevicePathBytes>{expectedPath(first), expectedPath(third)}));

    // Cleared so that the count below covers the second search alone.
    trace_.loadedPaths.clear();
    trace_.loadStatus = EFI_SUCCESS;
    EXPECT_EQ(StartFirmwareVolumeFile(&SHELL_FILE), EFI_SUCCESS);
    EXPECT_EQ(trace_.loadedPaths.size(), 1u) << "the first success ends the search";
}

} // namespace
