// The stored form of a password: a one-way derivation, so that the setup variable, which any
// operating system can read, never gives the password back.
#pragma once

#include "efi/Base.h"

// The default of EncodePasswordHook. Replaces all `length` bytes of the buffer (the typed
// characters and their zero padding alike) by as many bytes of PBKDF2-HMAC-SHA256 derived from
// them with the board's salt and iteration count. An all-zero buffer, an empty field meaning "no
// password", stays all zero, so an empty typed password still matches an empty stored one. The
// same text in a buffer of another length derives another form: every caller encodes whole fields.
void EncodePassword(VOID* buffer, UINT64 length);
