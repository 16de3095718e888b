/*
 * Checks the search for the device whose path is the longest prefix of a caller's path, mostly
 * through LocateDevicePath and at the end through the two host helpers directly. Node builders
 * feed MakeDevicePath, AddDevice installs the result on a new handle, and a query then goes
 * through the boot service. On success the caller's pointer has moved past the matched nodes, so
 * the tests check how far it moved as well as the handle. Damaged queries are placed in a
 * PaddedPath so that a wrong length still leads to readable bytes. Installed paths are kept by the
 * fixture, because the firmware holds only pointers to them.
 */
#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "platform/host/DevicePathMatch.h"

#include <algorithm>
#include <vector>

namespace {

// Made-up protocols: they are installed with a null interface, as the search asks only whether a
// handle has them. The third is never installed.
constexpr EFI_GUID BLOCK_LIKE = {0xB10C0000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID FILES_LIKE = {0xF11E0000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID PROTOCOL_NOBODY_HAS = {0x0B0D0000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

DevicePathBytes RootNode() {
    return DevicePathNode(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
}

DevicePathBytes SataNode() {
    return DevicePathNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {0, 0, 0xFF, 0xFF, 0, 0});
}

DevicePathBytes PartitionNode() {
    // The body is the structure less the common header, which DevicePathNode puts in front; apart
    // from the first byte it stays zero.
    std::vector<uint8_t> body(sizeof(HARDDRIVE_DEVICE_PATH) - sizeof(EFI_DEVICE_PATH_PROTOCOL));
    body[0] = 1;
    return DevicePathNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body);
}

// A caller's path inside a zeroed buffer as large as any walk may go: a corrupted length then
// lands on zeros (a node shorter than its header) instead of outside the buffer.
struct PaddedPath {
    // The path has to fit in the buffer, as the copy does not check its length.
    explicit PaddedPath(const DevicePathBytes& path) : bytes(host::MAX_DEVICE_PATH_SIZE + 8) {
        std::copy(path.begin(), path.end(), bytes.begin());
    }
    // Points into bytes, so it is valid only as long as this object lives.
    EFI_DEVICE_PATH_PROTOCOL* path() { return AsDevicePath(bytes); }
    DevicePathBytes bytes;
};

class DevicePathMatchTest : public HostTest {
protected:
    // A handle with a device path and, if given, one more protocol.
    EFI_HANDLE AddDevice(DevicePathBytes path, const EFI_GUID* protocol) {
        // The handle database stores a pointer to these bytes, so they are kept in paths_ until
        // the fixture itself is destroyed.
        paths_.push_back(std::make_unique<DevicePathBytes>(std::move(path)));
        EFI_HANDLE handle = nullptr;
        EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE,
                                                         AsDevicePath(*paths_.back())),
                  EFI_SUCCESS);
        if (protocol != nullptr) {
            // The handle is no longer null, so this adds to the same handle and does not create
            // another.
            BootServices->InstallProtocolInterface(&handle, protocol, EFI_NATIVE_INTERFACE,
                                                   nullptr);
        }
        return handle;
    }

    std::vector<std::unique_ptr<DevicePathBytes>> paths_;
};

TEST_F(DevicePathMatchTest, LocateDevicePathTakesTheLongestPrefixWithTheProtocol) {
    // The first three devices are nested, each path extending the one before, and the fourth sits
    // beside them. Bus and disk both hold BLOCK_LIKE while the partition holds only FILES_LIKE, so
    // the answer for the full path depends on the protocol asked for.
    EFI_HANDLE bus = AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0)}), &BLOCK_LIKE);
    EFI_HANDLE disk =
        AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0), SataNode()}), &BLOCK_LIKE);
    EFI_HANDLE partition = AddDevice(
        MakeDevicePath({RootNode(), PciNode(1, 0), SataNode(), PartitionNode()}), &FILES_LIKE);
    EFI_HANDLE other = AddDevice(MakeDevicePath({RootNode(), PciNode(2, 0)}), &BLOCK_LIKE);
    DevicePathBytes fileNode = FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI");
    DevicePathBytes full =
        MakeDevicePath({RootNode(), PciNode(1, 0), SataNode(), PartitionNode(), fileNode});
    // The offset of the partition node in the full path, which is where the remaining path starts
    // when the disk is found.
    size_t untilSata = RootNode().size() + PciNode(1, 0).size() + SataNode().size();
    struct Case {
        const char* name;
        const EFI_GUID* protocol;
        DevicePathBytes query;
        EFI_STATUS expected;
        EFI_HANDLE device;
        size_t consumed;
    } cases[] = {
        {"deepest holder of the protocol", &BLOCK_LIKE, full, EFI_SUCCESS, disk, untilSata},
        {"another protocol goes deeper", &FILES_LIKE, full, EFI_SUCCESS, partition,
         untilSata + PartitionNode().size()},
        {"exact path", &BLOCK_LIKE, MakeDevicePath({RootNode(), PciNode(1, 0)}), EFI_SUCCESS, bus,
         RootNode().size() + PciNode(1, 0).size()},
        {"sibling bus", &BLOCK_LIKE, MakeDevicePath({RootNode(), PciNode(2, 0), SataNode()}),
         EFI_SUCCESS, other, RootNode().size() + PciNode(2, 0).size()},
        {"a node that differs in one byte", &BLOCK_LIKE,
         MakeDevicePath({RootNode(), PciNode(1, 1)}), EFI_NOT_FOUND, nullptr, 0},
        {"shorter than every device", &BLOCK_LIKE, MakeDevicePath({RootNode()}), EFI_NOT_FOUND,
         nullptr, 0},
        {"protocol nobody has", &PROTOCOL_NOBODY_HAS, full, EFI_NOT_FOUND, nullptr, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFI_DEVICE_PATH_PROTOCOL* remaining = AsDevicePath(c.query);
        EFI_HANDLE device = nullptr;
        EXPECT_EQ(BootServices->LocateDevicePath(c.protocol, &remaining, &device), c.expected);
        EXPECT_EQ(device, c.device);
        // How far the search moved the pointer. On an exact match it stops at the end node, which
        // is not counted, and in the failing rows it has to stay at 0.
        size_t consumed = reinterpret_cast<uint8_t*>(remaining) - c.query.data();
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST_F(DevicePathMatchTest, AmongEqualPathsTheFirstToGetTheProtocolWins) {
    // This handle is created first but gets the protocol last. The names follow the order of
    // getting the protocol, which is what decides between equal paths, not the age of the handle.
    EFI_HANDLE later = AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0)}), nullptr);
    EFI_HANDLE earlier = AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0)}), &BLOCK_LIKE);
    BootServices->InstallProtocolInterface(&later, &BLOCK_LIKE, EFI_NATIVE_INTERFACE, nullptr);
    DevicePathBytes query = MakeDevicePath({RootNode(), PciNode(1, 0), SataNode()});
    EFI_DEVICE_PATH_PROTOCOL* remaining = AsDevicePath(query);
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(BootServices->LocateDevicePath(&BLOCK_LIKE, &remaining, &device), EFI_SUCCESS);
    EXPECT_EQ(device, earlier);
}

TEST_F(DevicePathMatchTest, MalformedPathsAreRefusedOrSkipped) {
    // A first node whose length does not even cover its header.
    DevicePathBytes broken = MakeDevicePath({RootNode()});
    // Bytes 2 and 3 hold the node's length, low byte first. A length of 2 is less than the 4-byte
    // header, so a walk could not step properly to the next node.
    broken[2] = 2;
    broken[3] = 0;
    AddDevice(broken, &FILES_LIKE);
    // A sound device with BLOCK_LIKE is present, so the refusal below comes from the query and not
    // from a lack of candidates.
    AddDevice(MakeDevicePath({RootNode()}), &BLOCK_LIKE);
    EFI_HANDLE device = nullptr;
    PaddedPath query(broken);
    EFI_DEVICE_PATH_PROTOCOL* remaining = query.path();
    EXPECT_EQ(BootServices->LocateDevicePath(&BLOCK_LIKE, &remaining, &device),
              EFI_INVALID_PARAMETER);
    DevicePathBytes good = MakeDevicePath({RootNode(), PciNode(1, 0)});
    remaining = AsDevicePath(good);
    // The only holder of FILES_LIKE has the broken path. It is passed over, so a sound query gets
    // "not found" and not an error.
    EXPECT_EQ(BootServices->LocateDevicePath(&FILES_LIKE, &remaining, &device), EFI_NOT_FOUND);
}

TEST_F(DevicePathMatchTest, LocateDevicePathRefusesMissingArguments) {
    DevicePathBytes path = MakeDevicePath({RootNode()});
    EFI_DEVICE_PATH_PROTOCOL* remaining = AsDevicePath(path);
    // Covers a valid pointer to a null path, which is a different case from a null pointer.
    EFI_DEVICE_PATH_PROTOCOL* none = nullptr;
    EFI_HANDLE device = nullptr;
    EXPECT_EQ(BootServices->LocateDevicePath(nullptr, &remaining, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->LocateDevicePath(&BLOCK_LIKE, nullptr, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->LocateDevicePath(&BLOCK_LIKE, &none, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->LocateDevicePath(&BLOCK_LIKE, &remaining, nullptr),
              EFI_INVALID_PARAMETER);
}

// Every byte of the caller's path flipped, zeroed or maxed in turn: each answer is a clean one
// and a successful search leaves the pointer inside the path's buffer.
TEST_F(DevicePathMatchTest, CorruptedQueriesGetCleanAnswers) {
    AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0), SataNode()}), &BLOCK_LIKE);
    DevicePathBytes original =
        MakeDevicePath({RootNode(), PciNode(1, 0), SataNode(), PartitionNode()});
    for (size_t index = 0; index < original.size(); index++) {
        // The flipped value always differs from the original, but 0 or 0xFF may equal it and leave
        // the query intact. Damage behind the matched SATA node can also leave the match standing,
        // so success is among the accepted answers.
        for (uint8_t value : {uint8_t(original[index] ^ 0xFF), uint8_t(0), uint8_t(0xFF)}) {
            SCOPED_TRACE(testing::Message() << "byte " << index << " = " << int(value));
            DevicePathBytes corrupted = original;
            corrupted[index] = value;
            PaddedPath query(corrupted);
            EFI_DEVICE_PATH_PROTOCOL* remaining = query.path();
            EFI_HANDLE device = nullptr;
            EFI_STATUS status = BootServices->LocateDevicePath(&BLOCK_LIKE, &remaining, &device);
            ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_NOT_FOUND ||
                        status == EFI_INVALID_PARAMETER);
            // Checked for failures too. A pointer moved before the buffer would turn into a huge
            // unsigned value and fail the same comparison.
            size_t consumed = reinterpret_cast<uint8_t*>(remaining) - query.bytes.data();
            ASSERT_LE(consumed, original.size());
        }
    }
}

// The caller's path cut after each byte, the rest zero: its end node is gone, and the search
// refuses the path rather than matching a part of it. (The last byte is the zero high byte of
// the end node's length, which the zero padding restores, so the loop stops before it.)
TEST_F(DevicePathMatchTest, TruncatedQueriesAreRefused) {
    AddDevice(MakeDevicePath({RootNode(), PciNode(1, 0)}), &BLOCK_LIKE);
    DevicePathBytes original = MakeDevicePath({RootNode(), PciNode(1, 0), SataNode()});
    // Length 0 leaves a buffer of zeros only, whose first node has length 0 and is already
    // malformed.
    for (size_t length = 0; length + 1 < original.size(); length++) {
        SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
        PaddedPath query(DevicePathBytes(original.begin(), original.begin() + length));
        EFI_DEVICE_PATH_PROTOCOL* remaining = query.path();
        EFI_HANDLE device = nullptr;
        EFI_STATUS status = BootServices->LocateDevicePath(&BLOCK_LIKE, &remaining, &device);
        EXPECT_EQ(status, EFI_INVALID_PARAMETER);
        // A refused path leaves the caller's pointer where it was, even when leading nodes would
        // have matched.
        EXPECT_EQ(remaining, query.path());
    }
}

TEST(DevicePathMatch, EndNodesOfEitherKindEndTheComparison) {
    DevicePathBytes prefix = MakeDevicePath({RootNode(), PciNode(1, 0)});
    DevicePathBytes twoInstances = MakeDevicePath({RootNode(), PciNode(1, 0)});
    // The end-entire node becomes an end-instance node with a second instance after it.
    twoInstances[twoInstances.size() - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    DevicePathBytes second = MakeDevicePath({RootNode()});
    twoInstances.insert(twoInstances.end(), second.begin(), second.end());
    // An instance's size leaves out its end node, which is a bare header.
    size_t instance = prefix.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    EXPECT_EQ(host::DevicePathInstanceSize(AsDevicePath(twoInstances)), instance);
    EXPECT_EQ(host::MatchDevicePathPrefix(AsDevicePath(prefix), AsDevicePath(twoInstances)),
              instance);
    // The SATA node meets the end of the first instance, so there is no match; the search does not
    // run on into the second instance.
    DevicePathBytes longer = MakeDevicePath({RootNode(), PciNode(1, 0), SataNode()});
    EXPECT_EQ(host::MatchDevicePathPrefix(AsDevicePath(longer), AsDevicePath(twoInstances)),
              std::nullopt);
}

TEST(DevicePathMatch, AWalkStopsAtTheBound) {
    // Nodes of the largest length, chained without an end node, run past the bound.
    DevicePathBytes endless(host::MAX_DEVICE_PATH_SIZE + 0x10000, 0);
    // The step equals the length written into each node, so every header lies exactly where the
    // node before it ends.
    for (size_t offset = 0; offset + 4 <= endless.size(); offset += 0xFFFF) {
        endless[offset] = HARDWARE_DEVICE_PATH;
        endless[offset + 2] = 0xFF;
        endless[offset + 3] = 0xFF;
    }
    // Reaching the bound without an end node gives no size at all, not the distance walked so far.
    EXPECT_EQ(host::DevicePathInstanceSize(AsDevicePath(endless)), std::nullopt);
}

} // namespace
