// Builds pages from IFR packages made of the input, three ways: the input as a whole package, the
// input as the ops behind a valid package header, and a valid sample package with the input
// applied as byte patches (two offset bytes and an XOR mask per patch), which reaches the deeper
// ops that random bytes rarely form. Each package is built alone, as the board compiler builds
// one; every pointer a control holds must lead into the package or the main-page links, and the
// pool must be as it was afterwards.
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/IfrPages.h"
#include "forms/RuntimeTables.h"
#include "platform/host/Firmware.h"
#include "tests/support/FuzzPatches.h"
#include "tests/support/IfrBuilder.h"

#include <cstdlib>

namespace {

host::Firmware& Machine() {
    static host::Firmware* firmware = [] {
        host::Firmware* created = new host::Firmware();
        SetServiceGlobals(created->driverImageHandle(), created->systemTable());
        return created;
    }();
    return *firmware;
}

bool Inside(UINT64 pointer, const FormPackageEntry& entry) {
    UINT64 start = reinterpret_cast<UINTN>(entry.package);
    return pointer >= start && pointer - start < entry.size;
}

void CheckControls() {
    const GrowingBuffer& area = TableBuilder.controlArea;
    for (UINTN at = 0; at + sizeof(ControlRecord) <= area.used;) {
        const auto* control = reinterpret_cast<const ControlRecord*>(area.bytes + at);
        for (UINT64 pointer : {UINT64{control->ifrOp}, UINT64{control->condition}}) {
            if (pointer != 0 && !Inside(pointer, FormPackageList[0]) &&
                !Inside(pointer, FormPackageList[1])) {
                std::abort();
            }
        }
        at += (ControlRecordSize(control) + 7) / 8 * 8;
    }
}

void BuildAlone(const Bytes& bytes) {
    auto* package = static_cast<UINT8*>(AllocateBuffer(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), package);
    UINTN size = bytes.size();
    if (AdoptFormPackages(&package, &size, 1) != EFI_SUCCESS) {
        std::abort();
    }
    BuildFormSetPages(0);
    CheckControls();
    AssembledTables tables = {};
    if (AssembleTables(&tables) != EFI_SUCCESS) {
        std::abort();
    }
    FreeAndClear(&tables.pageTable);
    FreeAndClear(&tables.controlArea);
    FreeAndClear(&tables.variableTable);
    FreeAndClear(&tables.formSetTable);
    ReleaseFormPackageList();
}

Bytes Patched(const uint8_t* data, size_t size) {
    static const Bytes sample = SampleIfrPackage(EFI_GUID{1, 2, 3, {4}}, EFI_GUID{5, 6, 7, {8}});
    Bytes package = sample;
    ApplyFuzzPatches(&package, data, size);
    if (size % 3 == 1) {
        package.resize(package.size() - data[size - 1] % 16);
    }
    return package;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::PoolStats before = Machine().poolStats();
    BuildAlone(Bytes(data, data + size));
    BuildAlone(IfrPackage(Bytes(data, data + size)));
    BuildAlone(Patched(data, size));
    if (Machine().poolStats().liveAllocations != before.liveAllocations) {
        std::abort();
    }
    return 0;
}
