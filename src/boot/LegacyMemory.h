// The legacy BIOS's real-mode memory, where the BBS table's description strings live. A far
// pointer segment:offset names the linear address segment x 16 + offset, and the platform maps
// the real-mode address space one to one: on a board the low megabyte is identity-mapped, and the
// host firmware maps the pages its legacy BIOS stand-in asks for below 1 MiB at those very
// addresses. So the linear address is the pointer, in both builds; what is read there is bounded
// by the reader and by the end of the real-mode address space.
#pragma once

#include "efi/Base.h"

// One past the highest linear address a far pointer reaches (FFFF:FFFF is 0x10FFEF).
constexpr UINT32 REAL_MODE_ADDRESS_END = 0x10FFF0;

// The bytes at a far pointer and how many the real-mode address space holds from there on; null
// for the null pointer (0000:0000, which a BBS entry uses for "no description").
const CHAR8* LegacyMemoryAt(UINT16 segment, UINT16 offset, UINTN* available);
