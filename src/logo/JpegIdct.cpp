#include "logo/JpegIdct.h"

namespace {

constexpr int CONST_BITS = 13;
// The column pass keeps two more bits than the samples need, for the row pass to round.
constexpr int PASS1_BITS = 2;
constexpr int COLUMN_SHIFT = CONST_BITS - PASS1_BITS;
// The row pass also takes out the transform's gain of 8.
constexpr int ROW_SHIFT = CONST_BITS + PASS1_BITS + 3;

// The factorisation's constants, x 2^13 and rounded.
constexpr INT64 FIX_0_298631336 = 2446;
constexpr INT64 FIX_0_390180644 = 3196;
constexpr INT64 FIX_0_541196100 = 4433;
constexpr INT64 FIX_0_765366865 = 6270;
constexpr INT64 FIX_0_899976223 = 7373;
constexpr INT64 FIX_1_175875602 = 9633;
constexpr INT64 FIX_1_501321110 = 12299;
constexpr INT64 FIX_1_847759065 = 15137;
constexpr INT64 FIX_1_961570560 = 16069;
constexpr INT64 FIX_2_053119869 = 16819;
constexpr INT64 FIX_2_562915447 = 20995;
constexpr INT64 FIX_3_072711026 = 25172;

// The level shift of T.81 A.3.1 and the clamp to 0..255, which the compiler makes two
// conditional moves; out-of-range values saturate as in the SSE2 transform.
inline UINT8 Sample(INT64 value) {
    INT64 shifted = value + 128;
    shifted = shifted < 0 ? 0 : shifted;
    return static_cast<UINT8>(shifted > 255 ? 255 : shifted);
}

// Zig-zag indexes below this lie in the block's top-left 4 x 4 (T.81 figure A.6).
constexpr UINTN TOP_LEFT_QUARTER_END = 10;

// One 8-point transform of in[0] ... in[7], of which those from INPUTS on are zero; out[i] =
// result i scaled by 2^(13 + shift) and rounded, before the shift. 64-bit arithmetic: any
// 16-bit coefficients stay far inside it.
template <UINTN INPUTS>
[[gnu::always_inline]] inline void Transform(const INT64 given[8], INT64 rounding, INT64 out[8]) {
    INT64 in[8];
    for (UINTN i = 0; i < 8; i++) {
        in[i] = i < INPUTS ? given[i] : 0;
    }
    // Even part: the rotation of inputs 2 and 6 by sqrt(2) c6.
    INT64 z1 = (in[2] + in[6]) * FIX_0_541196100;
    INT64 even2 = z1 - in[6] * FIX_1_847759065;
    INT64 even3 = z1 + in[2] * FIX_0_765366865;
    INT64 even0 = (in[0] + in[4]) * (INT64{1} << CONST_BITS) + rounding;
    INT64 even1 = (in[0] - in[4]) * (INT64{1} << CONST_BITS) + rounding;
    INT64 sum0 = even0 + even3, sum3 = even0 - even3;
    INT64 sum1 = even1 + even2, sum2 = even1 - even2;

    // Odd part: inputs 7, 5, 3 and 1.
    INT64 odd0 = in[7], odd1 = in[5], odd2 = in[3], odd3 = in[1];
    INT64 y1 = (odd0 + odd3) * -FIX_0_899976223;
    INT64 y2 = (odd1 + odd2) * -FIX_2_562915447;
    INT64 z5 = (odd0 + odd2 + odd1 + odd3) * FIX_1_175875602;
    INT64 y3 = (odd0 + odd2) * -FIX_1_961570560 + z5;
    INT64 y4 = (odd1 + odd3) * -FIX_0_390180644 + z5;
    odd0 = odd0 * FIX_0_298631336 + y1 + y3;
    odd1 = odd1 * FIX_2_053119869 + y2 + y4;
    odd2 = odd2 * FIX_3_072711026 + y2 + y3;
    odd3 = odd3 * FIX_1_501321110 + y1 + y4;

    out[0] = sum0 + odd3;
    out[7] = sum0 - odd3;
    out[1] = sum1 + odd2;
    out[6] = sum1 - odd2;
    out[2] = sum2 + odd1;
    out[5] = sum2 - odd1;
    out[3] = sum3 + odd0;
    out[4] = sum3 - odd0;
}

// Columns into the workspace, scaled up by 2^PASS1_BITS; only the first INPUTS columns and rows
// of the coefficients may be other than zero.
template <UINTN INPUTS> void TransformColumns(const INT16* coefficients, INT32* workspace) {
    for (UINTN column = 0; column < 8; column++) {
        const INT16* in = coefficients + column;
        INT32* out = workspace + column;
        if (column >= INPUTS) {
            for (UINTN row = 0; row < 8; row++) {
                out[row * 8] = 0;
            }
            continue;
        }
        INT32 ac = in[8] | in[16] | in[24];
        if (INPUTS > 4) {
            ac |= in[32] | in[40] | in[48] | in[56];
        }
        if (ac == 0) {
            INT32 flat = in[0] * (1 << PASS1_BITS);
            for (UINTN row = 0; row < 8; row++) {
                out[row * 8] = flat;
            }
            continue;
        }
        INT64 values[8] = {in[0], in[8], in[16], in[24]};
        if (INPUTS > 4) {
            values[4] = in[32], values[5] = in[40], values[6] = in[48], values[7] = in[56];
        }
        INT64 results[8];
        Transform<INPUTS>(values, INT64{1} << (COLUMN_SHIFT - 1), results);
        for (UINTN row = 0; row < 8; row++) {
            out[row * 8] = static_cast<INT32>(results[row] >> COLUMN_SHIFT);
        }
    }
}

// Rows of the workspace into samples; only the first INPUTS columns may be other than zero.
template <UINTN INPUTS> void TransformRows(const INT32* workspace, UINT8* samples, UINTN stride) {
    for (UINTN row = 0; row < 8; row++, workspace += 8, samples += stride) {
        const INT32* in = workspace;
        INT32 ac = in[1] | in[2] | in[3];
        if (INPUTS > 4) {
            ac |= in[4] | in[5] | in[6] | in[7];
        }
        if (ac == 0) {
            UINT8 flat = Sample((INT64{in[0]} + (1 << (PASS1_BITS + 2))) >> (PASS1_BITS + 3));
            for (UINTN column = 0; column < 8; column++) {
                samples[column] = flat;
            }
            continue;
        }
        INT64 values[8] = {in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]};
        INT64 results[8];
        Transform<INPUTS>(values, INT64{1} << (ROW_SHIFT - 1), results);
        for (UINTN column = 0; column < 8; column++) {
            samples[column] = Sample(results[column] >> ROW_SHIFT);
        }
    }
}

} // namespace

void InverseDctBlock(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride,
                     UINTN lastIndex) {
#if defined(__SSE2__) && !defined(JPEG_IDCT_PLAIN)
    (void)lastIndex;
    InverseDctBlockSse2(coefficients, samples, stride);
#else
    InverseDctBlockPlain(coefficients, samples, stride, lastIndex);
#endif
}

void InverseDctBlockPlain(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride,
                          UINTN lastIndex) {
    INT32 workspace[JPEG_BLOCK_SIZE];
    if (lastIndex < TOP_LEFT_QUARTER_END) {
        TransformColumns<4>(coefficients, workspace);
        TransformRows<4>(workspace, samples, stride);
        return;
    }
    TransformColumns<8>(coefficients, workspace);
    TransformRows<8>(workspace, samples, stride);
}

// What both passes give for a block of DC alone: the DC value / 8, rounded.
void InverseDctDcOnly(INT16 dc, UINT8* samples, UINTN stride) {
    UINT64 flat = Sample((INT64{dc} + 4) >> 3) * UINT64{0x0101010101010101};
    for (UINTN row = 0; row < 8; row++) {
        __builtin_memcpy(samples + row * stride, &flat, sizeof(flat));
    }
}
