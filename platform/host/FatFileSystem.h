// A read-only FAT12/16/32 file system served as EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and
// EFI_FILE_PROTOCOL (UEFI 2.x, sections 13.4 and 13.5) over the disk I/O of one device. Names are
// looked up without regard to case, by long or short name; directories read as EFI_FILE_INFO
// records. Every change is refused: the volume is the test's image and stays as it was made.
#pragma once

#include "efi/SimpleFileSystem.h"
#include "platform/host/FatDirectory.h"

#include <memory>
#include <vector>

namespace host {

class FatFileSystem {
public:
    // The protocols must outlive the file system. The volume is mounted afresh at every
    // OpenVolume, so media changes and edits of the image are seen.
    FatFileSystem(EFI_BLOCK_IO_PROTOCOL* blockIo, EFI_DISK_IO_PROTOCOL* diskIo);
    ~FatFileSystem();
    FatFileSystem(const FatFileSystem&) = delete;
    FatFileSystem& operator=(const FatFileSystem&) = delete;

    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol() { return &protocol_.protocol; }
    // Handles opened and not yet closed, for a test that checks the caller closes what it opens.
    size_t openFileCount() const { return files_.size(); }

    struct OpenFile;

private:
    struct Wrapped {
        EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
        FatFileSystem* owner;
    };

    static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self,
                                        EFI_FILE_PROTOCOL** root);
    friend struct FileCalls;

    EFI_FILE_PROTOCOL* add(std::unique_ptr<OpenFile> file);
    void close(OpenFile* file);

    EFI_BLOCK_IO_PROTOCOL* blockIo_;
    EFI_DISK_IO_PROTOCOL* diskIo_;
    Wrapped protocol_{};
    std::vector<std::unique_ptr<OpenFile>> files_;
};

} // namespace host
