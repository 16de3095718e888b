// The control factory of the frames: which class each control kind makes, which owner routine
// hears of the control's result and through which shared notify record.
#pragma once

#include "ui/UiObject.h"

struct ControlKindEntry {
    UINT16 kind;
    EFI_STATUS(EFIAPI* create)(UiObject** object);
    NotifyFunction notify;
    NotifyRecord* record;
};

// The entry of a kind, or null for a kind the factory makes nothing for.
const ControlKindEntry* FindControlKind(UINT16 kind);

// The single notify records all frames share, kind and size preset.
extern NotifyPageRecord GotoFormNotify;
extern NotifyValueRecord ValueNotify;
extern NotifyStringRecord StringNotify;
extern NotifyPageRecord SelectFormNotify;
