// The form map of one form set: which page each form id becomes and which page it returns to.
#include "core/Memory.h"
#include "forms/IfrPages.h"

UINT16* FormMap;
UINTN FormMapCapacity;

namespace {

constexpr UINTN TRIPLE_WORDS = 3;
constexpr UINTN FORM_MAP_MAX_TRIPLES = 0xFFFF;

struct FormTriple {
    UINT16 formId;
    UINT16 parentPage;
    UINT16 pageIndex;
};
static_assert(sizeof(FormTriple) == 6);

UINT16 TripleCount() {
    return FormMap != nullptr ? FormMap[0] : 0;
}

FormTriple* TripleAt(UINTN index) {
    return reinterpret_cast<FormTriple*>(FormMap + 1 + TRIPLE_WORDS * index);
}

UINTN MapBytes(UINTN triples) {
    return sizeof(UINT16) * (1 + TRIPLE_WORDS * triples);
}

FormTriple* FindForm(UINT16 formId) {
    for (UINTN index = 0; index < TripleCount(); index++) {
        if (TripleAt(index)->formId == formId) {
            return TripleAt(index);
        }
    }
    return nullptr;
}

// A form set with more form ids than the map holds gets a map twice the size; only when that
// finds no memory (or the 16-bit count is full) is the triple left out.
bool MakeRoom() {
    if (TripleCount() < FormMapCapacity) {
        return true;
    }
    UINTN capacity = FormMapCapacity * 2;
    if (FormMapCapacity >= FORM_MAP_MAX_TRIPLES) {
        return false;
    }
    if (capacity > FORM_MAP_MAX_TRIPLES) {
        capacity = FORM_MAP_MAX_TRIPLES;
    }
    void* grown = ReallocateBuffer(FormMap, MapBytes(FormMapCapacity), MapBytes(capacity));
    if (grown == nullptr) {
        return false;
    }
    FormMap = static_cast<UINT16*>(grown);
    FormMapCapacity = capacity;
    return true;
}

void AppendTriple(UINT16 formId, UINT16 parentPage, UINT16 pageIndex) {
    if (FormMap == nullptr || !MakeRoom()) {
        return;
    }
    *TripleAt(FormMap[0]) = FormTriple{formId, parentPage, pageIndex};
    FormMap[0]++;
}

void MapForm(UINT16 formId, UINT16 counter) {
    FormTriple* triple = FindForm(formId);
    if (triple != nullptr) {
        triple->pageIndex = counter;
        return;
    }
    AppendTriple(formId, 0, counter);
}

// The first form to reference another becomes its parent.
void MapReference(UINT16 formId, UINT16 counter) {
    if (FindForm(formId) == nullptr) {
        AppendTriple(formId, static_cast<UINT16>(counter - 1), 0);
    }
}

} // namespace

void BuildFormMap(IfrSpan ops, UINT16 p) {
    ReleaseFormMap();
    FormMap = static_cast<UINT16*>(AllocateZeroedBuffer(MapBytes(FORM_MAP_INITIAL_TRIPLES)));
    FormMapCapacity = FormMap != nullptr ? FORM_MAP_INITIAL_TRIPLES : 0;
    UINT16 counter = p;
    IfrOp op = {};
    for (UINTN offset = 0; ReadIfrOp(ops, offset, &op); offset += op.length) {
        if (op.opCode == EFI_IFR_END_FORM_SET_OP) {
            return;
        }
        UINT16 formId = IfrWord(op, offsetof(EFI_IFR_FORM, FormId));
        if (op.opCode == EFI_IFR_FORM_OP) {
            MapForm(formId, counter++);
        } else if (op.opCode == EFI_IFR_REF_OP) {
            MapReference(formId, counter);
        }
    }
}

UINT16 ParentPageOf(UINT16 pageIndex) {
    for (UINTN index = 0; index < TripleCount(); index++) {
        if (TripleAt(index)->pageIndex == pageIndex) {
            return TripleAt(index)->parentPage;
        }
    }
    return 0;
}

UINT16 PageOfForm(UINT16 formId) {
    const FormTriple* triple = FindForm(formId);
    return triple != nullptr ? triple->pageIndex : 0;
}

void ReleaseFormMap() {
    FreeAndClear(&FormMap);
    FormMapCapacity = 0;
}
