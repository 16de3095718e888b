// UEFI 2.x, section 2.3.1 "Data Types": the base types every other definition builds on.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every firmware service and protocol member uses the Microsoft x64 calling convention, in the
// host build as much as in the PE32+ build, so that one driver binary calls both kinds of tables.
#define EFIAPI __attribute__((ms_abi))

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint64_t UINTN;
typedef int64_t INTN;
typedef uint8_t BOOLEAN;
typedef char16_t CHAR16;
typedef char CHAR8;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef void* EFI_HANDLE;
typedef void* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// Variadic EFIAPI members take the Microsoft-convention argument list in both builds.
typedef __builtin_ms_va_list EFI_VA_LIST;
#define EFI_VA_START(list, last) __builtin_ms_va_start(list, last)
#define EFI_VA_ARG(list, type) __builtin_va_arg(list, type)
#define EFI_VA_END(list) __builtin_ms_va_end(list)

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

static_assert(sizeof(CHAR16) == 2, "UTF-16 code units are two bytes");
static_assert(sizeof(UINTN) == 8, "the driver targets x86-64 only");
