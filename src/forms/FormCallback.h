// The Framework form callback of a form set: how the browser tells the driver behind a form set
// that an interactive question changed, or that a list it owns is about to be shown.
#pragma once

#include "efi/framework/FormCallback.h"
#include "efi/framework/Ifr.h"

// The callback protocol on the form set's CallbackHandle when it has a Callback member; null
// otherwise.
EFI_FORM_CALLBACK_PROTOCOL* FormCallbackOf(const EFI_IFR_FORM_SET* formSet);
