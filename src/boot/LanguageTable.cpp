#include "boot/LanguageTable.h"

LanguageEntry* LanguageTable;
UINTN LanguageCount;
