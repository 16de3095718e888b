// Condition blocks evaluated into display states from the answers being edited: comparisons,
// logic ops, block folding, varstore selects, the access class, the stored-variable comparison,
// and bytes that are truncated, unbounded or outside any IFR buffer.
#include "forms/Conditions.h"

#include "boot/ValueCache.h"
#include "bootflow/BootState.h"
#include "core/Globals.h"
#include "forms/ListBuffers.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/VariableFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const EFI_GUID FORM_SET_GUID = {0x77AA0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

Bytes Op(uint8_t opCode, Bytes body = {}) {
    Bytes op = {opCode, static_cast<uint8_t>(2 + body.size())};
    op.insert(op.end(), body.begin(), body.end());
    return op;
}
Bytes Suppress() {
    return Op(EFI_IFR_SUPPRESS_IF_OP, {0});
}
Bytes GrayOut() {
    return Op(EFI_IFR_GRAYOUT_IF_OP, {0});
}
Bytes Hidden() {
    return Op(EFI_IFR_HIDDEN_OP, {0, 0, 0, 0});
}
Bytes Inconsistent() {
    return Op(EFI_IFR_INCONSISTENT_IF_OP, {0x33, 0, 0});
}
Bytes EqIdVal(uint16_t question, uint8_t width, uint16_t value) {
    return Op(EFI_IFR_EQ_ID_VAL_OP, {uint8_t(question), uint8_t(question >> 8), width,
                                     uint8_t(value), uint8_t(value >> 8)});
}
Bytes EqIdId(uint16_t first, uint8_t width, uint16_t second) {
    return Op(EFI_IFR_EQ_ID_ID_OP,
              {uint8_t(first), uint8_t(first >> 8), width, uint8_t(second), uint8_t(second >> 8)});
}
Bytes EqIdList(uint16_t question, uint8_t width, std::vector<uint16_t> values) {
    Bytes body = {uint8_t(question), uint8_t(question >> 8), width, uint8_t(values.size()), 0};
    for (uint16_t value : values) {
        body.push_back(uint8_t(value));
        body.push_back(uint8_t(value >> 8));
    }
    return Op(EFI_IFR_EQ_ID_LIST_OP, body);
}
Bytes EqVarVal(uint16_t id, uint16_t value) {
    return Op(EFI_IFR_EQ_VAR_VAL_OP,
              {uint8_t(id), uint8_t(id >> 8), uint8_t(value), uint8_t(value >> 8)});
}
Bytes Select(uint16_t id) {
    return Op(EFI_IFR_VARSTORE_SELECT_OP, {uint8_t(id), 0});
}
Bytes SelectPair(uint16_t a, uint16_t b) {
    return Op(EFI_IFR_VARSTORE_SELECT_PAIR_OP, {uint8_t(a), 0, uint8_t(b), 0});
}
Bytes And() {
    return Op(EFI_IFR_AND_OP);
}
Bytes Or() {
    return Op(EFI_IFR_OR_OP);
}
Bytes Not() {
    return Op(EFI_IFR_NOT_OP);
}
Bytes OneOf() {
    return Op(EFI_IFR_ONE_OF_OP, Bytes(11));
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class ConditionsTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        firmware().framework().installPrint();
        SetupDataBuilder builder;
        // Variable 0 has id 0x10, variable 2 id 0x20; number 3 is "missing" from the table.
        builder.variables = {{kTestVendor, u"Var0", kNvBs, 0x10},
                             {kTestVendor, u"Var1", kNvBs, 0},
                             {kTestVendor, u"Var2", kNvBs, 0x20}};
        BuilderPage page;
        page.record.formSetIndex = 0;
        builder.pages.push_back(page);
        builder.formSets = {{FORM_SET_GUID, 1, 0}};
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        Store(u"Var0", kTestVendor, kNvBs, {5, 0, 7, 0, 0x34, 0x12});
        Store(u"Var2", kTestVendor, kNvBs, {7, 0, 9, 0});
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
        AccessLevel = 0;
    }
    void TearDown() override {
        AccessLevel = 0;
        ReleaseListBuffers();
        VariableTableTest::TearDown();
    }

    static UINT8 Evaluate(const Bytes& ops, uint8_t flags = CONTROL_FLAG_VALID) {
        ControlRecord record = MakeControl(CONTROL_KIND_ONE_OF);
        record.flags = flags;
        record.conditionVariable = 0;
        record.conditionVariable2 = 2;
        return EvaluateConditionOps(&record, IfrSpan{ops.data(), ops.size()});
    }
};

TEST_F(ConditionsTest, BlocksFoldIntoTheDisplayState) {
    const Bytes isFive = EqIdVal(0, 1, 5);
    const Bytes isSix = EqIdVal(0, 1, 6);
    struct Case {
        const char* name;
        Bytes ops;
        UINT8 expected;
    };
    const Case cases[] = {
        {"suppress true", Join({Suppress(), isFive, OneOf()}), DISPLAY_SUPPRESSED},
        {"suppress false", Join({Suppress(), isSix, OneOf()}), DISPLAY_NORMAL},
        {"hidden true", Join({Hidden(), isFive, OneOf()}), DISPLAY_HIDDEN},
        {"grey true", Join({GrayOut(), isFive, OneOf()}), DISPLAY_GREYED},
        {"inconsistent true", Join({Inconsistent(), isFive, OneOf()}), DISPLAY_INCONSISTENT},
        {"suppress then grey", Join({Suppress(), isFive, GrayOut(), isFive}), DISPLAY_SUPPRESSED},
        {"grey then suppress", Join({GrayOut(), isFive, Suppress(), isFive}), DISPLAY_SUPPRESSED},
        {"grey true, grey false", Join({GrayOut(), isFive, GrayOut(), isSix}), DISPLAY_GREYED},
        {"inconsistent then grey", Join({Inconsistent(), isFive, GrayOut(), isFive}),
         DISPLAY_GREYED},
        {"no value left", Join({Suppress(), OneOf()}), DISPLAY_NORMAL},
        {"two values left", Join({Suppress(), isFive, isFive}), DISPLAY_NORMAL},
        {"end if ends the walk",
         Join({Suppress(), isSix, Op(EFI_IFR_END_IF_OP), Suppress(), isFive}), DISPLAY_NORMAL},
        {"unknown op first", Join({Op(0x7F), Suppress(), isFive}), DISPLAY_NORMAL},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Evaluate(row.ops), row.expected);
    }
}

TEST_F(ConditionsTest, ComparisonsAndLogicReadTheEditedAnswers) {
    struct Case {
        const char* name;
        Bytes expression;
        bool expected;
    };
    const Case cases[] = {
        {"id val 16 bit", EqIdVal(4, 2, 0x1234), true},
        {"id val compares the low 16 bits", EqIdVal(4, 4, 0x1234), true},
        {"id val past the value reads 0", EqIdVal(40, 2, 0), true},
        {"id id across A and B", EqIdId(0, 2, 0), false},
        {"id id equal", EqIdId(2, 2, 0), true},
        {"list holds the value", EqIdList(0, 1, {3, 5}), true},
        {"list lacks it", EqIdList(0, 1, {3, 4}), false},
        {"empty list", EqIdList(0, 1, {}), false},
        {"and", Join({EqIdVal(0, 1, 5), EqIdVal(2, 1, 7), And()}), true},
        {"and false", Join({EqIdVal(0, 1, 5), EqIdVal(2, 1, 8), And()}), false},
        {"or", Join({EqIdVal(0, 1, 9), EqIdVal(2, 1, 7), Or()}), true},
        {"not", Join({EqIdVal(0, 1, 9), Not()}), true},
        {"and of one value keeps it", Join({EqIdVal(0, 1, 5), And()}), true},
        {"not of nothing", Not(), false},
        {"select moves A", Join({Select(0x20), EqIdVal(0, 1, 7)}), true},
        {"select pair", Join({SelectPair(0x20, 0x10), EqIdId(0, 1, 0)}), false},
        {"select pair reads B", Join({SelectPair(0x20, 0x10), EqIdId(2, 1, 2)}), false},
        {"select of an unknown id reads nothing", Join({Select(0x99), EqIdVal(0, 1, 0)}), true},
        {"a width beyond 4 reads 4 bytes", EqIdVal(0, 200, 5), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Bytes ops = Join({Suppress(), row.expression, OneOf()});
        EXPECT_EQ(Evaluate(ops), row.expected ? DISPLAY_SUPPRESSED : DISPLAY_NORMAL);
    }
}

TEST_F(ConditionsTest, TheAccessClassOverridesTheCondition) {
    const Bytes shown = Join({Suppress(), EqIdVal(0, 1, 6), OneOf()});
    const Bytes suppressed = Join({Suppress(), EqIdVal(0, 1, 5), OneOf()});
    struct Case {
        uint32_t level;
        uint8_t accessClass;
        const Bytes* ops;
        UINT8 expected;
    };
    const Case cases[] = {
        {1, 0, &suppressed, DISPLAY_SUPPRESSED}, {1, 1, &suppressed, DISPLAY_NORMAL},
        {1, 2, &shown, DISPLAY_GREYED},          {1, 3, &shown, DISPLAY_SUPPRESSED},
        {2, 2, &suppressed, DISPLAY_NORMAL},     {0, 3, &suppressed, DISPLAY_NORMAL},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.level << "/" << int(row.accessClass));
        AccessLevel = row.level;
        uint8_t flags = CONTROL_FLAG_VALID | row.accessClass << CONTROL_FLAG_ACCESS_SHIFT;
        EXPECT_EQ(Evaluate(*row.ops, flags), row.expected);
        ControlRecord record = MakeControl(CONTROL_KIND_ONE_OF);
        record.flags = flags;
        EXPECT_EQ(EvaluateCondition(&record), row.accessClass == 0 ? DISPLAY_NORMAL : row.expected);
    }
}

TEST_F(ConditionsTest, AStoredVariableIsNamedByItsDecimalId) {
    const Bytes ops = Join({Suppress(), EqVarVal(65, 0x0102), OneOf()});
    EXPECT_EQ(Evaluate(ops), DISPLAY_NORMAL);
    Store(u"65", FORM_SET_GUID, kNvBs, {0x02, 0x01, 0xFF});
    EXPECT_EQ(Evaluate(ops), DISPLAY_SUPPRESSED);
    // A one-byte variable is zero-extended; a missing one compares as 0.
    Store(u"66", FORM_SET_GUID, kNvBs, {0x02});
    EXPECT_EQ(Evaluate(Join({Suppress(), EqVarVal(66, 2)})), DISPLAY_SUPPRESSED);
    EXPECT_EQ(Evaluate(Join({Suppress(), EqVarVal(67, 0)})), DISPLAY_SUPPRESSED);
    // The same name under another vendor is not read.
    Store(u"68", kTestVendor, kNvBs, {0x02, 0x00});
    EXPECT_EQ(Evaluate(Join({Suppress(), EqVarVal(68, 2)})), DISPLAY_NORMAL);
}

TEST_F(ConditionsTest, DeepOrTruncatedExpressionsStayInsideTheirBytes) {
    Bytes deep = Suppress();
    for (int i = 0; i < 12; i++) {
        Bytes compare = EqIdVal(0, 1, 5);
        deep.insert(deep.end(), compare.begin(), compare.end());
    }
    for (int i = 0; i < 11; i++) {
        deep.push_back(EFI_IFR_AND_OP);
        deep.push_back(2);
    }
    EXPECT_EQ(Evaluate(deep), DISPLAY_NORMAL);
    // Every prefix of a block: no read past the cut (the sanitizers watch the vector's end).
    const Bytes full = Join({Suppress(), EqIdList(0, 1, {1, 2, 5}), Not(), GrayOut(),
                             EqIdId(0, 2, 2), Select(0x20), EqVarVal(65, 0), OneOf()});
    for (size_t cut = 0; cut <= full.size(); cut++) {
        Bytes prefix(full.begin(), full.begin() + cut);
        prefix.shrink_to_fit();
        (void)Evaluate(prefix);
    }
    // A list op whose count runs past its own length compares only the values it holds.
    Bytes lying = EqIdList(0, 1, {3});
    lying[5] = 200;
    EXPECT_EQ(Evaluate(Join({Suppress(), lying})), DISPLAY_NORMAL);
}

TEST_F(ConditionsTest, AConditionOutsideEveryIfrBufferReadsAsNone) {
    Bytes ops = Join({Suppress(), EqIdVal(0, 1, 5), OneOf()});
    ControlRecord record = MakeControl(CONTROL_KIND_ONE_OF);
    record.condition = reinterpret_cast<UINTN>(ops.data());
    EXPECT_EQ(EvaluateCondition(&record), DISPLAY_NORMAL);
    // The same bytes in a list item's buffer are read.
    UINT8* copy = AllocateListBuffer(ops.size(), 0);
    ASSERT_NE(copy, nullptr);
    std::memcpy(copy, ops.data(), ops.size());
    record.condition = reinterpret_cast<UINTN>(copy);
    EXPECT_EQ(EvaluateCondition(&record), DISPLAY_SUPPRESSED);
}

} // namespace
