// The entropy-coded side of the JPEG decoder: Huffman code lists built from DHT tables with a
// lookahead table for the short codes, the bit reader over the scan data, and the decoding of
// one 8x8 block's coefficients (ITU T.81, Annex C and F.2.2).
#pragma once

#include "efi/Base.h"

constexpr UINTN HUFFMAN_MAX_CODE_LENGTH = 16;
// T.81 B.2.4.2 allows at most 256 values in one table.
constexpr UINTN HUFFMAN_MAX_SYMBOLS = 256;
// The length of the triple that ends a code list.
constexpr UINT16 HUFFMAN_LIST_END = 17;
// A DHT table: the class-and-identifier byte, then the sixteen counts BITS[1..16].
constexpr UINTN HUFFMAN_TABLE_HEADER_SIZE = 17;
// Codes up to this long are found with one look into the lookahead table; in the pictures a
// board carries nearly every code is.
constexpr UINTN HUFFMAN_LOOKAHEAD_BITS = 9;

constexpr UINTN JPEG_BLOCK_SIZE = 64;

// T.81 figure A.6: the row-major position of each coefficient in zig-zag order.
extern const UINT8 JPEG_ZIGZAG_TO_ROW_MAJOR[JPEG_BLOCK_SIZE];

// One code of a list: it is `length` bits long and stands for `symbol`.
struct HuffmanTriple {
    UINT16 length;
    UINT16 code;
    UINT16 symbol;
};
static_assert(sizeof(HuffmanTriple) == 6);
static_assert(offsetof(HuffmanTriple, code) == 2 && offsetof(HuffmanTriple, symbol) == 4);

// The triples ordered by length and ended by a triple of length HUFFMAN_LIST_END. Codes of one
// length are consecutive, so firstOfLength[L] (the index of the first triple of length L or
// longer, for L from 1 to 17) lets a lookup go straight to the one run of the length it needs.
// lookahead[b] holds length << 8 | symbol of the code that the HUFFMAN_LOOKAHEAD_BITS bits b
// begin with, or 0 when that code is longer. When the code and the magnitude bits after it both
// fit in b, values[b] holds the signed value << 16 | zero run << 8 | the bits they take, else 0.
struct HuffmanCodeList {
    HuffmanTriple triples[HUFFMAN_MAX_SYMBOLS + 1];
    UINT16 firstOfLength[HUFFMAN_MAX_CODE_LENGTH + 2];
    UINT16 lookahead[1u << HUFFMAN_LOOKAHEAD_BITS];
    INT32 values[1u << HUFFMAN_LOOKAHEAD_BITS];
};

// The bytes the DHT table at `table` takes (header and symbols), or 0 when its header or its
// symbols do not fit in `available` bytes or it holds more than HUFFMAN_MAX_SYMBOLS symbols.
UINTN HuffmanTableSize(const UINT8* table, UINTN available);

// Builds the code list of a table that HuffmanTableSize accepted (T.81 C.2). False when the
// counts ask for more codes of some length than that length has, counting the all-ones code,
// which T.81 reserves.
[[nodiscard]] bool BuildHuffmanCodeList(const UINT8* table, HuffmanCodeList* list);

// Reads the scan data most significant bit first, never at or past `end`. The data ends at the
// first marker (T.81 B.1.1.2: inside an entropy-coded segment 0xFF is always followed by a
// stuffed zero) or at `end`; past that the reader hands out zero bits and counts them, so that a
// block that needed them is known to be broken.
struct JpegBitReader {
    const UINT8* next;
    const UINT8* end;
    // The bits not yet handed out, the next one highest.
    UINT64 buffer;
    // Bits in `buffer`, and how many of the last of them are zeros from past the data.
    INT32 available;
    INT32 padding;
    // A marker or `end` was reached: `next` stays there.
    bool stopped;
};

void StartBitReader(JpegBitReader* reader, const UINT8* data, const UINT8* end);

// The next `count` (at most 16) bits as a number, first bit highest. False when the data ends.
[[nodiscard]] bool ReadBits(JpegBitReader* reader, UINTN count, UINT32* bits);

// One Huffman-coded value: its symbol, and the signed number carried by the (symbol AND 0x0F)
// bits after the code (T.81 F.2.2.1). False when no code of up to 16 bits matches or the data
// ends.
[[nodiscard]] bool DecodeHuffmanValue(JpegBitReader* reader, const HuffmanCodeList* list,
                                      UINT8* symbol, INT32* value);

// What a component's blocks are decoded with: its tables, quantization values in zig-zag order
// and the DC predictor (T.81 F.2.1.3.1), which wraps at 16 bits.
struct JpegBlockCoder {
    const HuffmanCodeList* dcCodes;
    const HuffmanCodeList* acCodes;
    const UINT8* quantization;
    INT16 predictor;
};

// Decodes the next block of a component into `coefficients`, which must be all zero: each coded
// value times its quantization value, at its row-major place, with the DC value added to the
// predictor first. *lastIndex is the zig-zag index of the last value set (0 when the block holds
// its DC value alone). False when no code matches, a zero run passes coefficient 63 or the data
// ended before the block did.
[[nodiscard]] bool DecodeBlock(JpegBitReader* reader, JpegBlockCoder* coder,
                               INT16 coefficients[JPEG_BLOCK_SIZE], UINTN* lastIndex);

// Passes the restart marker RSTn (T.81 B.2.5) that must end a restart interval, with n =
// `number` modulo 8, and starts the reader afresh after it. False when the interval left more
// than its padding bits undecoded or another marker (or none) comes next.
[[nodiscard]] bool PassRestartMarker(JpegBitReader* reader, UINTN number);
