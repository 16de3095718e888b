// Questions whose number and choices depend on the machine: one line per boot option in boot
// order, per legacy device group, per device of a group, a language choice, links other drivers
// provide. The setup data describes each once, as a template whose condition compares a list
// variable with LIST_VALUE_TEMPLATE; rebuilding the page expands every template into one control
// per list item, numbered in its condition and prompt, with its choices from the list.
#pragma once

#include "efi/framework/Ifr.h"
#include "forms/IfrWalk.h"
#include "forms/SetupData.h"

struct Frame;
struct Control;

// ListValueOf of a control without a list reference, and of a template.
constexpr UINT16 LIST_VALUE_NONE = 0xFFFE;
constexpr UINT16 LIST_VALUE_TEMPLATE = 0xFFFF;

// Byte 396 of the setup variable: boot-option lists show every item, not only legacy groups.
constexpr UINTN SETUP_SHOW_ALL_BOOT_ITEMS_OFFSET = 396;
// Key of the callback that tells a list's owner a template is about to be expanded.
constexpr UINT16 LIST_TEMPLATE_CALLBACK_KEY = 0xFFFE;
// The driver's own token of the choice that disables an entry.
constexpr STRING_REF DISABLED_CHOICE_TOKEN = 60;
// How much of a template's op and the options after it each item copies.
constexpr UINTN LIST_ITEM_OP_WINDOW = 256;
// The most items one template expands to: a list variable is stored data, and a damaged count
// must not make tens of thousands of controls.
constexpr UINTN LIST_ITEM_LIMIT = 512;

// Rebuilds frame 0 of the page's Page object when one of the page's controls has a list
// reference: every template expanded, every other control added again. A page without list
// references keeps its controls and focus.
void RebuildPage(UINT32 pageIndex);

// The comparison op of a condition of the list shape (a suppress or grey-out, optionally one
// varstore select and one NOT, then an EQ_ID_VAL, EQ_ID_ID or EQ_ID_LIST comparison); null for any
// other shape or when no list source has the list variable's GUID. With variable 0 the list
// variable is derived from the comparison's question. The condition's ops are read only inside
// `condition`. The list source goes to *listSource when asked for.
const UINT8* FindListReference(IfrSpan condition, UINT32 variable, ListSourceRecord** listSource);

// The offset in a comparison op of the value a list reference compares.
UINTN ListComparedValueOffset(const UINT8* comparison);

// LIST_VALUE_NONE without a list reference, otherwise the compared value (LIST_VALUE_TEMPLATE
// for a template).
UINT16 ListValueOf(const ControlRecord* record, ListSourceRecord** listSource);

// Adds one control per item of the list to the frame; the first that can take the focus gets it
// while *noFocusYet is set.
void ExpandTemplate(Frame* frame, const ControlRecord* templateRecord, ListSourceRecord* listSource,
                    BOOLEAN* noFocusYet);

// AddControl, and the focus for the new control while *noFocusYet is set and it can take it.
// The new control, or null when none was added.
Control* AddListControl(Frame* frame, const ControlRecord* record, BOOLEAN* noFocusYet);

// The prompt and help of a reference list item, from its list.
void FixListItemText(Control* control);

// Choice lists of a list item's one-of, written into a new op buffer that becomes the record's
// ifrOp: one choice per boot option, per language, per device of the current legacy group.
void FillBootOptionChoices(ControlRecord* record, UINT16 item);
void FillLanguageChoices(ControlRecord* record);
void FillLegacyDeviceChoices(ControlRecord* record, UINT16 item);

// Frees the condition and op copies of every list item; the controls that pointed at them must
// be gone.
void ReleaseGeneratedLists();
