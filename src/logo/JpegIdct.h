// The JPEG decoder's block transform in 14-bit fixed point: dequantization, the zig-zag reorder
// and the separable inverse DCT (ITU T.81, A.3.3).
#pragma once

#include "efi/Base.h"
#include "logo/JpegHuffman.h"

// Multiplies each zig-zag coefficient by the quantization value at the same position and stores
// it at its row-major place in `block`.
void DequantizeBlock(const INT16 zigzag[JPEG_BLOCK_SIZE], const UINT8 quantization[JPEG_BLOCK_SIZE],
                     INT16 block[JPEG_BLOCK_SIZE]);

// The inverse DCT of a row-major block, in place: the rows first, then the columns. A block of
// DC value D alone becomes D / 8 everywhere; samples stay centred on 0.
void InverseDctBlock(INT16 block[JPEG_BLOCK_SIZE]);
