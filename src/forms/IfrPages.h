// Pages, controls, variables and form sets built straight from the IFR of an installed form set
// that has no matching precompiled pages. The result goes into the table builder in the same
// shapes the setup data uses. The board compiler runs the same routines over its own packages
// (AdoptFormPackages or its own FormPackageList, BuildFormSetPages for each package, then
// AssembleTables), so precompiled and run-time pages agree.
#pragma once

#include "forms/IfrWalk.h"
#include "forms/TableBuilder.h"

// What one op passes to the next while a form set is walked. The open-condition flag lives as
// long as the driver: only EFI_IFR_END_IF_OP closes a block, whatever form set it opened in.
struct IfrBuildState {
    // The variable of the questions, and the two variables the next condition reads.
    UINT32 currentVariable;
    UINT32 variableA;
    UINT32 variableB;
    // A and B as they were when the latest condition block opened.
    UINT32 savedConditionVariable;
    UINT32 savedConditionVariable2;
    bool conditionOpen;
    const UINT8* conditionStart;
    UINT16 labelCount;
    UINT16 opIndex;
    UINT16 labelSpan;
};

extern IfrBuildState IfrBuild;

// A varstore id and the variable number it maps to.
struct VarStoreNode {
    VarStoreNode* next;
    UINT16 varId;
    UINT32 number;
};

extern VarStoreNode* VarStoreMap;

// A 16-bit count followed by (form id, parent page, page index) triples. Room starts at 34 triples
// and doubles as a form set needs more, so no form id is ever dropped for lack of room.
extern UINT16* FormMap;
extern UINTN FormMapCapacity;

constexpr UINTN FORM_MAP_INITIAL_TRIPLES = 34;

// Builds the pages of FormPackageList entry k and sets its built flag, when the package is a
// well-formed IFR package holding a non-empty form set. A malformed package builds nothing.
void BuildFormSetPages(UINTN k);

// Controls of one form, from the op after its EFI_IFR_FORM_OP, into the temporary page buffer;
// the bytes consumed up to and with the EFI_IFR_END_FORM_OP (2 for an empty run).
UINTN BuildFormPage(UINTN k, const UINT8* ops, UINTN length, GrowingBuffer* page);

// Numbers the forms of the form set whose ops start at `ops`, the first page getting index p.
void BuildFormMap(IfrSpan ops, UINT16 p);
UINT16 ParentPageOf(UINT16 pageIndex);
UINT16 PageOfForm(UINT16 formId);
void ReleaseFormMap();

// Declares the op's variable in the new variable table and maps its VarId to it.
void AddVarStore(const IfrOp& op);
UINT32 LookupVarStore(UINT16 varId);
// New nodes go to the end; lookups take the first node with the id.
void AppendVarStoreNode(UINT16 varId, UINT32 number);
void ReleaseVarStoreMap();

// The first new-table variable with that GUID and the name "Setup" or "setup".
bool FindSetupVariable(const EFI_GUID* guid, UINT32* number);
UINT32 CreateSetupVariable(const EFI_GUID* guid);
