/*
 * Tests the file format that keeps non-volatile variables: an eight-byte header, then records that
 * each end in a checksum. Good files are made with the encoder and then cut or damaged at every
 * byte, while records the encoder would not write are built by hand. The rule behind most tests is
 * that decoding stops at the first bad record, keeps those before it and describes the problem in
 * words.
 */
#include "platform/host/VariableFile.h"

#include "platform/host/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using host::DecodedVariableFile;
using host::DecodeVariableFile;
using host::EncodeVariableFile;
using host::Variable;
using host::VariableLimits;
using Bytes = std::vector<uint8_t>;

constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 NV_BS_RT = NV_BS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr EFI_GUID VENDOR = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 1, 2, 3, 4}};
constexpr size_t HEADER_SIZE = 8;

// Order counts, as entries are compared index by index. The GUIDs go through GuidEquals because
// the C structure has no equality operator.
bool SameVariables(const std::vector<Variable>& a, const std::vector<Variable>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].name != b[i].name || !GuidEquals(a[i].guid, b[i].guid) ||
            a[i].attributes != b[i].attributes || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

// Without header and checksum the three take 24, 52 and 24 bytes, the name's NUL included:
// BootOrder is 20 bytes of name and 4 of data.
const std::vector<Variable> THREE = {
    {u"BootOrder", EFI_GLOBAL_VARIABLE, NV_BS_RT, {0x01, 0x00, 0x00, 0x00}},
    {u"Setup", VENDOR, NV_BS, Bytes(40, 0x5A)},
    {u"Boot0001", EFI_GLOBAL_VARIABLE, NV_BS_RT, {0x01, 0x00, 0x00, 0x00, 0x2A, 0x00}},
};

// Where each record of an encoded file starts, and where the file ends.
std::vector<size_t> RecordStarts(const std::vector<Variable>& variables) {
    std::vector<size_t> starts = {HEADER_SIZE};
    for (const Variable& variable : variables) {
        // 32 bytes stand before the name: magic, attributes, 16 bytes of GUID and two sizes. The 4
        // at the end are the checksum. For THREE the result is 8, 68, 156 and 216.
        starts.push_back(starts.back() + 32 + host::StoredSize(variable) + 4);
    }
    return starts;
}

// Writes the low byte first whatever the host's byte order, so 1 becomes 01 00 00 00.
void PutU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A record laid out field by field, with a correct checksum unless told otherwise.
struct RawRecord {
    uint32_t magic = 0x52415648;
    uint32_t attributes = NV_BS;
    EFI_GUID guid = VENDOR;
    Bytes name = {'X', 0, 0, 0};
    Bytes data = {7};
    bool breakChecksum = false;

    Bytes encode() const {
        Bytes out;
        PutU32(out, magic);
        PutU32(out, attributes);
        const auto* guidBytes = reinterpret_cast<const uint8_t*>(&guid);
        out.insert(out.end(), guidBytes, guidBytes + sizeof guid);
        // The sizes come from the vectors, so a name of odd length is declared with its true odd
        // size and the bytes after it stay aligned with what the decoder expects.
        PutU32(out, static_cast<uint32_t>(name.size()));
        PutU32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        // The checksum covers all bytes put out so far, from the magic to the data, so it has to
        // be added last. Flipping its lowest bit is enough to make it wrong.
        PutU32(out, host::Crc32(out.data(), out.size()) ^ (breakChecksum ? 1u : 0u));
        return out;
    }
};

TEST(VariableFileTest, EncodedVariablesDecodeToTheSameInTheSameOrder) {
    Bytes bytes = EncodeVariableFile(THREE);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + HEADER_SIZE), "HOSTVAR1");
    EXPECT_EQ(bytes.size(), RecordStarts(THREE).back());
    DecodedVariableFile decoded = DecodeVariableFile(bytes, {});
    EXPECT_EQ(decoded.problem, "");
    EXPECT_TRUE(SameVariables(decoded.variables, THREE));
}

TEST(VariableFileTest, OnlyNonVolatileVariablesAreWritten) {
    std::vector<Variable> mixed = THREE;
    // Put between two variables that are kept, so the test also shows that skipping one does not
    // disturb the order of the rest.
    mixed.insert(mixed.begin() + 1, {u"Temp", VENDOR, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1}});
    DecodedVariableFile decoded = DecodeVariableFile(EncodeVariableFile(mixed), {});
    EXPECT_TRUE(SameVariables(decoded.variables, THREE));
}

// Any single damaged byte is caught: in the header nothing is read, in record k the records
// before it are read whole and the rest is not.
TEST(VariableFileTest, AFlippedByteKeepsExactlyTheRecordsBeforeIt) {
    Bytes good = EncodeVariableFile(THREE);
    std::vector<size_t> starts = RecordStarts(THREE);
    for (size_t offset = 0; offset < good.size(); offset++) {
        SCOPED_TRACE(testing::Message() << "byte " << offset);
        Bytes bytes = good;
        bytes[offset] ^= 0xFF;
        DecodedVariableFile decoded = DecodeVariableFile(bytes, {});
        size_t kept = 0;
        // Counts the records that end at or before the damaged byte. With starts 8, 68, 156 and
        // 216, offset 70 lies in the second record, so one is kept.
        while (kept + 1 < starts.size() && starts[kept + 1] <= offset) {
            kept++;
        }
        if (offset < HEADER_SIZE) {
            kept = 0;
        }
        ASSERT_EQ(decoded.variables.size(), kept);
        EXPECT_TRUE(SameVariables(decoded.variables, {THREE.begin(), THREE.begin() + kept}));
        EXPECT_NE(decoded.problem, "");
    }
}

TEST(VariableFileTest, ATruncatedFileKeepsTheWholeRecordsBeforeTheCut) {
    Bytes good = EncodeVariableFile(THREE);
    std::vector<size_t> starts = RecordStarts(THREE);
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        DecodedVariableFile decoded = DecodeVariableFile({good.data(), length}, {});
        size_t whole = 0;
        while (whole + 1 < starts.size() && starts[whole + 1] <= length) {
            whole++;
        }
        // The format holds no count of records, so a cut exactly between two looks like a shorter
        // good file: 156 bytes give two variables and no problem, 157 give the same two and a
        // problem. A bare header counts as a boundary, an empty file does not.
        bool atBoundary = std::find(starts.begin(), starts.end(), length) != starts.end();
        EXPECT_EQ(decoded.variables.size(), whole);
        EXPECT_EQ(decoded.problem.empty(), atBoundary);
    }
}

TEST(VariableFileTest, MalformedRecordsStopTheReadingWithTheirReason) {
    struct Case {
        const char* what;
        RawRecord record;
        const char* reason;
    };
    RawRecord base;
    // Changes a copy, so base stays valid for the next case and for the good record that follows
    // the bad one.
    auto with = [&base](auto change) {
        RawRecord record = base;
        change(record);
        return record;
    };
    const Case cases[] = {
        {"bad magic", with([](RawRecord& r) { r.magic = 0x52415649; }), "magic"},
        {"odd name size", with([](RawRecord& r) {
             // Three bytes are not a whole number of UTF-16 units.
             r.name = {'X', 0, 0};
         }),
         "impossible"},
        {"name of NUL only", with([](RawRecord& r) {
             // Just the terminator, which would be an empty name.
             r.name = {0, 0};
         }),
         "impossible"},
        {"no data", with([](RawRecord& r) { r.data.clear(); }), "impossible"},
        {"checksum", with([](RawRecord& r) { r.breakChecksum = true; }), "checksum"},
        {"volatile", with([](RawRecord& r) { r.attributes = 2; }), "attributes"},
        {"no boot access", with([](RawRecord& r) { r.attributes = 5; }), "attributes"},
        {"append bit", with([](RawRecord& r) { r.attributes = NV_BS | 0x40; }), "attributes"},
        {"unknown bit", with([](RawRecord& r) { r.attributes = NV_BS | 0x100; }), "attributes"},
        {"no final NUL", with([](RawRecord& r) {
             // The size is even, but the last unit is Y and not a NUL.
             r.name = {'X', 0, 'Y', 0};
         }),
         "NUL"},
        {"inner NUL", with([](RawRecord& r) { r.name = {'X', 0, 0, 0, 'Y', 0, 0, 0}; }), "NUL"},
        {"oversized", with([](RawRecord& r) { r.data = Bytes(0x8000, 1); }), "larger"},
        {"repeated", with([](RawRecord& r) {
             // Takes the name of the first record; the GUID is the same by default, so both would
             // be one variable.
             r.name = {'A', 0, 0, 0};
         }),
         "earlier"},
    };
    RawRecord first = base;
    first.name = {'A', 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = {'H', 'O', 'S', 'T', 'V', 'A', 'R', '1'};
        // A good record goes on each side of the bad one: the first must be kept, and the last
        // must not be read although it is valid.
        for (const RawRecord& record : {first, c.record, base}) {
            Bytes encoded = record.encode();
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        DecodedVariableFile decoded = DecodeVariableFile(bytes, {});
        ASSERT_EQ(decoded.variables.size(), 1u);
        EXPECT_EQ(decoded.variables[0].name, u"A");
        // Records are numbered from 0. The first ends at 8 + 32 + 4 + 1 + 4 = 49: header, fixed
        // fields, name, data and checksum.
        EXPECT_NE(decoded.problem.find("record 1 at byte 49"), std::string::npos)
            << decoded.problem;
        EXPECT_NE(decoded.problem.find(c.reason), std::string::npos) << decoded.problem;
    }
}

TEST(VariableFileTest, RecordsBeyondTheStoreSizeAreNotRead) {
    VariableLimits small;
    // Room for 24 + 52 = 76 bytes, so the first two records fit exactly and the third does not.
    // The file header, the fixed fields and the checksums are not charged to the store.
    small.nonVolatileStoreSize = host::StoredSize(THREE[0]) + host::StoredSize(THREE[1]);
    DecodedVariableFile decoded = DecodeVariableFile(EncodeVariableFile(THREE), small);
    EXPECT_EQ(decoded.variables.size(), 2u);
    EXPECT_NE(decoded.problem.find("overflow"), std::string::npos);
}

TEST(VariableFileTest, AFileWithoutTheHeaderIsIgnoredWhole) {
    // Nothing at all, a header cut short, zeros, and a header of the right length in the wrong
    // case.
    const Bytes cases[] = {
        {}, {'H', 'O', 'S', 'T'}, Bytes(64, 0), {'h', 'o', 's', 't', 'v', 'a', 'r', '1'}};
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
        DecodedVariableFile decoded = DecodeVariableFile(bytes, {});
        EXPECT_TRUE(decoded.variables.empty());
        EXPECT_NE(decoded.problem.find("header"), std::string::npos);
    }
}

} // namespace
