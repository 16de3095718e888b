// The board compiler's form compiler: one VFR-style form file in, one Framework HII 0.92 IFR form
// package out, together with the layouts of the variables its questions live in (what the
// manifest and the setup-data writer need). boards/VFR.md describes the language.
#pragma once

#include "efi/Guid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// UNI string names to their tokens, as the board's UNI reader produces them.
using TokenMap = std::map<std::string, uint16_t>;

struct VfrDiagnostic {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};
using Diagnostics = std::vector<VfrDiagnostic>;

// "file:line:column: message", the form compilers and editors understand.
std::string FormatDiagnostic(const VfrDiagnostic& diagnostic);

struct VfrField {
    std::string name;
    uint16_t offset = 0;
    uint16_t elementSize = 0;
    // 0 for a plain field, the element count for an array.
    uint16_t count = 0;
    uint16_t size = 0;
};

struct VfrVarStore {
    std::string name;
    std::string typeName;
    EFI_GUID guid = {};
    uint16_t varId = 0;
    uint16_t size = 0;
    std::vector<VfrField> fields;
};

// One question as the setup-data writer needs it; opOffset is where its op starts in the
// package bytes. The access class has no IFR field, so it is only here.
struct VfrQuestion {
    uint8_t opCode = 0;
    uint16_t varId = 0;
    uint16_t offset = 0;
    uint8_t width = 0;
    uint8_t flags = 0;
    uint8_t accessClass = 0;
    uint16_t key = 0;
    uint32_t opOffset = 0;
    bool hasDefault = false;
    uint16_t defaultValue = 0;
    uint16_t manufacturingValue = 0;
};

struct VfrResult {
    // The package: EFI_HII_PACK_HEADER (length, EFI_HII_IFR), then the ops from the form set's
    // EFI_IFR_FORM_SET_OP to its EFI_IFR_END_FORM_SET_OP.
    std::vector<uint8_t> package;
    EFI_GUID formSetGuid = {};
    std::vector<VfrVarStore> varStores;
    std::vector<VfrQuestion> questions;
};

// Compiles one form file. On an error, appends one diagnostic naming fileName and returns
// nothing: there is never a partial result.
std::optional<VfrResult> CompileVfr(const std::string& fileName, const std::string& text,
                                    const TokenMap& tokens, Diagnostics* diagnostics);

} // namespace tools
