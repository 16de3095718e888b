// The one-time boot an operating system asks for through "BootNext" (UEFI 2.x, boot manager; what
// `efibootmgr -n` writes): the option it names is started once, before anything else the boot
// attempt would start, and the normal order goes on when it returns.
#pragma once

#include "efi/Status.h"

// Takes "BootNext" out of the store and starts the option it names once, with "BootCurrent"
// naming it. The variable is deleted before the start, so that an option that hangs or resets
// the machine cannot make every later boot try it again; when it cannot be deleted nothing is
// started. One that is not 2 bytes long, whose attributes are not those of a global variable an
// operating system may write (boot-service and runtime access, non-volatile or not), or that
// names no option of the boot-option list is deleted and ignored. Returns the start's status,
// EFI_NOT_FOUND when nothing was started.
EFI_STATUS StartBootNext();
