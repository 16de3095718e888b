// PBKDF2 (RFC 8018, section 5.2) with HMAC-SHA-256 as its pseudo-random function: the one-way,
// deliberately slow derivation behind stored passwords.
#pragma once

#include "core/Sha256.h"
#include "efi/Status.h"

// RFC 8018 caps the derived key at (2^32 - 1) blocks of the hash's output.
constexpr UINT64 PBKDF2_MAX_DERIVED_LENGTH = 0xFFFFFFFFULL * SHA256_DIGEST_SIZE;

// Writes derivedKeyLength bytes of key derived from the password and salt with `iterations`
// rounds. The derived key may overlap the password (a password can be replaced by its own key in
// place): the password is read once, before the first byte is written. EFI_INVALID_PARAMETER for
// zero iterations, a key longer than the cap, or a null pointer with a non-zero length.
[[nodiscard]] EFI_STATUS Pbkdf2HmacSha256(const VOID* password, UINTN passwordLength,
                                          const VOID* salt, UINTN saltLength, UINT32 iterations,
                                          VOID* derivedKey, UINTN derivedKeyLength);
