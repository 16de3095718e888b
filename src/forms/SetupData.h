// The precompiled setup data: pages, their controls, the variables that hold the answers, the
// form sets the pages belong to, and the references through which every reader reaches them.
//
// All integers are little-endian. Records sit at offsets the blob gives, with no alignment
// promised, so every record is declared packed: its fields are read byte-wise where needed, and
// the address of a field is never handed to a routine that expects an aligned object.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

#pragma pack(push, 1)

struct SetupDataHeader {
    UINT8 reserved0[20];
    // GUID of the synthetic form set of the main page.
    EFI_GUID formSetGuid;
    UINT32 reserved1;
    // Byte offsets from the start of the blob.
    UINT32 defaultTextsOffset;
    UINT32 pageTableOffset;
    UINT32 controlAreaOffset;
    UINT32 variableTableOffset;
    UINT32 formSetCheckOffset;
    // Also the end of the form-set check table.
    UINT32 listSourceTableOffset;
    UINT32 formSetTableOffset;
};
static_assert(sizeof(SetupDataHeader) == 68);
static_assert(offsetof(SetupDataHeader, formSetGuid) == 20);
static_assert(offsetof(SetupDataHeader, defaultTextsOffset) == 40);
static_assert(offsetof(SetupDataHeader, formSetTableOffset) == 64);

// The shape shared by the page, variable, form-set and list-source tables: a count, then one
// 32-bit offset per record. Page offsets are measured from the page base, the others from the
// table itself.
struct OffsetTable {
    UINT32 count;
    UINT32 offsets[];
};
static_assert(sizeof(OffsetTable) == 4);

// A 32-bit word at any alignment.
struct UnalignedWord {
    UINT32 value;
};
static_assert(sizeof(UnalignedWord) == 4);

struct PageRecord {
    // HII handle of the form package the page is bound to, or PAGE_HANDLE_UNBOUND.
    UINT16 handle;
    UINT16 formSetIndex;
    UINT16 formId;
    // 0 takes the token of DefaultTexts.
    UINT16 headerToken;
    UINT16 titleToken;
    UINT16 pageIndex;
    // Page to return to on Escape; 0 for a top-level page.
    UINT16 parentPage;
    UINT16 reserved0;
    UINT32 pageFlags;
    UINT32 reserved1;
    // The record is followed by controlCount 32-bit offsets of the controls' records from the
    // start of the control area, in display order (ControlOffsetAt).
    UINT32 controlCount;
};
static_assert(sizeof(PageRecord) == 28);
static_assert(offsetof(PageRecord, pageFlags) == 16);
static_assert(offsetof(PageRecord, controlCount) == 24);

struct ControlRecord {
    // String handle; OWN_STRINGS_HANDLE is the driver's own string package.
    UINT16 handle;
    UINT16 reserved0;
    UINT32 variable;
    UINT32 conditionVariable;
    UINT32 conditionVariable2;
    UINT16 kind;
    UINT16 page;
    // For a reference: the page the link opens; 0xFFFF otherwise.
    UINT16 targetPage;
    UINT16 reserved1;
    UINT8 flags;
    UINT8 refreshTicks;
    UINT16 reserved2;
    UINT16 helpToken;
    UINT16 labelIndex;
    UINT16 opIndex;
    UINT16 labelSpan;
    UINT32 reserved3;
    // Stored: offset of the IFR op from the start of its form package, or 0. Run-time: the
    // op's address, or 0.
    UINT64 ifrOp;
    // Stored: offset of the condition block from the op (or from the package start when ifrOp
    // is 0), two's complement; 0 for none. Run-time: the block's address, or 0.
    UINT64 condition;
    UINT16 storageWidth;
    // Width of each of the two values that follow the record.
    UINT16 valueWidth;
    UINT16 promptToken;
    // The record is followed by manufacturingValue, then defaultValue, valueWidth bytes each.
    UINT16 reserved4;
};
static_assert(sizeof(ControlRecord) == 64);
static_assert(offsetof(ControlRecord, variable) == 4);
static_assert(offsetof(ControlRecord, kind) == 16);
static_assert(offsetof(ControlRecord, flags) == 24);
static_assert(offsetof(ControlRecord, helpToken) == 28);
static_assert(offsetof(ControlRecord, ifrOp) == 40);
static_assert(offsetof(ControlRecord, condition) == 48);
static_assert(offsetof(ControlRecord, storageWidth) == 56);
static_assert(offsetof(ControlRecord, promptToken) == 60);

struct VariableRecord {
    EFI_GUID guid;
    // UTF-16, NUL-terminated within the field.
    CHAR16 name[40];
    // UEFI attributes plus the private VARIABLE_SKIP_WRITE / VARIABLE_SKIP_READ flags; live data,
    // rewritten by each read through the table.
    UINT32 attributes;
    // The IFR varstore id the variable answers to; TEMPLATE_SINGLE_ID or 0 for none.
    UINT32 id;
};
static_assert(sizeof(VariableRecord) == 104);
static_assert(offsetof(VariableRecord, name) == 16);
static_assert(offsetof(VariableRecord, attributes) == 96);
static_assert(offsetof(VariableRecord, id) == 100);

struct FormSetRecord {
    EFI_GUID guid;
    UINT16 formClass;
    UINT16 formSubclass;
};
static_assert(sizeof(FormSetRecord) == 20);
static_assert(offsetof(FormSetRecord, formClass) == 16);

// Marks the variables carrying its GUID as lists.
struct ListSourceRecord {
    EFI_GUID guid;
    // For LIST_FLAG_START_FILE_PATH: file paths separated by '|'.
    CHAR16 name[40];
    UINT32 flags;
    UINT32 kind;
};
static_assert(sizeof(ListSourceRecord) == 104);
static_assert(offsetof(ListSourceRecord, flags) == 96);
static_assert(offsetof(ListSourceRecord, kind) == 100);

// A form package as it was when the blob was built, so that an installed package can be told
// apart from the one the stored pages came from.
struct FormSetCheckEntry {
    UINT32 packageLength;
    UINT16 formClass;
    UINT16 formSubclass;
};
static_assert(sizeof(FormSetCheckEntry) == 8);

// Tokens in the driver's own string package for pages that name none.
struct DefaultTextsRecord {
    UINT16 reserved;
    UINT16 headerToken;
    UINT16 titleToken;
};
static_assert(sizeof(DefaultTextsRecord) == 6);
static_assert(offsetof(DefaultTextsRecord, titleToken) == 4);

#pragma pack(pop)

constexpr UINTN VARIABLE_NAME_LENGTH = 40;
constexpr UINTN CONTROL_VALUES_OFFSET = 64;

constexpr UINT16 PAGE_HANDLE_UNBOUND = 0;
constexpr UINT16 OWN_STRINGS_HANDLE = 0xFFFF;
constexpr UINT32 TEMPLATE_SINGLE_ID = 0xF00A;
constexpr UINT16 TARGET_PAGE_NONE = 0xFFFF;

// The page swallows keys that neither it nor its frames handled, except Escape.
constexpr UINT32 PAGE_FLAG_SWALLOW_KEYS = 0x04;

constexpr UINT8 CONTROL_FLAG_VALID = 0x01;
constexpr UINT8 CONTROL_FLAG_ACCESS_MASK = 0x06;
constexpr UINT8 CONTROL_FLAG_ACCESS_SHIFT = 1;
constexpr UINT8 CONTROL_FLAG_RESET_REQUIRED = 0x08;

// Control kinds; kind 0 and any other value make no control.
constexpr UINT16 CONTROL_KIND_REFERENCE = 1;
constexpr UINT16 CONTROL_KIND_ACTION = 2;
constexpr UINT16 CONTROL_KIND_TEXT = 3;
constexpr UINT16 CONTROL_KIND_DATE = 4;
constexpr UINT16 CONTROL_KIND_TIME = 5;
constexpr UINT16 CONTROL_KIND_ONE_OF = 6;
constexpr UINT16 CONTROL_KIND_SUBTITLE = 8;
constexpr UINT16 CONTROL_KIND_INCONSISTENT = 9;
constexpr UINT16 CONTROL_KIND_NUMERIC = 11;
constexpr UINT16 CONTROL_KIND_PASSWORD = 13;
constexpr UINT16 CONTROL_KIND_TAB_BAR = 14;
constexpr UINT16 CONTROL_KIND_ORDERED_LIST = 15;
constexpr UINT16 CONTROL_KIND_STRING = 19;

// What a list source holds.
constexpr UINT32 LIST_KIND_BOOT_OPTIONS = 1;
constexpr UINT32 LIST_KIND_ACTIONS = 2;
constexpr UINT32 LIST_KIND_LINK_TABLE = 3;
constexpr UINT32 LIST_KIND_LANGUAGES = 5;
constexpr UINT32 LIST_KIND_LEGACY_DEVICES = 7;
constexpr UINT32 LIST_KIND_VARIABLE_6 = 8;

// What Enter on a list item does, and whether the form set hears of a template's expansion.
constexpr UINT32 LIST_FLAG_ENTER_BY_KIND = 0x01;
constexpr UINT32 LIST_FLAG_START_DEVICE = 0x02;
constexpr UINT32 LIST_FLAG_START_FILE_PATH = 0x04;
constexpr UINT32 LIST_FLAG_NOTIFY_TEMPLATE = 0x08;

// Variable numbers with fixed roles.
constexpr UINTN VARIABLE_NUMBER_SETUP = 0;
constexpr UINTN VARIABLE_NUMBER_LANGUAGE = 1;
constexpr UINTN VARIABLE_NUMBER_LINK_TABLE = 4;
constexpr UINTN VARIABLE_NUMBER_BOOT_ORDER = 7;
constexpr UINTN VARIABLE_NUMBER_LEGACY_ORDER = 8;

// Current-table references: what every reader goes through. They point into the blob after
// IndexSetupData and at the run-time tables once those are built; null when not set.
extern UINT8* PageBase;
extern OffsetTable* CurrentPageTable;
extern UINT8* ControlArea;
extern OffsetTable* CurrentVariableTable;
extern OffsetTable* CurrentFormSetTable;
extern FormSetRecord* FirstFormSetRecord;
extern OffsetTable* ListSourceTable;
extern FormSetCheckEntry* FormSetCheckTable;
extern UINTN FormSetCheckLength;
extern DefaultTextsRecord* DefaultTexts;

// The never-changed set: the stored tables, read by the run-time table builder.
extern UINT8* StoredBlob;
extern UINTN StoredBlobSize;
extern OffsetTable* StoredPageTable;
extern UINT8* StoredControlArea;
extern OffsetTable* StoredVariableTable;
extern OffsetTable* StoredFormSetTable;
extern FormSetRecord* StoredFirstFormSetRecord;

// Checks that every table and record the header leads to lies inside the blob, then points the
// current references and the stored set at them. EFI_VOLUME_CORRUPTED leaves them all null.
[[nodiscard]] EFI_STATUS IndexSetupData(UINT8* blob, UINTN size);

// Frees the run-time tables and the form-package list, and points the current page, variable
// and form-set tables back at the stored ones. No page is reachable until the tables are rebuilt.
void ResetSetupData();

// Number of the first record of the current variable table with that id; the count when none.
UINT32 FindVariableById(UINT32 id);

// Accessors: each yields 0 or null for a missing table or an index out of range.
UINT32 TableCount(const OffsetTable* table);
// Record `index` of a table whose offsets are measured from the table itself.
UINT8* TableRecord(OffsetTable* table, UINTN index);
UINT32 PageCount();
UINT32 StoredPageCount();
UINT32 VariableCount();
UINT32 FormSetCount();
UINT32 ListSourceCount();
UINTN FormSetCheckCount();
PageRecord* GetPageRecord(UINTN index);
PageRecord* GetStoredPageRecord(UINTN index);
ControlRecord* GetControlRecord(const PageRecord* page, UINTN index);
ControlRecord* GetStoredControlRecord(const PageRecord* page, UINTN index);
FormSetRecord* GetFormSetRecord(UINTN index);
FormSetRecord* GetStoredFormSetRecord(UINTN index);
VariableRecord* GetStoredVariableRecord(UINTN index);
ListSourceRecord* GetListSourceRecord(UINTN index);
const FormSetCheckEntry* GetFormSetCheckEntry(UINTN index);

// Byte sizes of records whose length follows from their own fields.
inline UINTN PageRecordSize(const PageRecord* page) {
    return sizeof(PageRecord) + 4 * static_cast<UINTN>(page->controlCount);
}
inline UINTN ControlRecordSize(const ControlRecord* control) {
    return CONTROL_VALUES_OFFSET + 2 * static_cast<UINTN>(control->valueWidth);
}
inline UINT8* ManufacturingValueOf(ControlRecord* control) {
    return reinterpret_cast<UINT8*>(control) + CONTROL_VALUES_OFFSET;
}
inline UINT8* DefaultValueOf(ControlRecord* control) {
    return ManufacturingValueOf(control) + control->valueWidth;
}

// Entry `index` of a page's control offsets; the caller keeps the index below controlCount.
inline UINT32 ControlOffsetAt(const PageRecord* page, UINTN index) {
    return reinterpret_cast<const UnalignedWord*>(page + 1)[index].value;
}
inline void SetControlOffsetAt(PageRecord* page, UINTN index, UINT32 offset) {
    reinterpret_cast<UnalignedWord*>(page + 1)[index].value = offset;
}
