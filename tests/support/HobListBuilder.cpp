/*
 * Builds a list of HOBs, the records that firmware hands from its early phase to the next, as one
 * run of bytes. The constructor puts the handoff record first, and the chained calls append
 * further records in call order. build adds the end record to a copy, so the builder can be
 * extended and built again.
 */
#include "tests/support/HobListBuilder.h"

#include <algorithm>
#include <cstring>
#include <string>

const EFI_GUID MANUFACTURING_DEFAULTS_HOB_GUID = {
    0xC64BCA8A, 0xE7AE, 0x424E, {0xA1, 0x67, 0x19, 0xA0, 0xC0, 0x6C, 0xCC, 0xE2}};

namespace {

// The length covers the header too, so it must be at least the header's size; the remaining bytes
// are zero.
std::vector<uint8_t> Header(uint16_t type, uint16_t length) {
    EFI_HOB_GENERIC_HEADER header = {type, length, 0};
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

} // namespace

HobListBuilder::HobListBuilder(EFI_BOOT_MODE bootMode) {
    EFI_HOB_HANDOFF_INFO_TABLE handoff = {};
    handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(handoff), 0};
    handoff.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
    handoff.BootMode = bootMode;
    std::vector<uint8_t> bytes(sizeof(handoff));
    std::memcpy(bytes.data(), &handoff, sizeof(handoff));
    append(bytes);
}

HobListBuilder& HobListBuilder::guidHob(const EFI_GUID& name, const std::vector<uint8_t>& data) {
    // Rounds up to a multiple of 8, so the next record starts aligned: 24 bytes of header and name
    // plus 5 of data make 29, stored as 32 with zero padding.
    size_t length = (sizeof(EFI_HOB_GUID_TYPE) + data.size() + 7) & ~size_t{7};
    std::vector<uint8_t> bytes = Header(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(length));
    std::memcpy(bytes.data() + offsetof(EFI_HOB_GUID_TYPE, Name), &name, sizeof(name));
    std::copy(data.begin(), data.end(), bytes.begin() + sizeof(EFI_HOB_GUID_TYPE));
    append(bytes);
    return *this;
}

// The length is used unrounded, so the caller must pass a multiple of 8 to keep later records
// aligned.
HobListBuilder& HobListBuilder::otherHob(uint16_t type, uint16_t length) {
    append(Header(type, length));
    return *this;
}

std::vector<uint64_t> HobListBuilder::build() const {
    std::vector<uint8_t> bytes = bytes_;
    std::vector<uint8_t> end = Header(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
    bytes.insert(bytes.end(), end.begin(), end.end());
    // Returning 64-bit words gives the list the alignment its records need.
    std::vector<uint64_t> words((bytes.size() + 7) / 8, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

void HobListBuilder::append(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> ManufacturingDefaultsHobData(const std::u16string& marker) {
    std::vector<uint8_t> data(16, 0);
    const auto* text = reinterpret_cast<const uint8_t*>(marker.c_str());
    // The added one copies the terminator too: a two-character marker gives 16 + 6 = 22 bytes.
    data.insert(data.end(), text, text + (marker.size() + 1) * sizeof(char16_t));
    return data;
}
