// Keeping "LegacyDevOrder" in step with BootOrder and with the legacy devices present at this
// boot, and attaching each legacy group's devices to its entry of the boot-option list.
//
// "LegacyDevOrder" is outside input: a record whose length is odd, below 2 or runs past the value
// ends the walk, and what came before it is kept. It is non-volatile, so it is written only when
// its bytes change; the volatile "LegacyDev" and "LegacyGroup" are published at every maintenance.
#pragma once

#include "efi/Base.h"

struct BootOption;

// Runs inside RewriteBootOrder on the order it is about to write, `*count` numbers in
// `bootOrder`, which it settles in place before anything is written: every legacy option of the
// order takes the first free record of its device type, an option without one leaves the order
// (and *count shrinks), records no option took are dropped, disabled devices whose paths left
// "DisabledDevs" are enabled again and the disabled ones go last. BootOrder itself is left to the
// caller, which writes the settled order once. Nothing happens without a legacy BIOS, without
// "LegacyDevOrder" or with an empty order.
void MaintainLegacyOrder(UINT16* bootOrder, UINTN* count);

// The record of a "LegacyDevOrder" value that starts at byte `at`: its device type and its size
// with the 6-byte header. False at the end of the value and for a record whose length is odd,
// below 2 or runs past the value, which ends any walk over the records.
bool LegacyOrderRecordAt(const UINT8* order, UINTN size, UINTN at, UINT32* deviceType,
                         UINTN* recordSize);

// The BBS device type a legacy group's path names (the 16-bit field at byte 4 of its BBS node);
// false for an entry that is no legacy group or whose node is too short to hold it.
bool LegacyGroupDeviceType(const BootOption* option, UINT16* deviceType);
