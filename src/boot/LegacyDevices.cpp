#include "boot/LegacyDevices.h"

BootOption* CurrentLegacyGroup;
