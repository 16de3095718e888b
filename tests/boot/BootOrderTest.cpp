/*
 * Checks the boot option list from the variable store up. Options are stored as raw bytes,
 * EnumerateBootOptions turns them into the global BootOptions and BootOptionCount, and the
 * resulting BootOrder is read back from the store. BootOrderTest supplies the store helpers and
 * releases the list before its base class tears down. BootRowsTest puts a hand-built list in its
 * place to check how rows, names and legacy device groups belong together. The last test stands
 * apart and covers the parsing of hex strings into bytes.
 */
#include "boot/BootOrder.h"

#include "boot/BootOptionList.h"
#include "boot/ValueCache.h"
#include "core/Globals.h"
#include "efi/UnicodeCollation.h"
#include "platform/host/VariableStore.h"
#include "tests/support/VariableFixture.h"

#include <cstring>

namespace {

using Order = std::vector<uint16_t>;

constexpr UINT32 kActive = LOAD_OPTION_ACTIVE;
constexpr UINT32 kInactive = 0;
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

Bytes OrderBytes(const Order& order) {
    Bytes bytes;
    for (uint16_t number : order) {
        bytes.push_back(static_cast<uint8_t>(number));
        bytes.push_back(static_cast<uint8_t>(number >> 8));
    }
    return bytes;
}

Order OrderOf(const Bytes& bytes) {
    Order order;
    // Comparing at + 1 with the size drops an odd last byte, so {4, 0, 2} gives {4}, and an empty
    // value gives an empty order without the wrap that size() - 1 would bring.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        order.push_back(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
    }
    return order;
}

// The bytes of a Boot#### value, laid out field by field here rather than by the code under
// test.
Bytes LoadOptionBytes(UINT32 attributes, std::u16string_view description, const Bytes& path,
                      const Bytes& optional = {}) {
    // Six fixed bytes, low byte first: the 32-bit attributes, then the 16-bit length of the path
    // in bytes.
    Bytes bytes = {static_cast<uint8_t>(attributes),       static_cast<uint8_t>(attributes >> 8),
                   static_cast<uint8_t>(attributes >> 16), static_cast<uint8_t>(attributes >> 24),
                   static_cast<uint8_t>(path.size()),      static_cast<uint8_t>(path.size() >> 8)};
    for (char16_t unit : description) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    bytes.insert(bytes.end(), path.begin(), path.end());
    // No length is stored for these bytes; they are what is left of the value after the path.
    bytes.insert(bytes.end(), optional.begin(), optional.end());
    return bytes;
}

std::u16string BootName(uint16_t number) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string name = u"Boot";
    // Takes four digits from the highest down: 0x12AB gives 1, 2, A, B. shift has to be signed, as
    // the loop ends when it reaches -4.
    for (int shift = 12; shift >= 0; shift -= 4) {
        name += digits[(number >> shift) & 0xF];
    }
    return name;
}

class BootOrderTest : public VariableTableTest {
protected:
    void TearDown() override {
        // BootOptions is global and outlives the call that filled it, so without this the list
        // would carry over into the next test.
        ReleaseBootOptions();
        VariableTableTest::TearDown();
    }

    host::VariableStore& store() { return firmware().variables(); }

    void StoreOption(const std::u16string& name, UINT32 attributes,
                     std::u16string_view description = u"Disk",
                     const EFI_GUID& guid = EFI_GLOBAL_VARIABLE) {
        Store(name, guid, kNvBsRt, LoadOptionBytes(attributes, description, path_));
    }
    void StoreOption(uint16_t number, UINT32 attributes) {
        StoreOption(BootName(number), attributes);
    }
    void StoreOrder(const Order& order) {
        Store(u"BootOrder", EFI_GLOBAL_VARIABLE, kNvBsRt, OrderBytes(order));
    }
    // A size of 0 deletes the variable. The status is dropped because a test may delete something
    // that is not there.
    void Delete(const std::u16string& name, const EFI_GUID& guid = EFI_GLOBAL_VARIABLE) {
        (void)RuntimeServices->SetVariable(name.c_str(), &guid, kNvBsRt, 0, nullptr);
    }
    std::optional<Order> StoredOrder() {
        std::optional<Bytes> bytes = Stored(u"BootOrder", EFI_GLOBAL_VARIABLE);
        return bytes ? std::optional<Order>(OrderOf(*bytes)) : std::nullopt;
    }
    // Gives the numbers in the order in which the store was walked, which can differ from
    // BootOrder.
    Order ListedNumbers() {
        Order numbers;
        for (UINT64 i = 0; i < BootOptionCount; i++) {
            numbers.push_back(BootOptions[i].Number);
        }
        return numbers;
    }

    Bytes path_ = MakeDevicePath({PciNode(0x1F, 2)});
};

TEST_F(BootOrderTest, BootVariableNamesMatchIgnoringCase) {
    struct Case {
        const char16_t* name;
        bool listed;
        uint16_t number;
    };
    const Case cases[] = {
        {u"Boot0001", true, 0x0001}, {u"BOOT000a", true, 0x000A}, {u"boot12ab", true, 0x12AB},
        {u"bOoTFFFF", true, 0xFFFF}, {u"Boot001", false, 0},      {u"Boot00001", false, 0},
        {u"Boot00g1", false, 0},     {u"Boot 001", false, 0},     {u"Boat0001", false, 0},
        {u"BootOrde", false, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(ToUtf8(row.name));
        // The value is well formed in each row, so only the name decides: "Boot" in upper or lower
        // case, then exactly four hex digits.
        StoreOption(row.name, kActive);
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        EXPECT_EQ(ListedNumbers(), row.listed ? Order{row.number} : Order{});
        Delete(row.name);
        Delete(u"BootOrder");
    }
}

TEST_F(BootOrderTest, EntryHoldsCopiesOfTheOption) {
    ExpectNoLeaks();
    Bytes optional = {9, 8, 7};
    Store(u"Boot0007", EFI_GLOBAL_VARIABLE, kNvBsRt,
          LoadOptionBytes(kActive | LOAD_OPTION_HIDDEN, u"USB stick", path_, optional));
    StoreOption(u"Boot0008", kInactive, u"Bare");
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    ASSERT_EQ(BootOptionCount, 2u);
    const BootOption& first = BootOptions[0];
    EXPECT_EQ(first.Number, 7);
    EXPECT_EQ(first.Attributes, kActive | LOAD_OPTION_HIDDEN);
    EXPECT_EQ(FromChar16(first.Description), u"USB stick");
    EXPECT_EQ(ReadDevicePath(first.DevicePath, path_.size()), path_);
    ASSERT_EQ(first.OptionalDataSize, 3u);
    EXPECT_EQ(Bytes(first.OptionalData, first.OptionalData + 3), optional);
    EXPECT_EQ(BootOptions[1].OptionalData, nullptr);
    EXPECT_EQ(BootOptions[1].OptionalDataSize, 0u);
    EXPECT_EQ(FindBootOption(8), &BootOptions[1]);
    EXPECT_EQ(FindBootOption(9), nullptr);
    // The reference first and the pointers from FindBootOption lead into the list, so none of them
    // may be used after this call.
    ReleaseBootOptions();
    EXPECT_EQ(BootOptions, nullptr);
    EXPECT_EQ(BootOptionCount, 0u);
}

struct OrderCase {
    const char* what;
    // Options in store order: number and active flag.
    std::vector<std::pair<uint16_t, bool>> options;
    // Raw bytes rather than numbers, so that a row can store an odd length; nullopt stores no
    // BootOrder at all.
    std::optional<Bytes> stored;
    // Empty means that BootOrder must not exist afterwards.
    Order expected;
};

TEST_F(BootOrderTest, NewOrderKeepsTheStoredOneThenActiveThenInactive) {
    const std::vector<std::pair<uint16_t, bool>> four = {
        {1, true}, {2, true}, {3, false}, {4, true}};
    // Active options named by the stored order come first, in that order, then the other active
    // ones as the store lists them, then the inactive ones. With 3, 1 stored and 3 inactive, 1
    // leads, 2 and 4 follow and 3 goes last. In the second row 2 comes before 1 because it was
    // stored earlier, not because of its number.
    const OrderCase cases[] = {
        {"stored order 3, 1", four, OrderBytes({3, 1}), {1, 2, 4, 3}},
        {"no stored order", {{4, false}, {2, true}, {1, true}}, std::nullopt, {2, 1, 4}},
        {"stored order names the inactive first", four, OrderBytes({3, 4, 2, 1}), {4, 2, 1, 3}},
        {"a number twice is taken once", four, OrderBytes({4, 4, 1, 4}), {4, 1, 2, 3}},
        {"numbers without an option are dropped", four, OrderBytes({9, 2, 0xFFFF}), {2, 1, 4, 3}},
        {"an odd trailing byte is ignored", four, Bytes{4, 0, 2}, {4, 1, 2, 3}},
        {"a single byte holds no number", four, Bytes{4}, {1, 2, 4, 3}},
        {"no options delete the stored order", {}, OrderBytes({1, 2}), {}},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.what);
        for (auto [number, active] : row.options) {
            StoreOption(number, active ? kActive : kInactive);
        }
        if (row.stored) {
            Store(u"BootOrder", EFI_GLOBAL_VARIABLE, kNvBsRt, *row.stored);
        }
        ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
        if (row.expected.empty()) {
            EXPECT_EQ(StoredOrder(), std::nullopt);
        } else {
            EXPECT_EQ(StoredOrder(), row.expected);
        }
        for (auto [number, active] : row.options) {
            Delete(BootName(number));
        }
        Delete(u"BootOrder");
    }
}

TEST_F(BootOrderTest, UnchangedBootWritesNoNonVolatileVariable) {
    ExpectNoLeaks();
    StoreOption(1, kActive);
    StoreOption(2, kActive);
    StoreOption(3, kInactive);
    // Names all three options with the inactive one last, so there is nothing to rewrite.
    StoreOrder({2, 1, 3});
    store().clearWriteLog();
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(store().nonVolatileWrites(), 0u);
    // Only the two volatile counters are written, as at every boot.
    ASSERT_EQ(store().writeLog().size(), 2u);
    EXPECT_EQ(store().writeLog()[0].name, u"BootManager");
    EXPECT_EQ(store().writeLog()[1].name, u"BootNowCount");
    for (const host::VariableWrite& write : store().writeLog()) {
        EXPECT_EQ(write.attributes, kBs);
    }
    EXPECT_EQ(StoredOrder(), (Order{2, 1, 3}));
}

TEST_F(BootOrderTest, ChangedOrderIsWrittenOnceAndThenLeftAlone) {
    StoreOption(1, kActive);
    StoreOption(2, kInactive);
    StoreOption(3, kActive);
    // 2 is inactive and 1 is not named: 3 stays in front, 1 is added after it and 2 moves to the
    // end, which gives 3, 1, 2.
    StoreOrder({2, 3});
    store().clearWriteLog();
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(store().nonVolatileWrites(), 1u);
    UINT32 attributes = 0;
    EXPECT_EQ(Stored(u"BootOrder", EFI_GLOBAL_VARIABLE, &attributes), OrderBytes({3, 1, 2}));
    EXPECT_EQ(attributes, kNvBsRt);
    store().clearWriteLog();
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(store().nonVolatileWrites(), 0u);
}

TEST_F(BootOrderTest, CountersPublishOptionsAndRows) {
    StoreOption(1, kActive);
    StoreOption(2, kInactive);
    StoreOption(3, kActive);
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    UINT32 attributes = 0;
    // Both counters are 16-bit values, low byte first. None of the three options is a legacy
    // group, so options and rows come to the same number.
    EXPECT_EQ(Stored(u"BootManager", BOOT_MANAGER_VARIABLE_GUID, &attributes), (Bytes{3, 0}));
    EXPECT_EQ(attributes, kBs);
    EXPECT_EQ(Stored(u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID, &attributes), (Bytes{3, 0}));
    EXPECT_EQ(attributes, kBs);
    EXPECT_EQ(RewriteBootOrder(), EFI_SUCCESS);
}

TEST_F(BootOrderTest, MalformedOptionsArePassedOverAndTheBootGoesOn) {
    ExpectNoLeaks();
    const Bytes noEnd = PciNode(1, 0);
    const Bytes good = LoadOptionBytes(kActive, u"Good", path_);
    // The fixed part needs 6 bytes and gets 5. Nine bytes leave one and a half characters and no
    // terminator. With its last byte gone, the value is shorter than its path length says. In the
    // long node, 0x20 claims 32 bytes in a list of 8.
    const std::vector<std::pair<const char*, Bytes>> malformed = {
        {"empty", {}},
        {"fixed part cut short", Bytes(good.begin(), good.begin() + 5)},
        {"description cut short", Bytes(good.begin(), good.begin() + 9)},
        {"list length past the size", Bytes(good.begin(), good.end() - 1)},
        {"path without an end node", LoadOptionBytes(kActive, u"NoEnd", noEnd)},
        {"node length past the list",
         LoadOptionBytes(kActive, u"Long", {1, 1, 0x20, 0, 0x7F, 0xFF, 4, 0})},
        {"list length 0", LoadOptionBytes(kActive, u"Empty", {})},
    };
    StoreOption(1, kActive);
    for (size_t i = 0; i < malformed.size(); i++) {
        // Storing zero bytes would delete instead, so the empty row is skipped. The number still
        // comes from the index: "fixed part cut short" is Boot0011.
        if (!malformed[i].second.empty()) {
            Store(BootName(static_cast<uint16_t>(0x10 + i)), EFI_GLOBAL_VARIABLE, kNvBsRt,
                  malformed[i].second);
        }
    }
    StoreOption(2, kActive);
    StoreOrder({0x11, 2, 0x12, 1});
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(ListedNumbers(), (Order{1, 2}));
    EXPECT_EQ(StoredOrder(), (Order{2, 1}));
}

TEST_F(BootOrderTest, OptionIsReadUnderTheGlobalVendorOnly) {
    // A Boot#### of another vendor names the global variable of that name, once.
    StoreOption(u"Boot0001", kActive, u"Global");
    StoreOption(u"Boot0001", kActive, u"Other", kOtherVendor);
    // The vendor found in the name walk does not carry over to the read: there is no global
    // Boot0002, so nothing is listed for it.
    StoreOption(u"Boot0002", kActive, u"Only other", kOtherVendor);
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    ASSERT_EQ(ListedNumbers(), (Order{1}));
    EXPECT_EQ(FromChar16(BootOptions[0].Description), u"Global");
}

TEST_F(BootOrderTest, LongNamesGrowTheNameBuffer) {
    ExpectNoLeaks();
    StoreOption(1, kActive);
    // This name needs 402 bytes with its terminator. It is stored between the two options, so the
    // walk has to get past it to reach the second.
    Store(std::u16string(200, u'x'), kTestVendor, kNvBs, {1});
    StoreOption(2, kActive);
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(ListedNumbers(), (Order{1, 2}));
}

TEST_F(BootOrderTest, ListGrowsPastTenEntries) {
    ExpectNoLeaks();
    Order numbers;
    // Numbers start at 0, which has to count as a valid option. 23 entries also go past twice ten,
    // so one growth by ten would not be enough.
    for (uint16_t number = 0; number < 23; number++) {
        StoreOption(number, kActive);
        numbers.push_back(number);
    }
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(ListedNumbers(), numbers);
    EXPECT_EQ(StoredOrder(), numbers);
    // A second enumeration drops the first list without leaking it.
    ASSERT_EQ(EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(ListedNumbers(), numbers);
}

TEST_F(BootOrderTest, MissingCollationTouchesNoVariable) {
    // Both versions of the protocol are removed, so that the enumeration cannot turn to the other
    // one for comparing names.
    for (const EFI_GUID* guid :
         {&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, &EFI_UNICODE_COLLATION_PROTOCOL_GUID}) {
        UINTN count = 0;
        EFI_HANDLE* handles = nullptr;
        ASSERT_EQ(BootServices->LocateHandleBuffer(ByProtocol, guid, nullptr, &count, &handles),
                  EFI_SUCCESS);
        for (UINTN i = 0; i < count; i++) {
            void* interface = nullptr;
            ASSERT_EQ(BootServices->HandleProtocol(handles[i], guid, &interface), EFI_SUCCESS);
            ASSERT_EQ(BootServices->UninstallProtocolInterface(handles[i], guid, interface),
                      EFI_SUCCESS);
        }
        BootServices->FreePool(handles);
    }
    StoreOption(1, kActive);
    store().clearWriteLog();
    EXPECT_EQ(EnumerateBootOptions(), EFI_NOT_FOUND);
    EXPECT_EQ(BootOptionCount, 0u);
    // Not even the two volatile counters are written when the enumeration stops this early.
    EXPECT_TRUE(store().writeLog().empty());
}

// Stand-ins for a store whose name walk fails: after a number of good answers, or by asking
// again and again for the buffer it already has.
EFI_GET_NEXT_VARIABLE_NAME RealWalk;
int GoodAnswersLeft;

EFI_STATUS EFIAPI WalkThatFails(UINTN* size, CHAR16* name, EFI_GUID* guid) {
    // With 1 the first call goes to the real service and the second fails. The counter keeps
    // falling below 0, so later calls fail too until a test sets it again.
    if (GoodAnswersLeft-- > 0) {
        return RealWalk(size, name, guid);
    }
    return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI WalkThatAsksForTheSameSize(UINTN*, CHAR16*, EFI_GUID*) {
    // The size is left as it was, so a caller that simply tried again would never end. The test
    // expects EFI_DEVICE_ERROR in place of this status.
    return EFI_BUFFER_TOO_SMALL;
}

TEST_F(BootOrderTest, FailingWalkEndsAndLeavesTheOrderAlone) {
    ExpectNoLeaks();
    StoreOption(1, kActive);
    StoreOption(2, kActive);
    // A complete walk would add 1 and store 2, 1, so finding 2 alone at the end shows that nothing
    // was rewritten.
    StoreOrder({2});
    RealWalk = RuntimeServices->GetNextVariableName;
    struct Case {
        const char* what;
        EFI_GET_NEXT_VARIABLE_NAME walk;
        int goodAnswers;
        EFI_STATUS status;
        Order listed;
    };
    const Case cases[] = {
        {"fails at once", WalkThatFails, 0, EFI_DEVICE_ERROR, {}},
        {"fails after the first option", WalkThatFails, 1, EFI_DEVICE_ERROR, {1}},
        {"asks for the size it has", WalkThatAsksForTheSameSize, 0, EFI_DEVICE_ERROR, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        GoodAnswersLeft = row.goodAnswers;
        RuntimeServices->GetNextVariableName = row.walk;
        store().clearWriteLog();
        EXPECT_EQ(EnumerateBootOptions(), row.status);
        // Options read before the failure stay in the list, but neither the order nor a counter is
        // written from it.
        EXPECT_EQ(ListedNumbers(), row.listed);
        EXPECT_TRUE(store().writeLog().empty());
    }
    // The loop has only EXPECT checks, so the real service is put back even when a row fails.
    RuntimeServices->GetNextVariableName = RealWalk;
    EXPECT_EQ(StoredOrder(), (Order{2}));
}

TEST_F(BootOrderTest, AllocationFailuresNeverCrashOrLeak) {
    ExpectNoLeaks();
    for (uint16_t number = 0; number < 12; number++) {
        StoreOption(number, number % 3 == 0 ? kInactive : kActive);
    }
    bool completed = false;
    // Allows one more allocation in each round, so that the point of failure moves through the
    // whole enumeration until it completes. 400 only keeps the loop finite; the last check catches
    // a run that never completes.
    for (int64_t allowed = 0; allowed < 400 && !completed; allowed++) {
        SCOPED_TRACE(allowed);
        Delete(u"BootOrder");
        firmware().failAllocationsAfter(allowed);
        EFI_STATUS status = EnumerateBootOptions();
        firmware().failAllocationsAfter(-1);
        EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_UNSUPPORTED ||
                    status == EFI_OUT_OF_RESOURCES)
            << status;
        if (status == EFI_UNSUPPORTED) {
            EXPECT_EQ(StoredOrder(), std::nullopt);
        }
        std::optional<Order> order = StoredOrder();
        // EFI_SUCCESS is not enough here: the order must also hold all 12 options before the round
        // counts as complete.
        completed = status == EFI_SUCCESS && order && order->size() == 12;
        ReleaseBootOptions();
    }
    EXPECT_TRUE(completed);
}

// A list set up by hand: one legacy group of three devices followed by two other options. The
// test owns every buffer; the list is cleared again before the fixture would free it.
class BootRowsTest : public BootOrderTest {
protected:
    void SetUp() override {
        BootOrderTest::SetUp();
        const char16_t* names[] = {u"SATA: Disk A", u"SATA: Disk B", u"USB: Stick"};
        // These differ from the array positions 0, 1 and 2, so mixing up index and position would
        // show.
        const UINT16 indexes[] = {3, 5, 9};
        for (int i = 0; i < 3; i++) {
            devices_[i].bbsIndex = indexes[i];
            std::u16string name = names[i];
            // Copies no terminator; devices_ starts zeroed, so the unit after the copied text ends
            // the string.
            std::copy(name.begin(), name.end(), devices_[i].name);
        }
        options_[0] = {0x0A, kActive, group_.data(), AsDevicePath(bbs_), nullptr, 0,
                       0,    3,       devices_};
        options_[1] = {0x0B, kActive, first_.data(), AsDevicePath(path_), nullptr, 0,
                       0,    0,       nullptr};
        options_[2] = {0x0C, kInactive, second_.data(), AsDevicePath(path_), nullptr, 0,
                       0,    0,         nullptr};
        BootOptions = options_;
        BootOptionCount = 3;
    }
    void TearDown() override {
        // The list points at members of this fixture, which the base TearDown must not hand to
        // ReleaseBootOptions.
        BootOptions = nullptr;
        BootOptionCount = 0;
        BootOrderTest::TearDown();
    }

    // BBS node: device type 2 (hard disk), status 0, an empty description.
    Bytes bbs_ = MakeDevicePath({DevicePathNode(BBS_DEVICE_PATH, BBS_BBS_DP, {2, 0, 0, 0, 0})});
    std::vector<CHAR16> group_ = ToChar16(u"Hard disks");
    std::vector<CHAR16> first_ = ToChar16(u"Network");
    std::vector<CHAR16> second_ = ToChar16(u"Shell");
    LegacyDevice devices_[3] = {};
    BootOption options_[3] = {};
};

TEST_F(BootRowsTest, LegacyGroupTakesOneRowPerDevice) {
    EXPECT_EQ(BootDeviceRowCount(), 5);
    EXPECT_TRUE(IsLegacyGroup(&options_[0]));
    EXPECT_FALSE(IsLegacyGroup(&options_[1]));
    struct Case {
        UINT16 row;
        int expanded;
        int plain;
        const char16_t* name;
    };
    // expanded is the option index when a group takes one row per device; plain is the index when
    // the row number itself picks the option, with -1 for null. Rows 0 to 2 all lead to option 0
    // in the first way. Past the end the first way stays on the last option, while the second way
    // and the name give null.
    const Case cases[] = {
        {0, 0, 0, u"SATA: Disk A"}, {1, 0, 1, u"SATA: Disk B"}, {2, 0, 2, u"USB: Stick"},
        {3, 1, -1, u"Network"},     {4, 2, -1, u"Shell"},       {5, 2, -1, nullptr},
        {0xFFFF, 2, -1, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.row);
        EXPECT_EQ(BootOptionAtRow(row.row, true), &options_[row.expanded]);
        EXPECT_EQ(BootOptionAtRow(row.row, false), row.plain < 0 ? nullptr : &options_[row.plain]);
        const CHAR16* name = BootDeviceRowName(row.row);
        EXPECT_EQ(name == nullptr, row.name == nullptr);
        if (name != nullptr && row.name != nullptr) {
            EXPECT_EQ(FromChar16(name), row.name);
        }
    }
}

TEST_F(BootRowsTest, GroupWithoutDevicesTakesNoRow) {
    // The group is then skipped, so row 0 belongs to the option after it.
    options_[0].LegacyDeviceCount = 0;
    EXPECT_EQ(BootDeviceRowCount(), 2);
    EXPECT_EQ(BootOptionAtRow(0, true), &options_[1]);
    EXPECT_EQ(FromChar16(BootDeviceRowName(0)), u"Network");
}

TEST_F(BootRowsTest, EmptyListHoldsNoRow) {
    BootOptionCount = 0;
    EXPECT_EQ(BootDeviceRowCount(), 0);
    // There is no last option to stay on here, so the expanded lookup gives null as well.
    EXPECT_EQ(BootOptionAtRow(0, true), nullptr);
    EXPECT_EQ(BootOptionAtRow(0, false), nullptr);
    EXPECT_EQ(BootDeviceRowName(0), nullptr);
}

TEST_F(BootRowsTest, GroupIsShownByTheDeviceFirstInItsOrder) {
    IndexStandardVariables();
    struct Case {
        const char* what;
        // The stored "LegacyDevOrder": one hard-disk record (type 2, length 8) and its slots.
        Bytes legacyOrder;
        UINT64 orderOffset;
        const char16_t* shown;
    };
    auto record = [](uint8_t low, uint8_t high) {
        // Length 8 covers its own 2 bytes and three slots of 2. A slot holds a BBS index in its
        // low byte, and 0xFF in its high byte marks the device as disabled.
        return Bytes{2, 0, 0, 0, 8, 0, low, high, 3, 0, 9, 0};
    };
    // The first slot decides: 5 matches devices_[1], 0xFF gives the disabled text although the
    // other slots are enabled, and 7 matches no device and leaves the group's description. That
    // slot starts at byte 6, so a value of 7 bytes holds half of it. Offset 12 is the end of the
    // 12-byte value. The last offset plus 8 wraps round to 5, which a plain bounds check would let
    // through.
    const Case cases[] = {
        {"first device enabled", record(5, 0), 0, u"SATA: Disk B"},
        {"every device disabled", record(3, 0xFF), 0, u"Disabled in BBS Order"},
        {"no device of that index", record(7, 0), 0, u"Hard disks"},
        {"value too short for the slot", {2, 0, 0, 0, 8, 0, 5}, 0, u"Hard disks"},
        {"offset past the value", record(5, 0), 12, u"Hard disks"},
        {"offset that would wrap", record(5, 0), ~UINT64{0} - 2, u"Hard disks"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        StoreNumber(8, row.legacyOrder);
        // The display name comes from the cached values and not from the store, so the cache has
        // to be built after the value is stored.
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
        options_[0].LegacyOrderOffset = row.orderOffset;
        EXPECT_EQ(FromChar16(BootOptionDisplayName(&options_[0])), row.shown);
    }
    EXPECT_EQ(FromChar16(BootOptionDisplayName(&options_[1])), u"Network");
    EXPECT_EQ(BootOptionDisplayName(nullptr), nullptr);
    ReleaseValueCache(&CurrentValues);
    // Without cached values the group falls back to its own description.
    EXPECT_EQ(FromChar16(BootOptionDisplayName(&options_[0])), u"Hard disks");
}

struct HexCase {
    const char16_t* text;
    UINTN bufferSize;
    EFI_STATUS status;
    // The size on return: the bytes filled on success, the bytes needed on EFI_BUFFER_TOO_SMALL.
    UINTN size;
    Bytes bytes;
    // 99 marks a row whose digit count is not checked.
    UINTN digits;
};

TEST(HexStringToBytesTest, DigitsFillFromTheLastOne) {
    // The buffer starts as 0xEE bytes, so untouched bytes show.
    const HexCase cases[] = {
        {u"1A2B", 2, EFI_SUCCESS, 2, {0x2B, 0x1A}, 4},
        {u"1a2b", 4, EFI_SUCCESS, 2, {0x2B, 0x1A, 0xEE, 0xEE}, 4},
        {u"ABC", 2, EFI_SUCCESS, 2, {0xBC, 0x0A}, 3},
        {u"7", 2, EFI_SUCCESS, 1, {0x07, 0xEE}, 1},
        {u"12G4", 2, EFI_SUCCESS, 1, {0x12, 0xEE}, 2},
        {u"12345", 2, EFI_BUFFER_TOO_SMALL, 3, {0xEE, 0xEE}, 99},
        {u"", 2, EFI_SUCCESS, 0, {0xEE, 0xEE}, 99},
        {u"xyz", 2, EFI_SUCCESS, 0, {0xEE, 0xEE}, 99},
    };
    for (const HexCase& row : cases) {
        SCOPED_TRACE(ToUtf8(row.text));
        Bytes buffer(row.bufferSize, 0xEE);
        UINTN size = row.bufferSize;
        UINTN digits = 99;
        EXPECT_EQ(HexStringToBytes(buffer.data(), &size, row.text, &digits), row.status);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(buffer, row.bytes);
        if (row.digits != 99) {
            EXPECT_EQ(digits, row.digits);
        }
    }
    UINTN size = 2;
    // A null buffer is refused even though the size and text would fit, and so is a null size.
    EXPECT_EQ(HexStringToBytes(nullptr, &size, u"12", nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(HexStringToBytes(nullptr, nullptr, u"12", nullptr), EFI_INVALID_PARAMETER);
}

} // namespace
