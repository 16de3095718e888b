// The variables a form set's questions live in: its "Setup" variable and its varstores, each
// mapped from the varstore id that selects it.
#include "core/Memory.h"
#include "forms/IfrPages.h"

VarStoreNode* VarStoreMap;

namespace {

constexpr UINT32 SETUP_VARIABLE_ATTRIBUTES = 7;
constexpr UINT32 VARSTORE_ATTRIBUTES = 3;
constexpr UINTN VARSTORE_NAME_OFFSET = sizeof(EFI_IFR_VARSTORE);
constexpr UINTN VARSTORE_NAME_MAX = VARIABLE_NAME_LENGTH - 1;

} // namespace

void AppendVarStoreNode(UINT16 varId, UINT32 number) {
    auto* node = static_cast<VarStoreNode*>(AllocateZeroedBuffer(sizeof(VarStoreNode)));
    if (node == nullptr) {
        return;
    }
    node->varId = varId;
    node->number = number;
    VarStoreNode** link = &VarStoreMap;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = node;
}

namespace {

// The packed record's name is compared unit by unit: it may sit at an odd address.
bool NameEquals(const VariableRecord* record, const CHAR16* name) {
    for (UINTN i = 0; i < VARIABLE_NAME_LENGTH; i++) {
        if (record->name[i] != name[i]) {
            return false;
        }
        if (name[i] == 0) {
            return true;
        }
    }
    return false;
}

bool GuidEquals(const VariableRecord* record, const EFI_GUID* guid) {
    return CompareBytes(&record->guid, guid, sizeof(EFI_GUID)) == 0;
}

// The first record with the GUID and either name; `alternative` may repeat `name`.
bool FindVariable(const EFI_GUID* guid, const CHAR16* name, const CHAR16* alternative,
                  UINT32* number) {
    UINT32 count = BuiltVariableCount();
    for (UINT32 candidate = 0; candidate < count; candidate++) {
        const VariableRecord* record = BuiltVariableRecord(candidate);
        if (GuidEquals(record, guid) &&
            (NameEquals(record, name) || NameEquals(record, alternative))) {
            *number = candidate;
            return true;
        }
    }
    return false;
}

UINT32 AppendVariable(const EFI_GUID* guid, const CHAR16* name, UINT32 attributes, UINT32 id) {
    VariableRecord record = {};
    CopyBytes(&record.guid, guid, sizeof(EFI_GUID));
    for (UINTN i = 0; name[i] != 0 && i < VARSTORE_NAME_MAX; i++) {
        record.name[i] = name[i];
    }
    record.attributes = attributes;
    record.id = id;
    return AppendVariableRecord(&record);
}

// The ASCII name after the op's fixed fields, widened one unit per byte, up to its NUL, the end
// of the op or 39 characters.
void ReadVarStoreName(const IfrOp& op, CHAR16 (&name)[VARIABLE_NAME_LENGTH]) {
    UINTN i = 0;
    for (; i < VARSTORE_NAME_MAX && VARSTORE_NAME_OFFSET + i < op.length; i++) {
        UINT8 character = op.bytes[VARSTORE_NAME_OFFSET + i];
        if (character == 0) {
            break;
        }
        name[i] = character;
    }
    name[i] = 0;
}

} // namespace

void AddVarStore(const IfrOp& op) {
    EFI_GUID guid = {};
    if (!IfrGuid(op, offsetof(EFI_IFR_VARSTORE, Guid), &guid)) {
        return;
    }
    CHAR16 name[VARIABLE_NAME_LENGTH] = {};
    ReadVarStoreName(op, name);
    UINT16 varId = IfrWord(op, offsetof(EFI_IFR_VARSTORE, VarId));
    UINT32 number = 0;
    if (FindVariable(&guid, name, name, &number)) {
        BuiltVariableRecord(number)->id = varId;
    } else {
        number = AppendVariable(&guid, name, VARSTORE_ATTRIBUTES, varId);
    }
    AppendVarStoreNode(varId, number);
}

// An id no varstore declared maps to variable 0.
UINT32 LookupVarStore(UINT16 varId) {
    for (const VarStoreNode* node = VarStoreMap; node != nullptr; node = node->next) {
        if (node->varId == varId) {
            return node->number;
        }
    }
    return 0;
}

void ReleaseVarStoreMap() {
    while (VarStoreMap != nullptr) {
        VarStoreNode* next = VarStoreMap->next;
        FreeAndClear(&VarStoreMap);
        VarStoreMap = next;
    }
}

bool FindSetupVariable(const EFI_GUID* guid, UINT32* number) {
    return FindVariable(guid, u"Setup", u"setup", number);
}

UINT32 CreateSetupVariable(const EFI_GUID* guid) {
    return AppendVariable(guid, u"Setup", SETUP_VARIABLE_ATTRIBUTES, 0);
}
