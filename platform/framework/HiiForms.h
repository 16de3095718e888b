// GetForms: the IFR of a handle, whole (form id 0: the package with its 6-byte header, as it was
// registered) or one form, from its form op to its end-form op.
#pragma once

#include "efi/framework/Hii.h"

EFI_STATUS EFIAPI HiiGetForms(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE Handle, EFI_FORM_ID FormId,
                              UINTN* BufferLength, UINT8* Buffer);
