#include "platform/host/FatFileSystem.h"

#include "platform/host/FatFileInfo.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace host {

namespace {

// Longer names come from a caller that lost its terminator.
constexpr size_t MAX_PATH_UNITS = 4096;
constexpr UINT64 POSITION_END_OF_FILE = 0xFFFFFFFFFFFFFFFFULL;

// The directory a chain of entries ends in; EFI_NOT_FOUND when it ends in a file.
EFI_STATUS DirectoryNode(const FatVolume& volume, const std::vector<FatDirEntry>& chain,
                         FatNode* node) {
    if (chain.empty()) {
        *node = RootNode(volume);
        return EFI_SUCCESS;
    }
    if (!chain.back().isDirectory()) {
        return EFI_NOT_FOUND;
    }
    return NodeOfEntry(volume, chain.back(), node);
}

// A file's chain must reach its size, and end: walking it is bounded by the clusters the volume
// has, so a chain that loops is found here rather than by a reader that never finishes.
EFI_STATUS CheckFileChain(const FatVolume& volume, uint32_t first, uint64_t fileSize) {
    uint64_t needed = (fileSize + volume.bytesPerCluster - 1) / volume.bytesPerCluster;
    uint64_t count = 0;
    for (uint32_t cluster = first; needed != 0 && cluster != FAT_END_OF_CHAIN; count++) {
        if (count == volume.clusterCount) {
            return EFI_VOLUME_CORRUPTED;
        }
        EFI_STATUS status = NextCluster(volume, cluster, &cluster);
        if (status != EFI_SUCCESS) {
            return status;
        }
    }
    return count >= needed ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

} // namespace

struct FatFileSystem::OpenFile {
    struct Handle {
        EFI_FILE_PROTOCOL protocol;
        OpenFile* file;
    };

    Handle handle{};
    FatFileSystem* owner = nullptr;
    FatVolume volume;
    // The entries from the root down to this file; empty for the root itself.
    std::vector<FatDirEntry> chain;
    FatNode node;
    // A byte offset in a file, an entry index in a directory.
    uint64_t position = 0;
    ChainCursor cursor;

    bool isDirectory() const { return chain.empty() || chain.back().isDirectory(); }
    uint64_t fileSize() const { return isDirectory() ? 0 : chain.back().entry.DIR_FileSize; }
};

using OpenFile = FatFileSystem::OpenFile;

// The members of EFI_FILE_PROTOCOL; the handle they get is the first member of an OpenFile.
struct FileCalls {
    static OpenFile& Of(EFI_FILE_PROTOCOL* self) {
        return *reinterpret_cast<OpenFile::Handle*>(self)->file;
    }

    static EFI_STATUS Resolve(const OpenFile& from, std::u16string_view path,
                              std::vector<FatDirEntry>* chain) {
        if (!path.empty() && path.front() == u'\\') {
            chain->clear();
        }
        while (!path.empty()) {
            size_t end = std::min(path.find(u'\\'), path.size());
            std::u16string_view component = path.substr(0, end);
            path.remove_prefix(end < path.size() ? end + 1 : end);
            if (component.empty() || component == u".") {
                continue;
            }
            if (component == u"..") {
                if (!chain->empty()) {
                    chain->pop_back();
                }
                continue;
            }
            FatNode directory;
            FatDirEntry found;
            EFI_STATUS status = DirectoryNode(from.volume, *chain, &directory);
            if (status == EFI_SUCCESS) {
                status = FindDirectoryEntry(from.volume, directory, component, &found);
            }
            if (status != EFI_SUCCESS) {
                return status;
            }
            chain->push_back(found);
        }
        return EFI_SUCCESS;
    }

    static EFI_STATUS CheckOpenMode(UINT64 mode) {
        if (mode == EFI_FILE_MODE_READ) {
            return EFI_SUCCESS;
        }
        bool writeModes = mode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) ||
                          mode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
        return writeModes ? EFI_WRITE_PROTECTED : EFI_INVALID_PARAMETER;
    }

    static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle,
                                  const CHAR16* fileName, UINT64 mode, UINT64 attributes) {
        if (self == nullptr || newHandle == nullptr || fileName == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        EFI_STATUS status = CheckOpenMode(mode);
        std::u16string_view path(fileName, std::char_traits<char16_t>::length(fileName));
        if (status != EFI_SUCCESS || path.size() > MAX_PATH_UNITS) {
            return status != EFI_SUCCESS ? status : EFI_INVALID_PARAMETER;
        }
        const OpenFile& from = Of(self);
        auto opened = std::make_unique<OpenFile>();
        opened->volume = from.volume;
        opened->chain = from.chain;
        status = Resolve(from, path, &opened->chain);
        if (status == EFI_SUCCESS) {
            status = PrepareNode(*opened);
        }
        if (status != EFI_SUCCESS) {
            return status;
        }
        *newHandle = from.owner->add(std::move(opened));
        return EFI_SUCCESS;
    }

    static EFI_STATUS PrepareNode(OpenFile& file) {
        if (file.chain.empty()) {
            file.node = RootNode(file.volume);
            return EFI_SUCCESS;
        }
        EFI_STATUS status = NodeOfEntry(file.volume, file.chain.back(), &file.node);
        if (status != EFI_SUCCESS || file.isDirectory()) {
            return status;
        }
        return CheckFileChain(file.volume, file.node.firstCluster, file.fileSize());
    }

    static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* self) {
        OpenFile& file = Of(self);
        file.owner->close(&file);
        return EFI_SUCCESS;
    }

    // Nothing is deleted from a read-only volume; the handle is closed all the same.
    static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* self) {
        Close(self);
        return EFI_WARN_DELETE_FAILURE;
    }

    static EFI_STATUS ReadData(OpenFile& file, UINTN* bufferSize, VOID* buffer) {
        if (file.position > file.fileSize()) {
            return EFI_DEVICE_ERROR;
        }
        UINTN count = std::min<uint64_t>(*bufferSize, file.fileSize() - file.position);
        if (count != 0 && buffer == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        EFI_STATUS status =
            ReadNodeBytes(file.volume, file.node, &file.cursor, file.position, count, buffer);
        if (status != EFI_SUCCESS) {
            return status == EFI_END_OF_FILE ? EFI_VOLUME_CORRUPTED : status;
        }
        file.position += count;
        *bufferSize = count;
        return EFI_SUCCESS;
    }

    static EFI_STATUS ReadEntry(OpenFile& file, UINTN* bufferSize, VOID* buffer) {
        FatDirEntry entry;
        EFI_STATUS status = ReadDirectoryEntry(file.volume, file.node, &file.cursor,
                                               static_cast<uint32_t>(file.position), &entry);
        if (status == EFI_NOT_FOUND) {
            *bufferSize = 0;
            return EFI_SUCCESS;
        }
        if (status == EFI_SUCCESS) {
            status = CopyRecordOut(BuildFileInfo(file.volume, &entry), bufferSize, buffer);
        }
        if (status == EFI_SUCCESS) {
            file.position = entry.nextIndex;
        }
        return status;
    }

    static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer) {
        if (bufferSize == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        OpenFile& file = Of(self);
        return file.isDirectory() ? ReadEntry(file, bufferSize, buffer)
                                  : ReadData(file, bufferSize, buffer);
    }

    static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer) {
        return EFI_WRITE_PROTECTED;
    }

    static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL* self, UINT64* position) {
        OpenFile& file = Of(self);
        if (position == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        if (file.isDirectory()) {
            return EFI_UNSUPPORTED;
        }
        *position = file.position;
        return EFI_SUCCESS;
    }

    // A directory can only be rewound; a file may be positioned past its end, where reads fail.
    static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* self, UINT64 position) {
        OpenFile& file = Of(self);
        if (file.isDirectory()) {
            if (position != 0) {
                return EFI_UNSUPPORTED;
            }
            file.position = 0;
            return EFI_SUCCESS;
        }
        file.position = position == POSITION_END_OF_FILE ? file.fileSize() : position;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type,
                                     UINTN* bufferSize, VOID* buffer) {
        if (type == nullptr || bufferSize == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        OpenFile& file = Of(self);
        if (GuidEquals(*type, EFI_FILE_INFO_ID)) {
            const FatDirEntry* entry = file.chain.empty() ? nullptr : &file.chain.back();
            return CopyRecordOut(BuildFileInfo(file.volume, entry), bufferSize, buffer);
        }
        if (GuidEquals(*type, EFI_FILE_SYSTEM_INFO_ID)) {
            return CopyRecordOut(BuildFileSystemInfo(file.volume), bufferSize, buffer);
        }
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type,
                                     UINTN bufferSize, VOID* buffer) {
        return EFI_WRITE_PROTECTED;
    }

    // Every handle is opened for reading only.
    static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* self) { return EFI_ACCESS_DENIED; }

    static EFI_STATUS EFIAPI OpenEx(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle,
                                    const CHAR16* fileName, UINT64 mode, UINT64 attributes,
                                    EFI_FILE_IO_TOKEN* token) {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI TokenCall(EFI_FILE_PROTOCOL* self, EFI_FILE_IO_TOKEN* token) {
        return EFI_UNSUPPORTED;
    }

    static constexpr EFI_FILE_PROTOCOL TABLE = {EFI_FILE_PROTOCOL_REVISION,
                                                Open,
                                                Close,
                                                Delete,
                                                Read,
                                                Write,
                                                GetPosition,
                                                SetPosition,
                                                GetInfo,
                                                SetInfo,
                                                Flush,
                                                OpenEx,
                                                TokenCall,
                                                TokenCall,
                                                TokenCall};
};

FatFileSystem::FatFileSystem(EFI_BLOCK_IO_PROTOCOL* blockIo, EFI_DISK_IO_PROTOCOL* diskIo)
    : blockIo_(blockIo), diskIo_(diskIo) {
    protocol_.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    protocol_.protocol.OpenVolume = OpenVolume;
    protocol_.owner = this;
}

FatFileSystem::~FatFileSystem() = default;

EFI_FILE_PROTOCOL* FatFileSystem::add(std::unique_ptr<OpenFile> file) {
    file->owner = this;
    file->handle.protocol = FileCalls::TABLE;
    file->handle.file = file.get();
    files_.push_back(std::move(file));
    return &files_.back()->handle.protocol;
}

void FatFileSystem::close(OpenFile* file) {
    auto found =
        std::find_if(files_.begin(), files_.end(),
                     [file](const std::unique_ptr<OpenFile>& open) { return open.get() == file; });
    if (found != files_.end()) {
        files_.erase(found);
    }
}

EFI_STATUS EFIAPI FatFileSystem::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self,
                                            EFI_FILE_PROTOCOL** root) {
    if (self == nullptr || root == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FatFileSystem* owner = reinterpret_cast<Wrapped*>(self)->owner;
    auto file = std::make_unique<OpenFile>();
    EFI_STATUS status = MountFatVolume(owner->blockIo_, owner->diskIo_, &file->volume);
    if (status != EFI_SUCCESS) {
        return status;
    }
    file->node = RootNode(file->volume);
    *root = owner->add(std::move(file));
    return EFI_SUCCESS;
}

} // namespace host
