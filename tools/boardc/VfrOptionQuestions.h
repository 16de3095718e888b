// The questions that pick from options: oneof and orderedlist with their option lists, and
// checkbox. Each starts after its keyword and ends after its closing keyword's ';'.
#pragma once

#include "tools/boardc/VfrContext.h"

namespace tools {

void ParseOneOf(VfrContext& context, const VfrToken& keyword);
void ParseOrderedList(VfrContext& context, const VfrToken& keyword);
void ParseCheckbox(VfrContext& context, const VfrToken& keyword);

} // namespace tools
