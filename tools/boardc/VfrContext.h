// What the parts of the form compiler share while they read one file: the tokens, the string
// tokens, the declared structures and varstores, the IFR written so far, and the varstore the
// driver will have selected at the current point of the op stream.
#pragma once

#include "tools/boardc/VfrCompiler.h"
#include "tools/boardc/VfrCursor.h"
#include "tools/boardc/VfrIfrWriter.h"
#include "tools/boardc/VfrStruct.h"

#include <vector>

namespace tools {

class VfrAttributes;

// A question's answer: where it lives in which varstore.
struct VfrFieldRef {
    VfrToken at;
    uint16_t varId = 0;
    uint16_t offset = 0;
    uint16_t width = 0;
    uint16_t elementSize = 0;
    // An array named without an index: the whole array.
    bool wholeArray = false;
};

struct VfrGotoTarget {
    VfrToken at;
    uint16_t formId;
};

struct VfrContext {
    VfrContext(std::vector<VfrToken> tokenList, const TokenMap& tokenMap)
        : cursor(std::move(tokenList)), tokens(tokenMap) {}

    VfrCursor cursor;
    const TokenMap& tokens;
    std::vector<VfrStructType> types;
    std::vector<VfrVarStore> varStores;
    IfrWriter ifr;
    std::vector<VfrQuestion> questions;
    std::vector<uint16_t> formIds;
    std::vector<VfrGotoTarget> gotoTargets;
    EFI_GUID formSetGuid = {};
    // The driver's question variable and its second condition variable, as varstore ids; both
    // start at the form set's own variable (id 0).
    uint16_t selectedVarId = 0;
    uint16_t secondVarId = 0;
    // How many suppressif and grayoutif blocks enclose the current statement.
    unsigned conditionDepth = 0;
};

// STRING_TOKEN(NAME), looked up in the board's strings.
STRING_REF ParseStringToken(VfrContext& context);

// Store.Field or Store.Field[index].
VfrFieldRef ParseFieldRef(VfrContext& context);

// A varstore named by its name; its varid.
uint16_t ParseVarStoreId(VfrContext& context);

// A '|'-list of flag names and numbers, as one byte.
UINT8 ParseFlags(VfrContext& context);

// Puts an EFI_IFR_VARSTORE_SELECT_OP ahead of an op that reads varId when another varstore is
// selected.
void SelectVarStore(VfrContext& context, uint16_t varId);

// Adds the question whose op starts at opOffset to the result's list, with the flags, key and
// access class of its attributes (0 when absent).
VfrQuestion& RecordQuestion(VfrContext& context, UINT8 opCode, const VfrFieldRef& field,
                            uint32_t opOffset, const VfrAttributes& attributes);

// Throws unless the field is one value of 1, 2 or 4 bytes; what names the statement.
void RequireScalar(const VfrFieldRef& field, const char* what);

} // namespace tools
