// Errors found in a board's source files, each with the place it was found, so that the
// engineer can jump to it: "file:line:column: message".
#pragma once

#include <string>
#include <vector>

namespace boardc {

struct BoardDiagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

class BoardDiagnostics {
public:
    void Error(const std::string& file, int line, int column, const std::string& message);
    bool HasErrors() const { return !errors.empty(); }
    const std::vector<BoardDiagnostic>& Errors() const { return errors; }
    // What compiles but may not do what the author meant; it does not stop the compile.
    void Warning(const std::string& file, int line, int column, const std::string& message);
    const std::vector<BoardDiagnostic>& Warnings() const { return warnings; }
    // One "file:line:column: message" line per error.
    std::string Format() const;
    // One "file:line:column: warning: message" line per warning.
    std::string FormatWarnings() const;

private:
    std::vector<BoardDiagnostic> errors;
    std::vector<BoardDiagnostic> warnings;
};

} // namespace boardc
