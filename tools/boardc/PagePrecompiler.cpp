#include "tools/boardc/PagePrecompiler.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/FormPackageList.h"
#include "forms/IfrPages.h"
#include "forms/TableBuilder.h"
#include "platform/host/Firmware.h"

#include <cstring>

namespace boardc {

namespace {

// Handles given to the packages while they are walked: entry k gets k + 1, so that a record
// names the package it came from.
EFI_HII_HANDLE HandleOf(size_t k) {
    return static_cast<EFI_HII_HANDLE>(k + 1);
}

template <typename T> T ReadRecord(const uint8_t* bytes) {
    T record;
    // Copied, not cast, since a record's place in the table need not suit the alignment of T.
    std::memcpy(&record, bytes, sizeof(T));
    return record;
}

uint32_t ReadWord(const uint8_t* bytes) {
    return ReadRecord<uint32_t>(bytes);
}

// The packages as FormPackageList entries, copied into pool memory, and the synthetic last entry.
bool ListPackages(const std::vector<std::vector<uint8_t>>& packages) {
    FormPackageCount = packages.size() + 1;
    FormPackageList = static_cast<FormPackageEntry*>(
        AllocateZeroedBuffer(FormPackageCount * sizeof(FormPackageEntry)));
    if (FormPackageList == nullptr) {
        return false;
    }
    for (size_t k = 0; k < packages.size(); k++) {
        FormPackageEntry& entry = FormPackageList[k];
        entry.package = static_cast<UINT8*>(AllocateBuffer(packages[k].size()));
        if (entry.package == nullptr) {
            // The entries not yet filled are zeroed, so ReleasePackages can clear up a list that
            // stopped halfway.
            return false;
        }
        std::memcpy(entry.package, packages[k].data(), packages[k].size());
        entry.size = packages[k].size();
        entry.handle = HandleOf(k);
    }
    return true;
}

void ReleasePackages() {
    for (size_t k = 0; FormPackageList != nullptr && k < FormPackageCount; k++) {
        FreeAndClear(&FormPackageList[k].package);
    }
    FreeAndClear(&FormPackageList);
    FormPackageCount = 0;
}

// The IFR address a run-time record holds, as the stored offset into its package.
void StoreIfrOffsets(ControlRecord* record, size_t k) {
    uint64_t package = reinterpret_cast<uintptr_t>(FormPackageList[k].package);
    uint64_t op = record->ifrOp;
    uint64_t condition = record->condition;
    // Zero means no op and stays zero. With the package at 0x1000, an op at 0x1040 is stored as
    // 0x40 and a condition at 0x1050 as 0x10, measured from the op; without an op it counts from
    // the package, giving 0x50. The condition needs the op's original address, which is why the
    // local is used and not the overwritten field.
    record->ifrOp = op != 0 ? op - package : 0;
    if (condition != 0) {
        record->condition = condition - (op != 0 ? op : package);
    }
}

WrittenControl StoredControl(const uint8_t* area, uint32_t offset, size_t k) {
    WrittenControl control;
    control.record = ReadRecord<ControlRecord>(area + offset);
    // Two values of valueWidth bytes follow the record: with width 2, bytes 0 and 1 are the
    // manufacturing value, 2 and 3 the default.
    const uint8_t* values = area + offset + sizeof(ControlRecord);
    size_t width = control.record.valueWidth;
    control.manufacturingValue.assign(values, values + width);
    control.defaultValue.assign(values + width, values + 2 * width);
    StoreIfrOffsets(&control.record, k);
    // The handle given by HandleOf has meaning during this walk alone, so it is not stored.
    control.record.handle = PAGE_HANDLE_UNBOUND;
    return control;
}

void ReadPages(const AssembledTables& tables, PrecompiledPages* result) {
    uint32_t count = ReadWord(tables.pageTable);
    for (uint32_t i = 0; i < count; i++) {
        // The table is a count word, then one offset word per page, measured from the table start.
        const uint8_t* bytes = tables.pageTable + ReadWord(tables.pageTable + 4 + 4 * i);
        WrittenPage page;
        page.record = ReadRecord<PageRecord>(bytes);
        // Undoes HandleOf. Page 0 belongs to no package, so k is not used for it.
        size_t k = page.record.handle - 1u;
        if (i != 0) {
            result->pagePackage.push_back(k);
            for (uint32_t j = 0; j < page.record.controlCount; j++) {
                uint32_t offset = ReadWord(bytes + sizeof(PageRecord) + 4 * j);
                page.controls.push_back(StoredControl(tables.controlArea, offset, k));
            }
        }
        page.record.handle = PAGE_HANDLE_UNBOUND;
        page.record.controlCount = 0;
        result->pages.push_back(page);
    }
}

template <typename T> std::vector<T> ReadRecordTable(const uint8_t* table) {
    std::vector<T> records;
    uint32_t count = ReadWord(table);
    for (uint32_t i = 0; i < count; i++) {
        records.push_back(ReadRecord<T>(table + ReadWord(table + 4 + 4 * i)));
    }
    return records;
}

PrecompiledPages ReadTables(const AssembledTables& tables, size_t packageCount) {
    PrecompiledPages result;
    ReadPages(tables, &result);
    result.variables = ReadRecordTable<VariableRecord>(tables.variableTable);
    result.formSets = ReadRecordTable<FormSetRecord>(tables.formSetTable);
    result.firstPage.assign(packageCount, 0);
    // Walks backwards so that the lowest page of a package is written last and stays. pagePackage
    // {0, 0, 1} gives firstPage {1, 3}; the page number is the index plus one because the main
    // page has no entry.
    for (size_t page = result.pagePackage.size(); page > 0; page--) {
        result.firstPage[result.pagePackage[page - 1]] = static_cast<uint16_t>(page);
    }
    return result;
}

void FreeTables(AssembledTables* tables) {
    FreeAndClear(&tables->pageTable);
    FreeAndClear(&tables->controlArea);
    FreeAndClear(&tables->variableTable);
    FreeAndClear(&tables->formSetTable);
}

// The builder's walk, as the run-time table builder starts it: the given variables keep their
// numbers, the main page comes first, then each package's pages.
EFI_STATUS BuildTables(const std::vector<std::vector<uint8_t>>& packages,
                       const std::vector<VariableRecord>& variables, AssembledTables* tables) {
    // Clears what an earlier run left in the builder's shared state.
    IfrBuild = {};
    for (const VariableRecord& variable : variables) {
        AppendVariableRecord(&variable);
    }
    PageRecord mainPage = {};
    AppendMainPage(&mainPage, sizeof(mainPage));
    for (size_t k = 0; k < packages.size(); k++) {
        BuildFormSetPages(k);
    }
    return AssembleTables(tables);
}

std::optional<PrecompiledPages> RunBuilder(const std::vector<std::vector<uint8_t>>& packages,
                                           const std::vector<VariableRecord>& variables) {
    // Starts out null, so that FreeTables below also serves a run that failed before assembling.
    AssembledTables tables = {};
    EFI_STATUS status =
        ListPackages(packages) ? BuildTables(packages, variables, &tables) : EFI_OUT_OF_RESOURCES;
    std::optional<PrecompiledPages> result;
    if (status == EFI_SUCCESS) {
        result = ReadTables(tables, packages.size());
    }
    FreeTables(&tables);
    ReleaseTableBuilder();
    ReleasePackages();
    return result;
}

} // namespace

std::optional<PrecompiledPages> PrecompilePages(const std::vector<std::vector<uint8_t>>& packages,
                                                const std::vector<VariableRecord>& variables,
                                                std::string* message) {
    // The driver's service globals serve the builder's firmware only while it runs: whatever they
    // held before, a caller's firmware or none, is what they hold again once it is gone.
    EFI_HANDLE callerImage = ImageHandle;
    EFI_SYSTEM_TABLE* callerTable = SystemTable;
    EFI_BOOT_SERVICES* callerBootServices = BootServices;
    EFI_RUNTIME_SERVICES* callerRuntimeServices = RuntimeServices;
    std::optional<PrecompiledPages> result;
    {
        host::Firmware firmware;
        SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
        result = RunBuilder(packages, variables);
    }
    ImageHandle = callerImage;
    SystemTable = callerTable;
    BootServices = callerBootServices;
    RuntimeServices = callerRuntimeServices;
    if (!result) {
        *message = "the page builder ran out of memory";
        return std::nullopt;
    }
    for (size_t k = 0; k < packages.size(); k++) {
        if (result->firstPage[k] == 0) {
            *message = "form package " + std::to_string(k) + " builds no page";
            return std::nullopt;
        }
    }
    return result;
}

} // namespace boardc
