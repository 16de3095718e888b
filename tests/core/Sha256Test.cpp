/*
 * Checks SHA-256 and HMAC-SHA256 against published vectors and against lengths where the block
 * handling changes. The one-shot functions are tested through small helpers that return hex text.
 * The streaming calls are tested in their required order, Init, then any number of Updates, then
 * Final, with the message cut in different ways. The last test copies a keyed HMAC context, which
 * lets one key setup serve several messages.
 */
#include "core/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    // Room for two hex digits and the terminator.
    char digits[3];
    for (size_t i = 0; i < length; i++) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

std::string DigestOf(const std::string& message) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    // Using size() rather than a terminator lets a message hold zero bytes and be empty.
    Sha256(message.data(), message.size(), digest);
    return Hex(digest, sizeof(digest));
}

std::string MacOf(const std::string& key, const std::string& message) {
    uint8_t mac[SHA256_DIGEST_SIZE];
    // The key also goes in by size, which matters for the block-long key below, whose first byte
    // is zero.
    HmacSha256(key.data(), key.size(), message.data(), message.size(), mac);
    return Hex(mac, sizeof(mac));
}

struct DigestCase {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-2 appendix B, plus lengths on each side of where the padding needs a second block
// (55 and 56 bytes) and of the block size.
TEST(Sha256, MatchesPublishedAndBoundaryDigests) {
    // Padding adds at least 9 bytes, one marker and an 8-byte length. So 55 bytes fill one 64-byte
    // block exactly and 56 need a second, just as 119 fill two and 120 need a third. At 64 bytes
    // the message fills its block and the padding takes a whole one of its own.
    const DigestCase cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"55 bytes", std::string(55, 'a'),
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 bytes", std::string(56, 'a'),
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 bytes", std::string(63, 'a'),
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 bytes", std::string(64, 'a'),
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 bytes", std::string(65, 'a'),
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"119 bytes", std::string(119, 'a'),
         "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"120 bytes", std::string(120, 'a'),
         "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const DigestCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DigestOf(row.message), row.digest);
    }
}

// FIPS 180-2 appendix B.3: one million "a", fed in uneven pieces.
TEST(Sha256, MillionCharactersInPieces) {
    // 997 is 15 blocks and 37 bytes, so the pieces keep starting at different places within a
    // block. The message takes 1003 full pieces and a last one of 9 bytes.
    const std::string piece(997, 'a');
    Sha256Context context;
    Sha256Init(&context);
    size_t left = 1000000;
    while (left > 0) {
        // The last piece is cut to what remains; otherwise left, being unsigned, would wrap below
        // zero and the loop would go on.
        size_t take = left < piece.size() ? left : piece.size();
        Sha256Update(&context, piece.data(), take);
        left -= take;
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    Sha256Final(&context, digest);
    EXPECT_EQ(Hex(digest, sizeof(digest)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every split of a message into two updates, and byte-by-byte updates, give the one-shot digest:
// the partial-block path and the whole-block path agree wherever the seam falls.
TEST(Sha256, AnySplitOfUpdatesGivesTheSameDigest) {
    std::vector<uint8_t> message(200);
    for (size_t i = 0; i < message.size(); i++) {
        // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, no value repeats within 200
        // bytes, so a lost, doubled or misplaced byte changes the input.
        message[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    uint8_t expected[SHA256_DIGEST_SIZE];
    Sha256(message.data(), message.size(), expected);
    // Both ends are included: split 0 makes the first update empty and split 200 the second, so an
    // update of length 0 must change nothing.
    for (size_t split = 0; split <= message.size(); split++) {
        SCOPED_TRACE(split);
        // A fresh context for each split, since Final ends the use of the one before.
        Sha256Context context;
        Sha256Init(&context);
        Sha256Update(&context, message.data(), split);
        Sha256Update(&context, message.data() + split, message.size() - split);
        uint8_t digest[SHA256_DIGEST_SIZE];
        Sha256Final(&context, digest);
        EXPECT_EQ(Hex(digest, sizeof(digest)), Hex(expected, sizeof(expected)));
    }
    Sha256Context context;
    Sha256Init(&context);
    // Blocks fill up after bytes 64, 128 and 192, and the last 8 bytes are left for Final to pad.
    for (uint8_t byte : message) {
        Sha256Update(&context, &byte, 1);
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    Sha256Final(&context, digest);
    EXPECT_EQ(Hex(digest, sizeof(digest)), Hex(expected, sizeof(expected)));
}

struct MacCase {
    const char* name;
    std::string key;
    std::string message;
    const char* mac;
};

// RFC 4231 test cases 1, 2, 6 and 7, and keys of exactly one block (used as they are) and one
// byte longer (hashed first).
TEST(HmacSha256, MatchesPublishedAndKeyLengthVectors) {
    // Built byte by byte because the key starts with a zero byte, where a string made from a
    // literal would end.
    std::string blockKey, longerKey;
    for (int i = 0; i < 64; i++) {
        blockKey += static_cast<char>(i);
    }
    // Bytes 0 to 64, one more than a block, so the key takes the hashed path while differing from
    // blockKey only at its end.
    longerKey = blockKey + static_cast<char>(64);
    const MacCase cases[] = {
        {"RFC 4231 case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 case 6", std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 case 7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"64-byte key", blockKey, "block-size key",
         "1dad230598e011a4e4eabc6c8da8f55ef9a66a8881d1e16e23ea116ae28231ec"},
        {"65-byte key", longerKey, "block-size key",
         "d0b754c1861695b26bca3bd3a8581ef73f46ba28ada969cf73dbdb39d991eb2d"},
        {"empty key and message", "", "",
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const MacCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MacOf(row.key, row.message), row.mac);
    }
}

// A keyed context copied before use, the way PBKDF2 repeats HMAC under one key, gives the
// RFC 4231 case 2 result each time, with the message streamed in two pieces.
TEST(HmacSha256, CopiedKeyedContextServesEachUse) {
    HmacSha256Context keyed;
    // The key is taken in once, here; the loop below never passes it again.
    HmacSha256Init(&keyed, "Jefe", 4);
    for (int use = 0; use < 2; use++) {
        SCOPED_TRACE(use);
        // Update and Final work on the copy, so keyed stays as Init left it. If the copy shared
        // state with it, the second pass would give a different result.
        HmacSha256Context context = keyed;
        // 16 and 12 bytes make up the 28-byte message; the string terminators are not counted.
        HmacSha256Update(&context, "what do ya want ", 16);
        HmacSha256Update(&context, "for nothing?", 12);
        uint8_t mac[SHA256_DIGEST_SIZE];
        HmacSha256Final(&context, mac);
        EXPECT_EQ(Hex(mac, sizeof(mac)),
                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }
}

} // namespace
