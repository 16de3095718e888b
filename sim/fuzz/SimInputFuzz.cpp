// The simulator's text formats under arbitrary input: a machine description, a key script or a
// device path, chosen by the first byte, must be read or refused without a crash.
#include "sim/KeyScript.h"
#include "sim/Machine.h"
#include "sim/PathText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string message;
    switch (data[0] % 3) {
    case 0: {
        sim::MachineError error;
        (void)sim::ParseMachine(text, &error);
        break;
    }
    case 1: {
        sim::KeyScriptError error;
        (void)sim::ParseKeyScript(text, &error);
        break;
    }
    default:
        (void)sim::ParseDevicePathText(text, &message);
        break;
    }
    return 0;
}
