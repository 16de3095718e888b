#include "sim/MachinePassword.h"

#include "bootflow/Passwords.h"
#include "core/HookPoints.h"

namespace sim {

namespace {

bool PromptTakes(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::optional<std::vector<uint8_t>> EncodeMachinePassword(const std::string& text) {
    if (text.empty() || text.size() > PASSWORD_MAX_CHARACTERS) {
        return std::nullopt;
    }
    std::vector<uint8_t> field(PASSWORD_FIELD_SIZE, 0);
    for (size_t i = 0; i < text.size(); i++) {
        if (!PromptTakes(text[i])) {
            return std::nullopt;
        }
        field[2 * i] = static_cast<uint8_t>(text[i]);
    }
    EncodePasswordHook(field.data(), field.size());
    return field;
}

} // namespace sim
