// Hand-off block lists as an earlier boot phase leaves them: a phase-handoff HOB with the boot
// mode, GUID-extension HOBs, and the end-of-list HOB. Kept in 64-bit words, since HOBs are
// 8-byte aligned.
#pragma once

#include "efi/Hob.h"

#include <cstdint>
#include <string>
#include <vector>

class HobListBuilder {
public:
    explicit HobListBuilder(EFI_BOOT_MODE bootMode);

    // A GUID-extension HOB carrying `data` after its name, padded to a multiple of 8 bytes.
    HobListBuilder& guidHob(const EFI_GUID& name, const std::vector<uint8_t>& data);
    // A HOB of another type with `length` bytes in all (at least the header).
    HobListBuilder& otherHob(uint16_t type, uint16_t length);
    // The list with its end HOB.
    std::vector<uint64_t> build() const;

private:
    void append(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> bytes_;
};

// The GUID of the platform's manufacturing-defaults record and its data: 16 bytes of the
// platform's own, then the UTF-16 marker with its terminating zero.
extern const EFI_GUID MANUFACTURING_DEFAULTS_HOB_GUID;
std::vector<uint8_t> ManufacturingDefaultsHobData(const std::u16string& marker = u"MfgDefault");
