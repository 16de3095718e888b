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
constexpr UINTN FRAME_SIZE = 8 + JPEG_COMPONENTS * FRAME_COMPONENT_SIZE;
constexpr UINT8 BASELINE_PRECISION = 8;

// A scan header of three components (T.81 B.2.3) is 12 bytes with its length field.
constexpr UINTN SCAN_HEADER_SIZE = 12;

// A DQT table: precision-and-identifier byte and 64 one-byte values (T.81 B.2.4.1).
constexpr UINTN QUANTIZATION_TABLE_SIZE = 1 + JPEG_BLOCK_SIZE;
constexpr UINTN QUANTIZATION_TABLES = 2;
constexpr UINTN HUFFMAN_TABLES = 4;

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
    default:
        // Start of scan: only an interleaved scan of the three components is decoded.
        if (segment.size != SCAN_HEADER_SIZE) {
            return JPEG_RESULT_UNSUPPORTED;
        }
        scan->scanData = segment.data + segment.size;
        return JPEG_RESULT_OK;
    }
}

JpegResult NoteMarker(const UINT8* image, UINTN imageSize, UINTN at, MarkerScan* scan) {
    UINT8 code = image[at + 1];
    if (code == MARKER_DRI) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    if (code != MARKER_APP0 && code != MARKER_SOF0 && code != MARKER_DHT && code != MARKER_DQT &&
        code != MARKER_SOS) {
        return JPEG_RESULT_OK;
    }
    JpegSegment segment;
    if (!SegmentAt(image, imageSize, at, &segment)) {
        return JPEG_RESULT_CORRUPT;
    }
    return NoteSegment(code, segment, scan);
}

// Segment lengths do not steer the walk: every 0xFF byte up to the end-of-image marker is looked
// at. A length is only checked against the picture's end before its segment is read.
JpegResult WalkMarkers(const UINT8* image, UINTN imageSize, MarkerScan* scan) {
    for (UINTN at = 0; at + 1 < imageSize; at++) {
        if (image[at] != MARKER_PREFIX) {
            continue;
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

JpegResult ReadFrame(JpegSegment header, JpegFrame* frame) {
    if (header.size <= FRAME_COMPONENT_COUNT) {
        return JPEG_RESULT_CORRUPT;
    }
    if (header.data[FRAME_COMPONENT_COUNT] != JPEG_COMPONENTS) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    if (header.size < FRAME_SIZE) {
        return JPEG_RESULT_CORRUPT;
    }
    frame->height = ReadBigEndian16(header.data + FRAME_HEIGHT);
    frame->width = ReadBigEndian16(header.data + FRAME_WIDTH);
    for (UINTN component = 0; component < JPEG_COMPONENTS; component++) {
        frame->sampling[component] =
            header.data[FRAME_FIRST_SAMPLING + component * FRAME_COMPONENT_SIZE];
    }
    // A zero height would be given later by a DNL marker, which this profile does not have.
    bool baseline = header.data[FRAME_PRECISION] == BASELINE_PRECISION;
    return baseline && frame->width != 0 && frame->height != 0 ? JPEG_RESULT_OK
                                                               : JPEG_RESULT_UNSUPPORTED;
}

// Two tables in one DQT segment or one in each of two; table identifiers 0 and 1 are kept, other
// tables are passed over, and both must be there in the end.
JpegResult LoadQuantizationTables(const MarkerScan* scan, JpegHeaders* headers) {
    if (scan->quantizationCount != 1 && scan->quantizationCount != QUANTIZATION_TABLES) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    bool loaded[QUANTIZATION_TABLES] = {};
    JpegSegment remaining = scan->quantization[0];
    for (UINTN table = 0; table < QUANTIZATION_TABLES; table++) {
        if (scan->quantizationCount == QUANTIZATION_TABLES) {
            remaining = scan->quantization[table];
        }
        if (remaining.size < QUANTIZATION_TABLE_SIZE) {
            return JPEG_RESULT_CORRUPT;
        }
        UINT8 identifier = remaining.data[0];
        if (identifier < QUANTIZATION_TABLES) {
            CopyBytes(headers->quantization[identifier], remaining.data + 1, JPEG_BLOCK_SIZE);
            loaded[identifier] = true;
        }
        remaining = Advance(remaining, QUANTIZATION_TABLE_SIZE);
    }
    return loaded[0] && loaded[1] ? JPEG_RESULT_OK : JPEG_RESULT_UNSUPPORTED;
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

// Four tables in one DHT segment or one in each of four; each of the four code lists must be
// loaded by one of them.
JpegResult LoadHuffmanTables(const MarkerScan* scan, JpegHeaders* headers) {
    if (scan->huffmanCount != 1 && scan->huffmanCount != HUFFMAN_TABLES) {
        return JPEG_RESULT_UNSUPPORTED;
    }
    UINT8 loaded = 0;
    JpegSegment remaining = scan->huffman[0];
    for (UINTN table = 0; table < HUFFMAN_TABLES; table++) {
        if (scan->huffmanCount == HUFFMAN_TABLES) {
            remaining = scan->huffman[table];
        }
        UINTN tableSize = HuffmanTableSize(remaining.data, remaining.size);
        if (tableSize == 0) {
            return JPEG_RESULT_CORRUPT;
        }
        JpegResult result = LoadHuffmanTable(remaining.data, headers, &loaded);
        if (result != JPEG_RESULT_OK) {
            return result;
        }
        remaining = Advance(remaining, tableSize);
    }
    return loaded == (1u << HUFFMAN_TABLES) - 1 ? JPEG_RESULT_OK : JPEG_RESULT_UNSUPPORTED;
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
    result = ReadFrame(scan.frame, &headers->frame);
    if (result == JPEG_RESULT_OK) {
        result = LoadQuantizationTables(&scan, headers);
    }
    if (result == JPEG_RESULT_OK) {
        result = LoadHuffmanTables(&scan, headers);
    }
    return result;
}
