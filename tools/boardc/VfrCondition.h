// The conditions of suppressif, grayoutif and inconsistentif: comparisons of question values
// joined by not, and, or. The driver evaluates them on a stack of 10 truth values, reading the
// left-hand questions from one variable and the right-hand questions of ideqid from a second,
// so the compiler writes them in postfix order and checks both limits.
#pragma once

#include "tools/boardc/VfrContext.h"

#include <memory>
#include <vector>

namespace tools {

enum class VfrConditionKind { EqualValue, EqualId, EqualList, EqualVariable, And, Or, Not };

struct VfrConditionNode {
    VfrConditionKind kind = VfrConditionKind::EqualValue;
    VfrFieldRef left;
    VfrFieldRef right;
    std::vector<uint16_t> values;
    // vareqval: the variable named by the decimal text of this id, in the page's form-set GUID.
    uint16_t variableId = 0;
    std::unique_ptr<VfrConditionNode> first;
    std::unique_ptr<VfrConditionNode> second;
};

struct VfrCondition {
    std::unique_ptr<VfrConditionNode> root;
    // The varstores of the left-hand and right-hand questions; null when none is read (a
    // condition of vareqval alone reads the variable store, not a question).
    const VfrFieldRef* left = nullptr;
    const VfrFieldRef* right = nullptr;
};

// Reads a condition and checks it: one varstore per side, a stack of at most 10 values.
VfrCondition ParseCondition(VfrContext& context);

// Writes the varstore select the condition needs (when the driver's selection differs) and the
// condition's ops. Call it right after the condition op.
void EmitCondition(VfrContext& context, const VfrCondition& condition);

} // namespace tools
