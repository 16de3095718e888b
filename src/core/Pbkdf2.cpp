/*
 * Stretches a password and salt into a key of the requested length, one 32-byte block at a time.
 * The password is hashed into a keyed HMAC state once, and each round then works on a copy of that
 * state. Blocks are built in a local array and copied out, the last one cut short if need be.
 */
#include "core/Pbkdf2.h"

namespace {

void XorInto(UINT8* target, const UINT8* source, UINTN length) {
    for (UINTN i = 0; i < length; i++) {
        target[i] ^= source[i];
    }
}

// RFC 8018, section 5.2, step 3: T_i = U_1 ^ U_2 ^ ... ^ U_c with U_1 = PRF(P, S || INT(i)) and
// U_j = PRF(P, U_{j-1}). Each PRF call starts from a copy of the keyed state.
void DeriveBlock(const HmacSha256Context* keyed, const VOID* salt, UINTN saltLength,
                 UINT32 blockIndex, UINT32 iterations, UINT8 block[SHA256_DIGEST_SIZE]) {
    const UINT8 counter[4] = {UINT8(blockIndex >> 24), UINT8(blockIndex >> 16),
                              UINT8(blockIndex >> 8), UINT8(blockIndex)};
    HmacSha256Context context = *keyed;
    HmacSha256Update(&context, salt, saltLength);
    HmacSha256Update(&context, counter, sizeof(counter));
    UINT8 round[SHA256_DIGEST_SIZE];
    HmacSha256Final(&context, round);
    for (UINTN i = 0; i < SHA256_DIGEST_SIZE; i++) {
        block[i] = round[i];
    }
    // Starts at 1 because the first round, over salt and counter, is already in `block`; with one
    // iteration the loop does not run.
    for (UINT32 j = 1; j < iterations; j++) {
        context = *keyed;
        HmacSha256Update(&context, round, SHA256_DIGEST_SIZE);
        HmacSha256Final(&context, round);
        XorInto(block, round, SHA256_DIGEST_SIZE);
    }
}

// A null pointer with length 0 passes, so an empty password or salt is valid input.
bool MissingBuffer(const VOID* buffer, UINTN length) {
    return buffer == nullptr && length != 0;
}

} // namespace

EFI_STATUS Pbkdf2HmacSha256(const VOID* password, UINTN passwordLength, const VOID* salt,
                            UINTN saltLength, UINT32 iterations, VOID* derivedKey,
                            UINTN derivedKeyLength) {
    if (iterations == 0 || derivedKeyLength > PBKDF2_MAX_DERIVED_LENGTH) {
        return EFI_INVALID_PARAMETER;
    }
    if (MissingBuffer(password, passwordLength) || MissingBuffer(salt, saltLength) ||
        MissingBuffer(derivedKey, derivedKeyLength)) {
        return EFI_INVALID_PARAMETER;
    }
    HmacSha256Context keyed;
    HmacSha256Init(&keyed, password, passwordLength);
    UINT8* output = static_cast<UINT8*>(derivedKey);
    // Block numbers start at 1, as the RFC requires. A 40-byte key takes all of block 1 and 8
    // bytes of block 2; a length of 0 writes nothing and succeeds.
    for (UINT32 blockIndex = 1; derivedKeyLength > 0; blockIndex++) {
        UINT8 block[SHA256_DIGEST_SIZE];
        // The salt is read again for each block, so unlike the password it must not overlap a key
        // longer than one block.
        DeriveBlock(&keyed, salt, saltLength, blockIndex, iterations, block);
        UINTN take = derivedKeyLength < SHA256_DIGEST_SIZE ? derivedKeyLength : SHA256_DIGEST_SIZE;
        for (UINTN i = 0; i < take; i++) {
            output[i] = block[i];
        }
        output += take;
        derivedKeyLength -= take;
    }
    return EFI_SUCCESS;
}
