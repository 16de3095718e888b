/*
 * Copies the ops and fills in the header space that the constructor reserved.
 */
#include "tools/boardc/VfrIfrWriter.h"

namespace tools {

std::vector<uint8_t> IfrWriter::Finish() const {
    std::vector<uint8_t> package = bytes_;
    EFI_HII_PACK_HEADER header = {Size(), EFI_HII_IFR};
    std::memcpy(package.data(), &header, sizeof header);
    return package;
}

} // namespace tools
