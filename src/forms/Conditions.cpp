#include "forms/Conditions.h"

#include "boot/ValueCache.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "console/Print.h"
#include "core/Memory.h"
#include "forms/ModalMessage.h"
#include "forms/RuntimeTables.h"

namespace {

// The decimal text of a 16-bit id with its NUL fits many times over.
constexpr UINTN VARIABLE_ID_NAME_LENGTH = 40;
// Comparisons read at most a 32-bit value, whatever width an op names.
constexpr UINTN COMPARED_WIDTH_MAX = 4;

// Per access class at AccessLevel 1 (user password); at any other level every class shows.
constexpr UINT8 USER_LEVEL_STATES[] = {DISPLAY_NORMAL, DISPLAY_NORMAL, DISPLAY_GREYED,
                                       DISPLAY_SUPPRESSED};
constexpr UINT32 ACCESS_LEVEL_USER = 1;

// The title of an inconsistency message, in the driver's own strings; the message is centred
// above one OK button.
constexpr UINT16 INCONSISTENT_TITLE_TOKEN = 0x56;
constexpr UINT8 INCONSISTENT_BUTTONS = 0x10 | MESSAGE_BUTTONS_OK;

struct Evaluation {
    const ControlRecord* record;
    UINT32 variableA;
    UINT32 variableB;
    UINT8 stack[CONDITION_STACK_SIZE];
    UINTN depth;
    // Set when a push found the stack full: the block's expression then counts as false.
    bool overflow;
    UINT8 result;
    UINT8 kind;
};

void Push(Evaluation* evaluation, bool value) {
    if (evaluation->depth == CONDITION_STACK_SIZE) {
        evaluation->overflow = true;
        return;
    }
    evaluation->stack[evaluation->depth++] = value ? 1 : 0;
}

// One value left is the block's truth; none, several or an overflow count as false.
bool FetchResult(Evaluation* evaluation) {
    bool value = evaluation->depth == 1 && !evaluation->overflow && evaluation->stack[0] != 0;
    evaluation->depth = 0;
    evaluation->overflow = false;
    return value;
}

void Combine(Evaluation* evaluation, UINT8 opCode) {
    UINTN depth = evaluation->depth;
    UINT8* stack = evaluation->stack;
    if (evaluation->overflow) {
        return;
    }
    if (opCode == EFI_IFR_NOT_OP) {
        if (depth >= 1) {
            stack[depth - 1] = stack[depth - 1] != 0 ? 0 : 1;
        }
        return;
    }
    if (depth < 2) {
        return;
    }
    bool both = stack[depth - 2] != 0 && stack[depth - 1] != 0;
    bool either = stack[depth - 2] != 0 || stack[depth - 1] != 0;
    stack[depth - 2] = (opCode == EFI_IFR_AND_OP ? both : either) ? 1 : 0;
    evaluation->depth--;
}

// A true block of a later kind wins over a grey-out, suppressing and hiding win over both.
void Fold(Evaluation* evaluation) {
    if (!FetchResult(evaluation)) {
        return;
    }
    UINT8 kind = evaluation->kind;
    switch (evaluation->result) {
    case DISPLAY_NORMAL:
    case DISPLAY_INCONSISTENT:
        evaluation->result = kind;
        return;
    case DISPLAY_GREYED:
        if (kind != DISPLAY_NORMAL) {
            evaluation->result = kind;
        }
        return;
    default:
        return;
    }
}

// A question value zero-extended to 32 bits; 0 when the variable or its bytes are missing.
UINT32 QuestionValue(UINT32 variable, UINT16 offset, UINT8 width) {
    UINT32 value = 0;
    UINTN read = width < COMPARED_WIDTH_MAX ? width : COMPARED_WIDTH_MAX;
    if (read != 0) {
        (void)GetQuestionValue(variable, offset, read, &value);
    }
    return value;
}

bool EqualsListValue(const IfrOp& op, UINT32 value) {
    UINTN count = IfrWord(op, offsetof(EFI_IFR_EQ_ID_LIST, ListLength));
    UINTN room = (op.length - offsetof(EFI_IFR_EQ_ID_LIST, ValueList)) / sizeof(UINT16);
    if (op.length < offsetof(EFI_IFR_EQ_ID_LIST, ValueList)) {
        return false;
    }
    for (UINTN i = 0; i < count && i < room; i++) {
        if (IfrWord(op, offsetof(EFI_IFR_EQ_ID_LIST, ValueList) + i * sizeof(UINT16)) == value) {
            return true;
        }
    }
    return false;
}

// The variable named by the decimal id, in the vendor GUID of the form set of the record's page.
bool EqualsStoredVariable(const ControlRecord* record, const IfrOp& op) {
    const PageRecord* page = GetPageRecord(record->page);
    const FormSetRecord* formSet = page != nullptr ? GetFormSetRecord(page->formSetIndex) : nullptr;
    UINT16 value = 0;
    if (formSet != nullptr) {
        CHAR16 name[VARIABLE_ID_NAME_LENGTH] = {};
        UINT32 id = IfrWord(op, offsetof(EFI_IFR_EQ_VAR_VAL, VariableId));
        (void)PrintToBuffer(name, VARIABLE_ID_NAME_LENGTH, u"%d", id);
        EFI_GUID guid = formSet->guid;
        UINTN size = 0;
        UINT8* data = ReadVariable(name, &guid, nullptr, &size);
        if (data != nullptr && size > 0) {
            value = static_cast<UINT16>(data[0] | (size > 1 ? data[1] << 8 : 0));
        }
        FreeAndClear(&data);
    }
    return value == IfrWord(op, offsetof(EFI_IFR_EQ_VAR_VAL, Value));
}

void Compare(Evaluation* evaluation, const IfrOp& op) {
    UINT16 question = IfrWord(op, offsetof(EFI_IFR_EQ_ID_VAL, QuestionId));
    UINT8 width = IfrByte(op, offsetof(EFI_IFR_EQ_ID_VAL, Width));
    UINT32 value = QuestionValue(evaluation->variableA, question, width);
    switch (op.opCode) {
    case EFI_IFR_EQ_ID_VAL_OP:
        Push(evaluation, (value & 0xFFFF) == IfrWord(op, offsetof(EFI_IFR_EQ_ID_VAL, Value)));
        return;
    case EFI_IFR_EQ_ID_ID_OP: {
        UINT16 second = IfrWord(op, offsetof(EFI_IFR_EQ_ID_ID, QuestionId2));
        Push(evaluation, value == QuestionValue(evaluation->variableB, second, width));
        return;
    }
    default:
        Push(evaluation, EqualsListValue(op, value));
        return;
    }
}

// Handles one op of the block; false for an op that ends the walk (the control's own op, an
// END_IF, anything unknown).
bool Step(Evaluation* evaluation, const IfrOp& op) {
    switch (op.opCode) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_HIDDEN_OP:
    case EFI_IFR_GRAYOUT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP:
        Fold(evaluation);
        evaluation->kind = op.opCode == EFI_IFR_SUPPRESS_IF_OP  ? DISPLAY_SUPPRESSED
                           : op.opCode == EFI_IFR_HIDDEN_OP     ? DISPLAY_HIDDEN
                           : op.opCode == EFI_IFR_GRAYOUT_IF_OP ? DISPLAY_GREYED
                                                                : DISPLAY_INCONSISTENT;
        return true;
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_LIST_OP:
        Compare(evaluation, op);
        return true;
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_NOT_OP:
        Combine(evaluation, op.opCode);
        return true;
    case EFI_IFR_EQ_VAR_VAL_OP:
        Push(evaluation, EqualsStoredVariable(evaluation->record, op));
        return true;
    case EFI_IFR_VARSTORE_SELECT_OP:
    case EFI_IFR_VARSTORE_SELECT_PAIR_OP: {
        UINT16 first = IfrWord(op, offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, VarId));
        UINT16 second = IfrWord(op, offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, SecondaryVarId));
        evaluation->variableA = FindVariableById(first);
        evaluation->variableB = op.opCode == EFI_IFR_VARSTORE_SELECT_OP ? evaluation->variableA
                                                                        : FindVariableById(second);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

UINT8 AccessClassState(const ControlRecord* record) {
    UINT8 accessClass = (record->flags & CONTROL_FLAG_ACCESS_MASK) >> CONTROL_FLAG_ACCESS_SHIFT;
    return AccessLevel == ACCESS_LEVEL_USER ? USER_LEVEL_STATES[accessClass] : DISPLAY_NORMAL;
}

UINT8 EvaluateConditionOps(const ControlRecord* record, IfrSpan ops) {
    Evaluation evaluation = {};
    evaluation.record = record;
    evaluation.variableA = record->conditionVariable;
    evaluation.variableB = record->conditionVariable2;
    IfrOp op = {};
    for (UINTN offset = 0; ReadIfrOp(ops, offset, &op) && Step(&evaluation, op);
         offset += op.length) {
    }
    Fold(&evaluation);
    bool forced = (record->flags & CONTROL_FLAG_ACCESS_MASK) != 0;
    return forced ? AccessClassState(record) : evaluation.result;
}

UINT8 EvaluateCondition(const ControlRecord* record) {
    if (record == nullptr) {
        return DISPLAY_NORMAL;
    }
    UINT64 condition = record->condition;
    if (condition == 0) {
        return AccessClassState(record);
    }
    return EvaluateConditionOps(record, IfrBytesFrom(record->handle, condition));
}

const ControlRecord* FindViolatedCheck(const PageRecord* page) {
    for (UINTN c = 0; page != nullptr && c < page->controlCount; c++) {
        const ControlRecord* control = GetControlRecord(page, c);
        if (control != nullptr && control->kind == CONTROL_KIND_INCONSISTENT &&
            EvaluateCondition(control) == DISPLAY_INCONSISTENT) {
            return control;
        }
    }
    return nullptr;
}

namespace {

// The Popup token of the inconsistency-if op the check's condition points at; 0 when the op is
// not there.
UINT16 InconsistentPopupToken(const ControlRecord* check) {
    IfrOp op = {};
    IfrSpan bytes = IfrBytesFrom(check->handle, check->condition);
    if (!ReadIfrOp(bytes, 0, &op) || op.opCode != EFI_IFR_INCONSISTENT_IF_OP) {
        return 0;
    }
    return IfrWord(op, offsetof(EFI_IFR_INCONSISTENT, Popup));
}

bool Dismissed(EFI_STATUS handled) {
    return handled == EFI_SUCCESS;
}

} // namespace

BOOLEAN CheckPageConsistency(const PageRecord* page) {
    const ControlRecord* check = FindViolatedCheck(page);
    if (check == nullptr) {
        return FALSE;
    }
    MessageBoxRecord message = {0, INCONSISTENT_TITLE_TOKEN, check->handle,
                                InconsistentPopupToken(check)};
    MessageBox* box = OpenMessageBox(&message, INCONSISTENT_BUTTONS);
    if (box != nullptr) {
        RunMessageBox(box, Dismissed);
        CloseMessageBox(box);
    }
    return TRUE;
}
