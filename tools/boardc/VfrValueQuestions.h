// The questions that take a typed-in value: numeric, date and time (three numeric records each),
// string and password. Each starts after its keyword and ends after its closing keyword's ';'.
#pragma once

#include "tools/boardc/VfrContext.h"

namespace tools {

void ParseNumeric(VfrContext& context, const VfrToken& keyword);
void ParseDate(VfrContext& context, const VfrToken& keyword);
void ParseTime(VfrContext& context, const VfrToken& keyword);
void ParseString(VfrContext& context, const VfrToken& keyword);
void ParsePassword(VfrContext& context, const VfrToken& keyword);

} // namespace tools
