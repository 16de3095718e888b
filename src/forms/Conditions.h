// Whether a control is shown, greyed or left out, decided each time it is drawn, focused or laid
// out from the IFR condition block in force at it and from its access class; and the check that
// keeps the user on a page whose answers contradict one another.
#pragma once

#include "forms/IfrWalk.h"
#include "forms/SetupData.h"

// The display state of a control. Callers show 0, show 3 greyed and leave every other value out;
// only the inconsistency check looks for 4.
constexpr UINT8 DISPLAY_NORMAL = 0;
constexpr UINT8 DISPLAY_SUPPRESSED = 1;
constexpr UINT8 DISPLAY_HIDDEN = 2;
constexpr UINT8 DISPLAY_GREYED = 3;
constexpr UINT8 DISPLAY_INCONSISTENT = 4;

// The expressions of a condition block hold at most this many truth values at once; one that
// needs more counts as false.
constexpr UINTN CONDITION_STACK_SIZE = 10;

// The DisplayState of a control record (or the record copy inside a control), read from the
// answers being edited. The condition's ops are read only inside the IFR buffer that holds them.
UINT8 EvaluateCondition(const ControlRecord* record);

// The same over condition ops the caller has bounded: `ops` starts at the record's condition.
UINT8 EvaluateConditionOps(const ControlRecord* record, IfrSpan ops);

// The state the access class forces (bits 1-2 of the flags) at the current AccessLevel, or
// DISPLAY_NORMAL for class 0, which leaves the decision to the condition.
UINT8 AccessClassState(const ControlRecord* record);

// The first inconsistency check of the page (a kind-9 control) whose condition holds; null when
// none does.
const ControlRecord* FindViolatedCheck(const PageRecord* page);

// True when one of the page's inconsistency checks holds; its message has then been shown and
// dismissed (or could not be shown). FindVariableById, the third routine of this family, lives
// with the setup data (forms/SetupData.h).
BOOLEAN CheckPageConsistency(const PageRecord* page);
