/*
 * Frees each entry's package before the array that holds the pointers, then zeroes the count to
 * match the released list.
 */
#include "forms/FormPackageList.h"

#include "core/Memory.h"

FormPackageEntry* FormPackageList;
UINTN FormPackageCount;
EFI_HII_HANDLE* FormPackageHandles;

void ReleaseFormPackageList() {
    if (FormPackageList != nullptr) {
        for (UINTN i = 0; i < FormPackageCount; i++) {
            FreeAndClear(&FormPackageList[i].package);
        }
    }
    FreeAndClear(&FormPackageList);
    FreeAndClear(&FormPackageHandles);
    FormPackageCount = 0;
}
