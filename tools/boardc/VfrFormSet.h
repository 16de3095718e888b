// The top level of a form file: the structure declarations, then one formset with its varstores
// and forms.
#pragma once

#include "tools/boardc/VfrContext.h"

namespace tools {

// Reads the whole file and writes every op of the form set; throws VfrError on the first fault.
void ParseFormFile(VfrContext& context);

} // namespace tools
