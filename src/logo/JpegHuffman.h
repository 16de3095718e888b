// The entropy-coded side of the JPEG decoder: Huffman code lists built from DHT tables, the bit
// reader over the scan data, and the decoding of one 8x8 block's coefficients (ITU T.81,
// Annex C and F.2.2).
#pragma once

#include "efi/Base.h"

constexpr UINTN HUFFMAN_MAX_CODE_LENGTH = 16;
// T.81 B.2.4.2 allows at most 256 values in one table.
constexpr UINTN HUFFMAN_MAX_SYMBOLS = 256;
// The length of the triple that ends a code list.
constexpr UINT16 HUFFMAN_LIST_END = 17;
// A DHT table: the class-and-identifier byte, then the sixteen counts BITS[1..16].
constexpr UINTN HUFFMAN_TABLE_HEADER_SIZE = 17;

constexpr UINTN JPEG_BLOCK_SIZE = 64;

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
struct HuffmanCodeList {
    HuffmanTriple triples[HUFFMAN_MAX_SYMBOLS + 1];
    UINT16 firstOfLength[HUFFMAN_MAX_CODE_LENGTH + 2];
};

// The bytes the DHT table at `table` takes (header and symbols), or 0 when its header or its
// symbols do not fit in `available` bytes or it holds more than HUFFMAN_MAX_SYMBOLS symbols.
UINTN HuffmanTableSize(const UINT8* table, UINTN available);

// Builds the code list of a table that HuffmanTableSize accepted (T.81 C.2). False when the
// counts ask for more codes of some length than that length has, counting the all-ones code,
// which T.81 reserves.
[[nodiscard]] bool BuildHuffmanCodeList(const UINT8* table, HuffmanCodeList* list);

// Reads the scan data most significant bit first, never at or past `end`.
struct JpegBitReader {
    const UINT8* next;
    const UINT8* end;
    UINT8 current;
    // Bits of `current` already handed out; 8 makes the next read fetch a byte.
    UINT8 bitsTaken;
};

void StartBitReader(JpegBitReader* reader, const UINT8* data, const UINT8* end);

// The next `count` (at most 16) bits as a number, first bit highest. False when the data ends.
[[nodiscard]] bool ReadBits(JpegBitReader* reader, UINTN count, UINT32* bits);

// One Huffman-coded value: its symbol, and the signed number carried by the (symbol AND 0x0F)
// bits after the code (T.81 F.2.2.1). False when no code of up to 16 bits matches or the data
// ends.
[[nodiscard]] bool DecodeHuffmanValue(JpegBitReader* reader, const HuffmanCodeList* list,
                                      UINT8* symbol, INT32* value);

// One block's coefficients in zig-zag order, all zero but those coded; coefficient 0 is the DC
// difference, not yet added to its predictor. False on a decoding failure or a zero run that
// passes coefficient 63.
[[nodiscard]] bool DecodeBlockCoefficients(JpegBitReader* reader, const HuffmanCodeList* dcCodes,
                                           const HuffmanCodeList* acCodes,
                                           INT16 coefficients[JPEG_BLOCK_SIZE]);
