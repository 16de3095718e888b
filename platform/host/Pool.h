// Boot-services memory of the host firmware: pool and page allocations with the accounting that
// lets a test prove the driver freed what it allocated, and fault injection for its failure paths.
#pragma once

#include "efi/BootServices.h"

#include <cstdint>
#include <map>
#include <string>

namespace host {

struct PoolStats {
    uint64_t liveAllocations = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;
    uint64_t totalAllocations = 0;
};

// Fresh memory is filled with this byte so that code relying on zeroed memory it never zeroed
// shows wrong values at once; freed memory gets the second pattern before it goes back.
constexpr uint8_t POOL_FRESH_PATTERN = 0xAF;
constexpr uint8_t POOL_FREED_PATTERN = 0xDF;

// Larger requests fail with EFI_OUT_OF_RESOURCES as on a machine with little memory, rather than
// reaching the host allocator with a size computed from corrupt data.
constexpr uint64_t POOL_LARGEST_ALLOCATION = 256ull << 20;

constexpr uint64_t PAGE_SIZE = 4096;

// Page requests with a limit below 1 MiB (real-mode memory, where a legacy BIOS keeps what its
// far pointers point at) get pages mapped at those very addresses, no lower than the floor below
// which Linux maps nothing.
constexpr uint64_t POOL_LOW_MEMORY_END = 0x100000;
constexpr uint64_t POOL_LOW_MEMORY_FLOOR = 0x10000;

class Pool {
public:
    Pool() = default;
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    EFI_STATUS allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
    EFI_STATUS freePool(VOID* buffer);
    EFI_STATUS allocatePages(EFI_ALLOCATE_TYPE allocateType, EFI_MEMORY_TYPE type, UINTN pages,
                             EFI_PHYSICAL_ADDRESS* memory);
    EFI_STATUS freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);

    PoolStats stats() const { return stats_; }
    // One line per live allocation, oldest first: sequence number, size, type and kind. With
    // `firstSequence` only the younger ones, so a test reports what it leaked itself rather than
    // what the firmware holds for the whole run.
    std::string leakReport(uint64_t firstSequence = 0) const;
    // Sequence number the next allocation will get.
    uint64_t nextSequence() const { return stats_.totalAllocations + 1; }
    bool isLivePool(const VOID* buffer) const;

    // After `count` more successful allocations every further one fails with
    // EFI_OUT_OF_RESOURCES, as on a machine that ran out of memory; -1 turns failures off.
    void failAllocationsAfter(int64_t count) { allowedAllocations_ = count; }

private:
    struct Allocation {
        uint64_t size;
        uint64_t sequence;
        EFI_MEMORY_TYPE type;
        bool pages;
        bool low;
    };

    bool takeAllocationBudget();
    void* reserve(uint64_t size, uint64_t alignment, EFI_MEMORY_TYPE type, bool pages);
    void track(void* memory, uint64_t size, EFI_MEMORY_TYPE type, bool pages, bool low);
    EFI_STATUS allocateLowPages(EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
    void release(std::map<uintptr_t, Allocation>::iterator entry);

    std::map<uintptr_t, Allocation> live_;
    PoolStats stats_;
    int64_t allowedAllocations_ = -1;
};

// Fills the memory members of a boot-services table (pool, pages, CopyMem, SetMem,
// CalculateCrc32). They serve the pool of the current Firmware.
void InstallPoolServices(EFI_BOOT_SERVICES* services);

} // namespace host
