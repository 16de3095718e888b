/*
 * Checks how a variable is read and written, first by name and GUID and then by its number in the
 * setup table. A by-name access is answered either by a driver found through the form-package list
 * or by the firmware store, so the tests give the two different values and tell from the result
 * which one answered. Private skip flags travel in the same attribute word as the store's flags,
 * and the tests follow them in and out. The table tests also check the cached value, which is
 * reloaded after a successful write and left alone after a failed one.
 */
#include "boot/Variables.h"

#include "boot/ValueCache.h"
#include "core/Memory.h"
#include "tests/support/VariableFixture.h"

namespace {

class VariablesTest : public VariableTableTest {
protected:
    // ReadVariable of "Served" under kTestVendor into an owned vector; nullopt for nothing.
    std::optional<Bytes> Read(UINT32* attributes = nullptr) {
        // Starts at a nonzero size so that the check below proves a null result also clears the
        // size.
        UINTN size = 99;
        UINT8* data = ReadVariable(u"Served", &kTestVendor, attributes, &size);
        if (data == nullptr) {
            EXPECT_EQ(size, 0u);
            return std::nullopt;
        }
        // The bytes are copied out before the buffer goes back, because the caller owns what
        // ReadVariable returns and the leak checks would otherwise count it.
        Bytes value(data, data + size);
        FreeAndClear(&data);
        return value;
    }
};

TEST_F(VariablesTest, ReadsFromTheStoreAndTakesItsAttributes) {
    ExpectNoLeaks();
    Store(u"Served", kTestVendor, kNvBsRt, {1, 2, 3});
    // One private flag and one store flag go in. The private flag must survive, while the store
    // part is replaced by the flags the variable was stored with, so boot-service and runtime
    // access appear.
    UINT32 attributes = VARIABLE_SKIP_WRITE | EFI_VARIABLE_NON_VOLATILE;
    EXPECT_EQ(Read(&attributes), (Bytes{1, 2, 3}));
    EXPECT_EQ(attributes, VARIABLE_SKIP_WRITE | kNvBsRt);
    // Reading again with a null attributes pointer shows that the output is optional.
    EXPECT_EQ(Read(), (Bytes{1, 2, 3}));
}

TEST_F(VariablesTest, MissingVariableYieldsNothingAndKeepsTheAttributes) {
    ExpectNoLeaks();
    UINT32 attributes = kNvBs;
    EXPECT_EQ(Read(&attributes), std::nullopt);
    EXPECT_EQ(attributes, kNvBs);
}

TEST_F(VariablesTest, SkipReadYieldsNothingEvenWhenStored) {
    Store(u"Served", kTestVendor, kNvBs, {1});
    // The value is in the store, so only the flag can explain the empty result. The attribute word
    // must come back unchanged.
    UINT32 attributes = VARIABLE_SKIP_READ | kNvBs;
    EXPECT_EQ(Read(&attributes), std::nullopt);
    EXPECT_EQ(attributes, VARIABLE_SKIP_READ | kNvBs);
}

TEST_F(VariablesTest, SkipWriteSucceedsWithoutWriting) {
    // Success is reported although nothing is stored, so a caller cannot tell a skipped write from
    // a real one by its status.
    EXPECT_EQ(WriteVariable(u"Served", &kTestVendor, VARIABLE_SKIP_WRITE | kNvBs, "ab", 2),
              EFI_SUCCESS);
    EXPECT_EQ(Stored(u"Served", kTestVendor), std::nullopt);
}

TEST_F(VariablesTest, PrivateFlagsNeverReachTheStore) {
    EXPECT_EQ(WriteVariable(u"Served", &kTestVendor, VARIABLE_SKIP_READ | kNvBs, "ab", 2),
              EFI_SUCCESS);
    UINT32 attributes = 0;
    EXPECT_EQ(Stored(u"Served", kTestVendor, &attributes), (Bytes{'a', 'b'}));
    EXPECT_EQ(attributes, kNvBs);
}

TEST_F(VariablesTest, StoreRefusalIsReturned) {
    // Runtime access without boot-service access is refused by the store.
    EXPECT_EQ(WriteVariable(u"Served", &kTestVendor, EFI_VARIABLE_RUNTIME_ACCESS, "a", 1),
              EFI_INVALID_PARAMETER);
}

// Which of the entries of a form-package list serves "Served" of kTestVendor.
struct SearchCase {
    const char* what;
    // Per entry: its GUID matches; what its callback handle is (0 none, 1 a handle without the
    // protocol, 2 server A, 3 server B, 4 server C, which has no NvRead and no NvWrite); whether
    // the package is too short to hold the form-set op.
    struct Entry {
        bool matches;
        int handle;
        bool truncated = false;
    };
    std::vector<Entry> entries;
    // 0 the store, 2 server A, 3 server B.
    int reader;
};

// Since the last entry is never asked, cases that expect a server end in a filler {false, 0}.
// Without it, the entry under test would itself be last and the store would answer.
const SearchCase kSearchCases[] = {
    {"no list", {}, 0},
    {"a list of only the main page is not searched", {{true, 2}}, 0},
    {"the last entry is never asked", {{false, 2}, {true, 3}}, 0},
    {"the first matching server serves", {{true, 2}, {true, 3}, {false, 0}}, 2},
    {"another GUID is passed over", {{false, 2}, {true, 3}, {false, 0}}, 3},
    {"a null callback handle is passed over", {{true, 0}, {true, 3}, {false, 0}}, 3},
    {"a handle without the protocol is passed over", {{true, 1}, {true, 2}, {false, 0}}, 2},
    {"a server without the member is passed over", {{true, 4}, {true, 3}, {false, 0}}, 3},
    {"a truncated package is passed over", {{true, 2, true}, {true, 3}, {false, 0}}, 3},
    {"nothing matching leaves it to the store", {{false, 2}, {true, 0}, {true, 2}}, 0},
};

TEST_F(VariablesTest, CallbackSearchPicksTheServingDriver) {
    for (const SearchCase& c : kSearchCases) {
        SCOPED_TRACE(c.what);
        // Fresh servers for each case, so the write counts below start from zero.
        FakeServer servers[3];
        servers[0].value = {0xA};
        servers[1].value = {0xB};
        servers[2].protocol.NvRead = nullptr;
        servers[2].protocol.NvWrite = nullptr;
        // The order must match the handle numbers described in SearchCase::Entry, because
        // entry.handle indexes this array directly.
        EFI_HANDLE handles[5] = {nullptr, HandleWithoutCallback(), InstallServer(servers[0]),
                                 InstallServer(servers[1]), InstallServer(servers[2])};
        std::vector<PackageLayout> packages;
        for (const SearchCase::Entry& entry : c.entries) {
            // A truncated package is 35 bytes long against 42 for a whole one.
            packages.push_back({entry.matches ? kTestVendor : kOtherVendor, handles[entry.handle],
                                entry.truncated ? size_t{6 + 29} : size_t{6 + 36}});
        }
        SetFormPackages(packages);
        // The store's 0x5 differs from 0xA and 0xB, so the value read names its source.
        Store(u"Served", kTestVendor, kNvBs, {0x5});

        // Readers 2 and 3 map to servers[0] and servers[1], hence the subtraction.
        const Bytes expected = c.reader == 0 ? Bytes{0x5} : servers[c.reader - 2].value;
        EXPECT_EQ(Read(), expected);
        // The write has to reach the same place as the read: with reader 3 the store keeps 0x5 and
        // only server B counts a write; with reader 0 the store holds 'w' and neither server does.
        ASSERT_EQ(WriteVariable(u"Served", &kTestVendor, kNvBs, "w", 1), EFI_SUCCESS);
        EXPECT_EQ(Stored(u"Served", kTestVendor), c.reader == 0 ? Bytes{'w'} : Bytes{0x5});
        for (int s = 0; s < 2; s++) {
            EXPECT_EQ(servers[s].writes, c.reader == s + 2 ? 1 : 0) << "server " << s;
        }
    }
}

// Puts one working server in front of a store that holds a different value under the same name, so
// each test can see whether the server's answer stood or the store took over.
class ServedVariableTest : public VariablesTest {
protected:
    void SetUp() override {
        VariablesTest::SetUp();
        server_.value = {7, 8, 9};
        server_.attributes = kNvBsRt;
        // The second entry is there only to be last; with a single entry the server would not be
        // searched.
        SetFormPackages({{kTestVendor, InstallServer(server_)}, {kTestVendor, nullptr}});
        Store(u"Served", kTestVendor, kNvBs, {1});
    }
    FakeServer server_;
};

TEST_F(ServedVariableTest, ServerReadGivesItsValueAndAttributes) {
    ExpectNoLeaks();
    UINT32 attributes = VARIABLE_SKIP_WRITE | kNvBs;
    EXPECT_EQ(Read(&attributes), (Bytes{7, 8, 9}));
    EXPECT_EQ(attributes, VARIABLE_SKIP_WRITE | kNvBsRt);
    // Two calls make one read: the first asks for the size, the second fetches the data.
    EXPECT_EQ(server_.reads, 2);
    // The server is handed the attributes without the private flags.
    EXPECT_EQ(server_.attributesSeen, kNvBs);
}

// Even a plain success is no use as a sizing answer. The read ends after that one call and does
// not fall back, although the store holds {1}.
TEST_F(ServedVariableTest, SizingAnswerOtherThanTooSmallReadsAsMissing) {
    for (EFI_STATUS status : {EFI_SUCCESS, EFI_NOT_FOUND, EFI_DEVICE_ERROR, EFI_UNSUPPORTED}) {
        SCOPED_TRACE(status);
        server_.sizingStatus = status;
        // The counter adds up across the loop and must restart for each status.
        server_.reads = 0;
        EXPECT_EQ(Read(), std::nullopt);
        EXPECT_EQ(server_.reads, 1);
    }
}

TEST_F(ServedVariableTest, FailedServerReadFallsBackToTheStore) {
    ExpectNoLeaks();
    // Here sizing succeeds and the second call fails. Unlike a bad sizing answer, this does reach
    // the store.
    server_.readStatus = EFI_DEVICE_ERROR;
    EXPECT_EQ(Read(), (Bytes{1}));
    EXPECT_EQ(server_.reads, 2);
}

TEST_F(ServedVariableTest, NoMemoryForTheServerValueReadsAsMissing) {
    server_.value.assign(64, 1);
    firmware().failAllocationsAfter(0);
    UINTN size = 0;
    EXPECT_EQ(ReadVariable(u"Served", &kTestVendor, nullptr, &size), nullptr);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(size, 0u);
    // Only the sizing call happened: the buffer is allocated between the two calls, and its
    // failure ends the read without trying the store.
    EXPECT_EQ(server_.reads, 1);
}

TEST_F(ServedVariableTest, ServerWriteKeepsTheStoreUntouched) {
    // A warning is not an error in EFI status terms, so the write counts as served and the warning
    // is returned as it is.
    server_.writeStatus = EFI_WARN_WRITE_FAILURE;
    EXPECT_EQ(WriteVariable(u"Served", &kTestVendor, VARIABLE_SKIP_READ | kNvBs, "xy", 2),
              EFI_WARN_WRITE_FAILURE);
    EXPECT_EQ(server_.written, (Bytes{'x', 'y'}));
    EXPECT_EQ(server_.writtenAttributes, kNvBs);
    EXPECT_EQ(Stored(u"Served", kTestVendor), (Bytes{1}));
}

TEST_F(ServedVariableTest, FailedServerWriteGoesToTheStore) {
    server_.writeStatus = EFI_ACCESS_DENIED;
    // The returned status is the store's; the server's refusal is not seen by the caller.
    EXPECT_EQ(WriteVariable(u"Served", &kTestVendor, kNvBs, "xy", 2), EFI_SUCCESS);
    EXPECT_EQ(server_.writes, 1);
    EXPECT_EQ(Stored(u"Served", kTestVendor), (Bytes{'x', 'y'}));
}

TEST_F(VariablesTest, TableReadRewritesTheRecordsAttributeWord) {
    IndexStandardVariables();
    ExpectNoLeaks();
    // The record starts with a private flag alone, so the store flags found after the read can
    // only come from the stored variable.
    GetVariableRecord(3)->attributes = VARIABLE_SKIP_WRITE;
    Store(u"Var3", kTestVendor, kNvBsRt, {4, 5});
    UINTN size = 0;
    UINT8* data = ReadTableVariable(3, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + size), (Bytes{4, 5}));
    FreeAndClear(&data);
    EXPECT_EQ(Field(GetVariableRecord(3)->attributes), VARIABLE_SKIP_WRITE | kNvBsRt);
    // The stored table lives in the blob: the word is rewritten there.
    EXPECT_EQ(Field(GetStoredVariableRecord(3)->attributes), VARIABLE_SKIP_WRITE | kNvBsRt);
}

TEST_F(VariablesTest, TableReadOfAMissingOrOutOfRangeVariableIsNothing) {
    IndexStandardVariables();
    // Number 2 is in the table but has nothing stored; the other two have no record. The caller
    // sees the same null and zero size for each.
    for (UINTN number : {UINTN{2}, UINTN{9}, UINTN{0xFFFFFFFF}}) {
        SCOPED_TRACE(number);
        UINTN size = 5;
        EXPECT_EQ(ReadTableVariable(number, &size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(GetVariableRecord(9), nullptr);
    EXPECT_EQ(Field(GetVariableRecord(0)->attributes), kNvBs);
}

TEST_F(VariablesTest, TableWriteRefusesNullDataAndOutOfRangeNumbers) {
    IndexStandardVariables();
    EXPECT_EQ(WriteTableVariable(0, nullptr, 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(WriteTableVariable(9, "a", 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(StoredNumber(0), std::nullopt);
}

TEST_F(VariablesTest, TableWriteStoresAndReloadsTheCachedValue) {
    IndexStandardVariables();
    // The cached entry starts with three bytes and must shrink to two, so the reload has to
    // replace the size as well as the data.
    StoreNumber(2, {1, 1, 1});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    EXPECT_EQ(WriteTableVariable(2, "\x09\x08", 2), EFI_SUCCESS);
    EXPECT_EQ(StoredNumber(2), (Bytes{9, 8}));
    EXPECT_EQ(EntryBytes(CurrentValues[2]), (Bytes{9, 8}));
}

TEST_F(VariablesTest, SkippedTableWriteReloadsWhatTheStoreStillHolds) {
    IndexStandardVariables();
    GetVariableRecord(5)->attributes = VARIABLE_SKIP_WRITE | kNvBs;
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    Bytes value = {3};
    // Changes the cached value only; the store still has nothing for number 5.
    ASSERT_EQ(SetQuestionValue(5, 0, 1, value.data()), EFI_SUCCESS);
    ASSERT_EQ(EntryBytes(CurrentValues[5]), (Bytes{3}));

    // The data passed in is the cache entry's own buffer, which the reload then drops, so the
    // write must be done with it first. The skipped write still triggers the reload, which finds
    // nothing and empties the entry.
    EXPECT_EQ(WriteTableVariable(5, CurrentValues[5].data, 1), EFI_SUCCESS);
    EXPECT_EQ(StoredNumber(5), std::nullopt);
    EXPECT_EQ(EntryBytes(CurrentValues[5]), std::nullopt);
    EXPECT_EQ(CurrentValues[5].size, 0u);
}

TEST_F(VariablesTest, FailedTableWriteKeepsTheCachedValue) {
    IndexStandardVariables();
    // The store refuses runtime access without boot-service access.
    GetVariableRecord(2)->attributes = EFI_VARIABLE_RUNTIME_ACCESS;
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    Bytes value = {3};
    ASSERT_EQ(SetQuestionValue(2, 0, 1, value.data()), EFI_SUCCESS);
    EXPECT_EQ(WriteTableVariable(2, "a", 1), EFI_INVALID_PARAMETER);
    // A reload would have found nothing stored and emptied the entry, so the surviving 3 shows
    // that none took place.
    EXPECT_EQ(EntryBytes(CurrentValues[2]), (Bytes{3}));
}

} // namespace
