/*
 * Compares derived keys with known results and pins down the edges of the Pbkdf2HmacSha256
 * contract: empty keys, a key written over its own password, and refused parameters. Output
 * buffers are mostly filled with 0xEE first, so a byte that was wrongly written or wrongly skipped
 * shows up. Keys are compared as hex text, which makes a failure message readable.
 */
#include "core/Pbkdf2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two hex digits and the terminator that snprintf writes.
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        text += digits;
    }
    return text;
}

struct DeriveCase {
    const char* name;
    std::string password;
    std::string salt;
    uint32_t iterations;
    size_t length;
    const char* key;
};

// RFC 7914 section 11 gives the first row; the others were computed with an independent
// PBKDF2-HMAC-SHA256 and cover more than one round, key lengths around the 32-byte block, a
// password longer than a hash block, and empty passwords and salts.
TEST(Pbkdf2HmacSha256, MatchesReferenceKeys) {
    // A key is built from 32-byte blocks that do not depend on the requested length. The 1-, 31-,
    // 32- and 33-byte rows are therefore prefixes of one another, and only the last needs a second
    // block, for its final byte a1.
    const DeriveCase cases[] = {
        {"RFC 7914, c = 1", "passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"c = 2", "passwd", "salt", 2, 64,
         "2d412f896e76685e30df569f0a740634e31f031f749d607d9e44210bffb91a6a"
         "b670f500c78862001959f7d7b9f96afb3605700298acb14427e0239463c66f20"},
        {"1 byte", "passwd", "salt", 3, 1, "92"},
        {"31 bytes", "passwd", "salt", 3, 31,
         "92df5c4cd7d900ab0b42336ea617caa1d3440cb93b8e8fb03fe3b31781c723"},
        {"32 bytes", "passwd", "salt", 3, 32,
         "92df5c4cd7d900ab0b42336ea617caa1d3440cb93b8e8fb03fe3b31781c723cc"},
        {"33 bytes", "passwd", "salt", 3, 33,
         "92df5c4cd7d900ab0b42336ea617caa1d3440cb93b8e8fb03fe3b31781c723cca1"},
        {"password field, c = 4096", "passwd", "salt", 4096, 40,
         "21943fd5b7a10905c38fad60157ff498e1e81df1e03254325682a74dca3b2be8f3ab1ccb49d0a509"},
        {"100-byte password", std::string(100, 'p'), "salt", 2, 32,
         "7fb39a0c2291de62231e50ab5f6805b83bab97446d73dccf38114fb21c055427"},
        {"empty password", "", "salt", 2, 32,
         "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b"},
        {"empty salt", "passwd", "", 2, 32,
         "36d0f1c5b7dd9962019e836e3a92d05c0c3e643f4c633048527df912ca13b995"},
    };
    for (const DeriveCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> key(row.length, 0xEE);
        // The sizes are passed explicitly, so the empty password and the empty salt arrive as
        // length 0.
        ASSERT_EQ(Pbkdf2HmacSha256(row.password.data(), row.password.size(), row.salt.data(),
                                   row.salt.size(), row.iterations, key.data(), key.size()),
                  EFI_SUCCESS);
        EXPECT_EQ(Hex(key), row.key);
    }
}

// A key of length 0 writes nothing, not even through a null pointer.
TEST(Pbkdf2HmacSha256, EmptyKeyWritesNothing) {
    EXPECT_EQ(Pbkdf2HmacSha256("passwd", 6, "salt", 4, 1, nullptr, 0), EFI_SUCCESS);
    uint8_t untouched = 0xEE;
    // Repeated with a real address, so that a stray write would change the byte and be seen.
    EXPECT_EQ(Pbkdf2HmacSha256("passwd", 6, "salt", 4, 1, &untouched, 0), EFI_SUCCESS);
    EXPECT_EQ(untouched, 0xEE);
}

// The password encoder derives a buffer's key into the buffer itself.
TEST(Pbkdf2HmacSha256, KeyMayOverwriteThePassword) {
    // These lengths need one, two and three 32-byte key blocks, and 70 is also longer than the
    // 64-byte hash block. Every key block depends on the password, so code that went back to it
    // after writing the first block would get later blocks wrong.
    for (size_t length : {6u, 40u, 70u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> password(length);
        for (size_t i = 0; i < length; i++) {
            password[i] = static_cast<uint8_t>('a' + i % 26);
        }
        std::vector<uint8_t> separate(length);
        // The separate key has to be derived first, because the in-place call below destroys the
        // password.
        ASSERT_EQ(Pbkdf2HmacSha256(password.data(), length, "salt", 4, 3, separate.data(), length),
                  EFI_SUCCESS);
        ASSERT_EQ(Pbkdf2HmacSha256(password.data(), length, "salt", 4, 3, password.data(), length),
                  EFI_SUCCESS);
        EXPECT_EQ(Hex(password), Hex(separate));
    }
}

// One call that must be refused. The key buffer is created anew for each row, so the table can
// only say whether to pass null in its place.
struct RefusalCase {
    const char* name;
    const void* password;
    size_t passwordLength;
    const void* salt;
    size_t saltLength;
    uint32_t iterations;
    bool nullKey;
    // The limit does not fit in 32 bits: 2^32 - 1 blocks of 32 bytes are 137438953440 bytes.
    uint64_t keyLength;
};

TEST(Pbkdf2HmacSha256, RefusesBadParametersWithoutWriting) {
    // Each row breaks a single rule and keeps the other arguments valid, so a refusal can be
    // traced to that rule.
    const RefusalCase cases[] = {
        {"no iterations", "passwd", 6, "salt", 4, 0, false, 8},
        {"null password with length", nullptr, 6, "salt", 4, 1, false, 8},
        {"null salt with length", "passwd", 6, nullptr, 4, 1, false, 8},
        {"null key with length", "passwd", 6, "salt", 4, 1, true, 8},
        {"key beyond 2^32 - 1 blocks", "passwd", 6, "salt", 4, 1, false,
         PBKDF2_MAX_DERIVED_LENGTH + 1},
    };
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The buffer has 8 bytes even in the row that claims a huge key length, so the length must
        // be refused before the first byte is written.
        std::vector<uint8_t> key(8, 0xEE);
        EXPECT_EQ(Pbkdf2HmacSha256(row.password, row.passwordLength, row.salt, row.saltLength,
                                   row.iterations, row.nullKey ? nullptr : key.data(),
                                   row.keyLength),
                  EFI_INVALID_PARAMETER);
        EXPECT_EQ(Hex(key), "eeeeeeeeeeeeeeee");
    }
}

} // namespace
