#include "logo/JpegMarkers.h"

#include "core/Memory.h"

namespace {

// T.81 table B.1.
constexpr UINT8 MARKER_PREFIX = 0xFF;
constexpr UINT8 MARKER_SOF0 = 0xC0;
constexpr UINT8 MARKER_DHT = 0xC4;
constexpr UINT8 MARKER_EOI = 0xD9;
constexpr UINT8 MARKER_SOS = 0xDA;
constexpr UINT8 MARKER_DQT = 0xDB;
constexpr UINT8 MARKER_DRI = 0xDD;
constexpr UINT8 MARKER_APP0 = 0xE0;

constexpr UINTN LENGTH_FIELD_SIZE = 2;

// Frame header offsets from its length field (T.81 B.2.2).
constexpr UINTN FRAME_PRECISION = 2;
constexpr UINTN FRAME_HEIGHT = 3;
constexpr UINTN FRAME_WIDTH = 5;
constexpr UINTN FRAME_COMPONENT_COUNT = 7;
constexpr UINTN FRAME_FIRST_SAMPLING = 9;
constexpr UINTN FRAME_COMPONENT_SIZE = 3;
constexpr UINTN FRAME_FIXED_SIZE = 8;
constexpr UINT8 BASELINE_PRECISION = 8;

// A scan header (T.81 B.2.3) is 6 bytes with its length field and 2 per component.
constexpr UINTN SCAN_FIXED_SIZE = 6;
constexpr UINTN SCAN_COMPONENT_SIZE = 2;

// A DRI segment (T.81 B.2.4.4): the length field and the interval in MCUs.
constexpr UINTN RESTART_SEGMENT_SIZE = 4;

// A DQT table: precision-and-identifier byte and 64 one-byte values (T.81 B.2.4.1).
constexpr UINTN QUANTIZATION_TABLE_SIZE = 1 + JPEG_BLOCK_SIZE;
constexpr UINTN QUANTIZATION_TABLES = 2;
constexpr UINTN HUFFMAN_TABLES = 4;
// Huffman slots by class and identifier: DC 0, DC 1, AC 0, AC 1. A greyscale picture uses the
// luminance tables alone.
constexpr UINT8 HUFFMAN_SLOTS_GREY = 0b0101;
constexpr UINT8 HUFFMAN_SLOTS_COLOUR = 0b1111;

constexpr UINT8 JFIF_IDENTIFIER[] = {'J', 'F', 'I', 'F', 0};

// Bytes of the picture from a segment's length field on, as far as that length reaches.
struct JpegSegment {
    const UINT8* data;
    UINTN size;
};

// What the walk noted, before any table is read.
struct MarkerScan {
    bool jfif;
    bool frameFound;
    JpegSegment frame;
    const UINT8* scanData;
    UINTN scanHeaderSize;
    UINT16 restartInterval;
    JpegSegment quantization[QUANTIZATION_TABLES];
    UINTN quantizationCount;
    JpegSegment huffman[HUFFMAN_TABLES];
    UINTN huffmanCount;
};

UINT16 ReadBigEndian16(const UINT8* bytes) {
    return static_cast<UINT16>(bytes[0] << 8 | bytes[1]);
}

// The segment whose marker is at `at`; false when its length field or the length it gives does
// not fit in the picture.
bool SegmentAt(const UINT8* image, UINTN imageSize, UINTN at, JpegSegment* segment) {
    UINTN start = at + 2;
    if (!RangeFits(start, LENGTH_FIELD_SIZE, imageSize)) {
        return false;
    }
    UINTN length = ReadBigEndian16(image + start);
    if (length < LENGTH_FIELD_SIZE || !RangeFits(start, length, imageSize)) {
        return false;
    }
    *segment = {image + start, length};
    return true;
}

// The rest of a segment after `offset` bytes; empty when the segment is shorter.
JpegSegment Advance(JpegSegment segment, UINTN offset) {
    if (offset > segment.size) {
        return {segment.data + segment.size, 0};
    }
    return {segment.data + offset, segment.size - offset};
}

bool IsJfif(JpegSegment segment) {
    JpegSegment identifier = Advance(segment, LENGTH_FIELD_SIZE);
    return identifier.size >= sizeof(JFIF_IDENTIFIER) &&
           CompareBytes(identifier.data, JFIF_IDENTIFIER, sizeof(JFIF_IDENTIFIER)) == 0;
}

// The tables are read after the walk; a count past what the profile uses is kept only as a
// count, which then fails the scan.
void KeepTableSegment(JpegSegment* kept, UINTN capacity, UINTN* count, JpegSegment segment) {
    if (*count < capacity) {
        kept[*count] = Advance(segment, LENGTH_FIELD_SIZE);
    }
    (*count)++;
}

JpegResult NoteSegment(UINT8 code, JpegSegment segment, MarkerScan* scan) {
    switch (code) {
    case MARKER_APP0:
        scan->jfif = scan->jfif || IsJfif(segment);
        return JPEG_RESULT_OK;
    case MARKER_SOF0:
        scan->frame = segment;
        scan->frameFound = true;
        return JPEG_RESULT_OK;
    case MARKER_DHT:
        KeepTableSegment(scan->huffman, HUFFMAN_TABLES, &scan->huffmanCount, segment);
        return JPEG_RESULT_OK;
    case MARKER_DQT:
        KeepTableSegment(scan->quantization, QUANTIZATION_TABLES, &scan->quantizationCount,
                         segment);
        return JPEG_RESULT_OK;
    case MARKER_DRI:
        if (segment.size != RESTART_SEGMENT_SIZE) {
            return JPEG_RESULT_CORRUPT;
        }
        scan->restartInterval = ReadBigEndian16(segment.data + LENGTH_FIELD_SIZE);
        return JPEG_RESULT_OK;
    default:
        // Start of scan: whether it holds every component is known once the frame is read.
        scan->scanHeaderSize = segment.size;
        scan->scanData = segment.data + segment.size;
        return JPEG_RESULT_OK;
    }
}

JpegResult NoteMarker(const UINT8* image, UINTN imageSize, UINTN at, MarkerScan* scan) {
    UINT8 code = image[at + 1];
    if (code != MARKER_APP0 && code != MARKER_SOF0 && code != MARKER_DHT && code != MARKER_DQT &&
        code != MARKER_SOS && code != MARKER_DRI) {
        return JPEG_RESULT_OK;
    }
    JpegSegment segment;
    if (!SegmentAt(image, imageSize, at, &segment)) {
        return JPEG_RESULT_CORRUPT;
    }
    return NoteSegment(code, segment, scan);
}

// The offset of the next 0xFF byte from `at` on, or imageSize. The scan data makes up most of
// a picture and holds few of them, so it is searched eight bytes at a time: a 0xFF byte is a
// zero byte of the word's complement.
UINTN NextMarkerPrefix(const UINT8* image, UINTN imageSize, UINTN at) {
    constexpr UINT64 LOW_BITS = 0x0101010101010101;
    constexpr UINT64 HIGH_BITS = 0x8080808080808080;
    for (; imageSize - at >= sizeof(UINT64); at += sizeof(UINT64)) {
        UINT64 word = 0;
        __builtin_memcpy(&word, image + at, sizeof(word));
        UINT64 complement = ~word;
        if (((complement - LOW_BITS) & ~complement & HIGH_BITS) != 0) {
            break;
        }
    }
    while (at < imageSize && image[at] != MARKER_PREFIX) {
        at++;
    }
    return at;
}

// Segment lengths do not steer the walk: every 0xFF byte up to the end-of-image marker is looked
// at. A length is only checked against the picture's end before its segment is read.
JpegResult WalkMarkers(const UINT8* image, UINTN imageSize, MarkerScan* scan) {
    for (UINTN at = 0; at + 1 < imageSize; at++) {
        at = NextMarkerPrefix(image, imageSize, at);
        if (at + 1 >= imageSize) {
            break;
        }
        if (image[at + 1] == MARKER_EOI) {
            return JPEG_RESULT_OK;
        }
        JpegResult result = NoteMarker(image, imageSize, at, scan);
        if (result != JPEG_RESULT_OK) {
            return result;
        }
    }
    return JPEG_RESULT_CORRUPT;
}

// Sampling factors of 1 to 4 whose ratio to the largest is 1, 2 or 4 on each axis, so that
// every component's samples widen to pixels by whole repeats, and at most 10 blocks an MCU.
// A single component is coded one block at a time whatever its factors say (T.81 A.2.2).
bool SamplingHandled(const JpegFrame& frame) {
    UINTN largest[2] = {1, 1};
    UINTN blocks = 0;
    for (UINTN component = 0; component < frame.componentCount; component++) {
        UINTN factors[2] = {UINTN{frame.sampling[component]} >> 4,
                            UINTN{frame.sampling[component]} & 0x0F};
        for (UINTN axis = 0; axis < 2; axis++) {
            if (factors[axis] == 0 || factors[axis] > JPEG_MAX_SAMPLING) {
                return false;
            }
            largest[axis] = factors[axis] > largest[axis] ? factors[axis] : largest[axis];
        }
        blocks += factors[0] * factors[1];
    }
    for (UINTN component = 0; component < frame.componentCount; component++) {
        UINTN factors[2] = {UINTN{frame.sampling[component]} >> 4,
                            UINTN{frame.sampling[component]} & 0x0F};
        for (UINTN axis = 0; axis < 2; axis++) {
            UINTN ratio = largest[axis] / factors[axis];
            if (largest[axis] % factors[axis] != 0 || (ratio != 1 && ratio != 2 && ratio != 4)) {
                return false;
            }
        }
    }
    return frame.componentCount == 1 || blocks <= JPEG_MAX_MCU_BLOCKS;
}

JpegResult ReadFrame(JpegSegment header, JpegFrame* frame) {
    if (header.size <= FRAME_COMPONENT_COUNT) {
        return JPEG_RESULT_CORRUPT;
    }
    UINT8 components = header.data[FRAME_COMPONENT_COUNT];
    if (components != 1 && components != JPEG_COMPONENTS) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    if (header.size < FRAME_FIXED_SIZE + components * FRAME_COMPONENT_SIZE) {
        return JPEG_RESULT_CORRUPT;
    }
    frame->height = ReadBigEndian16(header.data + FRAME_HEIGHT);
    frame->width = ReadBigEndian16(header.data + FRAME_WIDTH);
    frame->componentCount = components;
    for (UINTN component = 0; component < components; component++) {
        frame->sampling[component] =
            header.data[FRAME_FIRST_SAMPLING + component * FRAME_COMPONENT_SIZE];
    }
    // A zero height would be given later by a DNL marker, which this profile does not have.
    bool baseline = header.data[FRAME_PRECISION] == BASELINE_PRECISION;
    return baseline && frame->width != 0 && frame->height != 0 && SamplingHandled(*frame)
               ? JPEG_RESULT_OK
               : JPEG_RESULT_UNSUPPORTED;
}

// The tables of the kept DQT segments, each segment read table after table to its end: at most
// two in all, of which identifiers 0 and 1 are kept and others passed over. Table 0 must be
// there, and table 1 too for a colour picture.
JpegResult LoadQuantizationTables(const MarkerScan* scan, JpegHeaders* headers) {
    if (scan->quantizationCount > QUANTIZATION_TABLES) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    bool loaded[QUANTIZATION_TABLES] = {};
    UINTN tables = 0;
    for (UINTN segment = 0; segment < scan->quantizationCount; segment++) {
        JpegSegment remaining = scan->quantization[segment];
        do {
            if (remaining.size < QUANTIZATION_TABLE_SIZE) {
                return JPEG_RESULT_CORRUPT;
            }
            if (++tables > QUANTIZATION_TABLES) {
                return JPEG_RESULT_UNSUPPORTED;
            }
            UINT8 identifier = remaining.data[0];
            if (identifier < QUANTIZATION_TABLES) {
                CopyBytes(headers->quantization[identifier], remaining.data + 1, JPEG_BLOCK_SIZE);
                loaded[identifier] = true;
            }
            remaining = Advance(remaining, QUANTIZATION_TABLE_SIZE);
        } while (remaining.size != 0);
    }
    bool colour = headers->frame.componentCount == JPEG_COMPONENTS;
    return loaded[0] && (loaded[1] || !colour) ? JPEG_RESULT_OK : JPEG_RESULT_UNSUPPORTED;
}

// Where a table goes by its class-and-identifier byte (T.81 B.2.4.2): 0 to 3 for DC 0, DC 1,
// AC 0 and AC 1; HUFFMAN_TABLES for a table this profile does not use.
UINTN HuffmanSlot(UINT8 classAndIdentifier) {
    UINTN tableClass = classAndIdentifier >> 4;
    UINTN identifier = classAndIdentifier & 0x0F;
    if (tableClass > 1 || identifier > 1) {
        return HUFFMAN_TABLES;
    }
    return tableClass * 2 + identifier;
}

// Builds the code list of one table and notes its slot in `loaded`.
JpegResult LoadHuffmanTable(const UINT8* table, JpegHeaders* headers, UINT8* loaded) {
    UINTN slot = HuffmanSlot(table[0]);
    if (slot == HUFFMAN_TABLES) {
        return JPEG_RESULT_OK;
    }
    HuffmanCodeList* list = slot < 2 ? &headers->dcCodes[slot] : &headers->acCodes[slot - 2];
    if (!BuildHuffmanCodeList(table, list)) {
        return JPEG_RESULT_CORRUPT;
    }
    *loaded |= static_cast<UINT8>(1u << slot);
    return JPEG_RESULT_OK;
}

// The tables of the kept DHT segments, each read table after table to its end: at most four in
// all, which must load the code lists the picture's components use.
JpegResult LoadHuffmanTables(const MarkerScan* scan, JpegHeaders* headers) {
    if (scan->huffmanCount > HUFFMAN_TABLES) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    UINT8 loaded = 0;
    UINTN tables = 0;
    for (UINTN segment = 0; segment < scan->huffmanCount; segment++) {
        JpegSegment remaining = scan->huffman[segment];
        do {
            UINTN tableSize = HuffmanTableSize(remaining.data, remaining.size);
            if (tableSize == 0) {
                return JPEG_RESULT_CORRUPT;
            }
            if (++tables > HUFFMAN_TABLES) {
                return JPEG_RESULT_UNSUPPORTED;
            }
            JpegResult result = LoadHuffmanTable(remaining.data, headers, &loaded);
            if (result != JPEG_RESULT_OK) {
                return result;
            }
            remaining = Advance(remaining, tableSize);
        } while (remaining.size != 0);
    }
    bool colour = headers->frame.componentCount == JPEG_COMPONENTS;
    UINT8 needed = colour ? HUFFMAN_SLOTS_COLOUR : HUFFMAN_SLOTS_GREY;
    return (loaded & needed) == needed ? JPEG_RESULT_OK : JPEG_RESULT_UNSUPPORTED;
}

} // namespace

JpegResult ScanJpegMarkers(const UINT8* image, UINTN imageSize, JpegHeaders* headers) {
    FillBytes(headers, sizeof(*headers), 0);
    MarkerScan scan = {};
    JpegResult result = WalkMarkers(image, imageSize, &scan);
    if (result != JPEG_RESULT_OK) {
        return result;
    }
    if (!scan.jfif || !scan.frameFound) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    if (scan.scanData == nullptr) {
        return JPEG_RESULT_CORRUPT;
    }
    headers->scanData = scan.scanData;
    headers->imageEnd = image + imageSize;
    headers->restartInterval = scan.restartInterval;
    result = ReadFrame(scan.frame, &headers->frame);
    // Only a scan of every component, interleaved, is decoded.
    UINTN scanHeaderSize = SCAN_FIXED_SIZE + headers->frame.componentCount * SCAN_COMPONENT_SIZE;
    if (result == JPEG_RESULT_OK && scan.scanHeaderSize != scanHeaderSize) {
        result = JPEG_RESULT_UNSUPPORTED;
    }
    if (result == JPEG_RESULT_OK) {
        result = LoadQuantizationTables(&scan, headers);
    }
    if (result == JPEG_RESULT_OK) {
        result = LoadHuffmanTables(&scan, headers);
    }
    return result;
}
