// A message box run modally over the input source: the browser's confirmations, its error
// messages and the message of a violated inconsistency check all wait here for the user.
#pragma once

#include "ui/MessageBox.h"

// A message box initialised from an 8-byte message record (MessageBoxRecord) with the button
// style; null when it cannot be created or initialised, or when there is no input source to
// answer it from.
MessageBox* OpenMessageBox(const void* messageRecord, UINT8 style);

// Destroys the box, which puts back the screen under it.
void CloseMessageBox(MessageBox* box);

// Draws the box and offers it each event until `done` says the loop is over; the event that
// ended it is consumed so that the page under the box does not act on it as well.
void RunMessageBox(MessageBox* box, bool (*done)(EFI_STATUS handled));
