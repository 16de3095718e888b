// The value caches and the question encodings against short, odd-sized and missing variables.
// Records with tag % 16 below 9 give variable n of a nine-variable table (the language is 1, the
// boot order 7, the legacy device order 8); 9 gives "LangCodes". Both caches are built from the
// store, and then every other record is one question access on them: its first byte the
// variable number, two bytes the offset, one the width (at most 64), the rest the value; tag % 16
// picks the access (read, read the default, write, encode, raw cache access, copy, reload). No
// access may read or write past an entry, and both caches give back all their memory.
#include "boot/LanguageTable.h"
#include "boot/QuestionEncoding.h"
#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "forms/SetupData.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/FuzzMachine.h"
#include "tests/support/FuzzRecords.h"
#include "tests/support/FuzzStore.h"
#include "tests/support/SetupDataBuilder.h"

#include <cstdlib>
#include <string>

namespace {

constexpr EFI_GUID VENDOR = {
    0x5E7D0A11, 0x1E57, 0x4A1B, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr size_t VARIABLES = 9;
constexpr size_t LARGEST_WIDTH = 64;

std::u16string VariableName(size_t number) {
    return std::u16string(u"Var") + static_cast<char16_t>(u'0' + number);
}

host::Firmware& StandMachine() {
    static std::vector<uint8_t> blob;
    static host::Firmware* firmware = [] {
        // The codes are turned into UTF-16 through the platform's print protocol.
        host::Firmware* machine = NewPrintFuzzMachine();
        SetupDataBuilder builder;
        for (size_t number = 0; number < VARIABLES; number++) {
            builder.variables.push_back({VENDOR, VariableName(number), NV_BS, 0});
        }
        blob = builder.Build();
        if (IndexSetupData(blob.data(), blob.size()) != EFI_SUCCESS) {
            std::abort();
        }
        return machine;
    }();
    return *firmware;
}

struct Access {
    UINTN number;
    UINTN offset;
    UINTN width;
    uint8_t value[LARGEST_WIDTH];
};

Access ReadAccess(const std::vector<uint8_t>& bytes) {
    Access access = {};
    if (bytes.size() >= 4) {
        access.number = bytes[0] % (VARIABLES + 1);
        access.offset = bytes[1] | static_cast<UINTN>(bytes[2]) << 8;
        access.width = bytes[3] % (LARGEST_WIDTH + 1);
    }
    for (size_t i = 4; i < bytes.size() && i - 4 < LARGEST_WIDTH; i++) {
        access.value[i - 4] = bytes[i];
    }
    return access;
}

void RunAccess(uint8_t kind, Access& access) {
    uint8_t buffer[LARGEST_WIDTH] = {};
    switch (kind) {
    case 10:
        (void)GetQuestionValue(access.number, access.offset, access.width, buffer);
        return;
    case 11:
        (void)GetDefaultQuestionValue(access.number, access.offset, access.width, buffer);
        return;
    case 12:
        (void)SetQuestionValue(access.number, access.offset, access.width, access.value);
        return;
    case 13: {
        EncodedValue encoded = {};
        if (EncodeQuestionValue(access.number, access.offset, access.width, access.value,
                                &encoded) == EFI_SUCCESS &&
            encoded.bytes == nullptr && encoded.width != 0) {
            std::abort();
        }
        FreeAndClear(&encoded.owned);
        return;
    }
    case 14:
        (void)AccessCachedValue(access.offset % 2, CurrentValues, access.number, access.offset >> 1,
                                access.width, access.value);
        return;
    default: {
        UINTN size = access.width;
        UINT8* copy = CopyCachedVariable(access.number, &size);
        FreeAndClear(&copy);
        ReloadCachedVariable(access.number);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Firmware& firmware = StandMachine();
    EmptyFuzzStore(firmware);
    std::vector<FuzzRecord> records = ReadFuzzRecords(data, size);
    for (const FuzzRecord& record : records) {
        uint8_t kind = record.tag % 16;
        if (kind < VARIABLES) {
            SetFuzzVariable(VariableName(kind), VENDOR, NV_BS, record.bytes);
        } else if (kind == VARIABLES) {
            SetFuzzVariable(u"LangCodes", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            record.bytes);
        }
    }
    host::PoolStats before = firmware.poolStats();
    BuildLanguageTable();
    (void)BuildValueCache(&DefaultValues, nullptr);
    (void)BuildValueCache(&CurrentValues, DefaultValues);
    for (const FuzzRecord& record : records) {
        uint8_t kind = record.tag % 16;
        if (kind > VARIABLES) {
            Access access = ReadAccess(record.bytes);
            RunAccess(kind, access);
        }
    }
    ReleaseValueCache(&CurrentValues);
    ReleaseValueCache(&DefaultValues);
    if (firmware.poolStats().liveAllocations > before.liveAllocations + LanguageCount * 2 + 1) {
        std::abort();
    }
    return 0;
}
