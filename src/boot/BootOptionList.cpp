#include "boot/BootOptionList.h"

BootOption* BootOptions;
UINT64 BootOptionCount;
