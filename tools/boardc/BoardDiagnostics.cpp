/*
 * Keeps errors in the order they are reported and joins them into one text, so that a run can go
 * on after an error and show them together.
 */
#include "tools/boardc/BoardDiagnostics.h"

namespace boardc {

void BoardDiagnostics::Error(const std::string& file, int line, int column,
                             const std::string& message) {
    errors.push_back({file, line, column, message});
}

std::string BoardDiagnostics::Format() const {
    std::string text;
    for (const BoardDiagnostic& error : errors) {
        text += error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
                ": " + error.message + "\n";
    }
    return text;
}

} // namespace boardc
