#include "forms/SetupData.h"

#include "core/Memory.h"
#include "forms/FormPackageList.h"
#include "forms/IfrPages.h"
#include "forms/ListBuffers.h"
#include "forms/TableBuilder.h"

UINT8* PageBase;
OffsetTable* CurrentPageTable;
UINT8* ControlArea;
OffsetTable* CurrentVariableTable;
OffsetTable* CurrentFormSetTable;
FormSetRecord* FirstFormSetRecord;
OffsetTable* ListSourceTable;
FormSetCheckEntry* FormSetCheckTable;
UINTN FormSetCheckLength;
DefaultTextsRecord* DefaultTexts;

UINT8* StoredBlob;
UINTN StoredBlobSize;
OffsetTable* StoredPageTable;
UINT8* StoredControlArea;
OffsetTable* StoredVariableTable;
OffsetTable* StoredFormSetTable;
FormSetRecord* StoredFirstFormSetRecord;

namespace {

struct Blob {
    UINT8* bytes;
    UINTN size;
};

const OffsetTable* TableAt(const Blob& blob, UINTN offset) {
    return reinterpret_cast<const OffsetTable*>(blob.bytes + offset);
}

// The count and every offset of the table lie inside the blob. Bounding the count by the room
// left also keeps count x 4 from overflowing.
bool TableFits(const Blob& blob, UINTN offset) {
    if (!RangeFits(offset, sizeof(OffsetTable), blob.size)) {
        return false;
    }
    UINTN room = blob.size - offset - sizeof(OffsetTable);
    return TableAt(blob, offset)->count <= room / sizeof(UINT32);
}

// A control record with both of its values, reached from the control area.
bool ControlFits(const Blob& blob, UINTN areaOffset, UINTN controlOffset) {
    UINTN start = 0;
    if (!CheckedAdd(areaOffset, controlOffset, &start) ||
        !RangeFits(start, sizeof(ControlRecord), blob.size)) {
        return false;
    }
    const auto* control = reinterpret_cast<const ControlRecord*>(blob.bytes + start);
    return RangeFits(start, ControlRecordSize(control), blob.size);
}

// A page record with its control offsets, and every control it names.
bool PageFits(const Blob& blob, UINTN pageOffset, UINTN areaOffset) {
    if (!RangeFits(pageOffset, sizeof(PageRecord), blob.size)) {
        return false;
    }
    const auto* page = reinterpret_cast<const PageRecord*>(blob.bytes + pageOffset);
    UINTN room = blob.size - pageOffset - sizeof(PageRecord);
    if (page->controlCount > room / sizeof(UINT32)) {
        return false;
    }
    for (UINTN j = 0; j < page->controlCount; j++) {
        if (!ControlFits(blob, areaOffset, ControlOffsetAt(page, j))) {
            return false;
        }
    }
    return true;
}

bool PagesFit(const Blob& blob, const SetupDataHeader* header) {
    if (header->controlAreaOffset > blob.size || !TableFits(blob, header->pageTableOffset)) {
        return false;
    }
    const OffsetTable* pages = TableAt(blob, header->pageTableOffset);
    for (UINTN i = 0; i < pages->count; i++) {
        if (!PageFits(blob, pages->offsets[i], header->controlAreaOffset)) {
            return false;
        }
    }
    return true;
}

// Indexes the packed record itself: its name may sit at an odd address.
bool NameTerminated(const VariableRecord* record) {
    for (UINTN i = 0; i < VARIABLE_NAME_LENGTH; i++) {
        if (record->name[i] == 0) {
            return true;
        }
    }
    return false;
}

// Variable and list-source records share one 104-byte shape with a name that is used as a
// string, so both must end their name inside the field.
bool NamedRecordsFit(const Blob& blob, UINTN tableOffset) {
    if (!TableFits(blob, tableOffset)) {
        return false;
    }
    const OffsetTable* table = TableAt(blob, tableOffset);
    for (UINTN i = 0; i < table->count; i++) {
        UINTN start = 0;
        if (!CheckedAdd(tableOffset, table->offsets[i], &start) ||
            !RangeFits(start, sizeof(VariableRecord), blob.size)) {
            return false;
        }
        if (!NameTerminated(reinterpret_cast<const VariableRecord*>(blob.bytes + start))) {
            return false;
        }
    }
    return true;
}

// Form-set records are addressed as entry 0 + 20 x i, so the whole run must fit.
bool FormSetsFit(const Blob& blob, UINTN tableOffset) {
    if (!TableFits(blob, tableOffset)) {
        return false;
    }
    const OffsetTable* table = TableAt(blob, tableOffset);
    if (table->count == 0) {
        return true;
    }
    UINTN first = 0;
    UINTN length = 0;
    return CheckedAdd(tableOffset, table->offsets[0], &first) &&
           CheckedMultiply(table->count, sizeof(FormSetRecord), &length) &&
           RangeFits(first, length, blob.size);
}

bool FormSetCheckFits(const Blob& blob, const SetupDataHeader* header) {
    UINTN start = header->formSetCheckOffset;
    UINTN end = header->listSourceTableOffset;
    return start <= end && end <= blob.size && (end - start) % sizeof(FormSetCheckEntry) == 0;
}

bool SetupDataFits(const Blob& blob) {
    if (blob.bytes == nullptr || blob.size < sizeof(SetupDataHeader)) {
        return false;
    }
    const auto* header = reinterpret_cast<const SetupDataHeader*>(blob.bytes);
    return RangeFits(header->defaultTextsOffset, sizeof(DefaultTextsRecord), blob.size) &&
           PagesFit(blob, header) && NamedRecordsFit(blob, header->variableTableOffset) &&
           NamedRecordsFit(blob, header->listSourceTableOffset) &&
           FormSetsFit(blob, header->formSetTableOffset) && FormSetCheckFits(blob, header);
}

void ClearReferences() {
    PageBase = nullptr;
    CurrentPageTable = nullptr;
    ControlArea = nullptr;
    CurrentVariableTable = nullptr;
    CurrentFormSetTable = nullptr;
    FirstFormSetRecord = nullptr;
    ListSourceTable = nullptr;
    FormSetCheckTable = nullptr;
    FormSetCheckLength = 0;
    DefaultTexts = nullptr;
    StoredBlob = nullptr;
    StoredBlobSize = 0;
    StoredPageTable = nullptr;
    StoredControlArea = nullptr;
    StoredVariableTable = nullptr;
    StoredFormSetTable = nullptr;
    StoredFirstFormSetRecord = nullptr;
}

OffsetTable* BlobTable(UINT8* blob, UINT32 offset) {
    return reinterpret_cast<OffsetTable*>(blob + offset);
}

void SetStoredReferences(UINT8* blob, UINTN size) {
    const auto* header = reinterpret_cast<const SetupDataHeader*>(blob);
    StoredBlob = blob;
    StoredBlobSize = size;
    StoredPageTable = BlobTable(blob, header->pageTableOffset);
    StoredControlArea = blob + header->controlAreaOffset;
    StoredVariableTable = BlobTable(blob, header->variableTableOffset);
    StoredFormSetTable = BlobTable(blob, header->formSetTableOffset);
    if (StoredFormSetTable->count != 0) {
        StoredFirstFormSetRecord = reinterpret_cast<FormSetRecord*>(
            reinterpret_cast<UINT8*>(StoredFormSetTable) + StoredFormSetTable->offsets[0]);
    }
}

// The stored control area is reachable only through the stored set: run-time records are
// appended to a control area of their own.
void SetCurrentReferences() {
    const auto* header = reinterpret_cast<const SetupDataHeader*>(StoredBlob);
    PageBase = StoredBlob;
    CurrentPageTable = StoredPageTable;
    CurrentVariableTable = StoredVariableTable;
    CurrentFormSetTable = StoredFormSetTable;
    FirstFormSetRecord = StoredFirstFormSetRecord;
    ListSourceTable = BlobTable(StoredBlob, header->listSourceTableOffset);
    FormSetCheckTable =
        reinterpret_cast<FormSetCheckEntry*>(StoredBlob + header->formSetCheckOffset);
    FormSetCheckLength = header->listSourceTableOffset - header->formSetCheckOffset;
    DefaultTexts = reinterpret_cast<DefaultTextsRecord*>(StoredBlob + header->defaultTextsOffset);
}

bool PointsIntoBlob(const void* pointer) {
    UINTN address = reinterpret_cast<UINTN>(pointer);
    UINTN start = reinterpret_cast<UINTN>(StoredBlob);
    return StoredBlob != nullptr && address >= start && address - start < StoredBlobSize;
}

void ReleaseIfRuntime(void* table) {
    if (!PointsIntoBlob(table)) {
        FreeAndClear(&table);
    }
}

} // namespace

// The blob comes from outside the driver, so nothing is pointed at until all of it checks out:
// - the 68-byte header fits;
// - DefaultTexts (6 bytes) fits;
// - the page, variable, list-source and form-set tables fit with their counts and offsets;
// - every page record fits with its controlOffsets, and every control record those offsets name
//   fits with its two values inside the control area, taken as controlAreaOffset up to the end
//   of the blob (the format does not say where the area ends);
// - every variable and list-source record fits in its 104 bytes, its name NUL-terminated within
//   its 40 code units;
// - the form-set records, count x 20 bytes from entry 0, fit;
// - the form-set check table ends where the list-source table starts, at or after its own
//   start, and is a whole number of 8-byte entries.
// Counts are bounded by the bytes left behind them, so no size computed from them overflows.
// Anything else is refused with every reference left null; the readers cope with that.
EFI_STATUS IndexSetupData(UINT8* blob, UINTN size) {
    ClearReferences();
    if (!SetupDataFits(Blob{blob, size})) {
        return EFI_VOLUME_CORRUPTED;
    }
    SetStoredReferences(blob, size);
    SetCurrentReferences();
    return EFI_SUCCESS;
}

// The pages whose list items point into the list buffers are gone by now.
void ResetSetupData() {
    ReleaseListBuffers();
    UINT8* pageTable = reinterpret_cast<UINT8*>(CurrentPageTable);
    ReleaseIfRuntime(pageTable);
    if (PageBase != pageTable) {
        ReleaseIfRuntime(PageBase);
    }
    ReleaseIfRuntime(ControlArea);
    ReleaseIfRuntime(CurrentVariableTable);
    ReleaseIfRuntime(CurrentFormSetTable);
    ReleaseFormPackageList();
    ReleaseTableBuilder();
    ReleaseFormMap();
    ReleaseVarStoreMap();
    PageBase = nullptr;
    ControlArea = nullptr;
    CurrentPageTable = StoredPageTable;
    CurrentVariableTable = StoredVariableTable;
    CurrentFormSetTable = StoredFormSetTable;
    FirstFormSetRecord = StoredFirstFormSetRecord;
}

UINT32 FindVariableById(UINT32 id) {
    UINT32 count = VariableCount();
    for (UINT32 number = 0; number < count; number++) {
        const auto* record =
            reinterpret_cast<const VariableRecord*>(TableRecord(CurrentVariableTable, number));
        if (record->id == id) {
            return number;
        }
    }
    return count;
}

UINT32 TableCount(const OffsetTable* table) {
    return table != nullptr ? table->count : 0;
}

UINT8* TableRecord(OffsetTable* table, UINTN index) {
    if (index >= TableCount(table)) {
        return nullptr;
    }
    return reinterpret_cast<UINT8*>(table) + table->offsets[index];
}

UINT32 PageCount() {
    return PageBase != nullptr ? TableCount(CurrentPageTable) : 0;
}
UINT32 StoredPageCount() {
    return TableCount(StoredPageTable);
}
UINT32 VariableCount() {
    return TableCount(CurrentVariableTable);
}
UINT32 FormSetCount() {
    return FirstFormSetRecord != nullptr ? TableCount(CurrentFormSetTable) : 0;
}
UINT32 ListSourceCount() {
    return TableCount(ListSourceTable);
}

UINTN FormSetCheckCount() {
    return FormSetCheckTable != nullptr ? FormSetCheckLength / sizeof(FormSetCheckEntry) : 0;
}

PageRecord* GetPageRecord(UINTN index) {
    if (index >= PageCount()) {
        return nullptr;
    }
    return reinterpret_cast<PageRecord*>(PageBase + CurrentPageTable->offsets[index]);
}

PageRecord* GetStoredPageRecord(UINTN index) {
    if (index >= StoredPageCount()) {
        return nullptr;
    }
    return reinterpret_cast<PageRecord*>(StoredBlob + StoredPageTable->offsets[index]);
}

namespace {

ControlRecord* ControlAt(UINT8* area, const PageRecord* page, UINTN index) {
    if (area == nullptr || page == nullptr || index >= page->controlCount) {
        return nullptr;
    }
    return reinterpret_cast<ControlRecord*>(area + ControlOffsetAt(page, index));
}

FormSetRecord* FormSetAt(FormSetRecord* first, const OffsetTable* table, UINTN index) {
    if (first == nullptr || index >= TableCount(table)) {
        return nullptr;
    }
    return first + index;
}

} // namespace

ControlRecord* GetControlRecord(const PageRecord* page, UINTN index) {
    return ControlAt(ControlArea, page, index);
}

ControlRecord* GetStoredControlRecord(const PageRecord* page, UINTN index) {
    return ControlAt(StoredControlArea, page, index);
}

FormSetRecord* GetFormSetRecord(UINTN index) {
    return FormSetAt(FirstFormSetRecord, CurrentFormSetTable, index);
}

FormSetRecord* GetStoredFormSetRecord(UINTN index) {
    return FormSetAt(StoredFirstFormSetRecord, StoredFormSetTable, index);
}

VariableRecord* GetStoredVariableRecord(UINTN index) {
    return reinterpret_cast<VariableRecord*>(TableRecord(StoredVariableTable, index));
}

ListSourceRecord* GetListSourceRecord(UINTN index) {
    return reinterpret_cast<ListSourceRecord*>(TableRecord(ListSourceTable, index));
}

const FormSetCheckEntry* GetFormSetCheckEntry(UINTN index) {
    if (index >= FormSetCheckCount()) {
        return nullptr;
    }
    return FormSetCheckTable + index;
}
