// The keyboard of a headless run: the keys of a key script, handed to the host keyboard as a
// person would press them. A key is pressed its delay after the one before it was delivered and
// reaches the keyboard only when the driver looks for a key and finds none, so that nothing the
// script types is dropped as typed ahead; the keys that arrive together with it come at the same
// instant. The script goes on across resets: a person's keyboard does not replay what it sent.
#pragma once

#include "sim/BootLog.h"
#include "sim/KeyScript.h"

#include <cstdint>
#include <vector>

namespace host {
class Firmware;
}

namespace sim {

class ScriptedKeys {
public:
    ScriptedKeys(const std::vector<ScriptKey>& keys, BootLog& log) : keys_(keys), log_(log) {}

    // A start of the machine, whose clock begins at `now`: the next key's delay counts from it.
    void restart(uint64_t now) { lastDelivery_ = now; }
    // Called whenever the driver finds no key waiting; pushes the next key when it is due.
    void feed(host::Firmware& firmware);
    // The script is over and the driver has looked for a key for a key gap since the last one
    // came: it has drawn what that key changed and waits for the next.
    bool waitingAfterScript(host::Firmware& firmware) const;

private:
    const std::vector<ScriptKey>& keys_;
    BootLog& log_;
    size_t nextKey_ = 0;
    uint64_t lastDelivery_ = 0;
};

} // namespace sim
