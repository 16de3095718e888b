/*
 * Turns a list of variables into the bytes of the backing file and back, without touching the disk
 * itself. Encoding skips volatile variables and appends one checksummed record for each of the
 * others. Decoding walks the bytes with a RecordReader: DecodeRecord checks one record by itself,
 * CheckRecordFits compares it with those already accepted, and after both the variable is added
 * and the reader moves past it. The first failure ends the walk, and the variables accepted so far
 * are returned with a text saying what stopped it.
 */
#include "platform/host/VariableFile.h"

#include "platform/host/Crc32.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr char FILE_MAGIC[8] = {'H', 'O', 'S', 'T', 'V', 'A', 'R', '1'};
constexpr uint32_t RECORD_MAGIC = 0x52415648;

// Offsets within a record, as the layout in the header describes it.
constexpr size_t RECORD_ATTRIBUTES = 4;
constexpr size_t RECORD_GUID = 8;
constexpr size_t RECORD_NAME_SIZE = 24;
constexpr size_t RECORD_DATA_SIZE = 28;
constexpr size_t RECORD_HEADER_SIZE = 32;
constexpr size_t RECORD_CHECKSUM_SIZE = 4;
// EncodeRecord writes the GUID as its raw bytes, so its size must fill the gap between these two
// offsets exactly.
static_assert(RECORD_GUID + sizeof(EFI_GUID) == RECORD_NAME_SIZE);

constexpr UINT32 STORABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Runtime access is the one attribute a record may have or lack.
constexpr UINT32 REQUIRED_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Builds the value from the highest byte down, so the bytes 48 56 41 52 read as 0x52415648. The
// caller must have checked that four bytes exist at the offset.
uint32_t GetU32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The fields must go out in the order of the RECORD_ offsets, since DecodeRecord finds them by
// position. The name "AB" with 3 data bytes takes 32 + 6 + 3 + 4 = 45 bytes.
void EncodeRecord(std::vector<uint8_t>& out, const Variable& variable) {
    size_t start = out.size();
    uint64_t nameSize = (variable.name.size() + 1) * sizeof(char16_t);
    PutU32(out, RECORD_MAGIC);
    PutU32(out, variable.attributes);
    PutBytes(out, &variable.guid, sizeof variable.guid);
    PutU32(out, static_cast<uint32_t>(nameSize));
    PutU32(out, static_cast<uint32_t>(variable.data.size()));
    for (char16_t unit : variable.name) {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    PutBytes(out, variable.data.data(), variable.data.size());
    PutU32(out, Crc32(out.data() + start, out.size() - start));
}

// The name must end at its first NUL, exactly at the end of its bytes.
bool DecodeName(std::span<const uint8_t> bytes, std::u16string& name) {
    size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; i++) {
        char16_t unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if ((unit == 0) != (i == units - 1)) {
            return false;
        }
        if (unit != 0) {
            name.push_back(unit);
        }
    }
    return true;
}

struct RecordReader {
    std::span<const uint8_t> bytes;
    const VariableLimits& limits;
    // Refers to the list DecodeVariableFile is filling, so an accepted record is seen by the
    // checks on the next one.
    const std::vector<Variable>& accepted;
    uint64_t storeUsed;
};

// The record at the start of `reader.bytes`, or the reason it cannot be taken.
const char* DecodeRecord(const RecordReader& reader, Variable& variable, size_t& length) {
    std::span<const uint8_t> bytes = reader.bytes;
    if (bytes.size() < RECORD_HEADER_SIZE) {
        return "the record header is cut short";
    }
    if (GetU32(bytes, 0) != RECORD_MAGIC) {
        return "the record does not start with its magic number";
    }
    // The sizes are read as 32-bit numbers but added as 64-bit ones, so large values cannot wrap
    // round and slip past the checks below.
    uint64_t nameSize = GetU32(bytes, RECORD_NAME_SIZE);
    uint64_t dataSize = GetU32(bytes, RECORD_DATA_SIZE);
    // Four bytes is the least a name can take, one character and its NUL. DecodeName relies on
    // this, as it would accept an empty span.
    if (nameSize < 2 * sizeof(char16_t) || nameSize % 2 != 0 || dataSize == 0) {
        return "the record gives an impossible name or data size";
    }
    if (nameSize + dataSize > reader.limits.maxVariableSize) {
        return "the variable is larger than a variable may be";
    }
    uint64_t recordSize = RECORD_HEADER_SIZE + nameSize + dataSize + RECORD_CHECKSUM_SIZE;
    if (bytes.size() < recordSize) {
        return "the record is cut short";
    }
    size_t checked = recordSize - RECORD_CHECKSUM_SIZE;
    if (Crc32(bytes.data(), checked) != GetU32(bytes, checked)) {
        return "the record's checksum does not match";
    }
    variable.attributes = GetU32(bytes, RECORD_ATTRIBUTES);
    if ((variable.attributes & ~STORABLE_ATTRIBUTES) != 0 ||
        (variable.attributes & REQUIRED_ATTRIBUTES) != REQUIRED_ATTRIBUTES) {
        return "the record's attributes are not those of a stored variable";
    }
    if (!DecodeName(bytes.subspan(RECORD_HEADER_SIZE, nameSize), variable.name)) {
        return "the variable's name does not end at its NUL";
    }
    std::memcpy(&variable.guid, bytes.data() + RECORD_GUID, sizeof variable.guid);
    auto data = bytes.subspan(RECORD_HEADER_SIZE + nameSize, dataSize);
    variable.data.assign(data.begin(), data.end());
    length = recordSize;
    return nullptr;
}

// A record that is sound on its own may still not fit beside the ones before it.
const char* CheckRecordFits(const RecordReader& reader, const Variable& variable) {
    bool repeated = std::ranges::any_of(reader.accepted, [&variable](const Variable& other) {
        return other.name == variable.name && GuidEquals(other.guid, variable.guid);
    });
    if (repeated) {
        return "the variable appeared earlier in the file";
    }
    // StoredSize equals the record's name and data sizes together. With the default limits, eight
    // variables of the largest size, 0x8000 each, fill the store of 0x40000.
    if (reader.storeUsed + StoredSize(variable) > reader.limits.nonVolatileStoreSize) {
        return "the variables overflow the store";
    }
    return nullptr;
}

std::string Problem(size_t index, size_t offset, const char* reason) {
    return "record " + std::to_string(index) + " at byte " + std::to_string(offset) + ": " +
           reason + "; the rest of the file is ignored";
}

} // namespace

std::vector<uint8_t> EncodeVariableFile(const std::vector<Variable>& variables) {
    // With nothing to record the result is the 8-byte header alone, which decodes to an empty list
    // with no problem.
    std::vector<uint8_t> out(std::begin(FILE_MAGIC), std::end(FILE_MAGIC));
    for (const Variable& variable : variables) {
        if ((variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
            EncodeRecord(out, variable);
        }
    }
    return out;
}

DecodedVariableFile DecodeVariableFile(std::span<const uint8_t> bytes,
                                       const VariableLimits& limits) {
    DecodedVariableFile decoded;
    if (bytes.size() < sizeof FILE_MAGIC ||
        std::memcmp(bytes.data(), FILE_MAGIC, sizeof FILE_MAGIC) != 0) {
        decoded.problem = "the file does not start with the variable-file header; it is ignored";
        return decoded;
    }
    RecordReader reader{bytes.subspan(sizeof FILE_MAGIC), limits, decoded.variables, 0};
    for (size_t index = 0; !reader.bytes.empty(); index++) {
        Variable variable;
        size_t length = 0;
        const char* reason = DecodeRecord(reader, variable, length);
        if (reason == nullptr) {
            reason = CheckRecordFits(reader, variable);
        }
        if (reason != nullptr) {
            // The offset counts from the start of the file, so a bad first record is reported at
            // byte 8.
            decoded.problem = Problem(index, bytes.size() - reader.bytes.size(), reason);
            return decoded;
        }
        // The size must be added before the variable is moved into the list, since the move leaves
        // its name and data unspecified.
        reader.storeUsed += StoredSize(variable);
        reader.bytes = reader.bytes.subspan(length);
        decoded.variables.push_back(std::move(variable));
    }
    return decoded;
}

} // namespace host
