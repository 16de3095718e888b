// The driver's own firmware volume and the pictures it carries, on arbitrary volumes: the input
// after its first byte is the volume the driver was loaded from (the demo board names its file
// 7AECFCE9-7227-497F-B449-F115D2506828), on a fresh machine with a display. The driver reads its
// string package and its setup data from its own file as its entry does, shows the logo (bit 0
// of the first byte: through an OEM-badging protocol whose logo and badge are the volume's own
// picture files; otherwise the default logo file), draws a string over it, and returns to the
// text screen with its small picture.
#include "boot/Variables.h"
#include "bootflow/ConsoleArrival.h"
#include "core/DriverStrings.h"
#include "core/FreeformSection.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/FormStrings.h"
#include "forms/SetupData.h"
#include "logo/GraphicsString.h"
#include "logo/LogoDisplay.h"
#include "logo/LogoFiles.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/GraphicsOutput.h"
#include "tests/support/DriverGlobals.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr EFI_GUID DEMO_DRIVER_FILE = {
    0x7AECFCE9, 0x7227, 0x497F, {0xB4, 0x49, 0xF1, 0x15, 0xD2, 0x50, 0x68, 0x28}};

std::vector<uint8_t> RawFile(const EFI_GUID& name) {
    UINT8* bytes = nullptr;
    UINTN size = 0;
    if (ReadRawSectionFile(&name, &bytes, &size) != EFI_SUCCESS) {
        return {};
    }
    std::vector<uint8_t> copy(bytes, bytes + size);
    FreeAndClear(&bytes);
    return copy;
}

void InstallBadging(host::Firmware& firmware) {
    std::vector<host::BadgingPicture> pictures;
    std::vector<uint8_t> logo = RawFile(DEFAULT_LOGO_FILE_GUID);
    std::vector<uint8_t> small = RawFile(TEXT_SCREEN_PICTURE_FILE_GUID);
    if (!logo.empty()) {
        pictures.push_back({BADGING_TYPE_LOGO, EfiBadgingFormatJPEG, logo});
    }
    if (!small.empty()) {
        host::BadgingPicture badge = {BADGING_TYPE_BADGE, EfiBadgingFormatBMP, small};
        badge.attribute = EfiBadgingDisplayAttributeRightBottom;
        pictures.push_back(badge);
    }
    firmware.framework().installBadging(pictures);
}

void ReadOwnSections() {
    (void)RegisterDriverStrings(ImageHandle, &DriverStringsHandle);
    VOID* section = nullptr;
    UINTN size = 0;
    if (ReadOwnFreeformSection(ImageHandle, &SETUP_DATA_SECTION_GUID, &section, &size) ==
        EFI_SUCCESS) {
        if (size > SECTION_SUBTYPE_GUID_SIZE) {
            (void)IndexSetupData(static_cast<UINT8*>(section) + SECTION_SUBTYPE_GUID_SIZE,
                                 size - SECTION_SUBTYPE_GUID_SIZE);
        }
        ResetSetupData();
        FreeAndClear(&section);
    }
}

void ShowPictures(host::Firmware& firmware, bool withBadging) {
    GraphicsOutput = firmware.graphics().protocol();
    if (withBadging) {
        InstallBadging(firmware);
    }
    (void)ShowLogo();
    LogoShown = TRUE;
    (void)DrawGraphicsString(u"12", 10, 10, EfiBadgingDisplayAttributeCustomized, 0x008399B1, 0);
    RestoreTextScreen();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    host::FirmwareOptions options;
    options.graphicsModes = {{800, 600}, {1024, 768}};
    auto firmware = std::make_unique<host::Firmware>(options);
    SetServiceGlobals(firmware->driverImageHandle(), firmware->systemTable());
    firmware->framework().installHiiDatabase();
    firmware->framework().installConsoleControl();
    if (firmware->framework().loadFromVolume(firmware->driverLoadedImage(),
                                             std::vector<uint8_t>(data + 1, data + size),
                                             DEMO_DRIVER_FILE)) {
        ReadOwnSections();
        ShowPictures(*firmware, (data[0] & 1) != 0);
    }
    // The machine goes with this input, and the driver's globals with it.
    firmware.reset();
    ResetDriverGlobals();
    return 0;
}
