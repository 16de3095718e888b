/*
 * Reads and writes are dispatched on the port number; the index port selects the CMOS byte that
 * the data port then reaches, so the index must be written first.
 */
#include "platform/host/PortSpace.h"

namespace host {

uint8_t PortSpace::read(uint16_t port) const {
    switch (port) {
    case PORT_CMOS_INDEX:
        return cmosIndex_;
    case PORT_CMOS_DATA:
        return cmos_[cmosIndex_];
    case PORT_POST_CODE:
        return postCode_;
    default:
        return PORT_FLOATING_BUS;
    }
}

void PortSpace::write(uint16_t port, uint8_t value) {
    switch (port) {
    case PORT_CMOS_INDEX:
        cmosIndex_ = value;
        break;
    case PORT_CMOS_DATA:
        // The index stays put after an access, so repeated writes hit the same byte.
        cmos_[cmosIndex_] = value;
        break;
    case PORT_POST_CODE:
        postCode_ = value;
        break;
    default:
        break;
    }
}

} // namespace host
