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
    // One "file:line:column: message" line per error.
    std::string Format() const;

private:
    std::vector<BoardDiagnostic> errors;
};

} // namespace boardc
