/*
 * Tells which passwords are set, works out the access a typed password earns, and publishes that
 * access for other drivers. Both password checks work on a private copy of the setup variable,
 * which they free before returning. Stored fields are not decoded here: typed text is encoded the
 * same way and the bytes are compared. The levels CheckPassword returns are the ones
 * SetAccessLevel takes.
 */
#include "bootflow/Passwords.h"

#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "console/Strings.h"
#include "core/HookPoints.h"
#include "core/Memory.h"
#include "efi/RuntimeServices.h"
#include "forms/SetupData.h"

namespace {

// The bytes the test for an installed password looks at: a cleared field is all zero there.
constexpr UINTN INSTALLED_TEST_BYTES = 20;

// The setup variable: the browser's copy when it holds one, else the store's.
UINT8* SetupVariableBytes(UINTN* size) {
    *size = 0;
    UINT8* bytes = nullptr;
    // The count is tested before the entry is indexed, and an entry of size 0 counts as not held.
    if (CurrentValues != nullptr && ValueCacheCount(CurrentValues) > VARIABLE_NUMBER_SETUP &&
        CurrentValues[VARIABLE_NUMBER_SETUP].size != 0) {
        bytes = CopyCachedVariable(VARIABLE_NUMBER_SETUP, size);
    }
    // A cached copy that came back null falls through to the store as well. The caller frees
    // whichever buffer results.
    if (bytes == nullptr) {
        bytes = ReadTableVariable(VARIABLE_NUMBER_SETUP, size);
    }
    return bytes;
}

bool FieldInstalled(const UINT8* setup, UINTN size, UINTN offset) {
    // A variable too short for the tested bytes counts as holding no password, which also keeps
    // the loop inside the buffer.
    if (!RangeFits(offset, INSTALLED_TEST_BYTES, size)) {
        return false;
    }
    for (UINTN i = 0; i < INSTALLED_TEST_BYTES; i++) {
        if (setup[offset + i] != 0) {
            return true;
        }
    }
    return false;
}

// All 40 bytes must agree, not just the 20 that FieldInstalled looks at; a variable that ends
// inside the field matches nothing.
bool FieldMatches(const UINT8* setup, UINTN size, UINTN offset, const UINT8* encoded) {
    return RangeFits(offset, PASSWORD_FIELD_SIZE, size) &&
           CompareBytes(setup + offset, encoded, PASSWORD_FIELD_SIZE) == 0;
}

// With boot-service access alone the value is lost at reset and hidden from the running operating
// system. A failed write is ignored.
void PublishLevel(const CHAR16* name, UINT16 value) {
    (void)WriteVariable(name, &ACCESS_LEVEL_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS, &value,
                        sizeof(value));
}

} // namespace

UINT32 InstalledPasswords() {
    UINTN size = 0;
    UINT8* setup = SetupVariableBytes(&size);
    if (setup == nullptr) {
        return 0;
    }
    UINT32 installed = 0;
    if (FieldInstalled(setup, size, USER_PASSWORD_OFFSET)) {
        installed |= PASSWORD_USER;
    }
    if (FieldInstalled(setup, size, ADMIN_PASSWORD_OFFSET)) {
        installed |= PASSWORD_ADMIN;
    }
    FreeAndClear(&setup);
    return installed;
}

UINT32 CheckPassword(const CHAR16* text) {
    UINTN size = 0;
    UINT8* setup = SetupVariableBytes(&size);
    if (setup == nullptr) {
        return ACCESS_NONE;
    }
    // The typed text, at most 20 characters, zero-padded to the field and encoded as stored.
    UINT8 encoded[PASSWORD_FIELD_SIZE + 2] = {};
    UINTN length = StrLength(text);
    // Twenty two-byte characters fill the 40-byte field exactly, so the cut keeps the copy inside
    // `encoded`.
    if (length > PASSWORD_MAX_CHARACTERS) {
        length = PASSWORD_MAX_CHARACTERS;
    }
    CopyBytes(encoded, text, length * sizeof(CHAR16));
    EncodePasswordHook(encoded, PASSWORD_FIELD_SIZE);
    UINT32 level = ACCESS_NONE;
    // The full-access field is tried first, so when both fields hold the same password the result
    // is ACCESS_FULL.
    if (FieldMatches(setup, size, ADMIN_PASSWORD_OFFSET, encoded)) {
        level = ACCESS_FULL;
    } else if (FieldMatches(setup, size, USER_PASSWORD_OFFSET, encoded)) {
        level = ACCESS_USER;
    }
    FreeAndClear(&setup);
    return level;
}

// The result can be the argument itself, so compare the two before freeing it. Null means either a
// null text or a failed allocation.
CHAR16* EncodePasswordCopy(CHAR16* text, UINTN size) {
    if (text == nullptr || text[0] == 0) {
        return text;
    }
    CHAR16* copy = static_cast<CHAR16*>(AllocateZeroedBuffer(size));
    if (copy == nullptr) {
        return nullptr;
    }
    // Only the text and its NUL are read; the rest of the field stays zero.
    UINTN textBytes = StrSizeBytes(text);
    // With a size of 40, a 25-character text needs 52 bytes with its NUL, and only the first 40
    // are taken.
    CopyBytes(copy, text, textBytes < size ? textBytes : size);
    EncodePasswordHook(copy, size);
    return copy;
}

void SetAccessLevel(UINT32 level) {
    AccessLevel = level;
    // ACCESS_NONE is recorded, but UserAccessLevel and the published variables stay as they were.
    if (level == ACCESS_NONE) {
        return;
    }
    // Full access publishes these zeros unchanged.
    UINT16 published65 = 0;
    UINT16 published66 = 0;
    if (level == ACCESS_USER) {
        UINTN size = 0;
        UINT8* setup = ReadTableVariable(VARIABLE_NUMBER_SETUP, &size);
        // When the variable is missing or ends before this byte, UserAccessLevel keeps its earlier
        // value and the published numbers follow from that.
        if (setup != nullptr && size > USER_ACCESS_LEVEL_OFFSET) {
            UserAccessLevel = setup[USER_ACCESS_LEVEL_OFFSET];
        }
        FreeAndClear(&setup);
        // Level 3 publishes 2 and 0, level 2 publishes 1 and 0, and other levels publish 1 and 1.
        published65 = UserAccessLevel == 3 ? 2 : 1;
        published66 = (UserAccessLevel == 2 || UserAccessLevel == 3) ? 0 : 1;
    }
    PublishLevel(u"65", published65);
    PublishLevel(u"66", published66);
}
