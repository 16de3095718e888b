// Asking for a password: the masked input field, the prompt that turns what was typed into an
// access level within a number of attempts, and the check on entering setup.
#pragma once

#include "efi/Guid.h"
#include "efi/Status.h"

// The progress code reported as a prompt starts.
constexpr UINT32 PASSWORD_PROMPT_PROGRESS_CODE = 0x03051006;

// Driver string tokens: the prompt's title, and the notice shown after a wrong entry (which the
// boot-time checks also show when the chassis was opened).
constexpr UINT16 PASSWORD_BOX_TITLE_TOKEN = 62;
constexpr UINT16 PASSWORD_NOTICE_TOKEN = 78;

// Option bits of PasswordPrompt: what an empty entry gives when no password of that kind exists.
constexpr UINT32 PASSWORD_OPTION_EMPTY_GIVES_USER = 1;
constexpr UINT32 PASSWORD_OPTION_EMPTY_GIVES_FULL = 2;

// Momentary announcements of the prompt (a null interface installed and uninstalled at once).
inline constexpr EFI_GUID PASSWORD_PROMPT_STARTED_GUID = {
    0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
inline constexpr EFI_GUID PASSWORD_FULL_ACCESS_GIVEN_GUID = {
    0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}};
inline constexpr EFI_GUID PASSWORD_USER_GIVEN_GUID = {
    0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}};
inline constexpr EFI_GUID PASSWORD_ATTEMPTS_FAILED_GUID = {
    0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}};
inline constexpr EFI_GUID PASSWORD_PROMPT_ENDED_GUID = {
    0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};

// Reads up to `maximum` letters and digits into buffer (maximum + 1 characters, zeroed first) on
// a field at column, row that shows one "*" per character. A non-zero *timeoutSeconds limits the
// wait for each key. EFI_SUCCESS on a carriage return; EFI_ABORTED on escape and EFI_TIMEOUT
// (with *timeoutSeconds set to 0) when no key came in time, both with the buffer emptied;
// EFI_NOT_READY without a text input.
EFI_STATUS ReadPassword(CHAR16* buffer, UINTN maximum, UINTN column, UINTN row,
                        UINTN* timeoutSeconds);

// Shows the password box and asks until a password gives a level or *attempts, which the caller
// keeps across prompts, runs out; escape and a time-out end it at once. Returns the access level
// given (ACCESS_NONE on failure) and sets it. The screen the prompt found is put back into
// LiveScreen, not repainted.
UINT32 PasswordPrompt(UINT32 options, UINT32* attempts, UINTN* timeoutSeconds);

// The default of SetupEntryHook: settles the access level on the first entry to setup, asking for
// a password when a full-access one is installed; halts the system when none is given.
EFI_STATUS CheckSetupEntry();
