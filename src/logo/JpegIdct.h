// The JPEG decoder's inverse DCT (ITU T.81, A.3.3) in integer arithmetic: the separable
// factorisation of Loeffler, Ligtenberg and Moschytz with 13-bit constants, columns first, every
// scaling step rounded. It is the "accurate integer" transform of the common JPEG libraries, so
// a picture decodes to the samples they give.
#pragma once

#include "efi/Base.h"
#include "logo/JpegHuffman.h"

// The samples of a block of dequantized row-major coefficients: level-shifted by 128, clamped
// to 0..255, eight per row, rows `stride` bytes apart. `lastIndex` is the zig-zag index of the
// last coefficient that may be other than zero (63 when not known). The SSE2 transform where
// the processor has it, as every x86-64 one does, else the plain one; a build that defines
// JPEG_IDCT_PLAIN takes the plain one everywhere (the benchmark measures both).
void InverseDctBlock(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride,
                     UINTN lastIndex);

// The plain transform. Columns and rows whose coefficients past the first are all zero take a
// short way, and so do blocks whose coefficients all lie in the top-left 4 x 4; the samples are
// the same.
void InverseDctBlockPlain(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride,
                          UINTN lastIndex);

#if defined(__SSE2__)
// The same transform eight lanes at a time, with the same samples for every block whose column
// pass stays within 16 bits (all that pictures hold; broken coefficients may differ).
void InverseDctBlockSse2(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride);
#endif

// The same for a block whose only coefficient is its DC value: one flat sample.
void InverseDctDcOnly(INT16 dc, UINT8* samples, UINTN stride);
