#include "boot/DevicePathUtil.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "tests/support/HostTest.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates the raw parts and adds nothing. MakeDevicePath appends an end node, so malformed or
// unfinished paths are put together here instead.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The last two bytes of a node header are its length, low byte first. An end node is a bare
// header, hence 4, 0.
const Bytes kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
constexpr EFI_GUID kFileGuid = {
    0x0DE7A11A, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};
// Ends one instance of a multi-instance path. A walk has to go on past it, because just the
// entire-path subtype ends the whole path.
const Bytes kEndInstance = {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0};

// A path in a buffer of exactly its size, so that a walk past it is a sanitizer report.
struct SizeCase {
    const char* what;
    Bytes bytes;
    EFI_STATUS status;
    // The size expected back, which is 0 for a refused path.
    UINTN size;
};

class DevicePathUtilTest : public HostTest {
protected:
    // The bytes of a pool path, freed here.
    Bytes Take(EFI_DEVICE_PATH_PROTOCOL* path) {
        // The bytes are copied out before the free. Only the local pointer is cleared, so a caller
        // should pass a fresh result and keep no copy of it.
        Bytes bytes = ReadDevicePath(path);
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // The path is still freed when it fails.
        EXPECT_FALSE(bytes.empty()) << "the result is not a well-formed path";
        FreeAndClear(&path);
        return bytes;
    }

    // Installs the vector's own storage as the interface, so the vector must outlive every use of
    // the handle and must not be resized. The null handle on entry asks the firmware for a new
    // one.
    EFI_HANDLE HandleWithPath(Bytes& path) {
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, path.data()),
                  EFI_SUCCESS);
        return handle;
    }
};

TEST_F(DevicePathUtilTest, SizeWalkStaysInsideTheBuffer) {
    const Bytes pci = PciNode(0x1F, 2);
    const SizeCase cases[] = {
        {"one node and the end", Join({pci, kEnd}), EFI_SUCCESS, 10},
        {"the end alone", kEnd, EFI_SUCCESS, 4},
        {"two instances", Join({pci, kEndInstance, pci, kEnd}), EFI_SUCCESS, 20},
        // The end is found without the type's top bit, but a firmware that looks for 0x7F
        // exactly would walk past such an end, and one longer than 4 bytes would carry its tail.
        {"end type with its top bit", Join({pci, {0xFF, 0xFF, 4, 0}}), EFI_COMPROMISED_DATA, 0},
        {"end node longer than 4", Join({pci, {0x7F, 0xFF, 8, 0, 0x7F, 0xFF, 4, 0}}),
         EFI_COMPROMISED_DATA, 0},
        {"end node of the greatest length", Join({{0x7F, 0xFF, 0xCA, 0xFF}, Bytes(0xFFC6, 0)}),
         EFI_COMPROMISED_DATA, 0},
        {"bytes after the end are not walked", Join({kEnd, {1, 2, 3}}), EFI_SUCCESS, 4},
        {"no end node", pci, EFI_COMPROMISED_DATA, 0},
        {"an end-instance node does not end it", Join({pci, kEndInstance}), EFI_COMPROMISED_DATA,
         0},
        {"node length 0 would never advance", Join({{1, 1, 0, 0}, kEnd}), EFI_COMPROMISED_DATA, 0},
        {"node shorter than its header", Join({{1, 1, 3, 0}, kEnd}), EFI_COMPROMISED_DATA, 0},
        {"node runs past the buffer", Join({{1, 1, 0x40, 0}, kEnd}), EFI_COMPROMISED_DATA, 0},
        {"end node runs past the buffer", {0x7F, 0xFF, 8, 0}, EFI_COMPROMISED_DATA, 0},
        {"half a header", {0x7F, 0xFF}, EFI_COMPROMISED_DATA, 0},
        {"nothing", {}, EFI_COMPROMISED_DATA, 0},
    };
    for (const SizeCase& row : cases) {
        SCOPED_TRACE(row.what);
        auto heap = std::make_unique<uint8_t[]>(row.bytes.size() + 1);
        std::copy(row.bytes.begin(), row.bytes.end(), heap.get());
        UINTN size = 99;
        EXPECT_EQ(DevPathSizeWithin(heap.get(), row.bytes.size(), &size), row.status);
        EXPECT_EQ(size, row.size);
    }
    UINTN size = 0;
    EXPECT_EQ(DevPathSizeWithin(nullptr, 4, &size), EFI_INVALID_PARAMETER);
}

TEST_F(DevicePathUtilTest, EveryTruncationOfAPathIsRefused) {
    const Bytes path = MakeDevicePath({PciNode(1, 0), FilePathNode(u"\\EFI\\X.EFI")});
    // The path is 6 + 26 + 4 = 36 bytes long. The cuts at 6 and 32 fall between nodes, where what
    // remains is well formed except for the missing end node.
    for (size_t cut = 1; cut < path.size(); cut++) {
        SCOPED_TRACE(cut);
        Bytes exact(path.begin(), path.begin() + cut);
        UINTN size = 0;
        EXPECT_EQ(DevPathSizeWithin(exact.data(), exact.size(), &size), EFI_COMPROMISED_DATA);
    }
}

TEST_F(DevicePathUtilTest, NodesAreWalkedByTheirLengthsToTheEnd) {
    Bytes path = MakeDevicePath({PciNode(1, 0), FilePathNode(u"\\A"), kEndInstance, PciNode(2, 0)});
    std::vector<size_t> offsets;
    const EFI_DEVICE_PATH_PROTOCOL* node = AsDevicePath(path);
    while (!IsDevicePathEndEntire(node)) {
        offsets.push_back(reinterpret_cast<const uint8_t*>(node) - path.data());
        node = NextDevicePathNode(node);
    }
    // The file path node takes a 4-byte header and three CHAR16s with the NUL, 10 bytes, so the
    // nodes start at 0, 6, 6 + 10 = 16 and 16 + 4 = 20. The final end node follows at 26.
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 6, 16, 20}));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(node) - path.data(), 26);
    Bytes topBit = {0xFF, 0xFF, 4, 0};
    EXPECT_TRUE(IsDevicePathEndEntire(AsDevicePath(topBit)));
}

TEST_F(DevicePathUtilTest, LengthIsZeroForNullAndMalformedPaths) {
    Bytes good = MakeDevicePath({PciNode(2, 0)});
    // A node length of 2 is less than the 4-byte header. Zero stands for "no usable path", since
    // even a lone end node measures 4.
    Bytes bad = Join({{1, 1, 2, 0}, kEnd});
    EXPECT_EQ(DevPathLength(AsDevicePath(good)), 10u);
    EXPECT_EQ(DevPathLength(AsDevicePath(bad)), 0u);
    EXPECT_EQ(DevPathLength(nullptr), 0u);
    EXPECT_EQ(DevPathClone(AsDevicePath(bad)), nullptr);
    EXPECT_EQ(DevPathClone(nullptr), nullptr);
}

TEST_F(DevicePathUtilTest, ConcatDropsTheFirstEndNode) {
    ExpectNoLeaks();
    // Single-node paths of 8 and 12 bytes, each with its 4-byte end node.
    Bytes first = MakeDevicePath({DevicePathNode(1, 1, {1, 2, 3, 4})});
    Bytes second = MakeDevicePath({DevicePathNode(2, 1, {5, 6, 7, 8, 9, 10, 11, 12})});
    Bytes joined = Take(DevPathConcat(AsDevicePath(first), AsDevicePath(second)));
    // The 8-byte node, the 12-byte node and the one end node left make 24.
    EXPECT_EQ(joined.size(), 24u);
    EXPECT_EQ(joined, Join({Bytes(first.begin(), first.end() - 4), second}));
    // With one side null the result is still a separate allocation, not the input itself, so the
    // caller frees it as usual.
    EXPECT_EQ(Take(DevPathConcat(nullptr, AsDevicePath(second))), second);
    EXPECT_EQ(Take(DevPathConcat(AsDevicePath(first), nullptr)), first);
    EXPECT_EQ(DevPathConcat(nullptr, nullptr), nullptr);
    // One malformed side refuses the whole join; it is not treated like a null side.
    Bytes bad = {1, 1, 0, 0};
    EXPECT_EQ(DevPathConcat(AsDevicePath(first), AsDevicePath(bad)), nullptr);
    EXPECT_EQ(DevPathConcat(AsDevicePath(bad), AsDevicePath(second)), nullptr);
}

TEST_F(DevicePathUtilTest, AddNodeAppendsOneNodeBeforeTheEnd) {
    ExpectNoLeaks();
    Bytes path = MakeDevicePath({PciNode(3, 1)});
    Bytes node = FirmwareFileNode(kFileGuid);
    // The node is passed without an end node behind it, so its own length field must bound what is
    // read.
    EXPECT_EQ(Take(DevPathAddNode(AsDevicePath(path), AsDevicePath(node))),
              MakeDevicePath({PciNode(3, 1), node}));
    EXPECT_EQ(Take(DevPathAddNode(nullptr, AsDevicePath(node))), MakeDevicePath({node}));
    Bytes shortNode = {4, 6, 2, 0};
    EXPECT_EQ(DevPathAddNode(AsDevicePath(path), AsDevicePath(shortNode)), nullptr);
}

TEST_F(DevicePathUtilTest, FilePathAloneOrBehindTheHandlesPath) {
    ExpectNoLeaks();
    Bytes devicePath = MakeDevicePath({PciNode(4, 0)});
    EFI_HANDLE device = HandleWithPath(devicePath);
    const std::u16string name = u"\\EFI\\BOOT\\BOOTX64.EFI";
    EXPECT_EQ(Take(DevPathForFile(nullptr, name.c_str())), MakeDevicePath({FilePathNode(name)}));
    EXPECT_EQ(Take(DevPathForFile(device, name.c_str())),
              MakeDevicePath({PciNode(4, 0), FilePathNode(name)}));
    // A handle without a path gives the file path alone.
    EFI_HANDLE bare = nullptr;
    // The interface's content does not matter here. The handle merely needs some protocol other
    // than the device path.
    int marker = 0;
    ASSERT_EQ(
        BootServices->InstallProtocolInterface(&bare, &kFileGuid, EFI_NATIVE_INTERFACE, &marker),
        EFI_SUCCESS);
    EXPECT_EQ(Take(DevPathForFile(bare, name.c_str())), MakeDevicePath({FilePathNode(name)}));
    EXPECT_EQ(DevPathForFile(nullptr, nullptr), nullptr);
    // A name too long for a node's 16-bit length.
    std::u16string huge(0x8000, u'a');
    // 0x8000 characters take 0x10000 bytes, already above the 0xFFFF limit before the header and
    // the NUL are counted.
    EXPECT_EQ(DevPathForFile(nullptr, huge.c_str()), nullptr);
}

TEST_F(DevicePathUtilTest, HandlePathIsTheInterfaceItself) {
    Bytes devicePath = MakeDevicePath({PciNode(5, 0)});
    EFI_HANDLE device = HandleWithPath(devicePath);
    // The pointers themselves are compared. The path belongs to the handle, so a caller must not
    // free it.
    EXPECT_EQ(DevPathOfHandle(device), AsDevicePath(devicePath));
    EXPECT_EQ(DevPathOfHandle(nullptr), nullptr);
    EXPECT_EQ(DevPathOfHandle(firmware().consoleHandle()), nullptr);
}

TEST_F(DevicePathUtilTest, FirmwareVolumeFileNodeNamesTheFile) {
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
    // The filler makes a byte that the helper leaves unwritten show up in the comparison.
    std::memset(&node, 0xEE, sizeof(node));
    DevPathFvFileNode(&node, &kFileGuid);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&node);
    EXPECT_EQ(Bytes(bytes, bytes + sizeof(node)), FirmwareFileNode(kFileGuid));
}

TEST_F(DevicePathUtilTest, EqualMeansSameLengthAndBytes) {
    Bytes a = MakeDevicePath({PciNode(6, 0)});
    Bytes same = a;
    Bytes other = MakeDevicePath({PciNode(6, 1)});
    // Begins with the same node as the first path, so a comparison that stopped after that node
    // would wrongly match.
    Bytes longer = MakeDevicePath({PciNode(6, 0), PciNode(0, 0)});
    Bytes bad = {1, 1, 0, 0};
    EXPECT_TRUE(DevPathEqual(AsDevicePath(a), AsDevicePath(same)));
    EXPECT_FALSE(DevPathEqual(AsDevicePath(a), AsDevicePath(other)));
    EXPECT_FALSE(DevPathEqual(AsDevicePath(a), AsDevicePath(longer)));
    // A malformed path has no length to compare, so it does not equal even itself. Two null paths
    // are not equal either.
    EXPECT_FALSE(DevPathEqual(AsDevicePath(bad), AsDevicePath(bad)));
    EXPECT_FALSE(DevPathEqual(nullptr, nullptr));
}

TEST_F(DevicePathUtilTest, BbsPathIsRecognisedByItsFirstNode) {
    struct Case {
        uint8_t type;
        uint8_t subType;
        bool bbs;
    };
    // Type and subtype must both match, and the type's top bit is ignored.
    const Case cases[] = {
        {BBS_DEVICE_PATH, BBS_BBS_DP, true},
        {BBS_DEVICE_PATH | 0x80, BBS_BBS_DP, true},
        {BBS_DEVICE_PATH, 2, false},
        {MEDIA_DEVICE_PATH, BBS_BBS_DP, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << int(row.type) << "/" << int(row.subType));
        Bytes path = MakeDevicePath({DevicePathNode(row.type, row.subType, {2, 0, 0, 0, 0})});
        EXPECT_EQ(IsBbsPath(AsDevicePath(path)), row.bbs);
    }
    EXPECT_FALSE(IsBbsPath(nullptr));
}

TEST_F(DevicePathUtilTest, AllocationFailureGivesNull) {
    ExpectNoLeaks();
    Bytes path = MakeDevicePath({PciNode(7, 0)});
    Bytes node = PciNode(8, 0);
    // With one allocation allowed, the append gets its first block and fails at the next. It must
    // then give that block back, which the leak check would notice.
    for (int64_t allowed = 0; allowed < 2; allowed++) {
        SCOPED_TRACE(allowed);
        firmware().failAllocationsAfter(allowed);
        EXPECT_EQ(DevPathAddNode(AsDevicePath(path), AsDevicePath(node)), nullptr);
        EXPECT_EQ(DevPathForFile(firmware().consoleHandle(), u"x"), nullptr);
    }
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(DevPathClone(AsDevicePath(path)), nullptr);
    firmware().failAllocationsAfter(-1);
}

} // namespace
