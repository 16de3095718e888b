#include "core/PasswordEncoder.h"

#include "board/BoardSettings.h"
#include "core/Pbkdf2.h"

namespace {

bool AllZero(const UINT8* bytes, UINT64 length) {
    for (UINT64 i = 0; i < length; i++) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void EncodePassword(VOID* buffer, UINT64 length) {
    if (buffer == nullptr || AllZero(static_cast<const UINT8*>(buffer), length)) {
        return;
    }
    // Derives in place; the only failure, a buffer beyond the derivation's cap, cannot be a field.
    (void)Pbkdf2HmacSha256(buffer, length, BOARD_PASSWORD_SALT, sizeof(BOARD_PASSWORD_SALT),
                           BOARD_PASSWORD_ITERATIONS, buffer, length);
}
