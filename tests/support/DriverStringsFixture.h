// The driver's own string package for tests that show its texts: English strings by token,
// registered in the host HII database under DriverStringsHandle.
#pragma once

#include "efi/Status.h"
#include "platform/host/Firmware.h"

#include <optional>
#include <string>
#include <vector>

// Token i's text is strings[i]; nullopt leaves the token without text.
[[nodiscard]] EFI_STATUS
InstallDriverStrings(host::Firmware& firmware,
                     const std::vector<std::optional<std::u16string>>& strings);

// Just token 8, the setup request the hot keys print.
[[nodiscard]] EFI_STATUS InstallSetupRequestString(host::Firmware& firmware);
