// The emulated I/O ports of the host machine: the real-time-clock CMOS behind its index and data
// ports and the POST-code latch. Any other port reads as an absent device does, 0xFF.
#pragma once

#include <array>
#include <cstdint>

namespace host {

constexpr uint16_t PORT_CMOS_INDEX = 0x70;
constexpr uint16_t PORT_CMOS_DATA = 0x71;
constexpr uint16_t PORT_POST_CODE = 0x80;
constexpr uint8_t PORT_FLOATING_BUS = 0xFF;

class PortSpace {
public:
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);

    // The whole 8-bit index reaches the CMOS: this board has 256 bytes behind the one pair of
    // ports and no NMI mask bit in the index.
    uint8_t cmos(uint8_t index) const { return cmos_[index]; }
    void setCmos(uint8_t index, uint8_t value) { cmos_[index] = value; }
    uint8_t cmosIndex() const { return cmosIndex_; }
    uint8_t postCode() const { return postCode_; }

private:
    std::array<uint8_t, 256> cmos_{};
    uint8_t cmosIndex_ = 0;
    uint8_t postCode_ = 0;
};

} // namespace host
