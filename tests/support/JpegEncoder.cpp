/*
 * Turns an RGB picture into a complete baseline JPEG stream, and finds markers in such a stream.
 * EncodeJpeg writes the header, table and frame segments in order, then appends the scan that
 * EncodeScan builds. For the scan, pixels become padded YCbCr planes, MCUs are cut into 8x8
 * blocks, and the blocks are transformed, quantized and written as Huffman codes through one
 * BitWriter. The same quantization arrays and Huffman counts feed the table segments and the
 * coding, so the two cannot disagree. Each component carries a DC predictor from block to block,
 * which restart markers reset.
 */
#include "tests/support/JpegEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Block = std::array<int, 64>;
using Plane = std::vector<double>;

// T.81 figure A.6: the row-major position of each coefficient in zig-zag order.
constexpr std::array<int, 64> ZIGZAG = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 tables K.1 and K.2, row-major.
constexpr std::array<int, 64> LUMINANCE_QUANTIZATION = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> CHROMINANCE_QUANTIZATION = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// T.81 K.3: counts of codes of lengths 1 to 16, then the values in code order.
struct HuffmanCounts {
    // counts[n - 1] is the number of codes of length n. The counts must add up to values.size(),
    // because CodesOf takes that many values in turn.
    std::array<uint8_t, 16> counts;
    // In a DC table a value is a size category. In an AC table the high four bits are the number
    // of zeros before a coefficient and the low four bits its size, so 0x21 means two zeros and
    // then a value of one bit.
    std::vector<uint8_t> values;
};

const HuffmanCounts DC_LUMINANCE = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanCounts DC_CHROMINANCE = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// The last count, 0x7D, means 125 codes of 16 bits; all the counts together give the 162 values
// listed.
const HuffmanCounts AC_LUMINANCE = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
     0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
     0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
     0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
     0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};
const HuffmanCounts AC_CHROMINANCE = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
     0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18,
     0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
     0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
     0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
     0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};

// The code sits in the low `length` bits. A length of 0 marks a symbol the table does not have,
// for which BitWriter::put writes nothing.
struct Code {
    uint16_t bits = 0;
    int length = 0;
};

// T.81 C.2: the code of each symbol.
std::array<Code, 256> CodesOf(const HuffmanCounts& table) {
    std::array<Code, 256> codes{};
    uint16_t code = 0;
    size_t next = 0;
    // Codes of one length are consecutive numbers. DC_LUMINANCE has no code of one bit and a
    // single one of two bits, 00 for value 0; the next number, 1, is shifted to 010, so values 1
    // to 5 get 010 to 110 and value 6 gets 1110.
    for (int length = 1; length <= 16; length++) {
        for (int i = 0; i < table.counts[length - 1]; i++) {
            codes[table.values[next++]] = {code++, length};
        }
        // Needed after a length without codes too, since the next code must still grow by one bit.
        code <<= 1;
    }
    return codes;
}

// The IJG quality scaling, stored in zig-zag order.
std::array<uint8_t, 64> ScaledTable(const std::array<int, 64>& base, int quality) {
    // Comes first, because a quality of 0 would make the next line divide by zero.
    quality = std::clamp(quality, 1, 100);
    // A percentage: quality 50 gives 100 and leaves the base table as it is, 25 gives 200 and 90
    // gives 20.
    int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<uint8_t, 64> table{};
    for (int k = 0; k < 64; k++) {
        // Adding 50 rounds to the nearest: at quality 90 a base value of 16 becomes (16 * 20 + 50)
        // / 100 = 3. The lower limit matters at quality 100, where scale is 0 and Quantize would
        // otherwise divide by 0; the upper one keeps the value within the single byte that the
        // table segment has for it.
        table[k] = static_cast<uint8_t>(std::clamp((base[ZIGZAG[k]] * scale + 50) / 100, 1, 255));
    }
    return table;
}

// Collects bits into bytes, highest bit first. filled_ counts the bits waiting in current_ and is
// below 8 between calls, so a value of 0 means the output stands at a byte boundary.
class BitWriter {
public:
    // Writes the low `length` bits of `bits` and ignores those above them; a length of 0 writes
    // nothing, which PutValue relies on for the value 0.
    void put(uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; i--) {
            current_ = static_cast<uint8_t>(current_ << 1 | (bits >> i & 1));
            if (++filled_ == 8) {
                emit();
            }
        }
    }
    // Pads the last byte with 1 bits (T.81 F.1.2.3).
    void flush() {
        // Adds nothing at a byte boundary. A last byte that the padding turns into 0xFF still goes
        // through emit and is stuffed like the others.
        while (filled_ != 0) {
            put(1, 1);
        }
    }
    // A marker starts at a byte boundary, hence the flush. Its bytes go straight to bytes_,
    // because emit would put a 0 after the 0xFF and turn the marker into data.
    void marker(uint8_t code) {
        flush();
        bytes_.push_back(0xFF);
        bytes_.push_back(code);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void emit() {
        bytes_.push_back(current_);
        // A 0xFF in the coded data is followed by a 0 byte, so that a decoder does not take it and
        // the next byte for a marker.
        if (current_ == 0xFF) {
            bytes_.push_back(0x00);
        }
        current_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// The three planes of a picture, padded to whole MCUs by repeating the last column and row.
struct Planes {
    int width = 0;
    int height = 0;
    std::array<Plane, 3> samples;
};

// Converts with the full-range JFIF equations, where Cb and Cr are centred on 128. The results
// stay unrounded doubles, so that the only rounding is the one in Quantize.
Planes ToYCbCr(const RgbPicture& picture, int mcuWidth, int mcuHeight) {
    Planes planes;
    // Rounds up to a multiple of the MCU: a width of 17 with MCUs of 16 gives (17 + 15) / 16 * 16
    // = 32. A width or height of 0 stays 0, and no pixel is read.
    planes.width = (picture.width + mcuWidth - 1) / mcuWidth * mcuWidth;
    planes.height = (picture.height + mcuHeight - 1) / mcuHeight * mcuHeight;
    for (Plane& plane : planes.samples) {
        plane.resize(static_cast<size_t>(planes.width) * planes.height);
    }
    for (int y = 0; y < planes.height; y++) {
        for (int x = 0; x < planes.width; x++) {
            const uint8_t* rgb =
                picture.at(std::min(x, picture.width - 1), std::min(y, picture.height - 1));
            double r = rgb[0], g = rgb[1], b = rgb[2];
            size_t at = static_cast<size_t>(y) * planes.width + x;
            planes.samples[0][at] = 0.299 * r + 0.587 * g + 0.114 * b;
            planes.samples[1][at] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
            planes.samples[2][at] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
        }
    }
    return planes;
}

// Luminance blocks across and down an MCU; chroma has one block each.
struct Layout {
    // Both serve twice: as the number of luminance blocks and, for chroma, as the size of the box
    // of pixels that SampleBlock averages into one sample.
    int across = 1;
    int down = 1;
    bool grey = false;
};

Layout LayoutOf(JpegSampling sampling) {
    switch (sampling) {
    case JpegSampling::Full444:
        return {1, 1};
    case JpegSampling::Half422:
        return {2, 1};
    case JpegSampling::Half440:
        return {1, 2};
    case JpegSampling::Quarter420:
        return {2, 2};
    case JpegSampling::Quarter411:
        return {4, 1};
    case JpegSampling::Grey:
        return {1, 1, true};
    }
    // Reached only by a value outside the enumeration, which is then coded as 4:4:4.
    return {};
}

// The 8x8 samples at (left, top), averaged over boxes of factorX x factorY pixels.
std::array<double, 64> SampleBlock(const Planes& planes, int component, int left, int top,
                                   int factorX, int factorY) {
    std::array<double, 64> block{};
    // i runs row by row through the block. With factors of 2 and 2, sample 9 is column 1 of row 1
    // and averages the pixels at left + 2, left + 3 and top + 2, top + 3. The planes are padded to
    // whole MCUs, so the boxes stay inside them.
    for (int i = 0; i < 64; i++) {
        double sum = 0;
        for (int dy = 0; dy < factorY; dy++) {
            for (int dx = 0; dx < factorX; dx++) {
                int x = left + (i % 8) * factorX + dx;
                int y = top + (i / 8) * factorY + dy;
                sum += planes.samples[component][static_cast<size_t>(y) * planes.width + x];
            }
        }
        block[i] = sum / (factorX * factorY);
    }
    return block;
}

// Forward DCT (T.81 A.3.3) and quantization, in zig-zag order.
Block Quantize(const std::array<double, 64>& samples, const std::array<uint8_t, 64>& table) {
    Block coefficients{};
    // k counts in zig-zag order, the order of `table` as ScaledTable stores it, so table[k]
    // belongs to the coefficient with horizontal frequency u and vertical frequency v.
    for (int k = 0; k < 64; k++) {
        int u = ZIGZAG[k] % 8;
        int v = ZIGZAG[k] / 8;
        double sum = 0;
        for (int i = 0; i < 64; i++) {
            int x = i % 8;
            int y = i / 8;
            // Subtracting 128 centres the samples on 0. A block of 255 throughout sums to 127 * 64
            // = 8128 at k = 0, which the factors below bring to 8128 / 2 / 4 = 1016; divided by a
            // table value of 3 it is stored as 339.
            sum += (samples[i] - 128) * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
        }
        double cu = u == 0 ? std::sqrt(0.5) : 1;
        double cv = v == 0 ? std::sqrt(0.5) : 1;
        // lround rounds to the nearest integer, halves away from zero; a plain cast would cut
        // towards zero.
        coefficients[k] = static_cast<int>(std::lround(sum * cu * cv / 4 / table[k]));
    }
    return coefficients;
}

// The magnitude category and its bits (T.81 F.1.2.1).
void PutValue(BitWriter& writer, const std::array<Code, 256>& codes, int run, int value) {
    int magnitude = std::abs(value);
    int size = 0;
    // Ends with the number of bits the magnitude needs: 0 for 0, 1 for 1, 2 for 2 and 3, 3 for 4
    // to 7.
    while (magnitude >> size) {
        size++;
    }
    // The run must be at most 15 to fit its four bits; EncodeBlock sees to that. A DC difference
    // passes a run of 0, so that the symbol is the size alone.
    const Code& code = codes[run << 4 | size];
    writer.put(code.bits, code.length);
    // A negative value is stored as itself plus 2^size - 1, so its first bit is 0 while that of a
    // positive one is 1. With size 2, 3 is written as 11 and -3 as -3 + 4 - 1 = 0, that is 00.
    uint32_t bits = value >= 0 ? value : value + (1 << size) - 1;
    writer.put(bits, size);
}

// The coding state of one component. Cb and Cr use equal tables but need a coder each, because
// their predictors differ. The quantization table is borrowed and must outlive the coder.
struct ComponentCoder {
    const std::array<uint8_t, 64>* quantization;
    std::array<Code, 256> dc;
    std::array<Code, 256> ac;
    // The quantized DC value of the component's previous block, 0 at the start of the scan and
    // after a restart marker.
    int predictor = 0;
};

// Blocks of a component must come here in the order of the scan, since the DC value is written as
// the difference from the block before.
void EncodeBlock(BitWriter& writer, ComponentCoder& coder, const std::array<double, 64>& samples) {
    Block coefficients = Quantize(samples, *coder.quantization);
    PutValue(writer, coder.dc, 0, coefficients[0] - coder.predictor);
    coder.predictor = coefficients[0];
    int run = 0;
    for (int k = 1; k < 64; k++) {
        if (coefficients[k] == 0) {
            run++;
            continue;
        }
        // A symbol holds a run of 15 at most, and 0xF0 stands for 16 zeros: a run of 35 takes two
        // of them and leaves 3 for PutValue. They are written only once a nonzero coefficient
        // follows, so zeros at the end of a block never produce them.
        for (; run > 15; run -= 16) {
            writer.put(coder.ac[0xF0].bits, coder.ac[0xF0].length);
        }
        PutValue(writer, coder.ac, run, coefficients[k]);
        run = 0;
    }
    // One end-of-block code replaces all trailing zeros. When coefficient 63 is nonzero the run is
    // 0 and no code is written, because the block is already full.
    if (run > 0) {
        writer.put(coder.ac[0x00].bits, coder.ac[0x00].length);
    }
}

// The order is fixed by the format: luminance blocks row by row, then one Cb and one Cr block.
// With 4:2:0 that makes 4 + 1 + 1 blocks for 16x16 pixels. The layout must be the one PutFrame
// announced.
void EncodeMcu(BitWriter& writer, std::array<ComponentCoder, 3>& coders, const Planes& planes,
               int left, int top, const Layout& layout) {
    for (int down = 0; down < layout.down; down++) {
        for (int across = 0; across < layout.across; across++) {
            EncodeBlock(writer, coders[0],
                        SampleBlock(planes, 0, left + across * 8, top + down * 8, 1, 1));
        }
    }
    for (int component = 1; component < (layout.grey ? 1 : 3); component++) {
        EncodeBlock(writer, coders[component],
                    SampleBlock(planes, component, left, top, layout.across, layout.down));
    }
}

// T.81 F.1.2.3 and B.2.1: a restart marker after each interval, counting 0 to 7, and the DC
// predictions start again from 0.
void RestartIfDue(BitWriter& writer, std::array<ComponentCoder, 3>& coders, int mcus,
                  int interval) {
    // mcus counts the MCUs already written. The check runs before the next one, so no marker
    // follows the last MCU of the picture.
    if (interval == 0 || mcus == 0 || mcus % interval != 0) {
        return;
    }
    // With an interval of 2, the marker is 0xD0 after 2 MCUs, 0xD1 after 4, 0xD7 after 16 and 0xD0
    // again after 18.
    writer.marker(static_cast<uint8_t>(0xD0 + (mcus / interval - 1) % 8));
    for (ComponentCoder& coder : coders) {
        coder.predictor = 0;
    }
}

// Returns the entropy-coded data alone, with its restart markers; EncodeJpeg adds the start of
// scan before it and the end of image after it.
std::vector<uint8_t> EncodeScan(const RgbPicture& picture, const JpegEncoderOptions& options,
                                const std::array<uint8_t, 64>& luminance,
                                const std::array<uint8_t, 64>& chrominance) {
    Layout layout = LayoutOf(options.sampling);
    int mcuWidth = 8 * layout.across;
    int mcuHeight = 8 * layout.down;
    Planes planes = ToYCbCr(picture, mcuWidth, mcuHeight);
    std::array<ComponentCoder, 3> coders = {
        ComponentCoder{&luminance, CodesOf(DC_LUMINANCE), CodesOf(AC_LUMINANCE)},
        ComponentCoder{&chrominance, CodesOf(DC_CHROMINANCE), CodesOf(AC_CHROMINANCE)},
        ComponentCoder{&chrominance, CodesOf(DC_CHROMINANCE), CodesOf(AC_CHROMINANCE)}};
    BitWriter writer;
    int mcus = 0;
    for (int top = 0; top < planes.height; top += mcuHeight) {
        for (int left = 0; left < planes.width; left += mcuWidth) {
            RestartIfDue(writer, coders, mcus++, options.restartInterval);
            EncodeMcu(writer, coders, planes, left, top, layout);
        }
    }
    writer.flush();
    return writer.bytes();
}

void PutSegment(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body) {
    // The length counts its own two bytes but not the marker, so a table of 65 bytes is announced
    // as 67. A body can have 65533 bytes at most.
    size_t length = body.size() + 2;
    out.insert(out.end(),
               {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), body.begin(), body.end());
}

// The high four bits of the identifier byte are 0, which announces entries of 8 bits. The table is
// already in the zig-zag order the segment requires.
std::vector<uint8_t> QuantizationTable(uint8_t identifier, const std::array<uint8_t, 64>& table) {
    std::vector<uint8_t> body = {identifier};
    body.insert(body.end(), table.begin(), table.end());
    return body;
}

// The high four bits of the first byte are 0 for a DC and 1 for an AC table, the low four the
// number by which the start of scan selects it. The codes are not stored; a decoder derives them
// from the counts as CodesOf does.
std::vector<uint8_t> HuffmanTable(uint8_t classAndIdentifier, const HuffmanCounts& table) {
    std::vector<uint8_t> body = {classAndIdentifier};
    body.insert(body.end(), table.counts.begin(), table.counts.end());
    body.insert(body.end(), table.values.begin(), table.values.end());
    return body;
}

// One segment holding every table, or one segment per table.
void PutTables(std::vector<uint8_t>& out, uint8_t code,
               const std::vector<std::vector<uint8_t>>& tables, bool oneSegment) {
    if (!oneSegment) {
        for (const std::vector<uint8_t>& table : tables) {
            PutSegment(out, code, table);
        }
        return;
    }
    // Joining works because each table starts with its own identifier byte and its length follows
    // from its contents.
    std::vector<uint8_t> body;
    for (const std::vector<uint8_t>& table : tables) {
        body.insert(body.end(), table.begin(), table.end());
    }
    PutSegment(out, code, body);
}

void PutHeader(std::vector<uint8_t>& out, const JpegEncoderOptions& options) {
    // Start of image has no length field, so it does not go through PutSegment; the JFIF segment
    // must come directly after it.
    out.insert(out.end(), {0xFF, 0xD8});
    PutSegment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    if (options.textPosition) {
        const JpegTextPosition& at = *options.textPosition;
        PutSegment(out, 0xFE,
                   {'C', 'O', 'L', '$', static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.x >> 8),
                    static_cast<uint8_t>(at.y), static_cast<uint8_t>(at.y >> 8)});
    }
}

// Gives the true picture size, height first, not the padded one, so that a decoder drops the
// repeated columns and rows. The sampling byte holds the factors in four bits each: 4:2:0 gives
// 0x22 for luminance, while chroma is 0x11 with quantization table 1.
void PutFrame(std::vector<uint8_t>& out, const RgbPicture& picture, const Layout& layout) {
    std::vector<uint8_t> body = {8,
                                 static_cast<uint8_t>(picture.height >> 8),
                                 static_cast<uint8_t>(picture.height),
                                 static_cast<uint8_t>(picture.width >> 8),
                                 static_cast<uint8_t>(picture.width),
                                 static_cast<uint8_t>(layout.grey ? 1 : 3),
                                 1,
                                 static_cast<uint8_t>(layout.across << 4 | layout.down),
                                 0};
    if (!layout.grey) {
        body.insert(body.end(), {2, 0x11, 1, 3, 0x11, 1});
    }
    PutSegment(out, 0xC0, body);
}

} // namespace

// The tables and the restart interval must precede the scan that uses them. For a grey picture the
// chrominance tables are left out, as no component refers to them.
std::vector<uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegEncoderOptions& options) {
    std::array<uint8_t, 64> luminance = ScaledTable(LUMINANCE_QUANTIZATION, options.quality);
    std::array<uint8_t, 64> chrominance = ScaledTable(CHROMINANCE_QUANTIZATION, options.quality);
    Layout layout = LayoutOf(options.sampling);
    std::vector<uint8_t> out;
    PutHeader(out, options);
    std::vector<std::vector<uint8_t>> quantization = {QuantizationTable(0, luminance)};
    std::vector<std::vector<uint8_t>> huffman = {HuffmanTable(0x00, DC_LUMINANCE),
                                                 HuffmanTable(0x10, AC_LUMINANCE)};
    if (!layout.grey) {
        quantization.push_back(QuantizationTable(1, chrominance));
        huffman.push_back(HuffmanTable(0x01, DC_CHROMINANCE));
        huffman.push_back(HuffmanTable(0x11, AC_CHROMINANCE));
    }
    PutTables(out, 0xDB, quantization, options.oneQuantizationSegment);
    PutFrame(out, picture, layout);
    PutTables(out, 0xC4, huffman, options.oneHuffmanSegment);
    if (options.restartInterval != 0) {
        PutSegment(out, 0xDD,
                   {static_cast<uint8_t>(options.restartInterval >> 8),
                    static_cast<uint8_t>(options.restartInterval)});
    }
    if (layout.grey) {
        PutSegment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});
    } else {
        // Component 1 uses the DC and AC tables 0, components 2 and 3 the tables 1. The closing 0,
        // 63, 0 says that the one scan holds all coefficients at full precision, as baseline
        // requires.
        PutSegment(out, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    }
    std::vector<uint8_t> scan = EncodeScan(picture, options, luminance, chrominance);
    out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Header segments are walked by their lengths, so that table bytes are never taken for a marker;
// after the start of scan the entropy-coded data is searched byte by byte.
std::optional<size_t> FindJpegMarker(const std::vector<uint8_t>& jpeg, uint8_t code) {
    size_t at = 0;
    // Four bytes are needed to read a marker and its length. A walk that meets a byte other than
    // 0xFF, or fewer than four bytes, goes on with the search below from where it stopped.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        uint8_t found = jpeg[at + 1];
        if (found == code) {
            return at;
        }
        // Start of image is skipped by its two bytes alone, having no length to read.
        if (found == 0xD8) {
            at += 2;
            continue;
        }
        size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        at += 2 + length;
        if (found == 0xDA) {
            break;
        }
    }
    // A 0xFF of the coded data is followed by a stuffed 0, so a match with a nonzero code here is
    // a real marker, such as a restart or the end of image. A length that led past the end makes
    // this loop do nothing.
    for (; at + 1 < jpeg.size(); at++) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code) {
            return at;
        }
    }
    return std::nullopt;
}
