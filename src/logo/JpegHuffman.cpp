#include "logo/JpegHuffman.h"

constexpr UINT8 JPEG_ZIGZAG_TO_ROW_MAJOR[JPEG_BLOCK_SIZE] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

constexpr UINT8 MARKER_PREFIX = 0xFF;
constexpr UINT8 STUFFED_ZERO = 0x00;
constexpr UINT8 MARKER_RST0 = 0xD0;
constexpr UINTN RESTART_MARKER_KINDS = 8;

constexpr INT32 BUFFER_BITS = 64;
// A code of up to 16 bits and a magnitude of up to 15 bits fit in what a refill leaves.
constexpr INT32 VALUE_BITS = 31;

// Tops the buffer up to more than 56 bits, a byte at a time, dropping stuffed zeros. At a marker
// or at the end of the data the reader stops and counts zero bits instead.
void Refill(JpegBitReader* reader) {
    while (reader->available <= BUFFER_BITS - 8) {
        if (!reader->stopped) {
            const UINT8* at = reader->next;
            UINT32 byte = at < reader->end ? *at : 0;
            bool stuffed = byte == MARKER_PREFIX && reader->end - at >= 2 && at[1] == STUFFED_ZERO;
            if (at < reader->end && (byte != MARKER_PREFIX || stuffed)) {
                reader->next = at + (stuffed ? 2 : 1);
                reader->buffer |= UINT64{byte} << (BUFFER_BITS - 8 - reader->available);
                reader->available += 8;
                continue;
            }
            reader->stopped = true;
        }
        reader->available += 8;
        reader->padding += 8;
    }
}

inline void Fill(JpegBitReader* reader) {
    if (reader->available < VALUE_BITS) {
        Refill(reader);
    }
}

inline void Consume(JpegBitReader* reader, UINT32 count) {
    reader->buffer <<= count;
    reader->available -= static_cast<INT32>(count);
}

// Bits handed out past the data's end make whatever used them broken.
inline bool Overran(const JpegBitReader* reader) {
    return reader->available < reader->padding;
}

// T.81 F.2.2.1: `size` (1 to 15) bits, a leading 0 bit marking a negative value, which is then
// the bits less 2^size - 1. The sign comes from the top bit without a branch.
inline INT32 ReceiveValue(JpegBitReader* reader, UINT32 size) {
    UINT64 top = reader->buffer;
    UINT32 bits = static_cast<UINT32>(top >> (BUFFER_BITS - size));
    Consume(reader, size);
    UINT32 positive = static_cast<UINT32>(static_cast<INT64>(top) >> 63);
    UINT32 bias = (UINT32{1} - (UINT32{1} << size)) & ~positive;
    return static_cast<INT32>(bits + bias);
}

// Codes longer than the lookahead: one comparison per length against the run of that length.
bool DecodeLongSymbol(JpegBitReader* reader, const HuffmanCodeList* list, UINT32* symbol) {
    for (UINT32 length = HUFFMAN_LOOKAHEAD_BITS + 1; length <= HUFFMAN_MAX_CODE_LENGTH; length++) {
        UINT32 code = static_cast<UINT32>(reader->buffer >> (BUFFER_BITS - length));
        UINTN first = list->firstOfLength[length];
        UINTN count = list->firstOfLength[length + 1] - first;
        // Codes below the run's first wrap to large offsets and fail the comparison too.
        UINT32 offset = code - list->triples[first].code;
        if (count != 0 && offset < count) {
            Consume(reader, length);
            *symbol = list->triples[first + offset].symbol;
            return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline bool DecodeSymbol(JpegBitReader* reader, const HuffmanCodeList* list,
                                                UINT32* symbol) {
    UINT32 entry = list->lookahead[reader->buffer >> (BUFFER_BITS - HUFFMAN_LOOKAHEAD_BITS)];
    if (entry == 0) {
        return DecodeLongSymbol(reader, list, symbol);
    }
    Consume(reader, entry >> 8);
    *symbol = entry & 0xFF;
    return true;
}

// The value entry of lookahead bits `bits` whose code is `length` bits long, or 0.
INT32 ValueEntry(UINTN bits, UINT32 length, UINT32 symbol) {
    UINT32 size = symbol & 0x0F;
    if (size == 0 || length + size > HUFFMAN_LOOKAHEAD_BITS) {
        return 0;
    }
    UINT32 magnitude = (bits >> (HUFFMAN_LOOKAHEAD_BITS - length - size)) & ((1u << size) - 1);
    UINT32 value = magnitude >> (size - 1) != 0 ? magnitude : magnitude + 1 - (1u << size);
    return static_cast<INT32>(value << 16 | (symbol >> 4) << 8 | (length + size));
}

// A DC difference (T.81 F.2.2.1), from the value table when its code and magnitude bits fit in
// the lookahead.
[[gnu::always_inline]] inline bool
DecodeDcDifference(JpegBitReader* reader, const HuffmanCodeList* list, INT32* difference) {
    INT32 fast = list->values[reader->buffer >> (BUFFER_BITS - HUFFMAN_LOOKAHEAD_BITS)];
    if (fast != 0) {
        Consume(reader, fast & 0xFF);
        *difference = fast >> 16;
        return true;
    }
    UINT32 symbol = 0;
    if (!DecodeSymbol(reader, list, &symbol)) {
        return false;
    }
    UINT32 size = symbol & 0x0F;
    *difference = size == 0 ? 0 : ReceiveValue(reader, size);
    return true;
}

// Every lookahead entry whose first bits are a code of that length names it.
void BuildLookahead(HuffmanCodeList* list) {
    for (UINT16& entry : list->lookahead) {
        entry = 0;
    }
    for (const HuffmanTriple* triple = list->triples; triple->length <= HUFFMAN_LOOKAHEAD_BITS;
         triple++) {
        UINTN spare = HUFFMAN_LOOKAHEAD_BITS - triple->length;
        UINTN first = UINTN{triple->code} << spare;
        for (UINTN i = 0; i < UINTN{1} << spare; i++) {
            list->lookahead[first + i] = static_cast<UINT16>(triple->length << 8 | triple->symbol);
        }
    }
    for (UINTN bits = 0; bits < (UINTN{1} << HUFFMAN_LOOKAHEAD_BITS); bits++) {
        UINT32 entry = list->lookahead[bits];
        list->values[bits] = entry == 0 ? 0 : ValueEntry(bits, entry >> 8, entry & 0xFF);
    }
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
    BuildLookahead(list);
    return true;
}

void StartBitReader(JpegBitReader* reader, const UINT8* data, const UINT8* end) {
    *reader = {data, end, 0, 0, 0, false};
}

bool ReadBits(JpegBitReader* reader, UINTN count, UINT32* bits) {
    Fill(reader);
    *bits = count == 0 ? 0 : static_cast<UINT32>(reader->buffer >> (BUFFER_BITS - count));
    Consume(reader, static_cast<UINT32>(count));
    return !Overran(reader);
}

bool DecodeHuffmanValue(JpegBitReader* reader, const HuffmanCodeList* list, UINT8* symbol,
                        INT32* value) {
    Fill(reader);
    UINT32 decoded = 0;
    if (!DecodeSymbol(reader, list, &decoded)) {
        return false;
    }
    UINT32 size = decoded & 0x0F;
    *symbol = static_cast<UINT8>(decoded);
    *value = size == 0 ? 0 : ReceiveValue(reader, size);
    return !Overran(reader);
}

bool DecodeBlock(JpegBitReader* reader, JpegBlockCoder* coder, INT16 coefficients[JPEG_BLOCK_SIZE],
                 UINTN* lastIndex) {
    Fill(reader);
    INT32 difference = 0;
    if (!DecodeDcDifference(reader, coder->dcCodes, &difference)) {
        return false;
    }
    coder->predictor = static_cast<INT16>(coder->predictor + difference);
    const UINT8* quantization = coder->quantization;
    coefficients[0] = static_cast<INT16>(coder->predictor * quantization[0]);
    UINTN last = 0;
    UINT32 symbol = 0;
    const HuffmanCodeList* acCodes = coder->acCodes;
    for (UINTN k = 1; k < JPEG_BLOCK_SIZE; k++) {
        Fill(reader);
        // Most values: code and magnitude in one look.
        INT32 fast = acCodes->values[reader->buffer >> (BUFFER_BITS - HUFFMAN_LOOKAHEAD_BITS)];
        if (fast != 0) {
            Consume(reader, fast & 0xFF);
            k += (fast >> 8) & 0x0F;
            if (k >= JPEG_BLOCK_SIZE) {
                return false;
            }
            coefficients[JPEG_ZIGZAG_TO_ROW_MAJOR[k]] =
                static_cast<INT16>((fast >> 16) * quantization[k]);
            last = k;
            continue;
        }
        if (!DecodeSymbol(reader, acCodes, &symbol)) {
            return false;
        }
        if (symbol == 0) {
            break;
        }
        // The high nibble counts the zeros before this value; 0xF0 (sixteen zeros) carries a
        // zero value of its own.
        k += symbol >> 4;
        UINT32 size = symbol & 0x0F;
        if (k >= JPEG_BLOCK_SIZE) {
            return false;
        }
        if (size != 0) {
            INT32 value = ReceiveValue(reader, size);
            coefficients[JPEG_ZIGZAG_TO_ROW_MAJOR[k]] = static_cast<INT16>(value * quantization[k]);
            last = k;
        }
    }
    *lastIndex = last;
    return !Overran(reader);
}

bool PassRestartMarker(JpegBitReader* reader, UINTN number) {
    Refill(reader);
    if (!reader->stopped || reader->available - reader->padding >= 8) {
        return false;
    }
    // T.81 B.1.1.2: any number of 0xFF fill bytes may come before a marker.
    const UINT8* at = reader->next;
    while (reader->end - at >= 2 && at[0] == MARKER_PREFIX && at[1] == MARKER_PREFIX) {
        at++;
    }
    UINT8 expected = static_cast<UINT8>(MARKER_RST0 + number % RESTART_MARKER_KINDS);
    if (reader->end - at < 2 || at[0] != MARKER_PREFIX || at[1] != expected) {
        return false;
    }
    StartBitReader(reader, at + 2, reader->end);
    return true;
}
