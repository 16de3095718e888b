// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), for the password derivation. No allocation and
// no firmware service: everything lives in the caller's context records.
#pragma once

#include "efi/Base.h"

constexpr UINTN SHA256_DIGEST_SIZE = 32;
constexpr UINTN SHA256_BLOCK_SIZE = 64;

struct Sha256Context {
    UINT32 state[8];
    // Bytes absorbed so far; the padding encodes it in bits.
    UINT64 totalLength;
    UINT8 block[SHA256_BLOCK_SIZE];
    UINTN blockUsed;
};

void Sha256Init(Sha256Context* context);
void Sha256Update(Sha256Context* context, const VOID* data, UINTN length);
// Pads, writes the digest and leaves the context to be initialised again.
void Sha256Final(Sha256Context* context, UINT8 digest[SHA256_DIGEST_SIZE]);
void Sha256(const VOID* data, UINTN length, UINT8 digest[SHA256_DIGEST_SIZE]);

// Both hash states after the padded key, so that a caller repeating HMAC under one key (PBKDF2)
// copies them instead of hashing the key again.
struct HmacSha256Context {
    Sha256Context inner;
    Sha256Context outer;
};

// The key is read only here, never by the later calls.
void HmacSha256Init(HmacSha256Context* context, const VOID* key, UINTN keyLength);
void HmacSha256Update(HmacSha256Context* context, const VOID* data, UINTN length);
void HmacSha256Final(HmacSha256Context* context, UINT8 mac[SHA256_DIGEST_SIZE]);
void HmacSha256(const VOID* key, UINTN keyLength, const VOID* data, UINTN length,
                UINT8 mac[SHA256_DIGEST_SIZE]);
