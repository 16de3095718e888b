// Strings of form packages come from other drivers; one used as a print format must hold only
// the conversions its caller supplies arguments for, or the formatter would read arguments that
// were never passed.
#pragma once

#include "efi/Base.h"

// True when the format holds at most `integers` integer conversions (%d, %x, %X, each with an
// optional 0 flag and width) and otherwise only "%%"; any other conversion, or a '%' that ends
// the string, makes it unsafe.
bool FormatTakesIntegers(const CHAR16* format, UINTN integers);
