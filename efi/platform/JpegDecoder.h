// This board's own JPEG decoder protocol: turns a baseline JPEG picture into graphics-output
// pixels, for the badging pictures the platform supplies.
#pragma once

#include "efi/GraphicsOutput.h"

inline constexpr EFI_GUID JPEG_DECODER_PROTOCOL_GUID = {
    0xA9396A81, 0x6231, 0x4DD7, {0xBD, 0x9B, 0x2E, 0x6B, 0xF7, 0xEC, 0x73, 0xC2}};

// Why a picture could not be decoded, beside the EFI_STATUS.
enum JPEG_DECODER_STATUS : UINT32 {
    JPEG_DECODE_OK,
    JPEG_DECODE_NOT_JPEG,
    JPEG_DECODE_UNSUPPORTED,
    JPEG_DECODE_CORRUPTED,
    JPEG_DECODE_NO_MEMORY
};

struct JPEG_DECODER_PROTOCOL;

// Fills *PixelBuffer with Width x Height pixels, row after row, top row first. A null
// *PixelBuffer has the decoder allocate pool memory that the caller frees; a given buffer whose
// *PixelBufferSize is below the size needed gives EFI_BUFFER_TOO_SMALL with that size.
typedef EFI_STATUS(EFIAPI* JPEG_DECODER_DECODE_IMAGE)(JPEG_DECODER_PROTOCOL* This,
                                                      const UINT8* ImageData, UINT32 ImageDataSize,
                                                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL** PixelBuffer,
                                                      UINTN* PixelBufferSize, UINTN* Height,
                                                      UINTN* Width,
                                                      JPEG_DECODER_STATUS* DecoderStatus);

struct JPEG_DECODER_PROTOCOL {
    JPEG_DECODER_DECODE_IMAGE DecodeImage;
};
static_assert(sizeof(JPEG_DECODER_PROTOCOL) == 8);
