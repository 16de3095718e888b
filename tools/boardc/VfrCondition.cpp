#include "tools/boardc/VfrCondition.h"

#include <algorithm>

namespace tools {

namespace {

constexpr unsigned MAX_STACK_DEPTH = 10;
constexpr unsigned MAX_NESTING = 32;
// EFI_IFR_EQ_ID_LIST is 7 bytes plus two per value within a length byte.
constexpr size_t MAX_LIST_VALUES = (0xFF - offsetof(EFI_IFR_EQ_ID_LIST, ValueList)) / 2;

using Node = std::unique_ptr<VfrConditionNode>;

Node ParseOr(VfrContext& context, unsigned nesting);

Node Comparison(VfrContext& context, VfrConditionKind kind) {
    auto node = std::make_unique<VfrConditionNode>();
    node->kind = kind;
    node->left = ParseFieldRef(context);
    RequireScalar(node->left, "a comparison");
    context.cursor.ExpectSymbol("==");
    if (kind == VfrConditionKind::EqualId) {
        node->right = ParseFieldRef(context);
        RequireScalar(node->right, "a comparison");
        if (node->right.width != node->left.width) {
            throw VfrError(node->right.at, "ideqid compares fields of different widths");
        }
        return node;
    }
    // The body runs at least once, so values[0] exists for both kinds that get here. ideqval stops
    // after it; ideqvallist goes on while a number follows, with no separator between values.
    do {
        // Tested before the next value is read, so the 125th is refused: (255 - 7) / 2 = 124.
        if (node->values.size() == MAX_LIST_VALUES) {
            throw VfrError(context.cursor.Peek(), "ideqvallist holds at most 124 values");
        }
        node->values.push_back(static_cast<uint16_t>(context.cursor.ExpectNumber(0xFFFF, "value")));
    } while (kind == VfrConditionKind::EqualList &&
             context.cursor.Peek().kind == VfrTokenKind::Number);
    return node;
}

// vareqval var(ID) == VALUE: the driver reads the variable named by ID's decimal text.
Node VariableComparison(VfrContext& context) {
    VfrCursor& cursor = context.cursor;
    auto node = std::make_unique<VfrConditionNode>();
    node->kind = VfrConditionKind::EqualVariable;
    cursor.ExpectKeyword("var");
    cursor.ExpectSymbol("(");
    node->variableId = static_cast<uint16_t>(cursor.ExpectNumber(0xFFFF, "variable id"));
    cursor.ExpectSymbol(")");
    cursor.ExpectSymbol("==");
    node->values.push_back(static_cast<uint16_t>(cursor.ExpectNumber(0xFFFF, "value")));
    return node;
}

Node ParseUnary(VfrContext& context, unsigned nesting) {
    VfrCursor& cursor = context.cursor;
    if (nesting > MAX_NESTING) {
        throw VfrError(cursor.Peek(), "condition nests too deeply");
    }
    if (cursor.AcceptKeyword("not")) {
        auto node = std::make_unique<VfrConditionNode>();
        node->kind = VfrConditionKind::Not;
        node->first = ParseUnary(context, nesting + 1);
        return node;
    }
    if (cursor.AcceptSymbol("(")) {
        Node inner = ParseOr(context, nesting + 1);
        cursor.ExpectSymbol(")");
        return inner;
    }
    if (cursor.AcceptKeyword("ideqval")) {
        return Comparison(context, VfrConditionKind::EqualValue);
    }
    if (cursor.AcceptKeyword("ideqid")) {
        return Comparison(context, VfrConditionKind::EqualId);
    }
    if (cursor.AcceptKeyword("ideqvallist")) {
        return Comparison(context, VfrConditionKind::EqualList);
    }
    if (cursor.AcceptKeyword("vareqval")) {
        return VariableComparison(context);
    }
    cursor.Fail("a condition (ideqval, ideqid, ideqvallist, vareqval, not or '(')");
}

Node Join(VfrConditionKind kind, Node first, Node second) {
    auto node = std::make_unique<VfrConditionNode>();
    node->kind = kind;
    node->first = std::move(first);
    node->second = std::move(second);
    return node;
}

// ParseOr takes its operands from here, so and binds tighter: a or b and c becomes a or (b and c).
// Chains group to the left, which keeps the stack need of a long chain of comparisons at two
// entries.
Node ParseAnd(VfrContext& context, unsigned nesting) {
    Node node = ParseUnary(context, nesting);
    while (context.cursor.AcceptKeyword("and")) {
        node = Join(VfrConditionKind::And, std::move(node), ParseUnary(context, nesting));
    }
    return node;
}

Node ParseOr(VfrContext& context, unsigned nesting) {
    Node node = ParseAnd(context, nesting);
    while (context.cursor.AcceptKeyword("or")) {
        node = Join(VfrConditionKind::Or, std::move(node), ParseAnd(context, nesting));
    }
    return node;
}

// The stack entries the postfix ops of a node need at their peak.
unsigned StackDepth(const VfrConditionNode& node) {
    // Not works on the top entry in place and needs no further one.
    if (node.kind == VfrConditionKind::Not) {
        return StackDepth(*node.first);
    }
    if (node.first == nullptr) {
        return 1;
    }
    // The first result waits on the stack while the second is worked out, hence the + 1: (a and b)
    // and c needs 2 entries, a and (b and c) needs 3.
    return std::max(StackDepth(*node.first), StackDepth(*node.second) + 1);
}

// side is the caller's pointer, null until the first field on that side. Later fields replace it
// only if their varId is the same, so whichever it holds names the right varstore.
void CheckSide(const VfrFieldRef*& side, const VfrFieldRef& field, const char* which) {
    if (side != nullptr && side->varId != field.varId) {
        throw VfrError(field.at, std::string("the ") + which +
                                     "-hand questions of a condition must share one varstore");
    }
    side = &field;
}

void CollectSides(VfrCondition& condition, const VfrConditionNode& node) {
    if (node.first != nullptr) {
        CollectSides(condition, *node.first);
        if (node.second != nullptr) {
            CollectSides(condition, *node.second);
        }
        return;
    }
    if (node.kind == VfrConditionKind::EqualVariable) {
        return;
    }
    CheckSide(condition.left, node.left, "left");
    if (node.kind == VfrConditionKind::EqualId) {
        CheckSide(condition.right, node.right, "right");
    }
}

void EmitComparison(IfrWriter& ifr, const VfrConditionNode& node) {
    if (node.kind == VfrConditionKind::EqualId) {
        EFI_IFR_EQ_ID_ID record = {};
        record.QuestionId1 = node.left.offset;
        record.Width = static_cast<UINT8>(node.left.width);
        record.QuestionId2 = node.right.offset;
        ifr.Append(EFI_IFR_EQ_ID_ID_OP, record);
        return;
    }
    if (node.kind == VfrConditionKind::EqualVariable) {
        EFI_IFR_EQ_VAR_VAL record = {};
        record.VariableId = node.variableId;
        record.Value = node.values[0];
        ifr.Append(EFI_IFR_EQ_VAR_VAL_OP, record);
        return;
    }
    if (node.kind == VfrConditionKind::EqualValue) {
        EFI_IFR_EQ_ID_VAL record = {};
        record.QuestionId = node.left.offset;
        record.Width = static_cast<UINT8>(node.left.width);
        record.Value = node.values[0];
        ifr.Append(EFI_IFR_EQ_ID_VAL_OP, record);
        return;
    }
    // The record holds the first value; the others follow it inside the op's length.
    EFI_IFR_EQ_ID_LIST record = {};
    record.QuestionId = node.left.offset;
    record.Width = static_cast<UINT8>(node.left.width);
    record.ListLength = static_cast<UINT16>(node.values.size());
    record.ValueList[0] = node.values[0];
    ifr.AppendWithTail(EFI_IFR_EQ_ID_LIST_OP, record, node.values.data() + 1,
                       (node.values.size() - 1) * sizeof(uint16_t));
}

// Children go first: ideqval A and not ideqval B comes out as A, B, NOT, AND.
void EmitNode(IfrWriter& ifr, const VfrConditionNode& node) {
    if (node.first == nullptr) {
        EmitComparison(ifr, node);
        return;
    }
    EmitNode(ifr, *node.first);
    // A Not node has no second child, so it has to return before that is dereferenced.
    if (node.kind == VfrConditionKind::Not) {
        ifr.Append(EFI_IFR_NOT_OP, EFI_IFR_NOT{});
        return;
    }
    EmitNode(ifr, *node.second);
    if (node.kind == VfrConditionKind::And) {
        ifr.Append(EFI_IFR_AND_OP, EFI_IFR_AND{});
    } else {
        ifr.Append(EFI_IFR_OR_OP, EFI_IFR_OR{});
    }
}

// The driver reads the right-hand questions from its second condition variable, which only a
// select pair sets; a plain select is enough when the condition has no right-hand side.
void SelectForCondition(VfrContext& context, const VfrCondition& condition) {
    if (condition.left == nullptr) {
        return;
    }
    if (condition.right == nullptr) {
        SelectVarStore(context, condition.left->varId);
        return;
    }
    uint16_t left = condition.left->varId;
    uint16_t right = condition.right->varId;
    if (left == context.selectedVarId && right == context.secondVarId) {
        return;
    }
    EFI_IFR_VARSTORE_SELECT_PAIR pair = {};
    pair.VarId = left;
    pair.SecondaryVarId = right;
    context.ifr.Append(EFI_IFR_VARSTORE_SELECT_PAIR_OP, pair);
    context.selectedVarId = left;
    context.secondVarId = right;
}

} // namespace

VfrCondition ParseCondition(VfrContext& context) {
    // Kept for the stack error below, as the cursor has passed the whole condition by then.
    VfrToken start = context.cursor.Peek();
    VfrCondition condition;
    condition.root = ParseOr(context, 0);
    if (StackDepth(*condition.root) > MAX_STACK_DEPTH) {
        throw VfrError(start, "condition needs more than 10 stack entries");
    }
    CollectSides(condition, *condition.root);
    return condition;
}

void EmitCondition(VfrContext& context, const VfrCondition& condition) {
    SelectForCondition(context, condition);
    EmitNode(context.ifr, *condition.root);
}

} // namespace tools
