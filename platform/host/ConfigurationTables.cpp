/*
 * Adds, replaces or removes GUID-tagged pointers in a vector and republishes that vector through
 * the system table after each successful change. The table points straight into the vector's
 * storage, so publishing must follow whatever may move or resize it.
 */
#include "platform/host/ConfigurationTables.h"

#include "platform/host/Crc32.h"

#include <algorithm>

namespace host {

EFI_STATUS ConfigurationTables::install(const EFI_GUID* guid, VOID* table) {
    if (guid == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto entry = std::find_if(entries_.begin(), entries_.end(), [guid](const auto& existing) {
        return GuidEquals(existing.VendorGuid, *guid);
    });
    if (table == nullptr) {
        if (entry == entries_.end()) {
            return EFI_NOT_FOUND;
        }
        entries_.erase(entry);
    } else if (entry != entries_.end()) {
        entry->VendorTable = table;
    } else {
        // The GUID is copied into the entry, but the table is kept as a bare pointer.
        entries_.push_back({*guid, table});
    }
    publish();
    return EFI_SUCCESS;
}

void ConfigurationTables::publish() {
    systemTable_->NumberOfTableEntries = entries_.size();
    systemTable_->ConfigurationTable = entries_.empty() ? nullptr : entries_.data();
    UpdateTableCrc(&systemTable_->Hdr);
}

void UpdateTableCrc(EFI_TABLE_HEADER* header) {
    // The CRC field lies within the bytes being summed, so it must be zero before the sum is
    // taken.
    header->CRC32 = 0;
    header->CRC32 = Crc32(header, header->HeaderSize);
}

} // namespace host
