// The Framework and board protocols the host machine offers beside its UEFI services: the HII
// database with the built-in font, the print protocol, and firmware volumes such as the one that
// holds the driver's own file. They are the freestanding stand-ins of platform/framework, which
// allocate through the driver's service globals, so those must point at the firmware first.
#pragma once

#include "efi/LoadedImage.h"
#include "efi/framework/Hii.h"

#include <cstdint>
#include <memory>
#include <vector>

struct FirmwareVolume;
struct HiiDatabase;

namespace host {

class ProtocolDatabase;

class FrameworkServices {
public:
    explicit FrameworkServices(ProtocolDatabase& protocols);
    ~FrameworkServices();
    FrameworkServices(const FrameworkServices&) = delete;
    FrameworkServices& operator=(const FrameworkServices&) = delete;

    // Installs the HII database once and returns it.
    EFI_HII_PROTOCOL* installHiiDatabase();
    void installPrint();

    // Installs a Framework firmware-volume protocol over a copy of `image` on a new handle and
    // returns the handle; null when the image is refused.
    EFI_HANDLE mountVolume(const std::vector<uint8_t>& image);

    // Makes `fileName` of the volume the loaded image's own file, as firmware that loaded the
    // driver from that volume would: DeviceHandle is the volume, FilePath a firmware-file node.
    bool loadFromVolume(EFI_LOADED_IMAGE_PROTOCOL* loadedImage, const std::vector<uint8_t>& image,
                        const EFI_GUID& fileName);

private:
    struct Volume;

    ProtocolDatabase& protocols_;
    HiiDatabase* hii_ = nullptr;
    EFI_HANDLE hiiHandle_ = nullptr;
    bool printInstalled_ = false;
    std::vector<std::unique_ptr<Volume>> volumes_;
    std::vector<std::vector<uint8_t>> filePaths_;
};

} // namespace host
