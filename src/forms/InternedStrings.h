// Texts the browser makes up on every page rebuild (numbered prompts, the choices of boot-option
// and device lists, device and group names) reach the HII database through here. Framework HII
// 0.92 cannot remove a string, so adding each text again at every rebuild would grow the
// database for as long as setup or the boot menu keeps being opened; instead a text that was
// added to a handle's package once keeps the token it got there.
#pragma once

#include "efi/framework/Hii.h"

// The token under which an earlier call added this text to the handle's package, while the
// package still holds the text there; otherwise a new string (AddHiiString), remembered for the
// next call. INVALID_STRING_TOKEN for a null text and when the database refuses the string.
// The token is shared by every caller that asks for the same text, so nobody may replace its
// string in place: a string that changes later (an error message, the key hints) keeps a token
// of its own, made with SetHiiString.
STRING_REF InternHiiString(EFI_HII_HANDLE handle, const CHAR16* text);

// Forgets every token remembered, for a host that starts a new HII database with each run.
void ForgetInternedStrings();
