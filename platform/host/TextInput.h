// The host keyboard: a simple-text-input protocol that serves keys from a queue a test fills,
// with a WaitForKey event that behaves as real firmware's does.
#pragma once

#include "efi/BootServices.h"
#include "efi/SimpleTextInput.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

namespace host {

class TextInput {
public:
    // With boot services the input has a WaitForKey event (EVT_NOTIFY_WAIT at TPL_NOTIFY, which
    // signals itself while a key waits) and ReadKeyStroke lets due notifications run, as a real
    // console's read does when it restores the priority. Without them (plain queue tests) there
    // is neither. The object must go before the boot services it was given, since it closes its
    // event through them.
    explicit TextInput(EFI_BOOT_SERVICES* bootServices = nullptr);
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* protocol() { return &interface_.protocol; }

    void pushKey(EFI_INPUT_KEY key) { keys_.push_back(key); }
    void pushKey(uint16_t scanCode, char16_t character) { pushKey({scanCode, character}); }
    // One key per code unit, scan code 0; Enter is u'\r' as consoles report it.
    void pushText(std::u16string_view text);
    size_t pendingKeys() const { return keys_.size(); }

    // Real consoles drop type-ahead on Reset; by default this one keeps it, so that a test can
    // queue its keys before the program under test resets the input.
    void setResetDropsKeys(bool drops) { resetDropsKeys_ = drops; }
    uint64_t resetCount() const { return resetCount_; }

    // Called whenever a reader finds the queue empty (a read, or a check of WaitForKey), so a
    // scripted key source can push the keys that are due by the current virtual time.
    using DryHook = std::function<void()>;
    void setDryHook(DryHook hook) { dryHook_ = std::move(hook); }

private:
    struct Interface {
        EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol;
        TextInput* owner;
    };

    static TextInput& From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                   BOOLEAN ExtendedVerification);
    static EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                           EFI_INPUT_KEY* Key);
    static VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID* Context);

    bool keyWaiting();
    EFI_STATUS takeKey(EFI_INPUT_KEY* key);

    Interface interface_;
    EFI_BOOT_SERVICES* bootServices_;
    std::deque<EFI_INPUT_KEY> keys_;
    bool resetDropsKeys_ = false;
    uint64_t resetCount_ = 0;
    DryHook dryHook_;
};

} // namespace host
