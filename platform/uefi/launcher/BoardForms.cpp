/*
 * Reads pairs of form and string files from a folder and registers each pair with the HII
 * database. The folder walk picks files by suffix, builds both paths from the shared stem, and
 * hands the two buffers over as one package list under the GUID found in the form file. The
 * database must be installed beforehand, since it is located anew for each pair.
 */
#include "platform/uefi/launcher/BoardForms.h"

#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/Hii.h"
#include "efi/framework/Ifr.h"
#include "platform/uefi/launcher/DiskFiles.h"
#include "platform/uefi/launcher/Report.h"

namespace {

// Path capacity in CHAR16 units, terminator included.
constexpr UINTN NAME_UNITS = 128;
constexpr CHAR16 IFR_SUFFIX[] = u".ifr";
constexpr CHAR16 STRINGS_SUFFIX[] = u".strings";
// sizeof counts the terminator, so one is taken off: ".ifr" occupies 5 units and has 4 of text.
constexpr UINTN IFR_SUFFIX_UNITS = sizeof(IFR_SUFFIX) / sizeof(CHAR16) - 1;

// Folds ASCII letters only; other units pass unchanged.
CHAR16 Lower(CHAR16 unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<CHAR16>(unit - u'A' + u'a') : unit;
}

UINTN Units(const CHAR16* text) {
    UINTN units = 0;
    while (text[units] != 0) {
        units++;
    }
    return units;
}

// FAT names compare without case.
bool EndsWithIfr(const CHAR16* name, UINTN units) {
    // A name that is nothing but the suffix is refused, as its stem would be empty. This also
    // keeps the subtraction below from wrapping. "A.IFR" has 5 units and passes with a stem of 1.
    if (units <= IFR_SUFFIX_UNITS) {
        return false;
    }
    for (UINTN i = 0; i < IFR_SUFFIX_UNITS; i++) {
        if (Lower(name[units - IFR_SUFFIX_UNITS + i]) != IFR_SUFFIX[i]) {
            return false;
        }
    }
    return true;
}

// "<folder>\<stem><suffix>" into path; false when it does not fit.
bool MakePath(CHAR16* path, const CHAR16* folder, const CHAR16* stem, UINTN stemUnits,
              const CHAR16* suffix) {
    UINTN folderUnits = Units(folder);
    UINTN suffixUnits = Units(suffix);
    // The two ones are the backslash and the terminator. A 5-unit folder, a 4-unit stem and
    // ".strings" need 5 + 1 + 4 + 8 + 1 = 19 units.
    if (folderUnits + 1 + stemUnits + suffixUnits + 1 > NAME_UNITS) {
        return false;
    }
    CopyBytes(path, folder, folderUnits * sizeof(CHAR16));
    path[folderUnits] = u'\\';
    CopyBytes(path + folderUnits + 1, stem, stemUnits * sizeof(CHAR16));
    // Only the suffix is copied with its terminator, which ends the whole path.
    CopyBytes(path + folderUnits + 1 + stemUnits, suffix, (suffixUnits + 1) * sizeof(CHAR16));
    return true;
}

// The form set's GUID names its package list; the IFR package starts with its form-set op.
EFI_STATUS FormSetGuid(const UINT8* ifr, UINTN size, EFI_GUID* guid) {
    constexpr UINTN OP_OFFSET = sizeof(EFI_HII_PACK_HEADER);
    // The range is tested first, so the op byte is not read from a file too short to hold the
    // form-set op.
    if (!RangeFits(OP_OFFSET, sizeof(EFI_IFR_FORM_SET), size) ||
        ifr[OP_OFFSET] != EFI_IFR_FORM_SET_OP) {
        return EFI_INVALID_PARAMETER;
    }
    CopyBytes(guid, ifr + OP_OFFSET + offsetof(EFI_IFR_FORM_SET, Guid), sizeof(EFI_GUID));
    return EFI_SUCCESS;
}

EFI_STATUS NewPack(UINT8* ifr, UINTN ifrSize, UINT8* strings) {
    EFI_HII_PROTOCOL* hii = nullptr;
    EFI_STATUS status = BootServices->LocateProtocol(&EFI_HII_PROTOCOL_GUID, nullptr,
                                                     reinterpret_cast<VOID**>(&hii));
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_GUID guid;
    status = FormSetGuid(ifr, ifrSize, &guid);
    if (EFI_ERROR(status)) {
        return status;
    }
    // The package pointers follow the structure, so it is built in a byte array with room for two
    // of them and the structure's alignment.
    alignas(EFI_HII_PACKAGES) UINT8 record[HiiPackagesSize(2)];
    auto* packages = reinterpret_cast<EFI_HII_PACKAGES*>(record);
    packages->NumberOfPackages = 2;
    packages->GuidId = &guid;
    HiiPackageList(packages)[0] = reinterpret_cast<EFI_HII_PACK_HEADER*>(ifr);
    HiiPackageList(packages)[1] = reinterpret_cast<EFI_HII_PACK_HEADER*>(strings);
    EFI_HII_HANDLE handle = 0;
    return hii->NewPack(hii, packages, &handle);
}

// The database keeps copies, so the files' buffers go once the packages are in.
EFI_STATUS InstallFormSet(EFI_FILE_PROTOCOL* root, const CHAR16* folder, const CHAR16* stem,
                          UINTN stemUnits) {
    CHAR16 ifrPath[NAME_UNITS];
    CHAR16 stringsPath[NAME_UNITS];
    if (!MakePath(ifrPath, folder, stem, stemUnits, IFR_SUFFIX) ||
        !MakePath(stringsPath, folder, stem, stemUnits, STRINGS_SUFFIX)) {
        return EFI_BAD_BUFFER_SIZE;
    }
    // Both pointers start null because the cleanup below runs on every path, even when the first
    // read fails and the second is skipped.
    UINT8* ifr = nullptr;
    UINT8* strings = nullptr;
    UINTN ifrSize = 0;
    UINTN stringsSize = 0;
    EFI_STATUS status = ReadDiskFile(root, ifrPath, &ifr, &ifrSize);
    if (!EFI_ERROR(status)) {
        status = ReadDiskFile(root, stringsPath, &strings, &stringsSize);
    }
    if (!EFI_ERROR(status)) {
        status = NewPack(ifr, ifrSize, strings);
    }
    FreeAndClear(&ifr);
    FreeAndClear(&strings);
    // The report names the .ifr path even when the .strings file caused the failure.
    return EFI_ERROR(status) ? ReportFailure(ifrPath, status) : status;
}

} // namespace

EFI_STATUS InstallBoardForms(EFI_FILE_PROTOCOL* root, const CHAR16* folderPath) {
    EFI_FILE_PROTOCOL* folder = nullptr;
    EFI_STATUS status = root->Open(root, &folder, folderPath, EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_STATUS result = EFI_SUCCESS;
    EFI_FILE_INFO* entry = nullptr;
    while (!EFI_ERROR(ReadFolderEntry(folder, &entry))) {
        UINTN units = Units(entry->FileName);
        if ((entry->Attribute & EFI_FILE_DIRECTORY) == 0 && EndsWithIfr(entry->FileName, units)) {
            // The stem has no terminator of its own, so its length goes along: "Boot.ifr" has 8
            // units, which gives a stem of 4.
            status = InstallFormSet(root, folderPath, entry->FileName, units - IFR_SUFFIX_UNITS);
            // Keeps the first failure while later pairs are still tried.
            result = EFI_ERROR(result) ? result : status;
        }
        FreeAndClear(&entry);
    }
    folder->Close(folder);
    return result;
}
