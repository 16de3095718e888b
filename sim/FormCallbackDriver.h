// A driver of the machine (`form-callback-driver` in the description, boards/MACHINE.md): it
// installs a form set of its own as IFR only, with no precompiled pages, and an
// EFI_FORM_CALLBACK_PROTOCOL on the form set's callback handle. The form set shows two sensor
// readings as information texts that refresh on every tick and an interactive fan question.
// Every callback the browser makes is written to the boot log with its key, opcode and data, so
// that tests see the browser's side of the conversation; a refresh of a reading stores the next
// value under the token the browser names.
#pragma once

#include "efi/framework/FormCallback.h"
#include "efi/framework/Hii.h"
#include "sim/BootLog.h"
#include "sim/Machine.h"
#include "sim/Tokens.h"

#include <string>
#include <vector>

namespace host {
class Firmware;
}

namespace sim {

// The driver's keys: the two readings' refreshes and the fan question's choices.
constexpr uint16_t SENSOR_TEMPERATURE_KEY = 0x5001;
constexpr uint16_t SENSOR_FAN_SPEED_KEY = 0x5002;
constexpr uint16_t SENSOR_FAN_CONTROL_KEY = 0x5010;

class FormCallbackDriver {
public:
    // Installs nothing unless the machine has the driver. The HII database must be installed.
    FormCallbackDriver(host::Firmware& firmware, const MachineDescription& machine, BootLog& log);
    FormCallbackDriver(const FormCallbackDriver&) = delete;
    FormCallbackDriver& operator=(const FormCallbackDriver&) = delete;

    // False when the machine has no such driver or installing it failed (the log says why).
    bool installed() const { return installed_; }

private:
    struct Protocol {
        EFI_FORM_CALLBACK_PROTOCOL callback;
        FormCallbackDriver* driver;
    };

    static EFI_STATUS EFIAPI Callback(EFI_FORM_CALLBACK_PROTOCOL* This, UINT16 KeyValue,
                                      EFI_IFR_DATA_ARRAY* Data, EFI_HII_CALLBACK_PACKET** Packet);
    void refresh(uint16_t key, const EFI_IFR_DATA_ARRAY* data);
    void question(uint16_t key, const EFI_IFR_DATA_ARRAY* data);
    std::u16string nextReading(uint16_t key);

    Protocol protocol_{};
    EFI_HII_PROTOCOL* hii_ = nullptr;
    EFI_HII_HANDLE handle_ = 0;
    BootLog* log_ = nullptr;
    unsigned temperatureRefreshes_ = 0;
    unsigned fanRefreshes_ = 0;
    bool installed_ = false;
};

// form-callback-driver
bool ReadFormCallbackDriverLine(MachineDescription& machine, const std::vector<Word>& words,
                                std::string* message);

} // namespace sim
