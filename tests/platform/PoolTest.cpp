#include "tests/support/HostTest.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/host/Pool.h"

#include <cstring>
#include <string>

namespace {

class PoolTest : public HostTest {
protected:
    // Uses a non-fatal check because a fatal one cannot be used in a function that returns a
    // value. After a failure the caller therefore still runs, with null unless the service wrote
    // something. The fixed memory type is the "type 4" that the leak report test expects.
    void* Allocate(UINTN size) {
        void* buffer = nullptr;
        EXPECT_EQ(BootServices->AllocatePool(EfiBootServicesData, size, &buffer), EFI_SUCCESS);
        return buffer;
    }

    // Returns a copy, so a snapshot keeps its numbers while later allocations move the live
    // counters.
    host::PoolStats Stats() { return firmware().poolStats(); }
};

TEST_F(PoolTest, CountsLiveAndPeakBytes) {
    host::PoolStats start = Stats();
    void* small = Allocate(10);
    void* large = Allocate(1000);
    EXPECT_EQ(Stats().liveAllocations, start.liveAllocations + 2);
    EXPECT_EQ(Stats().liveBytes, start.liveBytes + 1010);
    EXPECT_EQ(BootServices->FreePool(large), EFI_SUCCESS);
    void* medium = Allocate(100);
    host::PoolStats now = Stats();
    // The large block is gone, so 10 + 100 = 110 bytes are live. The peak stays at 10 + 1000 =
    // 1010, because 110 never exceeds it. The peak check also relies on no higher peak having been
    // reached before the test.
    EXPECT_EQ(now.liveBytes, start.liveBytes + 110);
    EXPECT_EQ(now.peakBytes, start.liveBytes + 1010);
    // Freeing does not lower the total: small, large and medium count as three although large is
    // already gone.
    EXPECT_EQ(now.totalAllocations, start.totalAllocations + 3);
    BootServices->FreePool(small);
    BootServices->FreePool(medium);
    EXPECT_EQ(Stats().liveAllocations, start.liveAllocations);
    ExpectNoLeaks();
}

TEST_F(PoolTest, FreshMemoryIsNotZero) {
    auto* bytes = static_cast<uint8_t*>(Allocate(64));
    // New memory carries a fixed non-zero pattern, so code that wrongly counts on zeroed memory
    // shows up. The check is fatal to stop at the first wrong byte.
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(bytes[i], host::POOL_FRESH_PATTERN) << "byte " << i;
    }
    BootServices->FreePool(bytes);
}

TEST_F(PoolTest, FreeingWhatIsNotALivePoolAllocationIsRefused) {
    auto* buffer = static_cast<uint8_t*>(Allocate(16));
    auto* freed = static_cast<uint8_t*>(Allocate(16));
    BootServices->FreePool(freed);
    // This page stays allocated during the loop, so its case proves that a live address is still
    // refused when it came from AllocatePages.
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages),
              EFI_SUCCESS);
    int onStack = 0;
    struct Case {
        const char* name;
        void* pointer;
    } cases[] = {
        {"null", nullptr},
        {"stack", &onStack},
        {"inside an allocation", buffer + 1},
        {"already freed", freed},
        {"page memory", reinterpret_cast<void*>(pages)},
    };
    host::PoolStats before = Stats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BootServices->FreePool(c.pointer), EFI_INVALID_PARAMETER);
    }
    // The unchanged count shows that no refused call released anything, and buffer can still be
    // freed by its real start after the attempt with buffer + 1.
    EXPECT_EQ(Stats().liveAllocations, before.liveAllocations);
    EXPECT_EQ(BootServices->FreePool(buffer), EFI_SUCCESS);
    EXPECT_EQ(BootServices->FreePages(pages, 1), EFI_SUCCESS);
    ExpectNoLeaks();
}

TEST_F(PoolTest, RefusesBadRequests) {
    void* buffer = nullptr;
    // The type is a plain integer so that the table can hold values outside the enumeration; they
    // are cast only at the call.
    struct Case {
        const char* name;
        UINT32 type;
        UINTN size;
        bool withBuffer;
        EFI_STATUS expected;
    } cases[] = {
        {"no buffer pointer", EfiBootServicesData, 8, false, EFI_INVALID_PARAMETER},
        {"persistent memory", EfiPersistentMemory, 8, true, EFI_INVALID_PARAMETER},
        {"first type past the table", EfiMaxMemoryType, 8, true, EFI_INVALID_PARAMETER},
        {"last reserved type", 0x6FFFFFFF, 8, true, EFI_INVALID_PARAMETER},
        {"larger than the machine", EfiBootServicesData, host::POOL_LARGEST_ALLOCATION + 1, true,
         EFI_OUT_OF_RESOURCES},
        {"size from a wrapped computation", EfiBootServicesData, ~UINTN{0}, true,
         EFI_OUT_OF_RESOURCES},
    };
    // The total is compared instead of the live count because it never falls, so even an
    // allocation made and undone inside a refused call would show.
    host::PoolStats before = Stats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFI_STATUS status = BootServices->AllocatePool(static_cast<EFI_MEMORY_TYPE>(c.type), c.size,
                                                       c.withBuffer ? &buffer : nullptr);
        EXPECT_EQ(status, c.expected);
    }
    EXPECT_EQ(Stats().totalAllocations, before.totalAllocations);
}

TEST_F(PoolTest, OemTypesAndZeroSizesAreServed) {
    void* oem = nullptr;
    ASSERT_EQ(BootServices->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x80000000u), 4, &oem),
              EFI_SUCCESS);
    // Zero bytes still yield two distinct pointers, and each must be freed on its own.
    void* first = Allocate(0);
    void* second = Allocate(0);
    EXPECT_NE(first, second);
    EXPECT_EQ(BootServices->FreePool(first), EFI_SUCCESS);
    EXPECT_EQ(BootServices->FreePool(second), EFI_SUCCESS);
    EXPECT_EQ(BootServices->FreePool(oem), EFI_SUCCESS);
    ExpectNoLeaks();
}

TEST_F(PoolTest, InjectedFailuresLastUntilTurnedOff) {
    // The next two allocations succeed and later ones fail. Pool, pages and AllocateBuffer all
    // draw on the same limit, so the three refusals below need no new setup.
    firmware().failAllocationsAfter(2);
    void* buffers[2] = {Allocate(8), Allocate(8)};
    void* refused = nullptr;
    EXPECT_EQ(BootServices->AllocatePool(EfiBootServicesData, 8, &refused), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(refused, nullptr);
    EFI_PHYSICAL_ADDRESS pages = 0;
    EXPECT_EQ(BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(AllocateBuffer(8), nullptr);
    // A negative count turns the injection off; without this the next Allocate would fail too.
    firmware().failAllocationsAfter(-1);
    void* later = Allocate(8);
    EXPECT_NE(later, nullptr);
    for (void* buffer : {buffers[0], buffers[1], later}) {
        BootServices->FreePool(buffer);
    }
    ExpectNoLeaks();
}

TEST_F(PoolTest, LeakReportListsLiveAllocationsOldestFirst) {
    // The mark is the number the next allocation gets. If it is 10, freed is #10, kept #11 and
    // alsoKept #12, so the report lists #11 and #12.
    uint64_t mark = firmware().pool().nextSequence();
    void* freed = Allocate(5);
    void* kept = Allocate(24);
    void* alsoKept = Allocate(7);
    BootServices->FreePool(freed);
    std::string report = firmware().pool().leakReport(mark);
    std::string expected = "#" + std::to_string(mark + 1) + ": 24 bytes of type 4 (pool)\n" + "#" +
                           std::to_string(mark + 2) + ": 7 bytes of type 4 (pool)\n";
    EXPECT_EQ(report, expected);
    // The firmware-wide report may hold other entries, so it is only searched for these lines.
    EXPECT_NE(firmware().leakReport().find(expected), std::string::npos);
    BootServices->FreePool(kept);
    BootServices->FreePool(alsoKept);
    EXPECT_EQ(firmware().pool().leakReport(mark), "");
}

TEST_F(PoolTest, PagesAreAlignedCountedAndFreedByTheirSize) {
    host::PoolStats before = Stats();
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &pages),
              EFI_SUCCESS);
    EXPECT_EQ(pages % host::PAGE_SIZE, 0u);
    EXPECT_EQ(Stats().liveBytes, before.liveBytes + 3 * host::PAGE_SIZE);
    // A block is freed only as a whole: the wrong page count or an aligned address inside the
    // block is not found, while an unaligned address is an invalid parameter.
    EXPECT_EQ(BootServices->FreePages(pages, 2), EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->FreePages(pages + 1, 3), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->FreePages(pages + host::PAGE_SIZE, 2), EFI_NOT_FOUND);
    EXPECT_EQ(BootServices->FreePool(reinterpret_cast<void*>(pages)), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->FreePages(pages, 3), EFI_SUCCESS);
    EXPECT_EQ(BootServices->FreePages(pages, 3), EFI_NOT_FOUND);
    ExpectNoLeaks();
}

// Real-mode memory: below 1 MiB the pages lie at the addresses handed out, the highest free ones
// under the limit, so that such an address is the pointer to its bytes.
TEST_F(PoolTest, PagesBelowOneMegabyteLieAtTheirAddresses) {
    EFI_PHYSICAL_ADDRESS first = 0xFFFFF;
    ASSERT_EQ(BootServices->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 3, &first),
              EFI_SUCCESS);
    EFI_PHYSICAL_ADDRESS second = 0xFFFFF;
    ASSERT_EQ(BootServices->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &second),
              EFI_SUCCESS);
    for (EFI_PHYSICAL_ADDRESS address : {first, second}) {
        EXPECT_EQ(address % host::PAGE_SIZE, 0u);
        EXPECT_GE(address, host::POOL_LOW_MEMORY_FLOOR);
        EXPECT_LT(address, 0x100000u);
    }
    EXPECT_TRUE(second + host::PAGE_SIZE <= first || second >= first + 3 * host::PAGE_SIZE);
    auto* bytes = reinterpret_cast<uint8_t*>(first);
    bytes[3 * host::PAGE_SIZE - 1] = 0x5A;
    EXPECT_EQ(bytes[3 * host::PAGE_SIZE - 1], 0x5A);
    EXPECT_EQ(BootServices->FreePages(first, 3), EFI_SUCCESS);
    EXPECT_EQ(BootServices->FreePages(second, 1), EFI_SUCCESS);
    EFI_PHYSICAL_ADDRESS tooLow = host::POOL_LOW_MEMORY_FLOOR;
    EXPECT_EQ(BootServices->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &tooLow),
              EFI_NOT_FOUND);
    ExpectNoLeaks();
}

TEST_F(PoolTest, RefusesPageRequestsItCannotServe) {
    // Acts as the wanted address or the upper limit, depending on the allocation type. It is
    // copied for each case because the service takes it by pointer and may write to it.
    EFI_PHYSICAL_ADDRESS address = 0x100000;
    struct Case {
        const char* name;
        EFI_ALLOCATE_TYPE allocateType;
        UINTN pages;
        EFI_STATUS expected;
    } cases[] = {
        {"a fixed physical address", AllocateAddress, 1, EFI_NOT_FOUND},
        {"below an address the host cannot reach", AllocateMaxAddress, 1, EFI_NOT_FOUND},
        {"no pages", AllocateAnyPages, 0, EFI_INVALID_PARAMETER},
        {"unknown allocation type", MaxAllocateType, 1, EFI_INVALID_PARAMETER},
        {"more than the machine", AllocateAnyPages, ~UINTN{0} / host::PAGE_SIZE,
         EFI_OUT_OF_RESOURCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFI_PHYSICAL_ADDRESS memory = address;
        EXPECT_EQ(
            BootServices->AllocatePages(c.allocateType, EfiBootServicesData, c.pages, &memory),
            c.expected);
    }
    ExpectNoLeaks();
}

TEST_F(PoolTest, CopyMemHandlesOverlapInBothDirections) {
    // Forward, "abcdef" lands at index 2 and gives "ab" + "abcdef" + "ijij"; a plain ascending
    // byte copy would reread its own output and give "abababab" + "ijij". Backward, "cdefgh" lands
    // at index 0, where a descending copy would go wrong instead.
    struct Case {
        const char* name;
        size_t destination;
        size_t source;
        size_t length;
        const char* expected;
    } cases[] = {
        {"forward overlap", 2, 0, 6, "ababcdefijij"},
        {"backward overlap", 0, 2, 6, "cdefghghijij"},
        {"same place", 3, 3, 4, "abcdefghijij"},
        {"nothing", 0, 5, 0, "abcdefghijij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[] = "abcdefghijij";
        BootServices->CopyMem(text + c.destination, text + c.source, c.length);
        EXPECT_STREQ(text, c.expected);
    }
    // A null pointer with length zero has to be accepted; the test passes by getting past the
    // call.
    BootServices->CopyMem(nullptr, nullptr, 0);
}

TEST_F(PoolTest, SetMemFillsExactlyTheRange) {
    uint8_t bytes[8] = {};
    // The length comes before the value, unlike in memset. Bytes 2 to 5 change and the two on
    // either side must stay zero.
    BootServices->SetMem(bytes + 2, 4, 0x5A);
    const uint8_t expected[8] = {0, 0, 0x5A, 0x5A, 0x5A, 0x5A, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
    BootServices->SetMem(nullptr, 0, 1);
}

TEST_F(PoolTest, Crc32MatchesTheStandardCheckValues) {
    struct Case {
        const char* text;
        UINT32 expected;
    } cases[] = {
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UINT32 crc = 0;
        EXPECT_EQ(
            BootServices->CalculateCrc32(const_cast<char*>(c.text), std::strlen(c.text), &crc),
            EFI_SUCCESS);
        EXPECT_EQ(crc, c.expected);
    }
}

TEST_F(PoolTest, Crc32RefusesMissingArguments) {
    char data[4] = {1, 2, 3, 4};
    // The preset value shows that a refused call leaves the output alone.
    UINT32 crc = 0x12345678;
    EXPECT_EQ(BootServices->CalculateCrc32(nullptr, 4, &crc), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->CalculateCrc32(data, 0, &crc), EFI_INVALID_PARAMETER);
    EXPECT_EQ(BootServices->CalculateCrc32(data, 4, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(crc, 0x12345678u);
}

} // namespace
