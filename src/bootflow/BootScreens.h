// The two boot-time screens. The first runs once the graphics output, the console control and the
// text input are there: text mode, the first message line, the logo and the manufacturing-mode
// notice. The second runs once the text output is there as well: the boot-time checks, the
// background hot-key poll and the setup prompt over the logo.
#pragma once

#include "efi/Status.h"

// Colours of text drawn over the logo, as graphics-output pixels (blue in the low byte).
constexpr UINT32 LOGO_TEXT_FOREGROUND = 0x008399B1;
constexpr UINT32 LOGO_TEXT_BACKGROUND = 0x00000000;

// The second screen has run; it runs once.
extern BOOLEAN SecondBootScreenRun;

// How many of another driver's forms and pop-ups are reading the keyboard now; they nest, as a
// form callback that asks its question inside SendForm does.
extern UINT32 HotKeyPollSuspensions;

// EFI_NOT_READY, doing nothing, without the console control: the platform is expected to provide
// it before the consoles, and the boot goes on without the boot-time screens.
EFI_STATUS RunFirstBootScreen();
void RunSecondBootScreen();

// Around SendForm and CreatePopUp: while they read the keyboard, HotKeyTimer fires without
// reading it, since the keys typed then are meant for them and not hot keys; after the outermost
// one, it polls on as before. The check sits in the timer's own notification, so a board's
// PollHotKeysHook is left out as well, and a timer started meanwhile waits too. Nothing here
// starts a timer: one the boot manager closed stays closed.
void SuspendHotKeyPoll();
void ResumeHotKeyPoll();

// For the boot manager and the forms browser when they start before the consoles did: both screens
// now, unless the first has run already.
void RunBootScreensIfNotYet();

// Whether "EnableSOL" turns serial-over-LAN redirection on; off when it cannot be read.
BOOLEAN ReadSerialRedirection();

// The setup prompt is drawn unless the machine resumes from S4 or the setup variable turns it off.
BOOLEAN SetupPromptEnabled();
