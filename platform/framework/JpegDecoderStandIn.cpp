#include "platform/framework/JpegDecoderStandIn.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/Status.h"
#include "logo/JpegDecoder.h"

namespace {

constexpr UINT8 START_OF_IMAGE[] = {0xFF, 0xD8};

constinit JPEG_DECODER_PROTOCOL StandInInstance = {DecodeJpegImage};

// The frame of a picture the decoder can draw, or the status that refuses it.
EFI_STATUS ReadPicture(const UINT8* image, UINTN imageSize, JpegPictureInfo* info,
                       JPEG_DECODER_STATUS* decoderStatus) {
    if (imageSize < sizeof(START_OF_IMAGE) ||
        CompareBytes(image, START_OF_IMAGE, sizeof(START_OF_IMAGE)) != 0) {
        *decoderStatus = JPEG_DECODE_NOT_JPEG;
        return EFI_UNSUPPORTED;
    }
    JpegResult result = ReadJpegPictureInfo(image, imageSize, info);
    if (result == JPEG_RESULT_CORRUPT) {
        *decoderStatus = JPEG_DECODE_CORRUPTED;
        return EFI_VOLUME_CORRUPTED;
    }
    if (result != JPEG_RESULT_OK) {
        *decoderStatus = JPEG_DECODE_UNSUPPORTED;
        return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI DecodeJpegImage(JPEG_DECODER_PROTOCOL* This, const UINT8* ImageData,
                                  UINT32 ImageDataSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** PixelBuffer,
                                  UINTN* PixelBufferSize, UINTN* Height, UINTN* Width,
                                  JPEG_DECODER_STATUS* DecoderStatus) {
    if (ImageData == nullptr || PixelBuffer == nullptr || PixelBufferSize == nullptr ||
        Height == nullptr || Width == nullptr || DecoderStatus == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *DecoderStatus = JPEG_DECODE_OK;
    JpegPictureInfo info;
    EFI_STATUS status = ReadPicture(ImageData, ImageDataSize, &info, DecoderStatus);
    UINTN size = 0;
    // Both products are checked before they size a buffer: 800 x 600 gives 480,000 pixels and, at
    // 4 bytes each, 1,920,000 bytes. On overflow status still holds success, so EFI_UNSUPPORTED is
    // returned in its place.
    if (EFI_ERROR(status) || !CheckedMultiply(info.width, info.height, &size) ||
        !CheckedMultiply(size, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &size)) {
        return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
    }
    *Width = info.width;
    *Height = info.height;
    // Must be noted before ProvidePixelBuffer runs, because afterwards the pointer no longer tells
    // whether the caller brought the buffer.
    bool allocated = *PixelBuffer == nullptr;
    status = ProvidePixelBuffer(size, PixelBuffer, PixelBufferSize);
    if (status == EFI_OUT_OF_RESOURCES) {
        *DecoderStatus = JPEG_DECODE_NO_MEMORY;
    }
    if (EFI_ERROR(status)) {
        return status;
    }
    FillBytes(*PixelBuffer, size, 0);
    if (!DecodeJpeg(0, 0, ImageData, ImageDataSize, *PixelBuffer, info.width, info.height)) {
        // A buffer the caller brought stays the caller's after a failure, although its former
        // contents have been overwritten with zeros.
        if (allocated) {
            FreeAndClear(PixelBuffer);
        }
        *DecoderStatus = JPEG_DECODE_CORRUPTED;
        return EFI_VOLUME_CORRUPTED;
    }
    return EFI_SUCCESS;
}

EFI_STATUS InstallJpegDecoderStandIn(EFI_HANDLE* handle) {
    return BootServices->InstallProtocolInterface(handle, &JPEG_DECODER_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &StandInInstance);
}
