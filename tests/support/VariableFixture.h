// A host test with a setup-data variable table indexed, the firmware's variable store under it,
// and form-callback servers that stand in for drivers serving their own variables.
#pragma once

#include "boot/ValueCache.h"
#include "efi/RuntimeServices.h"
#include "efi/framework/FormCallback.h"
#include "forms/FormPackageList.h"
#include "tests/support/HostTest.h"
#include "tests/support/SetupDataBuilder.h"

#include <optional>

inline constexpr EFI_GUID kTestVendor = {
    0x5E7D0A11, 0x1E57, 0x4A1B, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
inline constexpr EFI_GUID kOtherVendor = {
    0x5E7D0A12, 0x1E57, 0x4A1B, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

using Bytes = std::vector<uint8_t>;

// A driver's form-callback protocol with scripted answers and a record of what it was asked.
struct FakeServer {
    EFI_FORM_CALLBACK_PROTOCOL protocol{};
    // What NvRead answers the sizing call (no buffer) with, and the read itself.
    EFI_STATUS sizingStatus = EFI_BUFFER_TOO_SMALL;
    EFI_STATUS readStatus = EFI_SUCCESS;
    EFI_STATUS writeStatus = EFI_SUCCESS;
    Bytes value;
    UINT32 attributes = kNvBs;
    int reads = 0;
    int writes = 0;
    Bytes written;
    UINT32 writtenAttributes = 0;
    UINT32 attributesSeen = 0;

    // Both members present; clear one to leave it out.
    FakeServer();
};

// One entry of the form-package list: a form set with this GUID whose callback handle is given.
struct PackageLayout {
    EFI_GUID guid{};
    EFI_HANDLE callbackHandle = nullptr;
    // Bytes of the package; shorter than a form-set op makes an entry the search cannot read.
    size_t size = 6 + 36;
    bool hasPackage = true;
};

class VariableTableTest : public HostTest {
protected:
    void TearDown() override;

    // Indexes a blob whose variable table holds these records.
    void IndexVariables(const std::vector<BuilderVariable>& variables);
    // Nine records, numbers 0 to 8, named "Var0" ... "Var8", vendor kTestVendor, attributes
    // kNvBs.
    void IndexStandardVariables();

    void Store(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
               const Bytes& value);
    std::optional<Bytes> Stored(const std::u16string& name, const EFI_GUID& guid,
                                UINT32* attributes = nullptr);
    // Variable n of the standard table.
    void StoreNumber(size_t number, const Bytes& value);
    std::optional<Bytes> StoredNumber(size_t number);

    EFI_HANDLE InstallServer(FakeServer& server);
    // A handle that carries some protocol but no form callback.
    EFI_HANDLE HandleWithoutCallback();
    // Replaces the form-package list; the fixture owns the packages.
    void SetFormPackages(const std::vector<PackageLayout>& packages);

    std::vector<uint8_t> blob_;

private:
    std::vector<Bytes> packages_;
    std::vector<FormPackageEntry> entries_;
    int otherProtocol_ = 0;
};

// Bytes of a cache entry, or nullopt when it holds nothing.
std::optional<Bytes> EntryBytes(const ValueCacheEntry& entry);
