/*
 * Serialises the setup data into one growing byte vector. WriteSetupData reserves space for the
 * header, appends each part while noting its offset, and copies the finished header over the
 * reserved bytes last. The control area is built before the pages although it is stored after
 * them, because each page lists the offsets of its controls. Page offsets count from the blob
 * start, control offsets from the area start, and those of the other record tables from the table
 * itself. Values that do not fit raise exceptions, so no partial blob is returned.
 */
#include "tools/boardc/SetupDataWriter.h"

#include <cstring>
#include <stdexcept>

namespace boardc {

namespace {

using Bytes = std::vector<uint8_t>;

// Control records start at multiples of 8 from the area start, as in the run-time area.
constexpr size_t CONTROL_ALIGNMENT = 8;

// Also used for counts, so that an oversized number throws and is not silently cut to 32 bits.
uint32_t Offset32(size_t offset) {
    if (offset > UINT32_MAX) {
        throw std::length_error("setup data larger than 4 GiB");
    }
    return static_cast<uint32_t>(offset);
}

// Stores little-endian whatever the host: 0x12345678 becomes 78 56 34 12. The four bytes must
// already exist in the vector.
void PutWord(Bytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies the record's bytes as they lie in memory, so T must have exactly the stored layout.
template <typename T> void Append(Bytes& out, const T& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// The control area and, per page, the offsets of its controls in it.
Bytes WriteControlArea(const std::vector<WrittenPage>& pages,
                       std::vector<std::vector<uint32_t>>* offsets) {
    Bytes area;
    for (const WrittenPage& page : pages) {
        // A page without controls still gets an empty list, since WritePages looks the lists up by
        // page index.
        offsets->emplace_back();
        for (const WrittenControl& control : page.controls) {
            if (control.manufacturingValue.size() != control.defaultValue.size() ||
                control.defaultValue.size() > UINT16_MAX) {
                throw std::invalid_argument("control values of different or too large widths");
            }
            // Rounds up to the next multiple of 8 with zero bytes: a size of 13 becomes (13 + 7) /
            // 8 * 8 = 16, and 16 stays 16.
            area.resize(
                (area.size() + CONTROL_ALIGNMENT - 1) / CONTROL_ALIGNMENT * CONTROL_ALIGNMENT, 0);
            offsets->back().push_back(Offset32(area.size()));
            ControlRecord record = control.record;
            record.valueWidth = static_cast<UINT16>(control.defaultValue.size());
            Append(area, record);
            area.insert(area.end(), control.manufacturingValue.begin(),
                        control.manufacturingValue.end());
            area.insert(area.end(), control.defaultValue.begin(), control.defaultValue.end());
        }
    }
    return area;
}

// The page table at `start` of the blob, then the page records; page offsets count from the
// blob start.
void WritePages(Bytes& blob, const std::vector<WrittenPage>& pages,
                const std::vector<std::vector<uint32_t>>& controlOffsets) {
    size_t table = blob.size();
    // The offset slots are reserved first and filled as each page's place becomes known. They are
    // addressed by index because Append may move the vector's storage.
    blob.resize(table + 4 + 4 * pages.size(), 0);
    PutWord(blob, table, Offset32(pages.size()));
    for (size_t i = 0; i < pages.size(); i++) {
        PutWord(blob, table + 4 + 4 * i, Offset32(blob.size()));
        PageRecord record = pages[i].record;
        record.controlCount = Offset32(controlOffsets[i].size());
        Append(blob, record);
        for (uint32_t offset : controlOffsets[i]) {
            Append(blob, offset);
        }
    }
}

// An offset table whose offsets count from the table itself, followed by its records.
template <typename T> void WriteRecordTable(Bytes& blob, const std::vector<T>& records) {
    size_t table = blob.size();
    size_t header = 4 + 4 * records.size();
    blob.resize(table + header, 0);
    PutWord(blob, table, Offset32(records.size()));
    for (size_t i = 0; i < records.size(); i++) {
        // Records of one table have one size, so the place can be computed: with two records the
        // header is 12 bytes and the offsets are 12 and 12 + sizeof(T).
        PutWord(blob, table + 4 + 4 * i, Offset32(header + i * sizeof(T)));
        Append(blob, records[i]);
    }
}

template <typename T> void CopyName(T* record, const std::u16string& name) {
    // The >= leaves room for at least one zero after the name. The zeros come from the caller's
    // record{}, as the copy adds no terminator.
    if (name.size() >= VARIABLE_NAME_LENGTH) {
        throw std::invalid_argument("record name longer than 39 characters");
    }
    std::memcpy(record->name, name.data(), name.size() * sizeof(char16_t));
}

} // namespace

std::vector<uint8_t> WriteSetupData(const SetupDataContents& contents) {
    SetupDataHeader header{};
    header.formSetGuid = contents.formSetGuid;
    Bytes blob(sizeof(header), 0);
    header.defaultTextsOffset = Offset32(blob.size());
    Append(blob, contents.defaultTexts);

    std::vector<std::vector<uint32_t>> controlOffsets;
    Bytes area = WriteControlArea(contents.pages, &controlOffsets);
    header.pageTableOffset = Offset32(blob.size());
    WritePages(blob, contents.pages, controlOffsets);
    header.controlAreaOffset = Offset32(blob.size());
    blob.insert(blob.end(), area.begin(), area.end());

    header.variableTableOffset = Offset32(blob.size());
    WriteRecordTable(blob, contents.variables);
    header.formSetCheckOffset = Offset32(blob.size());
    // The checks carry no count word; they end where the list source table begins.
    for (const FormSetCheckEntry& check : contents.checks) {
        Append(blob, check);
    }
    header.listSourceTableOffset = Offset32(blob.size());
    WriteRecordTable(blob, contents.listSources);
    header.formSetTableOffset = Offset32(blob.size());
    WriteRecordTable(blob, contents.formSets);
    std::memcpy(blob.data(), &header, sizeof(header));
    return blob;
}

VariableRecord MakeVariableRecord(const EFI_GUID& guid, const std::u16string& name,
                                  uint32_t attributes, uint32_t id) {
    VariableRecord record{};
    record.guid = guid;
    CopyName(&record, name);
    record.attributes = attributes;
    record.id = id;
    return record;
}

ListSourceRecord MakeListSourceRecord(const EFI_GUID& guid, const std::u16string& name,
                                      uint32_t flags, uint32_t kind) {
    ListSourceRecord record{};
    record.guid = guid;
    CopyName(&record, name);
    record.flags = flags;
    record.kind = kind;
    return record;
}

} // namespace boardc
