#include "core/PasswordEncoder.h"

#include "board/BoardSettings.h"
#include "core/HookPoints.h"
#include "core/Pbkdf2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A password field as the setup variable holds it: UTF-16 units, zero-filled to `length` bytes.
std::vector<uint8_t> Field(std::u16string_view text, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 0; i < text.size() && 2 * i < length; i++) {
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        if (2 * i + 1 < length) {
            bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
    }
    return bytes;
}

std::vector<uint8_t> Encoded(std::vector<uint8_t> bytes) {
    EncodePassword(bytes.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> BoardKey(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> key(bytes.size());
    EXPECT_EQ(Pbkdf2HmacSha256(bytes.data(), bytes.size(), BOARD_PASSWORD_SALT,
                               sizeof(BOARD_PASSWORD_SALT), BOARD_PASSWORD_ITERATIONS, key.data(),
                               key.size()),
              EFI_SUCCESS);
    return key;
}

struct FieldCase {
    const char* name;
    std::u16string text;
    size_t length;
};

// The whole buffer, padding included, is the derivation's input, and exactly `length` bytes of
// key replace it; the byte after the buffer is left alone.
TEST(EncodePassword, ReplacesTheWholeBufferByItsBoardKey) {
    const FieldCase cases[] = {
        {"setup field", u"Admin", 40},
        {"odd length", u"x", 3},
        {"single byte", u"q", 1},
        {"field longer than a hash block", u"long-password-field", 70},
    };
    for (const FieldCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> field = Field(row.text, row.length);
        std::vector<uint8_t> buffer = field;
        buffer.push_back(0xEE);
        EncodePassword(buffer.data(), row.length);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end() - 1), BoardKey(field));
        EXPECT_EQ(buffer.back(), 0xEE);
    }
}

// An empty field means "no password": it must still read as empty after encoding.
TEST(EncodePassword, LeavesAllZeroBuffersAlone) {
    for (size_t length : {0, 1, 2, 40, 41}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Encoded(std::vector<uint8_t>(length, 0)), std::vector<uint8_t>(length, 0));
    }
    std::vector<uint8_t> untouched = Field(u"abc", 6);
    EncodePassword(untouched.data(), 0);
    EXPECT_EQ(untouched, Field(u"abc", 6));
    EncodePassword(nullptr, 40);
}

// The stored form gives nothing back: not the text, not a position-wise XOR of it with any
// 16-bit multiplier, and one changed character changes bytes far from it. Encoding again does not
// restore it either.
TEST(EncodePassword, IsOneWay) {
    const std::vector<uint8_t> field = Field(u"Admin", 40);
    const std::vector<uint8_t> encoded = Encoded(field);
    EXPECT_NE(encoded, field);
    EXPECT_NE(std::vector<uint8_t>(encoded.begin() + 10, encoded.end()),
              std::vector<uint8_t>(30, 0));
    for (uint32_t multiplier = 0; multiplier <= 0xFFFF; multiplier++) {
        std::vector<uint8_t> xorForm = field;
        for (size_t unit = 1; unit <= xorForm.size() / 2; unit++) {
            uint16_t mask = static_cast<uint16_t>(unit * multiplier);
            xorForm[2 * unit - 2] ^= static_cast<uint8_t>(mask);
            xorForm[2 * unit - 1] ^= static_cast<uint8_t>(mask >> 8);
        }
        ASSERT_NE(xorForm, encoded) << "multiplier " << multiplier;
    }
    const std::vector<uint8_t> neighbour = Encoded(Field(u"Admio", 40));
    EXPECT_NE(std::vector<uint8_t>(neighbour.begin(), neighbour.begin() + 8),
              std::vector<uint8_t>(encoded.begin(), encoded.begin() + 8));
    EXPECT_NE(Encoded(encoded), field);
}

// Stored and typed passwords are compared in encoded form, through the hook point, so the same
// field must always encode the same way.
TEST(EncodePassword, HookPointEncodesTheSameEveryTime) {
    const std::vector<uint8_t> field = Field(u"Admin", 40);
    std::vector<uint8_t> throughHook = field;
    EncodePasswordHook(throughHook.data(), throughHook.size());
    EXPECT_EQ(throughHook, Encoded(field));
}

} // namespace
