/*
 * Holds variables' bytes in arrays indexed by variable number and serves reads and writes of byte
 * ranges in them. BuildValueCache fills the entries from the store or a fallback cache and then
 * blanks inactive boot options and disabled legacy devices; it looks the options up in
 * BootOptions, so that list has to exist first for any to be blanked. Question reads go through
 * AccessCachedValue and then decode the language, while question writes are encoded first and then
 * take the same path. Changes stay in memory, except that a language change is also written to the
 * store.
 */
#include "boot/ValueCache.h"

#include "boot/BootOptionList.h"
#include "boot/LanguageTable.h"
#include "boot/OrderList.h"
#include "boot/QuestionEncoding.h"
#include "boot/Variables.h"
#include "core/Memory.h"
#include "forms/Application.h"

ValueCacheEntry* CurrentValues;
ValueCacheEntry* DefaultValues;

namespace {

// A cache array is preceded by one hidden entry whose size field holds the array's length, so
// that a cache can be released and bounds-checked even after the variable table has changed.
ValueCacheEntry* CacheHeader(const ValueCacheEntry* cache) {
    // Valid only for a pointer made by BuildValueCache, which hands out the address just after the
    // hidden entry.
    return const_cast<ValueCacheEntry*>(cache) - 1;
}

// Having nothing to copy counts as success and leaves the entry empty; a null fallback has a count
// of 0 and ends up there too. The bytes are duplicated, not shared, because each cache frees its
// own data.
bool CopyFallback(ValueCacheEntry* entry, const ValueCacheEntry* fallback, UINTN number) {
    if (number >= ValueCacheCount(fallback) || fallback[number].size == 0) {
        return true;
    }
    entry->data = static_cast<UINT8*>(AllocateBuffer(fallback[number].size));
    if (entry->data == nullptr) {
        return false;
    }
    CopyBytes(entry->data, fallback[number].data, fallback[number].size);
    entry->size = fallback[number].size;
    return true;
}

const BootOption* FindListedOption(UINT16 number) {
    for (UINT64 i = 0; i < BootOptionCount; i++) {
        if (BootOptions[i].Number == number) {
            return &BootOptions[i];
        }
    }
    return nullptr;
}

// The browser shows inactive options as empty slots of the boot order. A slot whose option is
// not in the list is left as it is: the list is built from the same order, so it names them all.
void MarkInactiveOptions(ValueCacheEntry* entry) {
    if (BootOptions == nullptr) {
        return;
    }
    // Halving the size leaves an odd last byte out of the walk.
    for (UINTN slot = 0; slot < entry->size / 2; slot++) {
        const BootOption* option = FindListedOption(OrderSlotAt(entry->data, slot));
        if (option != nullptr && (option->Attributes & LOAD_OPTION_ACTIVE) == 0) {
            SetOrderSlot(entry->data, slot, ORDER_SLOT_EMPTY);
        }
    }
}

// Slots of one "LegacyDevOrder" record that lie inside the value.
UINTN RecordSlotCount(const ValueCacheEntry* entry, UINTN at, UINT16 length) {
    // A length of 8 gives 3 slots; one below 2 gives none, where the subtraction would go
    // negative.
    UINTN slots = length >= 2 ? (length - 2) / 2 : 0;
    // The subtraction cannot wrap, because the caller's loop condition has checked that the fixed
    // part of the record at this offset fits the value.
    UINTN room = (entry->size - at - LEGACY_ORDER_SLOTS_OFFSET) / 2;
    return slots < room ? slots : room;
}

// The browser shows disabled legacy devices (high byte set) as empty slots.
void MarkDisabledDevices(ValueCacheEntry* entry) {
    UINTN at = 0;
    while (RangeFits(at, LEGACY_ORDER_SLOTS_OFFSET, entry->size)) {
        const UINT8* record = entry->data + at;
        UINT16 length = static_cast<UINT16>(record[4] | (record[5] << 8));
        UINT8* slots = entry->data + at + LEGACY_ORDER_SLOTS_OFFSET;
        for (UINTN k = 0; k < RecordSlotCount(entry, at, length); k++) {
            // A slot of 0x0102 becomes empty and 0x0002 stays; a slot that is already empty also
            // has its high byte set and is rewritten unchanged.
            if ((OrderSlotAt(slots, k) >> 8) != 0) {
                SetOrderSlot(slots, k, ORDER_SLOT_EMPTY);
            }
        }
        // The step follows the recorded length even when the slot count was cut to the value's
        // end; the loop condition then stops the walk once the offset has passed that end.
        at += LEGACY_ORDER_LENGTH_BASE + length;
    }
}

// False only when the fallback's copy could not be allocated.
bool FillEntry(ValueCacheEntry* entry, UINTN number, const ValueCacheEntry* fallback) {
    UINTN size = 0;
    entry->data = ReadTableVariable(number, &size);
    entry->size = entry->data != nullptr ? size : 0;
    bool copied = entry->data != nullptr || CopyFallback(entry, fallback, number);
    if (entry->data == nullptr) {
        return copied;
    }
    // Reached for bytes from the store and for a copied fallback alike, so both get their slots
    // blanked.
    if (number == VARIABLE_NUMBER_BOOT_ORDER) {
        MarkInactiveOptions(entry);
    } else if (number == VARIABLE_NUMBER_LEGACY_ORDER) {
        MarkDisabledDevices(entry);
    }
    return true;
}

} // namespace

UINTN ValueCacheCount(const ValueCacheEntry* cache) {
    return cache != nullptr ? CacheHeader(cache)->size : 0;
}

void ReleaseValueCache(ValueCacheEntry** cache) {
    if (cache == nullptr || *cache == nullptr) {
        return;
    }
    for (UINTN number = 0; number < ValueCacheCount(*cache); number++) {
        FreeAndClear(&(*cache)[number].data);
    }
    // The hidden entry is the start of the allocation, so it is what gets freed, and only after
    // the loop has finished reading the count from it. Clearing this local pointer does not touch
    // the caller's, which is reset separately.
    ValueCacheEntry* header = CacheHeader(*cache);
    FreeAndClear(&header);
    *cache = nullptr;
}

EFI_STATUS BuildValueCache(ValueCacheEntry** cache, const ValueCacheEntry* fallback) {
    // The old cache goes first, so a failure below leaves the pointer null and not stale. The
    // fallback must therefore not be the cache being replaced.
    ReleaseValueCache(cache);
    UINTN count = VariableCount();
    if (count == 0) {
        return EFI_NOT_FOUND;
    }
    UINTN bytes = 0;
    // One entry more than the table has records, for the hidden one: 9 records take 10 entries of
    // 16 bytes, 160 in all, and variable 0 starts at byte 16.
    if (!CheckedMultiply(count + 1, sizeof(ValueCacheEntry), &bytes)) {
        return EFI_OUT_OF_RESOURCES;
    }
    // Zero-filled, so that entries not yet filled already read as empty, with null data and size
    // 0.
    auto* header = static_cast<ValueCacheEntry*>(AllocateZeroedBuffer(bytes));
    if (header == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    header->size = count;
    *cache = header + 1;
    EFI_STATUS result = EFI_SUCCESS;
    for (UINTN number = 0; number < count; number++) {
        // A failed copy does not stop the loop: the other entries are still filled, and the cache
        // stays in place although the result reports the shortage.
        if (!FillEntry(&(*cache)[number], number, fallback)) {
            result = EFI_OUT_OF_RESOURCES;
        }
    }
    return result;
}

void ReloadCachedVariable(UINTN number) {
    if (number >= ValueCacheCount(CurrentValues)) {
        return;
    }
    ValueCacheEntry* entry = &CurrentValues[number];
    // No fallback is consulted and no slot is blanked here, unlike in FillEntry: the entry ends up
    // with the store's bytes as read, or empty. Pointers into the old data are invalid from here
    // on.
    FreeAndClear(&entry->data);
    UINTN size = 0;
    entry->data = ReadTableVariable(number, &size);
    entry->size = entry->data != nullptr ? size : 0;
}

UINT8* CopyCachedVariable(UINTN number, UINTN* size) {
    // The cache keeps the length it was built with, which can differ from the current table's, so
    // the number has to be inside both.
    if (number >= VariableCount() || number >= ValueCacheCount(CurrentValues)) {
        *size = 0;
        return nullptr;
    }
    const ValueCacheEntry* entry = &CurrentValues[number];
    // The size is an input as well and must be set by the caller: for an entry of 10 bytes, 4
    // stays 4, while 0 and 12 both become 10.
    if (*size == 0 || *size > entry->size) {
        *size = entry->size;
    }
    auto* copy = static_cast<UINT8*>(AllocateZeroedBuffer(*size));
    if (copy == nullptr) {
        *size = 0;
        return nullptr;
    }
    if (entry->data != nullptr) {
        CopyBytes(copy, entry->data, *size);
    } else {
        *size = 0;
    }
    return copy;
}

namespace {

// An empty entry gets its value from the store; false when the store has none either.
bool LoadFromStore(ValueCacheEntry* entry, UINTN number) {
    FreeAndClear(&entry->data);
    entry->size = 0;
    UINTN size = 0;
    entry->data = ReadTableVariable(number, &size);
    if (entry->data == nullptr) {
        return false;
    }
    entry->size = size;
    return true;
}

// The end is offset plus width, already checked for overflow by AccessCachedValue. The entry takes
// the new buffer and size only once growing has succeeded.
EFI_STATUS WriteCachedBytes(ValueCacheEntry* entry, UINTN offset, UINTN width, UINTN end,
                            const void* buffer) {
    if (end > entry->size) {
        auto* grown = static_cast<UINT8*>(ReallocateBuffer(entry->data, entry->size, end));
        if (grown == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        entry->data = grown;
        entry->size = end;
    }
    CopyBytes(entry->data + offset, buffer, width);
    return EFI_SUCCESS;
}

// Bytes beyond the stored value read as 0.
void ReadCachedBytes(const ValueCacheEntry* entry, UINTN offset, UINTN width, void* buffer) {
    FillBytes(buffer, width, 0);
    if (offset >= entry->size) {
        return;
    }
    UINTN available = entry->size - offset;
    // A read of 4 bytes at offset 4 from a 5-byte value copies 1 byte and leaves the other 3 at
    // zero.
    CopyBytes(buffer, entry->data + offset, width < available ? width : available);
}

} // namespace

EFI_STATUS AccessCachedValue(UINTN direction, ValueCacheEntry* cache, UINTN number, UINTN offset,
                             UINTN width, void* buffer) {
    UINTN end = 0;
    if (number >= VariableCount() || number >= ValueCacheCount(cache) || buffer == nullptr ||
        width == 0 || direction > CACHE_ACCESS_WRITE || !CheckedAdd(offset, width, &end)) {
        return EFI_INVALID_PARAMETER;
    }
    ValueCacheEntry* entry = &cache[number];
    // A write to an empty entry starts from zeros up to the end of the write and does not fetch
    // the stored value first. If this allocation fails, the size stays 0 and the store is tried
    // next.
    if (direction == CACHE_ACCESS_WRITE && entry->data == nullptr) {
        entry->data = static_cast<UINT8*>(AllocateZeroedBuffer(end));
        entry->size = entry->data != nullptr ? end : 0;
    }
    if (entry->size == 0 && !LoadFromStore(entry, number)) {
        return EFI_INVALID_PARAMETER;
    }
    if (direction == CACHE_ACCESS_WRITE) {
        return WriteCachedBytes(entry, offset, width, end, buffer);
    }
    ReadCachedBytes(entry, offset, width, buffer);
    return EFI_SUCCESS;
}

namespace {

// The language's browser-side value is its index in the language table; the stored one is the
// entry's code. A code the table does not hold reads back as itself.
void DecodeLanguage(void* buffer, UINTN width) {
    if (LanguageTable == nullptr || width < 2 || width > sizeof(LanguageEntry)) {
        return;
    }
    for (UINTN i = 0; i < LanguageCount; i++) {
        // Only the first `width` bytes are compared, so the first entry that matches in them wins.
        // A match at index 2 puts 2 into the first two bytes and leaves the rest of the buffer as
        // it was.
        if (CompareBytes(buffer, &LanguageTable[i], width) == 0) {
            SetOrderSlot(buffer, 0, static_cast<UINT16>(i));
            return;
        }
    }
}

EFI_STATUS ReadQuestion(ValueCacheEntry* cache, UINTN number, UINTN offset, UINTN width,
                        void* buffer) {
    EFI_STATUS status = AccessCachedValue(CACHE_ACCESS_READ, cache, number, offset, width, buffer);
    if (!EFI_ERROR(status) && number == VARIABLE_NUMBER_LANGUAGE) {
        DecodeLanguage(buffer, width);
    }
    return status;
}

} // namespace

EFI_STATUS GetQuestionValue(UINTN number, UINTN offset, UINTN width, void* buffer) {
    ValueCacheEntry* cache = CurrentValues != nullptr ? CurrentValues : DefaultValues;
    return ReadQuestion(cache, number, offset, width, buffer);
}

EFI_STATUS GetDefaultQuestionValue(UINTN number, UINTN offset, UINTN width, void* buffer) {
    return ReadQuestion(DefaultValues, number, offset, width, buffer);
}

EFI_STATUS SetQuestionValue(UINTN number, UINTN offset, UINTN width, const void* value) {
    if (value == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    EncodedValue encoded;
    // The encoding may replace offset and width: an edit of one boot order slot comes back as the
    // whole array at offset 0. When it fails it has left no buffer behind, so the early return has
    // nothing to free.
    EFI_STATUS status = EncodeQuestionValue(number, offset, width, value, &encoded);
    if (EFI_ERROR(status)) {
        return status;
    }
    // Without a CurrentValues cache the count is 0 and this fails with EFI_INVALID_PARAMETER. The
    // const_cast is sound because a write only reads from the buffer.
    status = AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, number, encoded.offset,
                               encoded.width, const_cast<UINT8*>(encoded.bytes));
    if (!EFI_ERROR(status) && number == VARIABLE_NUMBER_LANGUAGE) {
        // A language change reaches the store at once, and the page is rebuilt in the new
        // language.
        if (TheApplication != nullptr) {
            TheApplication->rebuildRequest = 1;
        }
        // On success this also reloads the cache entry from the store. On failure the cache keeps
        // the new language, the rebuild stays requested and the caller gets the error.
        status = WriteTableVariable(number, encoded.bytes, encoded.width);
    }
    // Has to come after the store write, since the encoded bytes may lie in this buffer.
    FreeAndClear(&encoded.owned);
    return status;
}
