// The launcher's lines on the console, so that a failed start says which step failed and why.
#pragma once

#include "efi/Status.h"

// Prints "LAUNCHER: <step> failed (status 0x...)" and hands the status back.
EFI_STATUS ReportFailure(const CHAR16* step, EFI_STATUS status);

// Prints "LAUNCHER: <text>".
void ReportProgress(const CHAR16* text);
