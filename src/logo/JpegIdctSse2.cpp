// The accurate integer transform of JpegIdct.cpp with SSE2, which every x86-64 processor has
// and UEFI drivers may use: eight columns (then rows) at once in 16-bit lanes, each rotation a
// multiply-add of a pair of inputs with a pair of 13-bit constants into 32 bits. The products
// and sums are those of the plain transform, taken apart by distributing the constants, so the
// samples are the same wherever the column pass's results fit in 16 bits, as they do for every
// block a picture can hold. The compiler's intrinsics header generates the instructions inline
// and calls nothing.
#include "logo/JpegIdct.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

using Vector = __m128i;

// The factorisation's constants x 2^13 (see JpegIdct.cpp) and the sums and differences of them
// that multiply each input once the shared products are distributed.
constexpr INT16 C0541 = 4433;
constexpr INT16 C0899 = 7373;
constexpr INT16 C1175 = 9633;
constexpr INT16 C2562 = 20995;
constexpr INT16 C0541_PLUS_C0765 = 4433 + 6270;
constexpr INT16 C0541_MINUS_C1847 = 4433 - 15137;
constexpr INT16 C1175_MINUS_C1961 = 9633 - 16069;
constexpr INT16 C1175_MINUS_C0390 = 9633 - 3196;
constexpr INT16 C0298_MINUS_C0899 = 2446 - 7373;
constexpr INT16 C1501_MINUS_C0899 = 12299 - 7373;
constexpr INT16 C2053_MINUS_C2562 = 16819 - 20995;
constexpr INT16 C3072_MINUS_C2562 = 25172 - 20995;
constexpr INT16 ONE = 1 << 13;

constexpr int COLUMN_SHIFT = 11;
constexpr int ROW_SHIFT = 18;

// x * first + y * second in each 32-bit lane, for `pairs` interleaving x and y.
inline Vector MultiplyAdd(Vector pairs, INT16 first, INT16 second) {
    return _mm_madd_epi16(
        pairs, _mm_set_epi16(second, first, second, first, second, first, second, first));
}

// Eight 16-bit vectors, in[0] to in[7], as the eight inputs of a transform lane by lane.
struct Inputs {
    Vector in[8];
};

// Lanes 0-3 (or 4-7) of x and y interleaved.
template <bool HIGH> inline Vector Unpack(Vector x, Vector y) {
    return HIGH ? _mm_unpackhi_epi16(x, y) : _mm_unpacklo_epi16(x, y);
}

// One half (lanes 0-3, or 4-7 when HIGH) of the transform of every lane, into 32-bit results
// scaled by 2^13 and rounded, before their shift.
template <bool HIGH> void TransformHalf(const Inputs& inputs, Vector rounding, Vector out[8]) {
    const Vector* in = inputs.in;
    Vector pair04 = Unpack<HIGH>(in[0], in[4]);
    Vector pair26 = Unpack<HIGH>(in[2], in[6]);
    Vector even0 = _mm_add_epi32(MultiplyAdd(pair04, ONE, ONE), rounding);
    Vector even1 = _mm_add_epi32(MultiplyAdd(pair04, ONE, -ONE), rounding);
    Vector even3 = MultiplyAdd(pair26, C0541_PLUS_C0765, C0541);
    Vector even2 = MultiplyAdd(pair26, C0541, C0541_MINUS_C1847);

    Vector pair75 = Unpack<HIGH>(in[7], in[5]);
    Vector pair31 = Unpack<HIGH>(in[3], in[1]);
    Vector shared3 = _mm_add_epi32(MultiplyAdd(pair75, C1175_MINUS_C1961, C1175),
                                   MultiplyAdd(pair31, C1175_MINUS_C1961, C1175));
    Vector shared4 = _mm_add_epi32(MultiplyAdd(pair75, C1175, C1175_MINUS_C0390),
                                   MultiplyAdd(pair31, C1175, C1175_MINUS_C0390));
    Vector pair71 = Unpack<HIGH>(in[7], in[1]);
    Vector pair53 = Unpack<HIGH>(in[5], in[3]);
    Vector odd0 = _mm_add_epi32(MultiplyAdd(pair71, C0298_MINUS_C0899, -C0899), shared3);
    Vector odd3 = _mm_add_epi32(MultiplyAdd(pair71, -C0899, C1501_MINUS_C0899), shared4);
    Vector odd1 = _mm_add_epi32(MultiplyAdd(pair53, C2053_MINUS_C2562, -C2562), shared4);
    Vector odd2 = _mm_add_epi32(MultiplyAdd(pair53, -C2562, C3072_MINUS_C2562), shared3);

    Vector sum0 = _mm_add_epi32(even0, even3), sum3 = _mm_sub_epi32(even0, even3);
    Vector sum1 = _mm_add_epi32(even1, even2), sum2 = _mm_sub_epi32(even1, even2);
    out[0] = _mm_add_epi32(sum0, odd3);
    out[7] = _mm_sub_epi32(sum0, odd3);
    out[1] = _mm_add_epi32(sum1, odd2);
    out[6] = _mm_sub_epi32(sum1, odd2);
    out[2] = _mm_add_epi32(sum2, odd1);
    out[5] = _mm_sub_epi32(sum2, odd1);
    out[3] = _mm_add_epi32(sum3, odd0);
    out[4] = _mm_sub_epi32(sum3, odd0);
}

// The transform of every lane, shifted down by SHIFT and packed back to 16 bits.
template <int SHIFT> Inputs Transform(const Inputs& inputs, Vector rounding) {
    Vector low[8];
    Vector high[8];
    TransformHalf<false>(inputs, rounding, low);
    TransformHalf<true>(inputs, rounding, high);
    Inputs out;
    for (UINTN i = 0; i < 8; i++) {
        out.in[i] = _mm_packs_epi32(_mm_srai_epi32(low[i], SHIFT), _mm_srai_epi32(high[i], SHIFT));
    }
    return out;
}

// Rows into columns: out.in[c] lane r = in.in[r] lane c.
Inputs Transpose(const Inputs& rows) {
    const Vector* w = rows.in;
    Vector a0 = _mm_unpacklo_epi16(w[0], w[1]), a1 = _mm_unpackhi_epi16(w[0], w[1]);
    Vector a2 = _mm_unpacklo_epi16(w[2], w[3]), a3 = _mm_unpackhi_epi16(w[2], w[3]);
    Vector a4 = _mm_unpacklo_epi16(w[4], w[5]), a5 = _mm_unpackhi_epi16(w[4], w[5]);
    Vector a6 = _mm_unpacklo_epi16(w[6], w[7]), a7 = _mm_unpackhi_epi16(w[6], w[7]);
    Vector b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    Vector b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    Vector b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    Vector b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    return {{_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
             _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
             _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)}};
}

} // namespace

void InverseDctBlockSse2(const INT16 coefficients[JPEG_BLOCK_SIZE], UINT8* samples, UINTN stride) {
    Inputs rows;
    for (UINTN row = 0; row < 8; row++) {
        rows.in[row] = _mm_loadu_si128(reinterpret_cast<const Vector*>(coefficients + row * 8));
    }
    // Columns first, two bits kept for the rows' rounding; the rows' rounding also adds the
    // level shift of 128.
    Inputs workspace = Transform<COLUMN_SHIFT>(rows, _mm_set1_epi32(1 << (COLUMN_SHIFT - 1)));
    Inputs columns = Transform<ROW_SHIFT>(
        Transpose(workspace), _mm_set1_epi32((1 << (ROW_SHIFT - 1)) + (128 << ROW_SHIFT)));
    Inputs result = Transpose(columns);
    for (UINTN row = 0; row < 8; row += 2) {
        // Clamped to 0..255 by the unsigned saturation of the pack.
        Vector two = _mm_packus_epi16(result.in[row], result.in[row + 1]);
        _mm_storel_epi64(reinterpret_cast<Vector*>(samples + row * stride), two);
        _mm_storel_epi64(reinterpret_cast<Vector*>(samples + (row + 1) * stride),
                         _mm_srli_si128(two, 8));
    }
}

#endif
