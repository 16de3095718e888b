/*
 * Computes SHA-256 over data fed in pieces of any size, and HMAC on top of it as a pair of such
 * hashes. An update completes the partly filled block, compresses whole blocks in place and keeps
 * the tail; finishing pads through the same byte path and restarts the context. HMAC starts its
 * inner and outer hash with the key block, feeds the message to the inner one and finally the
 * inner digest to the outer one. After HmacSha256Final the context no longer holds the key, so it
 * needs HmacSha256Init or a copy of a keyed context before its next use.
 */
#include "core/Sha256.h"

namespace {

// FIPS 180-4, section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
constexpr UINT32 ROUND_CONSTANTS[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// Section 5.3.3: the first 32 bits of the fractional parts of the square roots of the first eight
// primes.
constexpr UINT32 INITIAL_STATE[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                     0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// XORed over the padded key, these make the inner and the outer hash start from different blocks.
constexpr UINT8 HMAC_INNER_PAD = 0x36;
constexpr UINT8 HMAC_OUTER_PAD = 0x5C;

// `count` must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr UINT32 RotateRight(UINT32 value, unsigned count) {
    return (value >> count) | (value << (32 - count));
}

// SHA-256 reads its words big-endian whatever the processor's order.
UINT32 LoadBigEndian32(const UINT8* bytes) {
    return (UINT32(bytes[0]) << 24) | (UINT32(bytes[1]) << 16) | (UINT32(bytes[2]) << 8) |
           UINT32(bytes[3]);
}

// Shifts by 24, 16, 8 and 0, so 0x6A09E667 is stored as 6A 09 E6 67.
void StoreBigEndian32(UINT8* bytes, UINT32 value) {
    for (int i = 0; i < 4; i++) {
        bytes[i] = UINT8(value >> (24 - 8 * i));
    }
}

void ExpandMessageSchedule(const UINT8* block, UINT32 schedule[64]) {
    for (int t = 0; t < 16; t++) {
        schedule[t] = LoadBigEndian32(block + 4 * t);
    }
    // Each further word mixes those 16, 15, 7 and 2 places back: word 16 comes from words 0, 1, 9
    // and 14. The sums wrap modulo 2^32, as the standard defines.
    for (int t = 16; t < 64; t++) {
        UINT32 s0 = RotateRight(schedule[t - 15], 7) ^ RotateRight(schedule[t - 15], 18) ^
                    (schedule[t - 15] >> 3);
        UINT32 s1 = RotateRight(schedule[t - 2], 17) ^ RotateRight(schedule[t - 2], 19) ^
                    (schedule[t - 2] >> 10);
        schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
    }
}

// FIPS 180-4, section 6.2.2: one block into the state.
void CompressBlock(UINT32 state[8], const UINT8* block) {
    UINT32 schedule[64];
    ExpandMessageSchedule(block, schedule);
    UINT32 a = state[0], b = state[1], c = state[2], d = state[3];
    UINT32 e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t++) {
        UINT32 sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        // Takes the bit of f where e has a 1, and the bit of g where e has a 0.
        UINT32 choice = (e & f) ^ (~e & g);
        UINT32 temp1 = h + sum1 + choice + ROUND_CONSTANTS[t] + schedule[t];
        UINT32 sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        // Each bit is the value that at least two of a, b and c share.
        UINT32 majority = (a & b) ^ (a & c) ^ (b & c);
        // The order from h up to a matters: each variable must take its neighbour's old value
        // before that neighbour is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + sum0 + majority;
    }
    const UINT32 working[8] = {a, b, c, d, e, f, g, h};
    // Added to the state the block started from, not stored over it; this chains each block to the
    // ones before.
    for (int i = 0; i < 8; i++) {
        state[i] += working[i];
    }
}

// `blockUsed` is below the block size on entry and on return, so there is room for one more byte.
// `totalLength` is left alone here, which keeps the padding out of the message length.
void AbsorbByte(Sha256Context* context, UINT8 value) {
    context->block[context->blockUsed++] = value;
    if (context->blockUsed == SHA256_BLOCK_SIZE) {
        CompressBlock(context->state, context->block);
        context->blockUsed = 0;
    }
}

// Key longer than a block: its digest stands in for it (RFC 2104, section 2).
void PadHmacKey(const VOID* key, UINTN keyLength, UINT8 paddedKey[SHA256_BLOCK_SIZE]) {
    // The zeros remain behind a key shorter than the block, or behind the 32-byte digest of a
    // longer one.
    for (UINTN i = 0; i < SHA256_BLOCK_SIZE; i++) {
        paddedKey[i] = 0;
    }
    // A key of exactly 64 bytes is used as it is; one of 65 bytes becomes its digest and 32 zeros.
    if (keyLength > SHA256_BLOCK_SIZE) {
        Sha256(key, keyLength, paddedKey);
        return;
    }
    const UINT8* keyBytes = static_cast<const UINT8*>(key);
    for (UINTN i = 0; i < keyLength; i++) {
        paddedKey[i] = keyBytes[i];
    }
}

// Absorbs exactly one block, which is compressed at once, so the context is left with an empty
// buffer and a state that depends on the key.
void StartPaddedHash(Sha256Context* context, const UINT8 paddedKey[SHA256_BLOCK_SIZE], UINT8 pad) {
    UINT8 block[SHA256_BLOCK_SIZE];
    for (UINTN i = 0; i < SHA256_BLOCK_SIZE; i++) {
        block[i] = paddedKey[i] ^ pad;
    }
    Sha256Init(context);
    Sha256Update(context, block, SHA256_BLOCK_SIZE);
}

} // namespace

void Sha256Init(Sha256Context* context) {
    for (int i = 0; i < 8; i++) {
        context->state[i] = INITIAL_STATE[i];
    }
    context->totalLength = 0;
    context->blockUsed = 0;
}

void Sha256Update(Sha256Context* context, const VOID* data, UINTN length) {
    const UINT8* bytes = static_cast<const UINT8*>(data);
    context->totalLength += length;
    // Goes byte by byte only until the partial block is complete. With 60 bytes held and 100
    // given, 4 complete it, 64 are compressed directly below and 32 stay buffered.
    while (length > 0 && context->blockUsed != 0) {
        AbsorbByte(context, *bytes++);
        length--;
    }
    // Whole blocks straight from the caller's data, without copying them.
    for (; length >= SHA256_BLOCK_SIZE; length -= SHA256_BLOCK_SIZE, bytes += SHA256_BLOCK_SIZE) {
        CompressBlock(context->state, bytes);
    }
    while (length > 0) {
        AbsorbByte(context, *bytes++);
        length--;
    }
}

// FIPS 180-4, section 5.1.1: a 1 bit, zeros up to 56 bytes into the block, the length in bits.
void Sha256Final(Sha256Context* context, UINT8 digest[SHA256_DIGEST_SIZE]) {
    UINT64 bitLength = context->totalLength * 8;
    AbsorbByte(context, 0x80);
    // When the 0x80 lands beyond byte 56, the zeros run on into another block: with 60 bytes held
    // it makes 61, three zeros complete that block and 56 more prepare the next.
    while (context->blockUsed != SHA256_BLOCK_SIZE - 8) {
        AbsorbByte(context, 0);
    }
    // The eighth length byte fills the block, so the last compression has run before the state is
    // read out.
    for (int i = 7; i >= 0; i--) {
        AbsorbByte(context, UINT8(bitLength >> (8 * i)));
    }
    for (int i = 0; i < 8; i++) {
        StoreBigEndian32(digest + 4 * i, context->state[i]);
    }
    Sha256Init(context);
}

void Sha256(const VOID* data, UINTN length, UINT8 digest[SHA256_DIGEST_SIZE]) {
    Sha256Context context;
    Sha256Init(&context);
    Sha256Update(&context, data, length);
    Sha256Final(&context, digest);
}

void HmacSha256Init(HmacSha256Context* context, const VOID* key, UINTN keyLength) {
    UINT8 paddedKey[SHA256_BLOCK_SIZE];
    PadHmacKey(key, keyLength, paddedKey);
    StartPaddedHash(&context->inner, paddedKey, HMAC_INNER_PAD);
    StartPaddedHash(&context->outer, paddedKey, HMAC_OUTER_PAD);
}

void HmacSha256Update(HmacSha256Context* context, const VOID* data, UINTN length) {
    Sha256Update(&context->inner, data, length);
}

void HmacSha256Final(HmacSha256Context* context, UINT8 mac[SHA256_DIGEST_SIZE]) {
    UINT8 innerDigest[SHA256_DIGEST_SIZE];
    Sha256Final(&context->inner, innerDigest);
    // The outer hash has already absorbed its key block, so only the inner digest is added.
    Sha256Update(&context->outer, innerDigest, SHA256_DIGEST_SIZE);
    Sha256Final(&context->outer, mac);
}

void HmacSha256(const VOID* key, UINTN keyLength, const VOID* data, UINTN length,
                UINT8 mac[SHA256_DIGEST_SIZE]) {
    HmacSha256Context context;
    HmacSha256Init(&context, key, keyLength);
    HmacSha256Update(&context, data, length);
    HmacSha256Final(&context, mac);
}
