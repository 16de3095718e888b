// The C-style structure declarations of a form file. Framework setup variables are packed, so a
// field starts right after the one before it; the layout gives each question its offset (the
// QuestionId) and its width.
#pragma once

#include "tools/boardc/VfrCompiler.h"
#include "tools/boardc/VfrCursor.h"

#include <string>
#include <vector>

namespace tools {

struct VfrStructType {
    std::string name;
    uint16_t size = 0;
    std::vector<VfrField> fields;

    const VfrField* Find(const std::string& fieldName) const;
};

// typedef struct { UINT16 A; UINT8 B[4]; } NAME;  starting at the 'typedef'. Throws VfrError on
// an unknown element type, a repeated field, an empty array or structure, or more than 65535
// bytes.
VfrStructType ParseStructType(VfrCursor& cursor);

} // namespace tools
