// The growing buffers from which the run-time tables are put together: the pages after the main
// page, the main page itself, the control area, and the variable and form-set tables. The
// run-time table builder and the pages built from IFR append to them; AssembleTables turns them
// into tables of the shapes the setup data uses. The board compiler drives the same builder to
// precompile pages, so nothing here reaches the forms database.
#pragma once

#include "efi/Status.h"
#include "forms/SetupData.h"

struct GrowingBuffer {
    UINT8* bytes;
    UINTN used;
    UINTN capacity;
};

struct TableBuilderState {
    // 32-bit page offsets into pageData; slot 0 stands for the main page.
    GrowingBuffer pageList;
    GrowingBuffer pageData;
    GrowingBuffer mainPage;
    GrowingBuffer controlArea;
    GrowingBuffer variableData;
    GrowingBuffer variableOffsets;
    GrowingBuffer formSetData;
    GrowingBuffer formSetOffsets;
    // Links the main page has to form sets; also the slot of the next link's reference op.
    UINTN mainPageLinkCount;
    // FormPackageList indexes (32 bits each) of the packages that stored pages linked already.
    GrowingBuffer linkedPackages;
    // Set by any append that found no memory; the tables are then not put together.
    bool outOfResources;
};

extern TableBuilderState TableBuilder;

// The tables as AssembleTables hands them over, each one pool buffer the receiver owns.
struct AssembledTables {
    UINT8* pageTable;
    UINTN pageTableSize;
    UINT8* controlArea;
    UINTN controlAreaSize;
    UINT8* variableTable;
    UINTN variableTableSize;
    UINT8* formSetTable;
    UINTN formSetTableSize;
};

// Appends bytes to a buffer that grows in whole steps; false, with the build marked out of
// resources, when there is no memory.
bool AppendToBuffer(GrowingBuffer* buffer, const void* bytes, UINTN size, UINTN step);
void ReleaseBuffer(GrowingBuffer* buffer);

// Copies the record to the end of the control area, zero-padded to a multiple of 8 bytes, and
// returns the offset it was copied to.
UINT32 AppendControlRecord(const void* record, UINTN size);

// A page after the main page; it gets the index NextPageIndex() returned before the call.
void AppendPage(const void* page, UINTN size);
UINT16 NextPageIndex();

// The first append is the main page's header with its control offsets; every later append of 4
// bytes adds one control offset and counts it in the header.
void AppendMainPage(const void* bytes, UINTN size);

// Index of the form set with these three values, appended when there is none yet.
UINT16 AddFormSet(const EFI_GUID* guid, UINT16 formClass, UINT16 formSubclass);

// Appends a copy of the record, equal or not to one already there; its index.
UINT32 AppendFormSetRecord(const FormSetRecord* record);

// Appends a variable record and returns its number.
UINT32 AppendVariableRecord(const VariableRecord* record);
UINT32 BuiltVariableCount();
// Valid until the next append; null for a number out of range.
VariableRecord* BuiltVariableRecord(UINT32 number);
UINT32 BuiltFormSetCount();

// Puts the tables together from the building buffers and releases those. EFI_OUT_OF_RESOURCES
// when an append or the assembly found no memory; nothing is handed over then.
[[nodiscard]] EFI_STATUS AssembleTables(AssembledTables* tables);

// Marks package k as linked from the main page, and asks whether it is.
void MarkPackageLinked(UINTN k);
bool PackageLinked(UINTN k);

// Frees every building buffer and clears the building state.
void ReleaseTableBuilder();
