// Loading the defaults, and the user's own snapshot of the answers in variable 3. Both leave the
// passwords and byte 317 of variable 0 as they are.
#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "forms/Application.h"
#include "forms/BrowserActions.h"
#include "forms/BrowserMessages.h"

namespace {

constexpr UINT32 ACCESS_LEVEL_USER = 1;
constexpr UINTN PASSWORD_FIELD_COUNT = 2;
// Snapshot: a 32-bit entry count, then per entry a 32-bit number, a 16-bit length and the bytes.
constexpr UINTN SNAPSHOT_HEADER_SIZE = 4;
constexpr UINTN SNAPSHOT_ENTRY_HEADER_SIZE = 6;
constexpr UINTN SNAPSHOT_LENGTH_LIMIT = 0xFFFF;

// Variables a defaults load leaves alone, and those a snapshot leaves out.
constexpr UINTN DEFAULTS_KEEP[] = {1, 3, 6, 9, 10, 13, 15};
constexpr UINTN SNAPSHOT_SKIP[] = {3, 4, 7, 8, 11, 12};

template <UINTN N> bool Listed(const UINTN (&numbers)[N], UINTN number) {
    for (UINTN listed : numbers) {
        if (listed == number) {
            return true;
        }
    }
    return false;
}

UINTN CacheEntries() {
    UINTN cached = ValueCacheCount(CurrentValues);
    return cached < VariableCount() ? cached : VariableCount();
}

void RequestRebuild() {
    if (TheApplication != nullptr) {
        TheApplication->rebuildRequest = 1;
    }
}

struct PasswordFields {
    UINT8 bytes[PASSWORD_FIELD_COUNT][SETUP_PASSWORD_SIZE];
};

void ReadPasswords(PasswordFields* fields) {
    for (UINTN field = 0; field < PASSWORD_FIELD_COUNT; field++) {
        (void)AccessCachedValue(CACHE_ACCESS_READ, CurrentValues, VARIABLE_NUMBER_SETUP,
                                SETUP_PASSWORD_OFFSETS[field], SETUP_PASSWORD_SIZE,
                                fields->bytes[field]);
    }
}

// A password that is set (its first 16 bits not 0) is put back after the copy.
void KeepSetPasswords(PasswordFields& fields) {
    for (UINTN field = 0; field < PASSWORD_FIELD_COUNT; field++) {
        if (fields.bytes[field][0] != 0 || fields.bytes[field][1] != 0) {
            (void)AccessCachedValue(CACHE_ACCESS_WRITE, CurrentValues, VARIABLE_NUMBER_SETUP,
                                    SETUP_PASSWORD_OFFSETS[field], SETUP_PASSWORD_SIZE,
                                    fields.bytes[field]);
        }
    }
}

void CopyEntry(const ValueCacheEntry& source, ValueCacheEntry* target) {
    if (source.data == nullptr || target->data == nullptr) {
        return;
    }
    UINT64 size = source.size < target->size ? source.size : target->size;
    CopyBytes(target->data, source.data, static_cast<UINTN>(size));
}

void CopyDefaults(const ValueCacheEntry* source) {
    UINTN count = CacheEntries();
    if (ValueCacheCount(source) < count) {
        count = ValueCacheCount(source);
    }
    for (UINTN number = 0; number < count; number++) {
        if (Listed(DEFAULTS_KEEP, number)) {
            continue;
        }
        PasswordFields passwords = {};
        if (number == VARIABLE_NUMBER_SETUP) {
            ReadPasswords(&passwords);
        }
        CopyEntry(source[number], &CurrentValues[number]);
        if (number == VARIABLE_NUMBER_SETUP) {
            KeepSetPasswords(passwords);
        }
    }
}

} // namespace

void LoadDefaults(ValueCacheEntry* source, const void* messageRecord) {
    if (Ask(messageRecord, BUTTONS_CONFIRM) != DIALOG_YES || CurrentValues == nullptr ||
        source == nullptr) {
        return;
    }
    UINTN size = 0;
    UINT8* stored = ReadTableVariable(VARIABLE_NUMBER_SETUP, &size);
    UINT8 kept = 0;
    if (stored != nullptr) {
        (void)GetQuestionValue(VARIABLE_NUMBER_SETUP, SETUP_KEPT_BYTE_OFFSET, 1, &kept);
        if (AccessLevel == ACCESS_LEVEL_USER && size > SETUP_USER_ACCESS_OFFSET) {
            (void)AccessCachedValue(CACHE_ACCESS_WRITE, source, VARIABLE_NUMBER_SETUP,
                                    SETUP_USER_ACCESS_OFFSET, 1, stored + SETUP_USER_ACCESS_OFFSET);
        }
    }
    CopyDefaults(source);
    if (stored != nullptr) {
        (void)SetQuestionValue(VARIABLE_NUMBER_SETUP, SETUP_KEPT_BYTE_OFFSET, 1, &kept);
    }
    FreeAndClear(&stored);
    ResetRequired = TRUE;
    (void)AfterDefaultsLoadedHook();
    RequestRebuild();
}

namespace {

UINTN SnapshotSize() {
    UINTN size = SNAPSHOT_HEADER_SIZE;
    for (UINTN number = 0; number < CacheEntries(); number++) {
        if (!Listed(SNAPSHOT_SKIP, number)) {
            UINT64 length = CurrentValues[number].size;
            size +=
                SNAPSHOT_ENTRY_HEADER_SIZE +
                static_cast<UINTN>(length > SNAPSHOT_LENGTH_LIMIT ? SNAPSHOT_LENGTH_LIMIT : length);
        }
    }
    return size;
}

// A value longer than the 16-bit length field can say is kept only as far as the field says.
void WriteSnapshot(UINT8* snapshot) {
    UINT32 entries = 0;
    UINTN at = SNAPSHOT_HEADER_SIZE;
    for (UINTN number = 0; number < CacheEntries(); number++) {
        if (Listed(SNAPSHOT_SKIP, number)) {
            continue;
        }
        const ValueCacheEntry& entry = CurrentValues[number];
        UINT32 numberField = static_cast<UINT32>(number);
        UINT16 length = static_cast<UINT16>(
            entry.size > SNAPSHOT_LENGTH_LIMIT ? SNAPSHOT_LENGTH_LIMIT : entry.size);
        CopyBytes(snapshot + at, &numberField, sizeof(numberField));
        CopyBytes(snapshot + at + sizeof(numberField), &length, sizeof(length));
        if (length != 0) {
            CopyBytes(snapshot + at + SNAPSHOT_ENTRY_HEADER_SIZE, entry.data, length);
        }
        at += SNAPSHOT_ENTRY_HEADER_SIZE + length;
        entries++;
    }
    CopyBytes(snapshot, &entries, sizeof(entries));
}

// Entries are read only as far as the snapshot holds them: it is a stored variable, and a
// damaged one ends the walk.
void ApplySnapshot(const UINT8* snapshot, UINTN size) {
    UINT32 entries = 0;
    if (size < SNAPSHOT_HEADER_SIZE) {
        return;
    }
    CopyBytes(&entries, snapshot, sizeof(entries));
    UINTN at = SNAPSHOT_HEADER_SIZE;
    for (UINT32 i = 0; i < entries && RangeFits(at, SNAPSHOT_ENTRY_HEADER_SIZE, size); i++) {
        UINT32 number = 0;
        UINT16 length = 0;
        CopyBytes(&number, snapshot + at, sizeof(number));
        CopyBytes(&length, snapshot + at + sizeof(number), sizeof(length));
        at += SNAPSHOT_ENTRY_HEADER_SIZE;
        if (!RangeFits(at, length, size)) {
            return;
        }
        if (number < CacheEntries() && CurrentValues[number].data != nullptr) {
            ValueCacheEntry* entry = &CurrentValues[number];
            UINT64 copied = length < entry->size ? length : entry->size;
            CopyBytes(entry->data, snapshot + at, static_cast<UINTN>(copied));
        }
        at += length;
    }
}

} // namespace

void SaveUserDefaults() {
    if (Ask(&SAVE_USER_DEFAULTS_MESSAGE, BUTTONS_CONFIRM) != DIALOG_YES ||
        CacheEntries() <= VARIABLE_NUMBER_USER_DEFAULTS) {
        return;
    }
    ValueCacheEntry* entry = &CurrentValues[VARIABLE_NUMBER_USER_DEFAULTS];
    FreeAndClear(&entry->data);
    entry->size = 0;
    UINTN size = SnapshotSize();
    auto* snapshot = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (snapshot == nullptr) {
        return;
    }
    WriteSnapshot(snapshot);
    entry->data = snapshot;
    entry->size = size;
    (void)WriteTableVariable(VARIABLE_NUMBER_USER_DEFAULTS, snapshot, size);
}

void RestoreUserDefaults() {
    if (Ask(&RESTORE_USER_DEFAULTS_MESSAGE, BUTTONS_CONFIRM) != DIALOG_YES ||
        CacheEntries() <= VARIABLE_NUMBER_USER_DEFAULTS ||
        CurrentValues[VARIABLE_NUMBER_USER_DEFAULTS].data == nullptr) {
        return;
    }
    UINTN storedSize = 0;
    UINT8* stored = ReadTableVariable(VARIABLE_NUMBER_SETUP, &storedSize);
    UINT8 kept = 0;
    if (stored != nullptr) {
        (void)GetQuestionValue(VARIABLE_NUMBER_SETUP, SETUP_KEPT_BYTE_OFFSET, 1, &kept);
    }
    const ValueCacheEntry& snapshot = CurrentValues[VARIABLE_NUMBER_USER_DEFAULTS];
    ApplySnapshot(snapshot.data, static_cast<UINTN>(snapshot.size));
    if (stored != nullptr) {
        UINT8 passwords[PASSWORD_FIELD_COUNT * SETUP_PASSWORD_SIZE] = {};
        UINTN first = SETUP_PASSWORD_OFFSETS[0];
        if (storedSize > first) {
            UINTN available = storedSize - first;
            CopyBytes(passwords, stored + first,
                      available < sizeof(passwords) ? available : sizeof(passwords));
        }
        (void)SetQuestionValue(VARIABLE_NUMBER_SETUP, first, sizeof(passwords), passwords);
        (void)SetQuestionValue(VARIABLE_NUMBER_SETUP, SETUP_KEPT_BYTE_OFFSET, 1, &kept);
    }
    FreeAndClear(&stored);
    ResetRequired = TRUE;
}
