/*
 * Plays a key script into the host keyboard group by group, timing each delay from the moment the
 * previous group was delivered.
 */
#include "sim/ScriptedKeys.h"

#include "platform/host/Firmware.h"
#include "platform/host/TextInput.h"

namespace sim {

void ScriptedKeys::feed(host::Firmware& firmware) {
    if (nextKey_ >= keys_.size() || firmware.keyboard().pendingKeys() != 0 ||
        firmware.now() - lastDelivery_ < keys_[nextKey_].after) {
        return;
    }
    // A pause entry pushes and logs nothing, yet it is consumed and renews lastDelivery_, so its
    // delay is added before the following key's.
    do {
        const ScriptKey& key = keys_[nextKey_++];
        if (key.pause) {
            continue;
        }
        firmware.keyboard().pushKey({key.scanCode, key.character});
        log_.Add("key " + key.name);
    } while (nextKey_ < keys_.size() && keys_[nextKey_].withPrevious);
    lastDelivery_ = firmware.now();
}

bool ScriptedKeys::waitingAfterScript(host::Firmware& firmware) const {
    return nextKey_ >= keys_.size() && firmware.keyboard().pendingKeys() == 0 &&
           firmware.now() - lastDelivery_ >= KEY_GAP;
}

} // namespace sim
