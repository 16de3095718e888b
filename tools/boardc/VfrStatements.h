// The statements inside a form: display lines, links, labels, conditions around other
// statements, and the questions.
#pragma once

#include "tools/boardc/VfrContext.h"

namespace tools {

// Reads one statement and writes its ops. Returns false, reading nothing, when the next token
// starts no statement (the end of the form or of a condition block).
bool ParseStatement(VfrContext& context);

} // namespace tools
