// The board's JPEG decoder protocol, served by the driver's own baseline decoder, for firmware
// that carries no decoder of its own.
#pragma once

#include "efi/platform/JpegDecoder.h"

// The protocol's member. The pixel buffer's row length is the picture's width. Pictures that do
// not start with a start-of-image marker give JPEG_DECODE_NOT_JPEG, pictures outside the
// decoder's profile (its marker scan refuses them) JPEG_DECODE_UNSUPPORTED, both with
// EFI_UNSUPPORTED; broken ones give JPEG_DECODE_CORRUPTED with
// EFI_VOLUME_CORRUPTED. Width and height are reported once the frame header is read, so a caller
// told EFI_BUFFER_TOO_SMALL knows them too.
EFI_STATUS EFIAPI DecodeJpegImage(JPEG_DECODER_PROTOCOL* This, const UINT8* ImageData,
                                  UINT32 ImageDataSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** PixelBuffer,
                                  UINTN* PixelBufferSize, UINTN* Height, UINTN* Width,
                                  JPEG_DECODER_STATUS* DecoderStatus);

// Installs the protocol on *handle (a new handle when it is null) through the boot services.
[[nodiscard]] EFI_STATUS InstallJpegDecoderStandIn(EFI_HANDLE* handle);
