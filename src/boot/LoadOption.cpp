/*
 * Converts between the packed bytes of a load option and its separate parts. Both directions use
 * the same layout of header, description, path list and optional data, and both check the path
 * list through CheckPathList. Parsing copies no text or path: the result points into the caller's
 * data, which has to outlive it. Building returns a new buffer that the caller owns.
 */
#include "boot/LoadOption.h"

#include "boot/DevicePathUtil.h"
#include "console/Strings.h"
#include "core/Memory.h"

namespace {

// The byte size of the NUL-terminated UTF-16 text at `offset`, NUL included, or 0 when no NUL
// comes before the end of the buffer. Read byte-wise: the text need not be 2-byte aligned.
UINTN TerminatedTextSize(const UINT8* bytes, UINTN offset, UINTN size) {
    // The search advances by whole characters, so two zero bytes that belong to neighbouring
    // characters are not taken for the end. Text "Hi" at offset 6 has its NUL at 10 and gives 10 +
    // 2 - 6 = 6.
    for (UINTN at = offset; RangeFits(at, sizeof(CHAR16), size); at += sizeof(CHAR16)) {
        if (bytes[at] == 0 && bytes[at + 1] == 0) {
            return at + sizeof(CHAR16) - offset;
        }
    }
    return 0;
}

// The well-formedness of a path list: its first path must end inside the list. Bytes after that
// end node (further instances firmware may keep) are carried along unread.
EFI_STATUS CheckPathList(const void* list, UINTN length) {
    UINTN pathSize = 0;
    return DevPathSizeWithin(list, length, &pathSize);
}

} // namespace

EFI_STATUS ParseLoadOption(const void* data, UINTN size, ParsedLoadOption* option) {
    if (data == nullptr || option == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *option = {};
    const UINT8* bytes = static_cast<const UINT8*>(data);
    if (size < sizeof(EFI_LOAD_OPTION)) {
        return EFI_BAD_BUFFER_SIZE;
    }
    EFI_LOAD_OPTION header;
    CopyBytes(&header, bytes, sizeof(header));
    UINTN descriptionSize = TerminatedTextSize(bytes, EFI_LOAD_OPTION_DESCRIPTION_OFFSET, size);
    UINTN listOffset = EFI_LOAD_OPTION_DESCRIPTION_OFFSET + descriptionSize;
    // A size of 0 means the text has no end, so the list offset computed from it is meaningless
    // and is rejected before use. The stored list length is then held against the real size.
    if (descriptionSize == 0 || !RangeFits(listOffset, header.FilePathListLength, size)) {
        return EFI_BAD_BUFFER_SIZE;
    }
    EFI_STATUS status = CheckPathList(bytes + listOffset, header.FilePathListLength);
    if (EFI_ERROR(status)) {
        return status;
    }
    // With description "A" and a list of 20 bytes, the list starts at 6 + 4 = 10 and the optional
    // data at 30; an option of 34 bytes leaves 4 for it.
    UINTN optionalOffset = listOffset + header.FilePathListLength;
    option->attributes = header.Attributes;
    option->description = bytes + EFI_LOAD_OPTION_DESCRIPTION_OFFSET;
    option->descriptionSize = descriptionSize;
    option->filePathList = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + listOffset);
    option->filePathListLength = header.FilePathListLength;
    option->optionalDataSize = size - optionalOffset;
    option->optionalData = option->optionalDataSize == 0 ? nullptr : bytes + optionalOffset;
    return EFI_SUCCESS;
}

UINT8* BuildLoadOption(UINT32 attributes, const CHAR16* description,
                       const EFI_DEVICE_PATH_PROTOCOL* filePathList, UINTN filePathListLength,
                       const void* optionalData, UINTN optionalDataSize, UINTN* size) {
    if (size == nullptr) {
        return nullptr;
    }
    *size = 0;
    UINTN total = 0;
    // The header stores the list length in 16 bits, so a longer list is refused; 0x10004 would
    // otherwise be stored as 4. The checked sums keep an overflowing total from producing a buffer
    // that is too small.
    if (description == nullptr || filePathList == nullptr || filePathListLength > 0xFFFF ||
        (optionalData == nullptr && optionalDataSize != 0) ||
        EFI_ERROR(CheckPathList(filePathList, filePathListLength)) ||
        !CheckedAdd(sizeof(EFI_LOAD_OPTION) + StrSizeBytes(description), filePathListLength,
                    &total) ||
        !CheckedAdd(total, optionalDataSize, &total)) {
        return nullptr;
    }
    UINT8* bytes = static_cast<UINT8*>(AllocateBuffer(total));
    if (bytes == nullptr) {
        return nullptr;
    }
    EFI_LOAD_OPTION header = {attributes, static_cast<UINT16>(filePathListLength)};
    CopyBytes(bytes, &header, sizeof(header));
    UINTN at = EFI_LOAD_OPTION_DESCRIPTION_OFFSET;
    CopyBytes(bytes + at, description, StrSizeBytes(description));
    at += StrSizeBytes(description);
    CopyBytes(bytes + at, filePathList, filePathListLength);
    // Null optional data gets this far only with size 0, and then there is nothing to copy.
    if (optionalDataSize != 0) {
        CopyBytes(bytes + at + filePathListLength, optionalData, optionalDataSize);
    }
    *size = total;
    return bytes;
}
