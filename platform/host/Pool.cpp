#include "platform/host/Pool.h"

#include "platform/host/Crc32.h"
#include "platform/host/Firmware.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/mman.h>

namespace host {

namespace {

// UEFI 2.x, AllocatePool and AllocatePages: these types may not be asked for.
bool IsAllocatableType(EFI_MEMORY_TYPE type) {
    // This type lies below EfiMaxMemoryType, so the range test below would let it through.
    if (type == EfiPersistentMemory) {
        return false;
    }
    // From 0x70000000 up the values belong to OEMs and OS loaders; those between the defined types
    // and that bound are illegal.
    return type < EfiMaxMemoryType || type >= 0x70000000u;
}

} // namespace

Pool::~Pool() {
    // release() erases the entry it is given, so the first one is fetched anew each time.
    while (!live_.empty()) {
        release(live_.begin());
    }
}

bool Pool::takeAllocationBudget() {
    if (allowedAllocations_ == 0) {
        return false;
    }
    // A negative budget means no limit and is never counted down. After failAllocationsAfter(2)
    // the count goes 2, 1, 0, and the third request fails, as do later ones until the budget is
    // set again.
    if (allowedAllocations_ > 0) {
        allowedAllocations_--;
    }
    return true;
}

void* Pool::reserve(uint64_t size, uint64_t alignment, EFI_MEMORY_TYPE type, bool pages) {
    if (size > POOL_LARGEST_ALLOCATION || !takeAllocationBudget()) {
        return nullptr;
    }
    // A zero-byte request still gets a distinct pointer that FreePool accepts.
    uint64_t reserved = size == 0 ? 1 : size;
    void* memory = pages ? std::aligned_alloc(alignment, reserved) : std::malloc(reserved);
    if (memory == nullptr) {
        return nullptr;
    }
    track(memory, size, type, pages, false);
    return memory;
}

void Pool::track(void* memory, uint64_t size, EFI_MEMORY_TYPE type, bool pages, bool low) {
    std::memset(memory, POOL_FRESH_PATTERN, size == 0 ? 1 : size);
    stats_.totalAllocations++;
    stats_.liveAllocations++;
    stats_.liveBytes += size;
    if (stats_.liveBytes > stats_.peakBytes) {
        stats_.peakBytes = stats_.liveBytes;
    }
    live_[reinterpret_cast<uintptr_t>(memory)] = {size, stats_.totalAllocations, type, pages, low};
}

// Real-mode memory: below 1 MiB the host maps pages of its own address space at the addresses
// asked for, highest first, so that an address a legacy BIOS hands out there is the pointer to
// its bytes, as on a board whose low megabyte is mapped one to one.
EFI_STATUS Pool::allocateLowPages(EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
    uint64_t size = pages * PAGE_SIZE;
    if (size > *memory + 1 - POOL_LOW_MEMORY_FLOOR || *memory < POOL_LOW_MEMORY_FLOOR) {
        return EFI_NOT_FOUND;
    }
    if (!takeAllocationBudget()) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (uint64_t address = (*memory + 1 - size) & ~(PAGE_SIZE - 1);
         address >= POOL_LOW_MEMORY_FLOOR; address -= PAGE_SIZE) {
        void* wanted = reinterpret_cast<void*>(address);
        void* mapped = mmap(wanted, size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped == wanted) {
            track(mapped, size, type, true, true);
            *memory = address;
            return EFI_SUCCESS;
        }
        // A kernel that does not know the flag takes the address as a hint and maps elsewhere.
        if (mapped != MAP_FAILED) {
            munmap(mapped, size);
        }
    }
    return EFI_NOT_FOUND;
}

void Pool::release(std::map<uintptr_t, Allocation>::iterator entry) {
    void* memory = reinterpret_cast<void*>(entry->first);
    std::memset(memory, POOL_FREED_PATTERN, entry->second.size);
    stats_.liveAllocations--;
    stats_.liveBytes -= entry->second.size;
    bool low = entry->second.low;
    uint64_t size = entry->second.size;
    live_.erase(entry);
    if (low) {
        munmap(memory, size);
    } else {
        std::free(memory);
    }
}

EFI_STATUS Pool::allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    if (buffer == nullptr || !IsAllocatableType(type)) {
        return EFI_INVALID_PARAMETER;
    }
    void* memory = reserve(size, alignof(std::max_align_t), type, false);
    if (memory == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    *buffer = memory;
    return EFI_SUCCESS;
}

EFI_STATUS Pool::freePool(VOID* buffer) {
    // Only the exact start address of a live block matches, so null or a pointer into the middle
    // of a block is refused.
    auto entry = live_.find(reinterpret_cast<uintptr_t>(buffer));
    if (entry == live_.end() || entry->second.pages) {
        return EFI_INVALID_PARAMETER;
    }
    release(entry);
    return EFI_SUCCESS;
}

// The host cannot place memory at a chosen physical address, so AllocateAddress finds no pages;
// AllocateMaxAddress succeeds below 1 MiB from pages mapped there, and above when the host's
// memory happens to lie below the limit.
EFI_STATUS Pool::allocatePages(EFI_ALLOCATE_TYPE allocateType, EFI_MEMORY_TYPE type, UINTN pages,
                               EFI_PHYSICAL_ADDRESS* memory) {
    if (memory == nullptr || allocateType >= MaxAllocateType || !IsAllocatableType(type) ||
        pages == 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (pages > POOL_LARGEST_ALLOCATION / PAGE_SIZE) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (allocateType == AllocateAddress) {
        return EFI_NOT_FOUND;
    }
    if (allocateType == AllocateMaxAddress && *memory < POOL_LOW_MEMORY_END) {
        return allocateLowPages(type, pages, memory);
    }
    void* block = reserve(pages * PAGE_SIZE, PAGE_SIZE, type, true);
    if (block == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    auto address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(block);
    if (allocateType == AllocateMaxAddress && address + pages * PAGE_SIZE - 1 > *memory) {
        release(live_.find(address));
        return EFI_NOT_FOUND;
    }
    *memory = address;
    return EFI_SUCCESS;
}

EFI_STATUS Pool::freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    if (memory % PAGE_SIZE != 0 || pages == 0) {
        return EFI_INVALID_PARAMETER;
    }
    auto entry = live_.find(memory);
    // A page allocation is freed whole; a page count that covers only part of it finds nothing.
    if (entry == live_.end() || !entry->second.pages || entry->second.size != pages * PAGE_SIZE) {
        return EFI_NOT_FOUND;
    }
    release(entry);
    return EFI_SUCCESS;
}

bool Pool::isLivePool(const VOID* buffer) const {
    auto entry = live_.find(reinterpret_cast<uintptr_t>(buffer));
    return entry != live_.end() && !entry->second.pages;
}

std::string Pool::leakReport(uint64_t firstSequence) const {
    // live_ is ordered by address, so the entries are sorted again by sequence number to list the
    // oldest first.
    std::map<uint64_t, const Allocation*> bySequence;
    for (const auto& [address, allocation] : live_) {
        if (allocation.sequence >= firstSequence) {
            bySequence[allocation.sequence] = &allocation;
        }
    }
    std::ostringstream report;
    for (const auto& [sequence, allocation] : bySequence) {
        report << "#" << sequence << ": " << allocation->size << " bytes of type "
               << allocation->type << (allocation->pages ? " (pages)" : " (pool)") << "\n";
    }
    return report.str();
}

namespace {

// Boot services carry no context argument, so the pool is looked up at each call.
Pool& CurrentPool() {
    return Firmware::Current().pool();
}

EFI_STATUS EFIAPI AllocatePoolService(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    return CurrentPool().allocatePool(type, size, buffer);
}

EFI_STATUS EFIAPI FreePoolService(VOID* buffer) {
    return CurrentPool().freePool(buffer);
}

EFI_STATUS EFIAPI AllocatePagesService(EFI_ALLOCATE_TYPE allocateType, EFI_MEMORY_TYPE type,
                                       UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
    return CurrentPool().allocatePages(allocateType, type, pages, memory);
}

EFI_STATUS EFIAPI FreePagesService(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    return CurrentPool().freePages(memory, pages);
}

VOID EFIAPI CopyMemService(VOID* destination, const VOID* source, UINTN length) {
    // With a length of 0 the pointers may be null, which memmove does not permit even then.
    // Overlapping ranges are allowed.
    if (length != 0) {
        std::memmove(destination, source, length);
    }
}

VOID EFIAPI SetMemService(VOID* buffer, UINTN size, UINT8 value) {
    if (size != 0) {
        // SetMem takes the size before the value, memset the other way round.
        std::memset(buffer, value, size);
    }
}

EFI_STATUS EFIAPI CalculateCrc32Service(VOID* data, UINTN dataSize, UINT32* crc32) {
    if (data == nullptr || dataSize == 0 || crc32 == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *crc32 = Crc32(data, dataSize);
    return EFI_SUCCESS;
}

} // namespace

void InstallPoolServices(EFI_BOOT_SERVICES* services) {
    services->AllocatePool = AllocatePoolService;
    services->FreePool = FreePoolService;
    services->AllocatePages = AllocatePagesService;
    services->FreePages = FreePagesService;
    services->CopyMem = CopyMemService;
    services->SetMem = SetMemService;
    services->CalculateCrc32 = CalculateCrc32Service;
}

} // namespace host
