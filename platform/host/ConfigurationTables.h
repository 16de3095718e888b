// The system table's configuration tables (UEFI 2.x, section 4.6 and InstallConfigurationTable
// in section 7.3): GUID-tagged pointers such as the HOB list, kept in the array the system table
// points to, whose header CRC follows every change.
#pragma once

#include "efi/SystemTable.h"

#include <vector>

namespace host {

class ConfigurationTables {
public:
    explicit ConfigurationTables(EFI_SYSTEM_TABLE* systemTable) : systemTable_(systemTable) {}
    ConfigurationTables(const ConfigurationTables&) = delete;
    ConfigurationTables& operator=(const ConfigurationTables&) = delete;

    // A non-null table adds the GUID or replaces its pointer; a null table removes it.
    EFI_STATUS install(const EFI_GUID* guid, VOID* table);

private:
    void publish();

    EFI_SYSTEM_TABLE* systemTable_;
    std::vector<EFI_CONFIGURATION_TABLE> entries_;
};

// Sets the header's CRC32 over its HeaderSize bytes, computed with the CRC field zero.
void UpdateTableCrc(EFI_TABLE_HEADER* header);

} // namespace host
