/*
 * Gives tests a variable table, a variable store and scripted callback drivers to run against. A
 * test usually indexes a table first, then puts values in the store or installs a FakeServer and
 * lists its handle in a form package, so that code under test can get from a form set to the
 * server. The server's two callbacks answer from its fields and record each request there. The
 * indexed blob and the packages stay in fixture members because globals are set up from them.
 */
#include "tests/support/VariableFixture.h"

#include "boot/BootOptionList.h"
#include "boot/LanguageTable.h"
#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "efi/framework/Ifr.h"
#include "forms/Application.h"

#include <cstring>

namespace {

// Works only while `protocol` is the first member of FakeServer, so that both share one address.
FakeServer* ServerOf(EFI_FORM_CALLBACK_PROTOCOL* protocol) {
    return reinterpret_cast<FakeServer*>(protocol);
}

// A sizing call and the read after it each count, so one complete fetch leaves `reads` at 2.
EFI_STATUS EFIAPI FakeNvRead(EFI_FORM_CALLBACK_PROTOCOL* This, const CHAR16*, const EFI_GUID*,
                             UINT32* Attributes, UINTN* DataSize, VOID* Buffer) {
    FakeServer* server = ServerOf(This);
    server->reads++;
    // Noted before a successful read overwrites the caller's value with the server's attributes.
    if (Attributes != nullptr) {
        server->attributesSeen = *Attributes;
    }
    if (Buffer == nullptr) {
        *DataSize = server->value.size();
        return server->sizingStatus;
    }
    // With a failing status the buffer, size and attributes stay as the caller left them.
    if (server->readStatus == EFI_SUCCESS) {
        std::memcpy(Buffer, server->value.data(), server->value.size());
        *DataSize = server->value.size();
        if (Attributes != nullptr) {
            *Attributes = server->attributes;
        }
    }
    return server->readStatus;
}

// The request is recorded even when writeStatus is a failure, so a test can see what a rejected
// write carried. A reset is requested each time the caller offers a place for the answer.
EFI_STATUS EFIAPI FakeNvWrite(EFI_FORM_CALLBACK_PROTOCOL* This, const CHAR16*, const EFI_GUID*,
                              UINT32 Attributes, UINTN DataSize, VOID* Buffer,
                              BOOLEAN* ResetRequired) {
    FakeServer* server = ServerOf(This);
    server->writes++;
    server->writtenAttributes = Attributes;
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    server->written.assign(bytes, bytes + DataSize);
    if (ResetRequired != nullptr) {
        *ResetRequired = TRUE;
    }
    return server->writeStatus;
}

constexpr EFI_GUID kUnrelatedProtocol = {
    0x5E7D0A13, 0x1E57, 0x4A1B, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

} // namespace

FakeServer::FakeServer() {
    protocol.NvRead = FakeNvRead;
    protocol.NvWrite = FakeNvWrite;
}

// The value caches are globals, so without this their contents would carry over into the next
// test.
void VariableTableTest::TearDown() {
    ReleaseValueCache(&CurrentValues);
    ReleaseValueCache(&DefaultValues);
    HostTest::TearDown();
}

void VariableTableTest::IndexVariables(const std::vector<BuilderVariable>& variables) {
    SetupDataBuilder builder;
    builder.variables = variables;
    // Kept in a member so that the bytes given to IndexSetupData last as long as the fixture.
    blob_ = builder.Build();
    ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
}

void VariableTableTest::IndexStandardVariables() {
    std::vector<BuilderVariable> variables;
    for (int number = 0; number < 9; number++) {
        std::u16string name = u"Var";
        name += static_cast<char16_t>(u'0' + number);
        variables.push_back({kTestVendor, name, kNvBs, 0});
    }
    IndexVariables(variables);
}

void VariableTableTest::Store(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                              const Bytes& value) {
    ASSERT_EQ(
        RuntimeServices->SetVariable(name.c_str(), &guid, attributes, value.size(), value.data()),
        EFI_SUCCESS);
}

// Asks for the size with no buffer, then reads. Any first answer other than "buffer too small",
// such as a missing variable, gives nullopt.
std::optional<Bytes> VariableTableTest::Stored(const std::u16string& name, const EFI_GUID& guid,
                                               UINT32* attributes) {
    UINTN size = 0;
    if (RuntimeServices->GetVariable(name.c_str(), &guid, attributes, &size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
        return std::nullopt;
    }
    Bytes value(size);
    if (RuntimeServices->GetVariable(name.c_str(), &guid, attributes, &size, value.data()) !=
        EFI_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// The name takes a single digit, so numbers above 9 would not form one.
void VariableTableTest::StoreNumber(size_t number, const Bytes& value) {
    Store(u"Var" + std::u16string(1, static_cast<char16_t>(u'0' + number)), kTestVendor, kNvBs,
          value);
}

std::optional<Bytes> VariableTableTest::StoredNumber(size_t number) {
    return Stored(u"Var" + std::u16string(1, static_cast<char16_t>(u'0' + number)), kTestVendor);
}

EFI_HANDLE VariableTableTest::InstallServer(FakeServer& server) {
    // A null handle makes the call create a new one. The server must outlive its use, since its
    // address becomes the interface.
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_FORM_CALLBACK_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &server.protocol),
              EFI_SUCCESS);
    return handle;
}

EFI_HANDLE VariableTableTest::HandleWithoutCallback() {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(BootServices->InstallProtocolInterface(&handle, &kUnrelatedProtocol,
                                                     EFI_NATIVE_INTERFACE, &otherProtocol_),
              EFI_SUCCESS);
    return handle;
}

void VariableTableTest::SetFormPackages(const std::vector<PackageLayout>& packages) {
    packages_.clear();
    entries_.clear();
    for (const PackageLayout& layout : packages) {
        Bytes package(6 + sizeof(EFI_IFR_FORM_SET));
        EFI_IFR_FORM_SET op{};
        op.Header.OpCode = EFI_IFR_FORM_SET_OP;
        op.Header.Length = sizeof(op);
        op.Guid = layout.guid;
        op.CallbackHandle = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(layout.callbackHandle);
        // The whole op goes in at offset 6 and the package is cut or zero-extended afterwards. A
        // layout size of 20 therefore leaves the first 14 bytes of the op.
        std::memcpy(package.data() + 6, &op, sizeof(op));
        package.resize(layout.size);
        packages_.push_back(package);
    }
    for (size_t i = 0; i < packages.size(); i++) {
        FormPackageEntry entry{};
        // An entry without a package still keeps its size, giving a null pointer with a nonzero
        // length.
        entry.package = packages[i].hasPackage ? packages_[i].data() : nullptr;
        entry.size = packages_[i].size();
        entries_.push_back(entry);
    }
    // Set after the last entry is added, as growth would move the array the global points to.
    FormPackageList = entries_.data();
    FormPackageCount = entries_.size();
}

std::optional<Bytes> EntryBytes(const ValueCacheEntry& entry) {
    if (entry.data == nullptr) {
        return std::nullopt;
    }
    return Bytes(entry.data, entry.data + entry.size);
}
