// Makes a firmware-volume instance over fuzz input and reads every file and section it accepts.
// The first byte picks how the image comes about: the input itself, or a volume built from the
// input (files and sections of fuzzed types, names and sizes, some without data checksums so
// that their section headers can be edited freely) with the rest of the input written over it as
// (offset, value) edits. The built volumes pass the checksums and reach the section walk.
#include "core/Globals.h"
#include "core/Memory.h"
#include "platform/framework/FirmwareVolume.h"
#include "platform/host/Firmware.h"
#include "tools/lib/FirmwareVolumeWriter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using tools::Bytes;

constexpr EFI_SECTION_TYPE SECTION_TYPES[] = {EFI_SECTION_FREEFORM_SUBTYPE_GUID, EFI_SECTION_RAW,
                                              EFI_SECTION_USER_INTERFACE, EFI_SECTION_PE32,
                                              EFI_SECTION_GUID_DEFINED};

// Four names, so that lookups find files and duplicates happen.
EFI_GUID FileName(uint8_t which) {
    return {0x5EC70000u + which, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0, 0, 0, which}};
}

tools::FvFileSpec FuzzedFile(FuzzedDataProvider& input) {
    tools::FvFileSpec file;
    file.name = FileName(input.ConsumeIntegralInRange<uint8_t>(0, 3));
    file.type = input.ConsumeBool() ? EFI_FV_FILETYPE_FREEFORM : input.ConsumeIntegral<uint8_t>();
    file.dataChecksum = input.ConsumeBool();
    file.rawData = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 48));
    int sections = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < sections; i++) {
        EFI_SECTION_TYPE type = input.PickValueInArray(SECTION_TYPES);
        file.sections.push_back(
            {type, input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40))});
    }
    return file;
}

Bytes BuiltVolume(FuzzedDataProvider& input) {
    tools::FvOptions options;
    options.blockSize = 0x100;
    options.erasePolarity = input.ConsumeBool();
    if (input.ConsumeBool()) {
        options.volumeName = FileName(9);
    }
    std::vector<tools::FvFileSpec> files;
    int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; i++) {
        files.push_back(FuzzedFile(input));
    }
    Bytes image = tools::BuildFirmwareVolume(files, options);
    while (input.remaining_bytes() >= 3) {
        size_t at = input.ConsumeIntegral<uint16_t>() % image.size();
        image[at] = input.ConsumeIntegral<uint8_t>();
    }
    return image;
}

void ReadSections(EFI_FIRMWARE_VOLUME_PROTOCOL* fv, const EFI_GUID& name) {
    for (UINTN instance = 0; instance < 32; instance++) {
        VOID* buffer = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        EFI_STATUS status =
            fv->ReadSection(fv, &name, EFI_SECTION_ALL, instance, &buffer, &size, &authentication);
        if (status != EFI_SUCCESS && status != EFI_NOT_FOUND) {
            abort();
        }
        FreeAndClear(&buffer);
        if (status == EFI_NOT_FOUND) {
            return;
        }
    }
}

void ReadEverything(EFI_FIRMWARE_VOLUME_PROTOCOL* fv) {
    std::vector<uint8_t> key(fv->KeySize, 0);
    for (int files = 0; files < 64; files++) {
        EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
        EFI_GUID name{};
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINTN size = 0;
        if (fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size) != EFI_SUCCESS) {
            return;
        }
        VOID* data = nullptr;
        UINT32 authentication = 0;
        if (fv->ReadFile(fv, &name, &data, &size, &type, &attributes, &authentication) !=
            EFI_SUCCESS) {
            abort();
        }
        FreeAndClear(&data);
        ReadSections(fv, name);
    }
}

host::Firmware& TheFirmware() {
    static host::Firmware* firmware = [] {
        auto* created = new host::Firmware();
        SetServiceGlobals(created->driverImageHandle(), created->systemTable());
        return created;
    }();
    return *firmware;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = TheFirmware();
    FuzzedDataProvider input(data, size);
    Bytes image = input.ConsumeBool() ? BuiltVolume(input) : input.ConsumeRemainingBytes<uint8_t>();
    // Volumes lie 8-byte aligned in memory, as new[] storage does; it is exactly as long as the
    // image, so that a read past its end is caught.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[image.size()]);
    if (!image.empty()) {
        std::memcpy(storage.get(), image.data(), image.size());
    }
    uint64_t liveBefore = firmware.poolStats().liveAllocations;
    FirmwareVolume* volume = nullptr;
    if (CreateFirmwareVolume(storage.get(), image.size(), &volume) == EFI_SUCCESS) {
        ReadEverything(&volume->Protocol);
        DestroyFirmwareVolume(&volume);
    }
    if (firmware.poolStats().liveAllocations != liveBefore) {
        abort();
    }
    return 0;
}
