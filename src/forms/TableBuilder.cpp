#include "forms/TableBuilder.h"

#include "core/Memory.h"

// Static storage starts zeroed, so the first append needs no set-up call. There is one builder for
// everyone, so two builds cannot be in progress at once.
TableBuilderState TableBuilder;

namespace {

// The steps set how much a buffer grows at a time, not how large it can become. Larger steps mean
// fewer reallocations and more unused room at the end.
constexpr UINTN PAGE_DATA_STEP = 4096;
constexpr UINTN CONTROL_AREA_STEP = 4096;
constexpr UINTN MAIN_PAGE_STEP = 128;
constexpr UINTN TABLE_DATA_STEP = 256;
constexpr UINTN OFFSET_LIST_STEP = 128;
constexpr UINTN CONTROL_ALIGNMENT = 8;

// Makes room for `extra` more bytes, growing the capacity in whole steps.
bool Reserve(GrowingBuffer* buffer, UINTN extra, UINTN step) {
    UINTN needed = 0;
    if (!CheckedAdd(buffer->used, extra, &needed)) {
        return false;
    }
    // The null test matters for an empty buffer asked for zero bytes: needed and capacity are both
    // 0, yet the caller still expects memory to be there.
    if (buffer->bytes != nullptr && needed <= buffer->capacity) {
        return true;
    }
    UINTN capacity = 0;
    if (!CheckedAdd(needed, step - 1, &capacity)) {
        return false;
    }
    // Rounds up to a whole step: 4200 needed bytes with a step of 4096 give 8295, less the
    // remainder 103, so 8192. Zero needed bytes round to zero, which the next test raises to one
    // step.
    capacity -= capacity % step;
    if (capacity == 0) {
        capacity = step;
    }
    void* grown = ReallocateBuffer(buffer->bytes, buffer->used, capacity);
    if (grown == nullptr) {
        return false;
    }
    // The fields change after the allocation has succeeded, so a failed call leaves the buffer's
    // description as it was. Pointers into the old bytes are stale from here on.
    buffer->bytes = static_cast<UINT8*>(grown);
    buffer->capacity = capacity;
    return true;
}

// Appends the bytes; a failure marks the whole build as out of resources.
bool Append(GrowingBuffer* buffer, const void* bytes, UINTN size, UINTN step) {
    if (!Reserve(buffer, size, step)) {
        TableBuilder.outOfResources = true;
        return false;
    }
    CopyBytes(buffer->bytes + buffer->used, bytes, size);
    buffer->used += size;
    return true;
}

bool AppendWord(GrowingBuffer* buffer, UINT32 value, UINTN step) {
    return Append(buffer, &value, sizeof(value), step);
}

UINT32 OffsetCount(const GrowingBuffer& offsets) {
    return static_cast<UINT32>(offsets.used / sizeof(UINT32));
}

// The index counts words, not bytes, and is not checked here; callers compare it with OffsetCount
// first.
UINT32 WordAt(const GrowingBuffer& buffer, UINTN index) {
    return reinterpret_cast<const UnalignedWord*>(buffer.bytes)[index].value;
}

// The pointer goes stale when mainPage grows, so fetch it after an append, not before.
PageRecord* MainPageHeader() {
    return reinterpret_cast<PageRecord*>(TableBuilder.mainPage.bytes);
}

// The main page starts from the stored main page's header and control offsets. Without one (a
// blob without pages) the first form set's link starts from an empty header.
void StartMainPage(const void* bytes, UINTN size) {
    // The zeroed header stands when size is too small for a PageRecord; bytes is then not read,
    // which is why a call with null and 0 works.
    PageRecord header = {};
    if (size >= sizeof(PageRecord)) {
        CopyBytes(&header, bytes, sizeof(PageRecord));
    }
    UINTN offsetsSize = 4 * static_cast<UINTN>(header.controlCount);
    UINTN headerSize = sizeof(PageRecord) + offsetsSize;
    // A header that promises more offsets than size holds loses all its controls. With
    // controlCount 3, 12 bytes must follow the header; if 8 do, the count becomes 0.
    if (size < headerSize) {
        header.controlCount = 0;
        headerSize = sizeof(PageRecord);
    }
    if (!Append(&TableBuilder.mainPage, &header, sizeof(PageRecord), MAIN_PAGE_STEP)) {
        return;
    }
    if (headerSize == sizeof(PageRecord)) {
        return;
    }
    // Whatever follows the counted offsets is dropped. CopyPage gives a page without controls room
    // for one offset, and keeping that spare word would push the first appended link out of slot
    // 0.
    auto* source = static_cast<const UINT8*>(bytes);
    (void)Append(&TableBuilder.mainPage, source + sizeof(PageRecord),
                 headerSize - sizeof(PageRecord), MAIN_PAGE_STEP);
}

} // namespace

bool AppendToBuffer(GrowingBuffer* buffer, const void* bytes, UINTN size, UINTN step) {
    return Append(buffer, bytes, size, step);
}

void ReleaseBuffer(GrowingBuffer* buffer) {
    FreeAndClear(&buffer->bytes);
    buffer->used = 0;
    buffer->capacity = 0;
}

UINT32 AppendControlRecord(const void* record, UINTN size) {
    GrowingBuffer* area = &TableBuilder.controlArea;
    // A size of 13 gets 3 bytes of padding and ends at 16; a size of 16 gets none, because the
    // outer remainder turns 8 into 0. Each record therefore starts at a multiple of 8.
    UINTN padding = (CONTROL_ALIGNMENT - size % CONTROL_ALIGNMENT) % CONTROL_ALIGNMENT;
    UINTN total = 0;
    if (!CheckedAdd(size, padding, &total) || !Reserve(area, total, CONTROL_AREA_STEP)) {
        TableBuilder.outOfResources = true;
        // 0 is also the offset of the first record, so the return value does not reveal a failure;
        // outOfResources does.
        return 0;
    }
    UINT32 offset = static_cast<UINT32>(area->used);
    CopyBytes(area->bytes + area->used, record, size);
    FillBytes(area->bytes + area->used + size, padding, 0);
    area->used += total;
    return offset;
}

UINT16 NextPageIndex() {
    UINT32 count = OffsetCount(TableBuilder.pageList);
    // An empty list answers 1 because AppendPage will fill slot 0 before adding the page. After
    // one page the list holds two slots, and the next index is 2.
    return static_cast<UINT16>(count == 0 ? 1 : count);
}

void AppendPage(const void* page, UINTN size) {
    GrowingBuffer* list = &TableBuilder.pageList;
    // Slot 0 is a placeholder that keeps list positions equal to page indices. JoinPageTable skips
    // its value and writes the main page's real offset.
    if (list->used == 0 && !AppendWord(list, 0, OFFSET_LIST_STEP)) {
        return;
    }
    UINT32 offset = static_cast<UINT32>(TableBuilder.pageData.used);
    if (Append(&TableBuilder.pageData, page, size, PAGE_DATA_STEP)) {
        (void)AppendWord(list, offset, OFFSET_LIST_STEP);
    }
}

void AppendMainPage(const void* bytes, UINTN size) {
    if (TableBuilder.mainPage.used == 0) {
        StartMainPage(bytes, size);
        // A full record has been stored by StartMainPage. Anything smaller, such as a link's
        // 4-byte offset arriving first, produced just the empty header and still has to be
        // appended below.
        if (size >= sizeof(PageRecord)) {
            return;
        }
    }
    // The main page is still empty here if StartMainPage found no memory, and there is then no
    // header to count in.
    if (TableBuilder.mainPage.used == 0 ||
        !Append(&TableBuilder.mainPage, bytes, size, MAIN_PAGE_STEP)) {
        return;
    }
    if (size == sizeof(UINT32)) {
        MainPageHeader()->controlCount++;
    }
}

namespace {

// Appends a record to a data buffer and its offset to the offset list; the record's index.
UINT32 AppendTableRecord(GrowingBuffer* data, GrowingBuffer* offsets, const void* record,
                         UINTN size) {
    // Index and offset are both taken before the append, while they still describe the end of the
    // buffers. After a failure the index is returned all the same, though no record stands behind
    // it.
    UINT32 index = OffsetCount(*offsets);
    UINT32 offset = static_cast<UINT32>(data->used);
    if (Append(data, record, size, TABLE_DATA_STEP)) {
        (void)AppendWord(offsets, offset, OFFSET_LIST_STEP);
    }
    return index;
}

// The result points into the growing data buffer, so an append to the same buffer can invalidate
// it.
UINT8* TableRecordAt(const GrowingBuffer& data, const GrowingBuffer& offsets, UINT32 index) {
    if (index >= OffsetCount(offsets)) {
        return nullptr;
    }
    return data.bytes + WordAt(offsets, index);
}

bool SameFormSet(const FormSetRecord* record, const EFI_GUID* guid, UINT16 formClass,
                 UINT16 formSubclass) {
    return CompareBytes(&record->guid, guid, sizeof(EFI_GUID)) == 0 &&
           record->formClass == formClass && record->formSubclass == formSubclass;
}

} // namespace

// Searches from the front, so among equal records put in by AppendFormSetRecord the lowest index
// wins. A new record has its remaining fields zero.
UINT16 AddFormSet(const EFI_GUID* guid, UINT16 formClass, UINT16 formSubclass) {
    UINT32 count = BuiltFormSetCount();
    for (UINT32 index = 0; index < count; index++) {
        const auto* record = reinterpret_cast<const FormSetRecord*>(
            TableRecordAt(TableBuilder.formSetData, TableBuilder.formSetOffsets, index));
        if (SameFormSet(record, guid, formClass, formSubclass)) {
            return static_cast<UINT16>(index);
        }
    }
    FormSetRecord record = {};
    CopyBytes(&record.guid, guid, sizeof(EFI_GUID));
    record.formClass = formClass;
    record.formSubclass = formSubclass;
    return static_cast<UINT16>(AppendFormSetRecord(&record));
}

UINT32 AppendFormSetRecord(const FormSetRecord* record) {
    return AppendTableRecord(&TableBuilder.formSetData, &TableBuilder.formSetOffsets, record,
                             sizeof(FormSetRecord));
}

UINT32 AppendVariableRecord(const VariableRecord* record) {
    return AppendTableRecord(&TableBuilder.variableData, &TableBuilder.variableOffsets, record,
                             sizeof(VariableRecord));
}

UINT32 BuiltVariableCount() {
    return OffsetCount(TableBuilder.variableOffsets);
}

VariableRecord* BuiltVariableRecord(UINT32 number) {
    return reinterpret_cast<VariableRecord*>(
        TableRecordAt(TableBuilder.variableData, TableBuilder.variableOffsets, number));
}

UINT32 BuiltFormSetCount() {
    return OffsetCount(TableBuilder.formSetOffsets);
}

namespace {

// The offset list (count, then each offset raised by the list's own size) followed by the data,
// so that offsets are measured from the table start.
UINT8* JoinTable(const GrowingBuffer& data, const GrowingBuffer& offsets, UINTN* size) {
    UINT32 count = OffsetCount(offsets);
    // With three records at 0, 20 and 40, the list takes 4 + 12 = 16 bytes and the stored offsets
    // become 16, 36 and 56. Without records the table is just a count of 0, still a real buffer,
    // so AssembleTables does not take it for a failure.
    UINTN listSize = sizeof(UINT32) + offsets.used;
    if (!CheckedAdd(listSize, data.used, size)) {
        return nullptr;
    }
    auto* table = static_cast<UINT8*>(AllocateZeroedBuffer(*size));
    if (table == nullptr) {
        return nullptr;
    }
    auto* words = reinterpret_cast<UnalignedWord*>(table);
    words[0].value = count;
    for (UINT32 index = 0; index < count; index++) {
        words[1 + index].value = static_cast<UINT32>(WordAt(offsets, index) + listSize);
    }
    CopyBytes(table + listSize, data.bytes, data.used);
    return table;
}

// The page list, then the main page, then the other pages. Entry 0 is the main page right after
// the list; the others move by the list's and the main page's sizes.
UINT8* JoinPageTable(UINTN* size) {
    const GrowingBuffer& list = TableBuilder.pageList;
    // The main page needs an entry even when AppendPage was not called and the list is empty.
    UINT32 count = OffsetCount(list) == 0 ? 1 : OffsetCount(list);
    UINTN listSize = sizeof(UINT32) * (1 + static_cast<UINTN>(count));
    // For two further pages at 0 and 40 and a main page of 60 bytes, the list takes 16 bytes, so
    // the main page lies at 16 and pagesStart is 76. The pages' entries become 76 and 116.
    UINTN pagesStart = 0;
    if (!CheckedAdd(listSize, TableBuilder.mainPage.used, &pagesStart) ||
        !CheckedAdd(pagesStart, TableBuilder.pageData.used, size)) {
        return nullptr;
    }
    auto* table = static_cast<UINT8*>(AllocateZeroedBuffer(*size));
    if (table == nullptr) {
        return nullptr;
    }
    auto* words = reinterpret_cast<UnalignedWord*>(table);
    words[0].value = count;
    words[1].value = static_cast<UINT32>(listSize);
    for (UINT32 index = 1; index < OffsetCount(list); index++) {
        words[1 + index].value = static_cast<UINT32>(WordAt(list, index) + pagesStart);
    }
    CopyBytes(table + listSize, TableBuilder.mainPage.bytes, TableBuilder.mainPage.used);
    CopyBytes(table + pagesStart, TableBuilder.pageData.bytes, TableBuilder.pageData.used);
    return table;
}

void FreeTables(AssembledTables* tables) {
    FreeAndClear(&tables->pageTable);
    FreeAndClear(&tables->controlArea);
    FreeAndClear(&tables->variableTable);
    FreeAndClear(&tables->formSetTable);
    *tables = AssembledTables{};
}

} // namespace

EFI_STATUS AssembleTables(AssembledTables* tables) {
    *tables = AssembledTables{};
    // Page 0 is always there for the readers, even when no stored main page or link made it.
    if (TableBuilder.mainPage.used == 0) {
        StartMainPage(nullptr, 0);
    }
    // Tested after StartMainPage, whose append can set the flag too.
    if (!TableBuilder.outOfResources) {
        tables->pageTable = JoinPageTable(&tables->pageTableSize);
        tables->variableTable = JoinTable(TableBuilder.variableData, TableBuilder.variableOffsets,
                                          &tables->variableTableSize);
        tables->formSetTable = JoinTable(TableBuilder.formSetData, TableBuilder.formSetOffsets,
                                         &tables->formSetTableSize);
        // Readers index the control area from its start even when nothing was appended.
        if (Reserve(&TableBuilder.controlArea, 0, CONTROL_AREA_STEP)) {
            // The control area is handed over without a copy, so its allocation may be larger than
            // controlAreaSize. Clearing the builder's fields keeps ReleaseTableBuilder below from
            // freeing memory that now belongs to the receiver.
            tables->controlArea = TableBuilder.controlArea.bytes;
            tables->controlAreaSize = TableBuilder.controlArea.used;
            TableBuilder.controlArea = GrowingBuffer{};
        }
    }
    // A failed join or reservation shows up as a null pointer, and a skipped assembly leaves all
    // four null.
    bool complete = tables->pageTable != nullptr && tables->variableTable != nullptr &&
                    tables->formSetTable != nullptr && tables->controlArea != nullptr;
    // Runs on success and failure alike. It also clears outOfResources, so the outcome must be
    // settled before this call.
    ReleaseTableBuilder();
    if (!complete) {
        FreeTables(tables);
        return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
}

void MarkPackageLinked(UINTN k) {
    UINT32 index = static_cast<UINT32>(k);
    (void)AppendToBuffer(&TableBuilder.linkedPackages, &index, sizeof(index), sizeof(index) * 16);
}

bool PackageLinked(UINTN k) {
    const auto* indexes = reinterpret_cast<const UINT32*>(TableBuilder.linkedPackages.bytes);
    for (UINTN i = 0; i < TableBuilder.linkedPackages.used / sizeof(UINT32); i++) {
        if (indexes[i] == k) {
            return true;
        }
    }
    return false;
}

void ReleaseTableBuilder() {
    ReleaseBuffer(&TableBuilder.linkedPackages);
    ReleaseBuffer(&TableBuilder.pageList);
    ReleaseBuffer(&TableBuilder.pageData);
    ReleaseBuffer(&TableBuilder.mainPage);
    ReleaseBuffer(&TableBuilder.controlArea);
    ReleaseBuffer(&TableBuilder.variableData);
    ReleaseBuffer(&TableBuilder.variableOffsets);
    ReleaseBuffer(&TableBuilder.formSetData);
    ReleaseBuffer(&TableBuilder.formSetOffsets);
    TableBuilder.mainPageLinkCount = 0;
    TableBuilder.outOfResources = false;
}
