#include "logo/JpegIdct.h"

namespace {

// T.81 figure A.6: the row-major position of each coefficient in zig-zag order.
constexpr UINT8 ZIGZAG_TO_ROW_MAJOR[JPEG_BLOCK_SIZE] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The transform's constants scaled by 2^14: cos(4pi/16), sqrt(2) cos(6pi/16), sqrt(2) cos(2pi/16),
// and 1 / (2 cos(k pi/16)) for k = 1, 3, 5, 7.
constexpr INT32 COS_4 = 11585;
constexpr INT32 ROOT2_COS_6 = 8867;
constexpr INT32 ROOT2_COS_2 = 21407;
constexpr INT32 HALF_SECANT_1 = 8352;
constexpr INT32 HALF_SECANT_3 = 9852;
constexpr INT32 HALF_SECANT_5 = 14745;
constexpr INT32 HALF_SECANT_7 = 41990;
constexpr int FRACTION_BITS = 14;

// The product as 32-bit hardware forms it: corrupt coefficients can push it past INT32, and
// then it wraps rather than being undefined.
inline INT32 Scaled(INT32 value, INT32 constant) {
    UINT32 product = static_cast<UINT32>(value) * static_cast<UINT32>(constant);
    return static_cast<INT32>(product) >> FRACTION_BITS;
}

// The one-dimensional transform of eight elements `stride` apart, in place.
void InverseDct8(INT16* elements, UINTN stride) {
    INT32 in0 = elements[0], in1 = elements[stride], in2 = elements[2 * stride];
    INT32 in3 = elements[3 * stride], in4 = elements[4 * stride], in5 = elements[5 * stride];
    INT32 in6 = elements[6 * stride], in7 = elements[7 * stride];

    INT32 e = Scaled(in7 + in5 + in1 + in3, COS_4);
    INT32 f = Scaled(in1 + in3 + e, ROOT2_COS_6);
    INT32 g = Scaled(in3 + in5, COS_4);
    INT32 c4 = Scaled(in4, COS_4);
    INT32 c0 = Scaled(in0, COS_4);
    INT32 l = c0 + c4;
    INT32 n = c0 - c4;
    INT32 m = Scaled(in6 + in2, COS_4);
    INT32 o = Scaled(in2 + m, ROOT2_COS_6);
    INT32 p = Scaled(in2 - m, ROOT2_COS_2);
    INT32 r = Scaled(in1 + g + f, HALF_SECANT_1);
    INT32 e2 = Scaled(in1 + in3 - e, ROOT2_COS_2);
    INT32 t = Scaled(in1 + e2 - g, HALF_SECANT_3);
    INT32 q = Scaled(in1 - g - e2, HALF_SECANT_5);
    INT32 d = Scaled(in1 + g - f, HALF_SECANT_7);

    elements[0] = static_cast<INT16>((l + o + r) >> 1);
    elements[stride] = static_cast<INT16>((n + p + t) >> 1);
    elements[2 * stride] = static_cast<INT16>((n - p + q) >> 1);
    elements[3 * stride] = static_cast<INT16>((l - o + d) >> 1);
    elements[4 * stride] = static_cast<INT16>((l - o - d) >> 1);
    elements[5 * stride] = static_cast<INT16>((n - p - q) >> 1);
    elements[6 * stride] = static_cast<INT16>((n + p - t) >> 1);
    elements[7 * stride] = static_cast<INT16>((l + o - r) >> 1);
}

} // namespace

void DequantizeBlock(const INT16 zigzag[JPEG_BLOCK_SIZE], const UINT8 quantization[JPEG_BLOCK_SIZE],
                     INT16 block[JPEG_BLOCK_SIZE]) {
    for (UINTN k = 0; k < JPEG_BLOCK_SIZE; k++) {
        block[ZIGZAG_TO_ROW_MAJOR[k]] = static_cast<INT16>(zigzag[k] * quantization[k]);
    }
}

void InverseDctBlock(INT16 block[JPEG_BLOCK_SIZE]) {
    for (UINTN row = 0; row < 8; row++) {
        InverseDct8(block + row * 8, 1);
    }
    for (UINTN column = 0; column < 8; column++) {
        InverseDct8(block + column, 8);
    }
}
