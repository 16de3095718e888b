#include "forms/RuntimeTables.h"

#include "core/Memory.h"
#include "forms/BrowserRequest.h"
#include "forms/FormStrings.h"
#include "forms/IfrPages.h"
#include "forms/ListBuffers.h"
#include "forms/SetupData.h"
#include "forms/StoredPageBinding.h"
#include "forms/TableBuilder.h"

namespace {

constexpr UINTN MAIN_PAGE_LINKS_GUID_OFFSET = IFR_PACKAGE_HEADER_SIZE + 2;
constexpr UINTN LINK_OP_SIZE = sizeof(EFI_IFR_REF);

struct HandleList {
    EFI_HII_HANDLE* handles;
    UINTN count;
    // True when the list is the database's own and is released after listing.
    bool owned;
};

HandleList HandlesToList() {
    if (BrowserRequest.handles != nullptr) {
        return HandleList{BrowserRequest.handles, BrowserRequest.handleCount, false};
    }
    UINT16 count = 0;
    EFI_HII_HANDLE* handles = GetHiiHandles(&count);
    return HandleList{handles, count, true};
}

bool HasForms(EFI_HII_HANDLE handle) {
    // The package is fetched only to see whether there is one, and freed again; FetchEntry gets it
    // a second time for the handles that are kept.
    UINT8* package = GetFormPackage(handle, 0, nullptr);
    bool found = package != nullptr;
    FreeAndClear(&package);
    return found;
}

// Keeps the handles that have forms in FormPackageHandles; the list has one entry more.
EFI_STATUS ListFormPackages() {
    EFI_STATUS status = BindHii();
    if (EFI_ERROR(status)) {
        return status;
    }
    HandleList list = HandlesToList();
    UINTN bytes = 0;
    if (list.handles == nullptr ||
        !CheckedMultiply(list.count + 1, sizeof(EFI_HII_HANDLE), &bytes)) {
        return EFI_OUT_OF_RESOURCES;
    }
    FormPackageHandles = static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer(bytes));
    UINTN kept = 0;
    // A failed allocation skips the loop instead of returning, so that an owned handle list is
    // still freed below.
    for (UINTN i = 0; FormPackageHandles != nullptr && i < list.count; i++) {
        if (HasForms(list.handles[i])) {
            FormPackageHandles[kept++] = list.handles[i];
        }
    }
    if (list.owned) {
        FreeAndClear(&list.handles);
    }
    if (FormPackageHandles == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    // Three kept handles give a count of 4: entries 0 to 2 are packages and 3 is the extra one,
    // whose handle stays 0.
    FormPackageCount = kept + 1;
    return EFI_SUCCESS;
}

// A package that is not a well-formed IFR package counts as one that could not be fetched.
void AdoptEntry(UINTN i, UINT8* package, UINTN size, EFI_HII_HANDLE handle) {
    // The buffer is taken over either way: it is freed here or kept in the entry. A rejected
    // package leaves the entry zeroed, and its null package pointer is what later lookups test.
    if (package == nullptr || !IfrPackageWellFormed(package, size)) {
        FreeAndClear(&package);
        return;
    }
    const auto* formSet =
        reinterpret_cast<const EFI_IFR_FORM_SET*>(package + IFR_PACKAGE_HEADER_SIZE);
    FormPackageEntry* entry = &FormPackageList[i];
    entry->package = package;
    entry->size = size;
    entry->handle = handle;
    entry->formClass = formSet->Class;
    entry->formSubclass = formSet->SubClass;
}

void FetchEntry(UINTN i) {
    UINTN size = 0;
    UINT8* package = GetFormPackage(FormPackageHandles[i], 0, &size);
    AdoptEntry(i, package, size, FormPackageHandles[i]);
}

// The synthetic last entry: a package-shaped buffer with the main page's form-set GUID and room
// for one reference op per installed package. Without memory the main page gets no links.
void CreateMainPageLinks() {
    // This is also the index of the extra entry. Slot n for a reference op starts at
    // IFR_FORM_SET_OPS_OFFSET + n * LINK_OP_SIZE, as AppendMainPageLinkOp computes it.
    UINTN installed = FormPackageCount - 1;
    UINTN size = 0;
    if (!CheckedMultiply(installed, LINK_OP_SIZE, &size) ||
        !CheckedAdd(size, IFR_FORM_SET_OPS_OFFSET, &size)) {
        return;
    }
    auto* links = static_cast<UINT8*>(AllocateZeroedBuffer(size));
    if (links == nullptr) {
        return;
    }
    if (StoredBlob != nullptr) {
        const auto* header = reinterpret_cast<const SetupDataHeader*>(StoredBlob);
        CopyBytes(links + MAIN_PAGE_LINKS_GUID_OFFSET, &header->formSetGuid, sizeof(EFI_GUID));
    }
    FormPackageList[installed].package = links;
    FormPackageList[installed].size = size;
}

bool IsInstalled(UINTN index) {
    // Written as index + 1 so that a count of 0 does not wrap; the extra entry is left out
    // although it may have a package.
    return index + 1 < FormPackageCount && FormPackageList[index].package != nullptr;
}

// The package's ops from the first after the form-set op, up to the end of its buffer.
IfrSpan FormSetOps(const FormPackageEntry& entry) {
    return IfrTail(IfrSpan{entry.package, entry.size}, IFR_FORM_SET_OPS_OFFSET);
}

bool HoldsForm(const FormPackageEntry& entry, EFI_FORM_ID formId) {
    IfrSpan ops = FormSetOps(entry);
    IfrOp op = {};
    for (UINTN offset = 0; ReadIfrOp(ops, offset, &op); offset += op.length) {
        if (op.opCode == EFI_IFR_END_FORM_SET_OP) {
            return false;
        }
        if (op.opCode == EFI_IFR_FORM_OP && IfrWord(op, offsetof(EFI_IFR_FORM, FormId)) == formId) {
            return true;
        }
    }
    return false;
}

} // namespace

EFI_IFR_FORM_SET* FormSetOpOf(UINTN index) {
    // The extra entry is accepted here, so index FormPackageCount - 1 gives the main page's
    // form-set op. The result points into the package buffer and is valid only as long as that
    // buffer is.
    if (FormPackageList == nullptr || index >= FormPackageCount ||
        FormPackageList[index].package == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<EFI_IFR_FORM_SET*>(FormPackageList[index].package +
                                               IFR_PACKAGE_HEADER_SIZE);
}

EFI_IFR_FORM_SET* FindPackageByHandle(EFI_HII_HANDLE handle) {
    for (UINTN index = 0; FormPackageList != nullptr && index + 1 < FormPackageCount; index++) {
        if (FormPackageHandles[index] == handle) {
            return FormSetOpOf(index);
        }
    }
    return nullptr;
}

IfrSpan PackageExtentOfHandle(EFI_HII_HANDLE handle) {
    for (UINTN index = 0; FormPackageList != nullptr && index + 1 < FormPackageCount; index++) {
        const FormPackageEntry& entry = FormPackageList[index];
        if (FormPackageHandles[index] == handle && entry.package != nullptr) {
            return IfrSpan{entry.package, static_cast<UINTN>(entry.size)};
        }
    }
    return IfrSpan{nullptr, 0};
}

namespace {

bool SpanHolding(IfrSpan span, UINT64 at, IfrSpan* rest) {
    UINT64 start = reinterpret_cast<UINTN>(span.bytes);
    if (span.bytes == nullptr || at < start || at - start >= span.size) {
        return false;
    }
    *rest = IfrTail(span, static_cast<UINTN>(at - start));
    return true;
}

} // namespace

IfrSpan IfrBytesFrom(EFI_HII_HANDLE handle, UINT64 at) {
    IfrSpan rest = {nullptr, 0};
    if (at == 0 || SpanHolding(PackageExtentOfHandle(handle), at, &rest)) {
        return rest;
    }
    if (FormPackageList != nullptr && FormPackageCount > 0) {
        const FormPackageEntry& links = FormPackageList[FormPackageCount - 1];
        if (SpanHolding(IfrSpan{links.package, static_cast<UINTN>(links.size)}, at, &rest)) {
            return rest;
        }
    }
    if (ListBufferHolding(at, &rest)) {
        return rest;
    }
    return IfrSpan{nullptr, 0};
}

UINTN FindFormPackage(const EFI_GUID* guid, UINT16 formClass, UINT16 formSubclass,
                      EFI_FORM_ID formId) {
    if (FormPackageCount == 0) {
        return 0;
    }
    UINTN last = FormPackageCount - 1;
    for (UINTN index = 0; FormPackageList != nullptr && index < last; index++) {
        const FormPackageEntry& entry = FormPackageList[index];
        // A rejected entry has no package to read, and one whose length field covers just the
        // 6-byte header holds no ops.
        if (entry.package == nullptr ||
            IfrPackageLength(entry.package) == IFR_PACKAGE_HEADER_SIZE) {
            continue;
        }
        const EFI_IFR_FORM_SET* formSet = FormSetOpOf(index);
        if (CompareBytes(&formSet->Guid, guid, sizeof(EFI_GUID)) == 0 &&
            entry.formClass == formClass && entry.formSubclass == formSubclass &&
            HoldsForm(entry, formId)) {
            return index;
        }
    }
    // With no match the result is the index of the extra entry, so callers test k + 1 <
    // FormPackageCount. With four entries, 0 to 2 are matches and 3 means none.
    return last;
}

// Writes the op into the slot numbered by mainPageLinkCount but does not raise the count: the
// caller does, and a second call before that overwrites the same slot. Null means there is no such
// package, or no buffer or room for the op.
const UINT8* AppendMainPageLinkOp(UINTN k) {
    const EFI_IFR_FORM_SET* formSet = FormSetOpOf(k);
    if (formSet == nullptr || k + 1 >= FormPackageCount) {
        return nullptr;
    }
    const FormPackageEntry& links = FormPackageList[FormPackageCount - 1];
    UINTN offset = 0;
    if (links.package == nullptr ||
        !CheckedMultiply(TableBuilder.mainPageLinkCount, LINK_OP_SIZE, &offset) ||
        !CheckedAdd(offset, IFR_FORM_SET_OPS_OFFSET, &offset) ||
        !RangeFits(offset, LINK_OP_SIZE, links.size)) {
        return nullptr;
    }
    EFI_IFR_REF link = {};
    link.Header = EFI_IFR_OP_HEADER{EFI_IFR_REF_OP, LINK_OP_SIZE};
    link.Prompt = formSet->FormSetTitle;
    link.Help = formSet->Help;
    CopyBytes(links.package + offset, &link, sizeof(link));
    return links.package + offset;
}

namespace {

// Stored pages that show the first form of an installed form set become links of the main page.
void LinkStoredFormSets() {
    for (UINTN j = 1; j < StoredPageCount(); j++) {
        const PageRecord* page = GetStoredPageRecord(j);
        const FormSetRecord* formSet = GetStoredFormSetRecord(page->formSetIndex);
        if (page->formId != 1 || formSet == nullptr) {
            continue;
        }
        EFI_GUID guid = formSet->guid;
        UINTN k = FindFormPackage(&guid, formSet->formClass, formSet->formSubclass, 1);
        if (k + 1 < FormPackageCount) {
            (void)AppendMainPageLinkOp(k);
            TableBuilder.mainPageLinkCount++;
            MarkPackageLinked(k);
        }
    }
}

// Stored numbers and indices stay valid: the new tables start as copies of the stored ones.
void CopyStoredRecords() {
    for (UINTN number = 0; number < TableCount(StoredVariableTable); number++) {
        (void)AppendVariableRecord(GetStoredVariableRecord(number));
    }
    for (UINTN index = 0; GetStoredFormSetRecord(index) != nullptr; index++) {
        const FormSetRecord* record = GetStoredFormSetRecord(index);
        (void)AppendFormSetRecord(record);
    }
}

void BuildUnboundFormSets() {
    for (UINTN k = 0; k + 1 < FormPackageCount; k++) {
        if (IsInstalled(k) && FormPackageList[k].built == 0) {
            BuildFormSetPages(k);
        }
    }
}

EFI_STATUS InstallTables() {
    AssembledTables tables = {};
    // Nothing is installed until the tables are assembled, so on failure the current pointers keep
    // their values.
    EFI_STATUS status = AssembleTables(&tables);
    if (EFI_ERROR(status)) {
        return status;
    }
    PageBase = tables.pageTable;
    CurrentPageTable = reinterpret_cast<OffsetTable*>(tables.pageTable);
    ControlArea = tables.controlArea;
    CurrentVariableTable = reinterpret_cast<OffsetTable*>(tables.variableTable);
    CurrentFormSetTable = reinterpret_cast<OffsetTable*>(tables.formSetTable);
    FirstFormSetRecord = reinterpret_cast<FormSetRecord*>(TableRecord(CurrentFormSetTable, 0));
    return EFI_SUCCESS;
}

} // namespace

// On success each buffer has been taken over and the caller's pointer set to null, also for a
// package that was rejected and freed. When it returns an error, the buffers are still the
// caller's.
EFI_STATUS AdoptFormPackages(UINT8** packages, const UINTN* sizes, UINTN count) {
    ReleaseTableBuilder();
    ReleaseFormPackageList();
    UINTN bytes = 0;
    if (!CheckedMultiply(count + 1, sizeof(FormPackageEntry), &bytes) ||
        count >= FORM_PACKAGE_HANDLE_LIMIT) {
        return EFI_INVALID_PARAMETER;
    }
    FormPackageList = static_cast<FormPackageEntry*>(AllocateZeroedBuffer(bytes));
    FormPackageHandles =
        static_cast<EFI_HII_HANDLE*>(AllocateZeroedBuffer((count + 1) * sizeof(EFI_HII_HANDLE)));
    if (FormPackageList == nullptr || FormPackageHandles == nullptr) {
        ReleaseFormPackageList();
        return EFI_OUT_OF_RESOURCES;
    }
    FormPackageCount = count + 1;
    for (UINTN i = 0; i < count; i++) {
        // Handles are made up from the position, starting at 1, which leaves 0 for the extra
        // entry.
        FormPackageHandles[i] = static_cast<EFI_HII_HANDLE>(i + 1);
        AdoptEntry(i, packages[i], sizes[i], FormPackageHandles[i]);
        packages[i] = nullptr;
    }
    CreateMainPageLinks();
    return EFI_SUCCESS;
}

// Runs after IndexSetupData or ResetSetupData, never over tables still installed.
EFI_STATUS BuildRuntimeTables() {
    ReleaseTableBuilder();
    EFI_STATUS status = ListFormPackages();
    if (EFI_ERROR(status)) {
        return status;
    }
    FormPackageList = static_cast<FormPackageEntry*>(
        AllocateZeroedBuffer(FormPackageCount * sizeof(FormPackageEntry)));
    if (FormPackageList == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i + 1 < FormPackageCount; i++) {
        FetchEntry(i);
    }
    CreateMainPageLinks();
    LinkStoredFormSets();
    CopyStoredRecords();
    BindStoredPages();
    BuildUnboundFormSets();
    status = InstallTables();
    RenumberStoredPages(!EFI_ERROR(status));
    return status;
}
