// The IFR bytes that generated list items carry: each item gets its own copy of its template's
// condition and op, which its control points at for as long as the page shows it. The buffers are
// kept here so that the readers of those bytes know where each one ends, and so that a rebuild of
// the page or the end of the browser run frees them.
#pragma once

#include "forms/IfrWalk.h"

// Buffers of no page in particular, freed only with all of them.
constexpr UINT32 LIST_BUFFER_NO_OWNER = 0xFFFFFFFF;

// A new zero-filled buffer of `size` bytes for the list items of page `owner`, kept until the
// owner's buffers or all of them are released; null without memory.
UINT8* AllocateListBuffer(UINTN size, UINT32 owner = LIST_BUFFER_NO_OWNER);

// The bytes from `at` to the end of the list buffer that holds that address; false when none
// holds it.
bool ListBufferHolding(UINT64 at, IfrSpan* rest);

// Frees the buffers of one page (its list items are gone), or every list buffer.
void ReleaseListBuffersOf(UINT32 owner);
void ReleaseListBuffers();

// Drops the list without freeing it, for a host whose pool went away with the run that made it.
void ForgetListBuffers();
