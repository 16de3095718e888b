#include "logo/JpegHuffman.h"

namespace {

constexpr UINT8 MARKER_PREFIX = 0xFF;
constexpr UINT8 STUFFED_ZERO = 0x00;

// Takes the next data byte. A 0xFF byte is followed by a stuffed zero, which is dropped, or by a
// marker code; a marker has no place in the scan data of this profile, so both of its bytes are
// passed over and the byte after them is taken.
bool FetchByte(JpegBitReader* reader) {
    while (reader->next < reader->end) {
        UINT8 byte = *reader->next++;
        if (byte != MARKER_PREFIX) {
            reader->current = byte;
            reader->bitsTaken = 0;
            return true;
        }
        if (reader->next == reader->end) {
            return false;
        }
        if (*reader->next++ == STUFFED_ZERO) {
            reader->current = MARKER_PREFIX;
            reader->bitsTaken = 0;
            return true;
        }
    }
    return false;
}

bool DecodeHuffmanSymbol(JpegBitReader* reader, const HuffmanCodeList* list, UINT8* symbol) {
    UINT32 code = 0;
    for (UINTN length = 1; length <= HUFFMAN_MAX_CODE_LENGTH; length++) {
        UINT32 bit = 0;
        if (!ReadBits(reader, 1, &bit)) {
            return false;
        }
        code = code << 1 | bit;
        UINTN first = list->firstOfLength[length];
        UINTN count = list->firstOfLength[length + 1] - first;
        // Codes below the run's first wrap to large offsets and fail the comparison too.
        UINT32 offset = code - list->triples[first].code;
        if (count != 0 && offset < count) {
            *symbol = static_cast<UINT8>(list->triples[first + offset].symbol);
            return true;
        }
    }
    return false;
}

} // namespace

UINTN HuffmanTableSize(const UINT8* table, UINTN available) {
    if (available < HUFFMAN_TABLE_HEADER_SIZE) {
        return 0;
    }
    UINTN symbols = 0;
    for (UINTN length = 1; length <= HUFFMAN_MAX_CODE_LENGTH; length++) {
        symbols += table[length];
    }
    if (symbols > HUFFMAN_MAX_SYMBOLS || symbols > available - HUFFMAN_TABLE_HEADER_SIZE) {
        return 0;
    }
    return HUFFMAN_TABLE_HEADER_SIZE + symbols;
}

// T.81 C.2: codes count up within a length and double from one length to the next.
bool BuildHuffmanCodeList(const UINT8* table, HuffmanCodeList* list) {
    const UINT8* symbols = table + HUFFMAN_TABLE_HEADER_SIZE;
    UINT32 code = 0;
    UINT16 index = 0;
    for (UINT16 length = 1; length <= HUFFMAN_MAX_CODE_LENGTH; length++) {
        list->firstOfLength[length] = index;
        for (UINTN count = table[length]; count > 0; count--) {
            list->triples[index] = {length, static_cast<UINT16>(code), symbols[index]};
            index++;
            code++;
        }
        if (code >= UINT32{1} << length) {
            return false;
        }
        code <<= 1;
    }
    list->firstOfLength[HUFFMAN_LIST_END] = index;
    list->triples[index] = {HUFFMAN_LIST_END, 0, 0};
    return true;
}

void StartBitReader(JpegBitReader* reader, const UINT8* data, const UINT8* end) {
    reader->next = data;
    reader->end = end;
    reader->current = 0;
    reader->bitsTaken = 8;
}

bool ReadBits(JpegBitReader* reader, UINTN count, UINT32* bits) {
    UINT32 result = 0;
    for (; count > 0; count--) {
        if (reader->bitsTaken == 8 && !FetchByte(reader)) {
            return false;
        }
        result = result << 1 | (reader->current >> (7 - reader->bitsTaken) & 1);
        reader->bitsTaken++;
    }
    *bits = result;
    return true;
}

bool DecodeHuffmanValue(JpegBitReader* reader, const HuffmanCodeList* list, UINT8* symbol,
                        INT32* value) {
    if (!DecodeHuffmanSymbol(reader, list, symbol)) {
        return false;
    }
    UINTN size = *symbol & 0x0F;
    UINT32 bits = 0;
    if (!ReadBits(reader, size, &bits)) {
        return false;
    }
    *value = static_cast<INT32>(bits);
    // T.81 F.2.2.1: a leading 0 bit marks a negative value.
    if (size > 0 && (bits >> (size - 1)) == 0) {
        *value -= static_cast<INT32>((UINT32{1} << size) - 1);
    }
    return true;
}

bool DecodeBlockCoefficients(JpegBitReader* reader, const HuffmanCodeList* dcCodes,
                             const HuffmanCodeList* acCodes, INT16 coefficients[JPEG_BLOCK_SIZE]) {
    for (UINTN k = 0; k < JPEG_BLOCK_SIZE; k++) {
        coefficients[k] = 0;
    }
    UINT8 symbol = 0;
    INT32 value = 0;
    if (!DecodeHuffmanValue(reader, dcCodes, &symbol, &value)) {
        return false;
    }
    coefficients[0] = static_cast<INT16>(value);
    for (UINTN k = 1; k < JPEG_BLOCK_SIZE; k++) {
        if (!DecodeHuffmanValue(reader, acCodes, &symbol, &value)) {
            return false;
        }
        if (symbol == 0) {
            return true;
        }
        // The high nibble counts the zeros before this value; 0xF0 (sixteen zeros) carries a
        // zero value of its own.
        k += symbol >> 4;
        if (k >= JPEG_BLOCK_SIZE) {
            return false;
        }
        coefficients[k] = static_cast<INT16>(value);
    }
    return true;
}
