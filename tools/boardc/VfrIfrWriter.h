// Appends Framework IFR ops to a form package. The records of efi/framework/Ifr.h are packed and
// little-endian like the host, so each op is its record copied as it stands.
#pragma once

#include "efi/framework/Ifr.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tools {

class IfrWriter {
public:
    IfrWriter() : bytes_(sizeof(EFI_HII_PACK_HEADER)) {}

    // The op's header is filled in here; the result is where the op starts.
    template <typename T> uint32_t Append(UINT8 opCode, T record) {
        return AppendWithTail(opCode, record, nullptr, 0);
    }

    // An op whose record is followed by tailSize more bytes inside its length (a varstore's
    // name, a value list). The caller keeps the total within the 255 bytes a length byte holds.
    template <typename T>
    uint32_t AppendWithTail(UINT8 opCode, T record, const void* tail, size_t tailSize) {
        record.Header.OpCode = opCode;
        record.Header.Length = static_cast<UINT8>(sizeof(T) + tailSize);
        uint32_t at = Size();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
        const auto* tailBytes = static_cast<const uint8_t*>(tail);
        bytes_.insert(bytes_.end(), tailBytes, tailBytes + tailSize);
        return at;
    }

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

    // The package with its header: the total length and the type EFI_HII_IFR.
    std::vector<uint8_t> Finish() const;

private:
    std::vector<uint8_t> bytes_;
};

} // namespace tools
