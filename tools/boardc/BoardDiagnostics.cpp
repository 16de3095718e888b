#include "tools/boardc/BoardDiagnostics.h"

namespace boardc {

void BoardDiagnostics::Error(const std::string& file, int line, int column,
                             const std::string& message) {
    errors.push_back({file, line, column, message});
}

void BoardDiagnostics::Warning(const std::string& file, int line, int column,
                               const std::string& message) {
    warnings.push_back({file, line, column, message});
}

namespace {

std::string FormatAll(const std::vector<BoardDiagnostic>& diagnostics, const char* prefix) {
    std::string text;
    for (const BoardDiagnostic& diagnostic : diagnostics) {
        text += diagnostic.file + ":" + std::to_string(diagnostic.line) + ":" +
                std::to_string(diagnostic.column) + ": " + prefix + diagnostic.message + "\n";
    }
    return text;
}

} // namespace

std::string BoardDiagnostics::Format() const {
    return FormatAll(errors, "");
}

std::string BoardDiagnostics::FormatWarnings() const {
    return FormatAll(warnings, "warning: ");
}

} // namespace boardc
