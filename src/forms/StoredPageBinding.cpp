#include "forms/StoredPageBinding.h"

#include "core/Memory.h"
#include "forms/IfrPages.h"
#include "forms/IfrWalk.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "forms/TableBuilder.h"

namespace {

// A page copy is never shorter than its header with room for one control offset.
constexpr UINTN PAGE_COPY_MINIMUM = sizeof(PageRecord) + sizeof(UINT32);

// Run-time index of each stored page's copy; PAGE_NOT_COPIED for a dropped page.
constexpr UINT16 PAGE_NOT_COPIED = 0xFFFF;
UINT16* StoredPageIndexes;
UINTN StoredPageIndexCount;

struct Binding {
    UINTN k;
    // The installed package, or null for an unbound page.
    const UINT8* package;
    UINTN packageSize;
    EFI_HII_HANDLE handle;
};

// Turns a stored offset into the package into a pointer, or null when it does not lead to an op
// that lies wholly inside the package and is long enough for its fields.
UINT64 PackageAddress(const Binding& binding, UINT64 base, UINT64 offset) {
    UINT64 start = reinterpret_cast<UINTN>(binding.package);
    UINT64 address = base + offset;
    if (address < start || address - start >= binding.packageSize) {
        return 0;
    }
    IfrOp op = {};
    IfrSpan package = {binding.package, binding.packageSize};
    if (!ReadIfrOp(package, static_cast<UINTN>(address - start), &op) || !IfrOpWellFormed(op)) {
        return 0;
    }
    return address;
}

void BindControl(const Binding& binding, ControlRecord* control) {
    control->handle = binding.handle;
    UINT64 start = reinterpret_cast<UINTN>(binding.package);
    UINT64 condition = control->condition;
    if (control->ifrOp != 0) {
        control->ifrOp = PackageAddress(binding, start, control->ifrOp);
        if (condition != 0) {
            control->condition =
                control->ifrOp != 0 ? PackageAddress(binding, control->ifrOp, condition) : 0;
        }
    } else if (condition != 0) {
        control->condition = PackageAddress(binding, start, condition);
    }
}

// Copies control c of the stored page into the control area, bound when the page is, and
// stores its new offset in the page copy.
void CopyControl(const Binding& binding, const PageRecord* stored, UINTN c, PageRecord* copy) {
    const ControlRecord* source = GetStoredControlRecord(stored, c);
    UINTN size = ControlRecordSize(source);
    auto* control = static_cast<ControlRecord*>(AllocateBuffer(size));
    if (control == nullptr) {
        TableBuilder.outOfResources = true;
        return;
    }
    CopyBytes(control, source, size);
    if (binding.package != nullptr) {
        BindControl(binding, control);
    }
    SetControlOffsetAt(copy, c, AppendControlRecord(control, size));
    FreeAndClear(&control);
}

// The package of page j, FormPackageCount - 1 when it is the main page or not installed.
UINTN PackageOfStoredPage(UINTN j, const PageRecord* page) {
    UINTN last = FormPackageCount - 1;
    const FormSetRecord* formSet = GetStoredFormSetRecord(page->formSetIndex);
    if (j == 0 || formSet == nullptr) {
        return last;
    }
    EFI_GUID guid = formSet->guid;
    return FindFormPackage(&guid, formSet->formClass, formSet->formSubclass, page->formId);
}

void CopyPage(UINTN j, const PageRecord* stored, const Binding& binding) {
    UINTN storedSize = PageRecordSize(stored);
    UINTN size = storedSize > PAGE_COPY_MINIMUM ? storedSize : PAGE_COPY_MINIMUM;
    auto* copy = static_cast<PageRecord*>(AllocateZeroedBuffer(size));
    if (copy == nullptr) {
        TableBuilder.outOfResources = true;
        return;
    }
    CopyBytes(copy, stored, storedSize);
    copy->handle = binding.handle;
    for (UINTN c = 0; c < stored->controlCount; c++) {
        CopyControl(binding, stored, c, copy);
    }
    if (j == 0) {
        AppendMainPage(copy, size);
    } else {
        AppendPage(copy, size);
    }
    FreeAndClear(&copy);
}

void BindStoredPage(UINTN j) {
    const PageRecord* stored = GetStoredPageRecord(j);
    UINTN k = PackageOfStoredPage(j, stored);
    Binding binding = {k, nullptr, 0, PAGE_HANDLE_UNBOUND};
    if (k + 1 < FormPackageCount) {
        FormPackageEntry* entry = &FormPackageList[k];
        if (!PackageMatchesStoredPages(k)) {
            if (entry->built == 0) {
                BuildFormSetPages(k);
            }
            return;
        }
        entry->built = 1;
        binding = Binding{k, entry->package, static_cast<UINTN>(entry->size), entry->handle};
    }
    if (StoredPageIndexes != nullptr) {
        StoredPageIndexes[j] = j == 0 ? 0 : NextPageIndex();
    }
    CopyPage(j, stored, binding);
}

bool SameFormSet(const PageRecord* runtime, const PageRecord* stored) {
    const FormSetRecord* built = GetFormSetRecord(runtime->formSetIndex);
    const FormSetRecord* original = GetStoredFormSetRecord(stored->formSetIndex);
    return built != nullptr && original != nullptr &&
           CompareBytes(built, original, sizeof(FormSetRecord)) == 0;
}

bool IsStoredCopy(UINTN index) {
    for (UINTN j = 0; j < StoredPageIndexCount; j++) {
        if (StoredPageIndexes[j] == index) {
            return true;
        }
    }
    return false;
}

// The page built from IFR that shows the dropped stored page's form; 0 when there is none.
UINT16 RebuiltPageOf(const PageRecord* stored) {
    for (UINTN index = 1; index < PageCount(); index++) {
        const PageRecord* page = GetPageRecord(index);
        if (page->handle != PAGE_HANDLE_UNBOUND && page->formId == stored->formId &&
            SameFormSet(page, stored) && !IsStoredCopy(index)) {
            return static_cast<UINT16>(index);
        }
    }
    return 0;
}

// A stored page index as a run-time one; an index the stored table does not hold leads to the
// main page.
UINT16 RuntimeIndexOf(UINT16 storedIndex) {
    if (storedIndex >= StoredPageIndexCount) {
        return 0;
    }
    if (StoredPageIndexes[storedIndex] != PAGE_NOT_COPIED) {
        return StoredPageIndexes[storedIndex];
    }
    return RebuiltPageOf(GetStoredPageRecord(storedIndex));
}

// Only the controls copied from the stored page: the main page's links from IFR form sets follow
// them and are numbered already. A control's page is where it now stands.
void RenumberPage(UINTN j, UINT16 index) {
    PageRecord* page = GetPageRecord(index);
    const PageRecord* stored = GetStoredPageRecord(j);
    page->pageIndex = index;
    page->parentPage = stored->parentPage == 0 ? 0 : RuntimeIndexOf(stored->parentPage);
    for (UINTN c = 0; c < stored->controlCount && c < page->controlCount; c++) {
        ControlRecord* control = GetControlRecord(page, c);
        control->page = index;
        if (control->kind == CONTROL_KIND_REFERENCE && control->targetPage != TARGET_PAGE_NONE) {
            control->targetPage = RuntimeIndexOf(control->targetPage);
        }
    }
}

} // namespace

bool PackageMatchesStoredPages(UINTN k) {
    const FormPackageEntry& entry = FormPackageList[k];
    UINT32 length = IfrPackageLength(entry.package);
    for (UINTN index = 0; index < FormSetCheckCount(); index++) {
        const FormSetCheckEntry* check = GetFormSetCheckEntry(index);
        if (check->formClass == entry.formClass && check->formSubclass == entry.formSubclass &&
            check->packageLength != length) {
            return false;
        }
    }
    return true;
}

void BindStoredPages() {
    UINTN count = StoredPageCount();
    StoredPageIndexes = static_cast<UINT16*>(AllocateBuffer(count * sizeof(UINT16) + 1));
    if (StoredPageIndexes == nullptr) {
        TableBuilder.outOfResources = true;
        return;
    }
    StoredPageIndexCount = count;
    FillBytes(StoredPageIndexes, count * sizeof(UINT16), 0xFF);
    for (UINTN j = 0; j < count; j++) {
        BindStoredPage(j);
    }
}

void RenumberStoredPages(bool apply) {
    for (UINTN j = 0; apply && j < StoredPageIndexCount; j++) {
        UINT16 index = StoredPageIndexes[j];
        if (index != PAGE_NOT_COPIED && index < PageCount()) {
            RenumberPage(j, index);
        }
    }
    FreeAndClear(&StoredPageIndexes);
    StoredPageIndexCount = 0;
}
