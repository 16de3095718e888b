#include "platform/host/TextInput.h"

#include <stdexcept>

namespace host {

TextInput::TextInput(EFI_BOOT_SERVICES* bootServices) : bootServices_(bootServices) {
    interface_.protocol = {Reset, ReadKeyStroke, nullptr};
    interface_.owner = this;
    if (bootServices_ == nullptr) {
        return;
    }
    EFI_STATUS status = bootServices_->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify,
                                                   this, &interface_.protocol.WaitForKey);
    if (EFI_ERROR(status)) {
        throw std::runtime_error("the keyboard could not create its WaitForKey event");
    }
}

TextInput::~TextInput() {
    if (bootServices_ != nullptr && interface_.protocol.WaitForKey != nullptr) {
        bootServices_->CloseEvent(interface_.protocol.WaitForKey);
    }
}

void TextInput::pushText(std::u16string_view text) {
    for (char16_t character : text) {
        pushKey(SCAN_NULL, character);
    }
}

TextInput& TextInput::From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This) {
    return *reinterpret_cast<Interface*>(This)->owner;
}

EFI_STATUS EFIAPI TextInput::Reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                   BOOLEAN ExtendedVerification) {
    TextInput& input = From(This);
    input.resetCount_++;
    if (input.resetDropsKeys_) {
        input.keys_.clear();
    }
    return EFI_SUCCESS;
}

// Raising and restoring the priority is where due notifications run, as in a real console's
// read; a key a timer-driven source queues there is read by this same call.
EFI_STATUS EFIAPI TextInput::ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                           EFI_INPUT_KEY* Key) {
    TextInput& input = From(This);
    if (Key == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (input.bootServices_ != nullptr) {
        input.bootServices_->RestoreTPL(input.bootServices_->RaiseTPL(TPL_NOTIFY));
    }
    return input.takeKey(Key);
}

// Firmware calls a wait event's notification whenever someone waits on or checks the event;
// signalling it while a key waits is what makes WaitForEvent return.
VOID EFIAPI TextInput::WaitForKeyNotify(EFI_EVENT Event, VOID* Context) {
    TextInput& input = *static_cast<TextInput*>(Context);
    if (input.keyWaiting()) {
        input.bootServices_->SignalEvent(Event);
    }
}

bool TextInput::keyWaiting() {
    if (keys_.empty() && dryHook_) {
        dryHook_();
    }
    return !keys_.empty();
}

EFI_STATUS TextInput::takeKey(EFI_INPUT_KEY* key) {
    if (!keyWaiting()) {
        return EFI_NOT_READY;
    }
    *key = keys_.front();
    keys_.pop_front();
    return EFI_SUCCESS;
}

} // namespace host
