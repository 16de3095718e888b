// A host firmware with the HII database installed, form packages registered in it as other
// drivers would, and a setup-data blob indexed, so that the run-time tables are built exactly as
// the browser builds them.
#pragma once

#include "core/Globals.h"
#include "forms/FormPackageList.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"
#include "tests/support/IfrBuilder.h"
#include "tests/support/SetupDataBuilder.h"

#include <string>
#include <vector>

inline EFI_GUID TestGuid(uint32_t first) {
    return EFI_GUID{first, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

class RuntimeTablesFixture : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        hii_ = firmware().framework().installHiiDatabase();
    }

    void TearDown() override {
        ResetSetupData();
        HostTest::TearDown();
    }

    // Registers a string package and, when given, an IFR package under a new handle.
    EFI_HII_HANDLE Install(const Bytes& ifr = {}) {
        std::vector<Bytes> packages = {StringRun({{u"eng", u"English", {u"", u"text"}}})};
        if (!ifr.empty()) {
            packages.push_back(ifr);
        }
        PackageList list(packages);
        EFI_HII_HANDLE handle = 0;
        EXPECT_EQ(hii_->NewPack(hii_, list.get(), &handle), EFI_SUCCESS);
        return handle;
    }

    void Index(const SetupDataBuilder& builder) {
        blob_ = builder.Build(&layout_);
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    }

    // Builds the tables; leak checks mark the pool once everything outside the build exists.
    EFI_STATUS Build() { return BuildRuntimeTables(); }

    static ControlRecord* Control(UINTN page, UINTN index) {
        return GetControlRecord(GetPageRecord(page), index);
    }

    EFI_HII_PROTOCOL* hii_ = nullptr;
    std::vector<uint8_t> blob_;
    SetupDataLayout layout_;
};

// A blob page of a form set: its record with index, form set, form id and parent.
inline BuilderPage StoredPage(uint16_t pageIndex, uint16_t formSetIndex, uint16_t formId,
                              uint16_t parentPage = 0) {
    BuilderPage page;
    page.record.formSetIndex = formSetIndex;
    page.record.formId = formId;
    page.record.pageIndex = pageIndex;
    page.record.parentPage = parentPage;
    page.record.handle = 0x4444;
    return page;
}

// A stored control with its IFR op and condition offsets.
inline BuilderControl StoredControl(uint16_t kind, uint64_t ifrOp = 0, uint64_t condition = 0) {
    BuilderControl control;
    control.record = MakeControl(kind);
    control.record.handle = 0x4444;
    control.record.ifrOp = ifrOp;
    control.record.condition = condition;
    return control;
}
