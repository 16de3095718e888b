// The JPEG decoder's inverse DCT (ITU T.81, A.3.3) in integer arithmetic: the separable
// factorisation of Loeffler, Ligtenberg and Moschytz with 13-bit constants, columns first, every
// scaling step rounded. It is the "accurate integer" transform of the common JPEG libraries, so
// a picture decodes to the samples they give.
#pragma once

#include "efi/Base.h"
#include "logo/JpegHuffman.h"

// Clamping to 0..255 by one look into a table: JPEG_CLAMP[v + JPEG_CLAMP_OFFSET] is v clamped,
// for v from -JPEG_CLAMP_OFFSET to JPEG_CLAMP_SIZE - JPEG_CLAMP_OFFSET - 1, without a branch.
constexpr UINTN JPEG_CLAMP_OFFSET = 384;
constexpr UINTN JPEG_CLAMP_SIZE = 1024;
struct JpegClampTable {
    UINT8 values[JPEG_CLAMP_SIZE];
    constexpr UINT8 operator[](UINTN index) const { return values[index]; }
};
extern const JpegClampTable JPEG_CLAMP;

// The samples of a block of dequantized row-major coefficients: level-shifted by 128, clamped
// to 0..255, eight per row, rows `stride` bytes apart. `lastIndex` is the zig-zag index of the
// last coefficient that may be other than zero (63 when not known). Columns and rows whose
// coefficients past the first are all zero take a short way, and so do blocks whose
// coefficients all lie in the top-left 4 x 4; the samples are the same.
void InverseDctBlock(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride,
                     UINTN lastIndex);

// The same for a block whose only coefficient is its DC value: one flat sample.
void InverseDctDcOnly(INT16 dc, UINT8* samples, UINTN stride);
