// Mutates the page and control records of a stored setup whose pages bind to an installed form
// package (the input as byte patches, two offset bytes and an XOR mask each, applied only inside
// the page table, the pages and the control area), then does what setup does with the records
// the index accepts: builds the run-time tables, reads the answers, and evaluates every control's
// condition, list reference and the pages' inconsistency checks. No read outside, no hang, and
// the pool as it was.
#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "forms/Conditions.h"
#include "forms/FormPackageList.h"
#include "forms/GeneratedLists.h"
#include "forms/IfrWalk.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzPatches.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/IfrBuilder.h"
#include "tests/support/SetupDataBuilder.h"

#include <cstdlib>

namespace {

const EFI_GUID FORM_SET = {0xF022A001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const EFI_GUID STORE = {0xF022A002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

const Bytes& Package() {
    static const Bytes package = SampleIfrPackage(FORM_SET, STORE);
    return package;
}

host::Firmware& Machine() {
    static host::Firmware* firmware = [] {
        PackageList list({StringRun({{u"eng", u"English", {u"", u"text"}}}), Package()});
        EFI_HII_HANDLE handle = 0;
        return NewHiiFuzzMachine(list, &handle);
    }();
    return *firmware;
}

// One stored control per op of the form that starts at `offset` of the package, each with the
// condition block in force at it, as the board compiler stores them.
void AddStoredControls(BuilderPage* page, size_t offset) {
    const Bytes& package = Package();
    IfrSpan span = {package.data(), package.size()};
    IfrOp op = {};
    int64_t condition = -1;
    for (size_t at = offset; ReadIfrOp(span, at, &op) && op.opCode != EFI_IFR_END_FORM_OP;
         at += op.length) {
        if (op.opCode == EFI_IFR_SUPPRESS_IF_OP) {
            condition = static_cast<int64_t>(at);
        }
        BuilderControl control;
        control.record =
            MakeControl(op.opCode == EFI_IFR_REF_OP ? CONTROL_KIND_REFERENCE : CONTROL_KIND_ONE_OF);
        control.record.ifrOp = at;
        control.record.targetPage = op.opCode == EFI_IFR_REF_OP ? 2 : TARGET_PAGE_NONE;
        control.record.condition = condition < 0 ? 0 : static_cast<uint64_t>(condition - at);
        control.record.conditionVariable = 1;
        page->controls.push_back(control);
    }
    BuilderControl check;
    check.record = MakeControl(CONTROL_KIND_INCONSISTENT);
    check.record.condition = condition < 0 ? 0 : static_cast<uint64_t>(condition);
    page->controls.push_back(check);
}

size_t FormOffset(uint16_t formId) {
    const Bytes& package = Package();
    IfrSpan span = {package.data(), package.size()};
    IfrOp op = {};
    for (size_t at = 6; ReadIfrOp(span, at, &op); at += op.length) {
        if (op.opCode == EFI_IFR_FORM_OP && IfrWord(op, 2) == formId) {
            return at + op.length;
        }
    }
    return package.size();
}

struct Sample {
    std::vector<uint8_t> blob;
    size_t recordsStart;
    size_t recordsEnd;
};

const Sample& StoredSetup() {
    static const Sample sample = [] {
        SetupDataBuilder builder;
        BuilderPage main;
        BuilderControl link;
        link.record = MakeControl(CONTROL_KIND_REFERENCE);
        link.record.targetPage = 1;
        main.controls.push_back(link);
        builder.pages.push_back(main);
        for (uint16_t form = 1; form <= 2; form++) {
            BuilderPage page;
            page.record.formId = form;
            page.record.pageIndex = form;
            page.record.parentPage = form == 2 ? 1 : 0;
            AddStoredControls(&page, FormOffset(form));
            builder.pages.push_back(page);
        }
        builder.variables = {{FORM_SET, u"Setup", 7, 0}, {STORE, u"Store", 3, 5}};
        builder.formSets = {{FORM_SET, 3, 0}};
        builder.listSources = {{STORE, u"", 0, LIST_KIND_VARIABLE_6}};
        SetupDataLayout layout;
        Sample built;
        built.blob = builder.Build(&layout);
        built.recordsStart = layout.pageTable;
        built.recordsEnd = layout.variableTable;
        return built;
    }();
    return sample;
}

std::vector<uint8_t> Mutated(const uint8_t* data, size_t size) {
    const Sample& sample = StoredSetup();
    std::vector<uint8_t> blob = sample.blob;
    std::vector<uint8_t> records(blob.begin() + sample.recordsStart,
                                 blob.begin() + sample.recordsEnd);
    ApplyFuzzPatches(&records, data, size);
    std::copy(records.begin(), records.end(), blob.begin() + sample.recordsStart);
    return blob;
}

void UseTables() {
    volatile UINT64 sum = 0;
    for (UINT32 p = 0; p < PageCount(); p++) {
        const PageRecord* page = GetPageRecord(p);
        sum += page->parentPage;
        (void)FindViolatedCheck(page);
        for (UINT32 c = 0; c < page->controlCount; c++) {
            const ControlRecord* control = GetControlRecord(page, c);
            sum += EvaluateCondition(control);
            sum += ListValueOf(control, nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::PoolStats before = Machine().poolStats();
    std::vector<uint8_t> blob = Mutated(data, size);
    bool built = IndexSetupData(blob.data(), blob.size()) == EFI_SUCCESS &&
                 BuildRuntimeTables() == EFI_SUCCESS;
    // The unmutated sample binds its two pages, or the target would test nothing.
    if (size < 3 && (!built || PageCount() != 3 || GetPageRecord(1)->handle == 0)) {
        std::abort();
    }
    if (built) {
        (void)BuildValueCache(&CurrentValues, nullptr);
        UseTables();
        ReleaseValueCache(&CurrentValues);
    }
    ResetSetupData();
    (void)IndexSetupData(nullptr, 0);
    if (Machine().poolStats().liveAllocations != before.liveAllocations) {
        std::abort();
    }
    return 0;
}
