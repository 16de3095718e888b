// Defaults: the store's values with the controls' standard defaults laid over them, then whole
// entries from the default variables.
#include "boot/DefaultValues.h"

#include "boot/ValueCache.h"
#include "tests/support/VariableFixture.h"

namespace {

// Framework IFR question ops carry their byte offset in the variable at op offset 2.
struct QuestionOp {
    UINT8 opcode = 0x05;
    UINT8 length = 16;
    UINT16 questionId;
    UINT8 rest[12] = {};
};

class DefaultValuesTest : public VariableTableTest {
protected:
    // One bound page with controls on variable 0 (two covering byte 2, the later one wins, and
    // one without a width), and controls on the language and boot-order variables; then an
    // unbound page whose control would overwrite byte 3.
    void IndexBoard() {
        SetupDataBuilder builder;
        for (int number = 0; number < 9; number++) {
            builder.variables.push_back(
                {kTestVendor, u"Var" + std::u16string(1, u'0' + number), kNvBs, 0});
        }
        builder.pages.resize(3);
        builder.pages[1].record.handle = 1;
        builder.pages[1].controls = {Control(0, &ops_[0], 0x5A), Control(0, &ops_[0], 0x6B),
                                     Control(0, &ops_[1], std::nullopt), Control(1, &ops_[2], 0x01),
                                     Control(7, &ops_[2], 0x02)};
        builder.pages[2].controls = {Control(0, &ops_[3], 0x7C)};
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        // The browser reads its controls through the run-time control area; the stored one
        // stands in for it here.
        ControlArea = StoredControlArea;
    }

    static BuilderControl Control(uint32_t variable, const QuestionOp* op,
                                  std::optional<uint8_t> defaultValue) {
        BuilderControl control{MakeControl(6, variable)};
        control.record.ifrOp = reinterpret_cast<UINT64>(op);
        if (defaultValue) {
            control.manufacturingValue = {0};
            control.defaultValue = {*defaultValue};
        }
        return control;
    }

    static Bytes Entry(size_t number) {
        const ValueCacheEntry& entry = DefaultValues[number];
        return Bytes(entry.data, entry.data + entry.size);
    }

    void TearDown() override {
        ReleaseValueCache(&DefaultValues);
        VariableTableTest::TearDown();
    }

    QuestionOp ops_[4] = {
        {.questionId = 2}, {.questionId = 1}, {.questionId = 0}, {.questionId = 3}};
};

TEST_F(DefaultValuesTest, ControlDefaultsLieOverTheStoredValue) {
    IndexBoard();
    StoreNumber(0, {1, 2, 3, 4});
    StoreNumber(1, {'f', 'r', 'a'});
    StoreNumber(7, {3, 0, 1, 0});
    ASSERT_EQ(LoadDefaults(), EFI_SUCCESS);
    EXPECT_EQ(Entry(0), (Bytes{1, 2, 0x6B, 4}));
    // The language and boot order keep what the store holds; their controls are passed over.
    EXPECT_EQ(Entry(1), (Bytes{'f', 'r', 'a'}));
    EXPECT_EQ(Entry(7), (Bytes{3, 0, 1, 0}));
    EXPECT_EQ(Bytes(StartupLanguage, StartupLanguage + 3), (Bytes{'f', 'r', 'a'}));
}

TEST_F(DefaultValuesTest, DefaultVariablesReplaceWholeEntries) {
    IndexBoard();
    StoreNumber(0, {1, 2, 3, 4});
    StoreNumber(7, {3, 0, 1, 0});
    Store(u"OemDefault", SETUP_DEFAULTS_GUID, kNvBs, {9});
    Store(u"SetupDefault", SETUP_DEFAULTS_GUID, kNvBs, {8, 8});
    Store(u"DefaultBootOrder", DEFAULT_BOOT_ORDER_GUID, kNvBs, {1, 0, 0xFF, 0xFF});
    Store(u"DefaultLegacyDevOrder", DEFAULT_LEGACY_DEV_ORDER_GUID, kNvBs, {2, 0, 0, 0, 4, 0, 5, 1});
    ASSERT_EQ(LoadDefaults(), EFI_SUCCESS);
    EXPECT_EQ(Entry(0), (Bytes{9}));
    EXPECT_EQ(Entry(7), (Bytes{1, 0, 0xFF, 0xFF}));
    // Stored as it stands: the disabled device (high byte 1) is not turned into an empty slot.
    EXPECT_EQ(Entry(8), (Bytes{2, 0, 0, 0, 4, 0, 5, 1}));
}

TEST_F(DefaultValuesTest, SetupDefaultServesWhenThereIsNoOemDefault) {
    IndexBoard();
    StoreNumber(0, {1, 2, 3, 4});
    Store(u"SetupDefault", SETUP_DEFAULTS_GUID, kNvBs, {8, 8});
    ASSERT_EQ(LoadDefaults(), EFI_SUCCESS);
    EXPECT_EQ(Entry(0), (Bytes{8, 8}));
}

TEST_F(DefaultValuesTest, AVariableMissingFromTheStoreGetsItsControlDefaults) {
    IndexBoard();
    ASSERT_EQ(LoadDefaults(), EFI_SUCCESS);
    EXPECT_EQ(Entry(0), (Bytes{0, 0, 0x6B}));
}

TEST_F(DefaultValuesTest, NoMemoryForTheCacheIsTheResult) {
    IndexBoard();
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(LoadDefaults(), EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
}

} // namespace
