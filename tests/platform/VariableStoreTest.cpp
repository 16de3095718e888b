/*
 * Tests the in-memory store behind the UEFI variable services, first without a file and then with
 * one. Changes go in through setVariable, and the tests read them back by lookup, by the name
 * walk, by the size query and from the log of writes. The file tests close or restart a store and
 * look at what comes back. Non-volatile changes must reach the file before they count, while
 * volatile ones leave it alone.
 */
#include "platform/host/VariableStore.h"

#include "platform/host/VariableFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::Variable;
using host::VariableLimits;
using host::VariableStore;
using Bytes = std::vector<uint8_t>;

constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 APPEND = EFI_VARIABLE_APPEND_WRITE;
constexpr EFI_GUID VENDOR = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 1, 2, 3, 4}};
// Differs from VENDOR in the last byte alone, so a lookup that compares just part of the GUID
// would mix the two up.
constexpr EFI_GUID OTHER = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 1, 2, 3, 5}};

// An empty vector gives size 0 and possibly a null data pointer, which is how the tests ask for a
// deletion or an empty append.
EFI_STATUS Set(VariableStore& store, const char16_t* name, UINT32 attributes, const Bytes& data,
               const EFI_GUID& guid = VENDOR) {
    return store.setVariable(name, &guid, attributes, data.size(), data.data());
}

// Returns a copy, so the result stays valid when the store changes later. No value means that the
// variable does not exist.
std::optional<Bytes> Get(const VariableStore& store, const char16_t* name,
                         const EFI_GUID& guid = VENDOR) {
    const Variable* variable = store.find(name, guid);
    return variable == nullptr ? std::nullopt : std::optional<Bytes>(variable->data);
}

// The names in store order, as GetNextVariableName walks them.
std::vector<std::u16string> Walk(const VariableStore& store) {
    std::vector<std::u16string> names;
    CHAR16 name[64] = {};
    EFI_GUID guid{};
    // Allows one call more than there are variables, because the last call is the one that reports
    // the end. With three variables the fourth call must say EFI_NOT_FOUND; if it gives a name
    // instead, the loop ends and the walk is failed rather than running forever.
    while (names.size() <= store.variables().size()) {
        UINTN size = sizeof name;
        // Name and GUID are both input and output: the empty name starts the walk, and after that
        // the previous result tells the store where to go on. The size may be changed by the call,
        // so it is set again each time round.
        EFI_STATUS status = store.getNextVariableName(&size, name, &guid);
        if (status != EFI_SUCCESS) {
            EXPECT_EQ(status, EFI_NOT_FOUND);
            return names;
        }
        names.emplace_back(name);
    }
    ADD_FAILURE() << "the walk does not end";
    return names;
}

// Each row starts from a store holding "Var" (NV+BS+RT, bytes 1 2) and makes one call; then
// "Var" and "New" hold what the row says.
TEST(VariableStoreTest, SetVariableFollowsTheAttributeAndDeletionRules) {
    struct Case {
        const char* what;
        const char16_t* name;
        UINT32 attributes;
        Bytes data;
        EFI_STATUS expected;
        std::optional<Bytes> varAfter;
        // Defaults to absent, so rows that do not create "New" can leave it out.
        std::optional<Bytes> newAfter = std::nullopt;
    };
    const Bytes old = {1, 2};
    // The append bit is not part of the comparison with the stored attributes, and with it size 0
    // means no change instead of deletion. The limit of 0x8000 counts the name with its NUL, 8
    // bytes here: 0x8000 - 8 bytes of data just fit and one more does not. In the last row the old
    // 2 bytes count as well, 8 + 2 + 0x8000 - 9 = 0x8001.
    const Case cases[] = {
        {"rewrite", u"Var", NV | BS | RT, {9}, EFI_SUCCESS, Bytes{9}},
        {"other attributes", u"Var", NV | BS, {9}, EFI_INVALID_PARAMETER, old},
        {"volatile over non-volatile", u"Var", BS | RT, {9}, EFI_INVALID_PARAMETER, old},
        {"size 0 deletes", u"Var", NV | BS | RT, {}, EFI_SUCCESS, std::nullopt},
        {"attributes 0 delete", u"Var", 0, {9}, EFI_SUCCESS, std::nullopt},
        {"delete ignores attributes", u"Var", BS, {}, EFI_SUCCESS, std::nullopt},
        {"append", u"Var", NV | BS | RT | APPEND, {3, 4}, EFI_SUCCESS, Bytes{1, 2, 3, 4}},
        {"append nothing", u"Var", NV | BS | RT | APPEND, {}, EFI_SUCCESS, old},
        {"append other attributes", u"Var", BS | APPEND, {3}, EFI_INVALID_PARAMETER, old},
        {"create", u"New", BS, {5}, EFI_SUCCESS, old, Bytes{5}},
        {"append creates", u"New", NV | BS | APPEND, {5}, EFI_SUCCESS, old, Bytes{5}},
        {"append nothing creates nothing", u"New", NV | BS | APPEND, {}, EFI_SUCCESS, old},
        {"delete missing", u"New", NV | BS, {}, EFI_NOT_FOUND, old},
        {"empty name", u"", BS, {5}, EFI_INVALID_PARAMETER, old},
        {"runtime without boot access", u"New", NV | RT, {5}, EFI_INVALID_PARAMETER, old},
        {"unknown attribute", u"New", BS | 0x80, {5}, EFI_INVALID_PARAMETER, old},
        {"hardware error record", u"New", NV | BS | RT | 0x08, {5}, EFI_UNSUPPORTED, old},
        {"authenticated", u"New", NV | BS | 0x10, {5}, EFI_UNSUPPORTED, old},
        {"time-authenticated", u"New", NV | BS | 0x20, {5}, EFI_UNSUPPORTED, old},
        {"largest variable", u"New", BS, Bytes(0x8000 - 8, 1), EFI_SUCCESS, old,
         Bytes(0x8000 - 8, 1)},
        {"too large", u"New", BS, Bytes(0x8000 - 7, 1), EFI_OUT_OF_RESOURCES, old},
        {"append past the limit", u"Var", NV | BS | RT | APPEND, Bytes(0x8000 - 9, 1),
         EFI_OUT_OF_RESOURCES, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, so that a deletion or a refused call cannot affect the next
        // one.
        VariableStore store;
        ASSERT_EQ(Set(store, u"Var", NV | BS | RT, old), EFI_SUCCESS);
        EXPECT_EQ(Set(store, c.name, c.attributes, c.data), c.expected);
        EXPECT_EQ(Get(store, u"Var"), c.varAfter);
        EXPECT_EQ(Get(store, u"New"), c.newAfter);
    }
}

TEST(VariableStoreTest, SetVariableRefusesMissingPointers) {
    VariableStore store;
    uint8_t byte = 1;
    EXPECT_EQ(store.setVariable(nullptr, &VENDOR, BS, 1, &byte), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.setVariable(u"V", nullptr, BS, 1, &byte), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.setVariable(u"V", &VENDOR, BS, 1, nullptr), EFI_INVALID_PARAMETER);
    // A refused call must not leave a half-made variable behind.
    EXPECT_TRUE(store.variables().empty());
}

TEST(VariableStoreTest, GetVariableReportsTheSizeNeededAndTheAttributes) {
    VariableStore store;
    Set(store, u"Var", NV | BS, {1, 2, 3});
    uint8_t buffer[8] = {};
    UINT32 attributes = 0;
    // One byte short of the data. The call must still report the size needed and the attributes,
    // so that a caller can get a buffer and ask again; the next read does just that with the size
    // reported here.
    UINTN size = 2;
    EXPECT_EQ(store.getVariable(u"Var", &VENDOR, &attributes, &size, buffer), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(attributes, NV | BS);
    EXPECT_EQ(buffer[0], 0) << "nothing is copied into a short buffer";
    EXPECT_EQ(store.getVariable(u"Var", &VENDOR, nullptr, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{1, 2, 3}));
    size = sizeof buffer;
    EXPECT_EQ(store.getVariable(u"Var", &VENDOR, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.getVariable(u"Var", &OTHER, nullptr, &size, buffer), EFI_NOT_FOUND);
    // A prefix of a stored name is not a match.
    EXPECT_EQ(store.getVariable(u"Va", &VENDOR, nullptr, &size, buffer), EFI_NOT_FOUND);
    EXPECT_EQ(store.getVariable(u"Var", &VENDOR, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.getVariable(nullptr, &VENDOR, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.getVariable(u"Var", nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
}

TEST(VariableStoreTest, TheWalkFollowsCreationOrderAndARewriteKeepsItsPlace) {
    VariableStore store;
    Set(store, u"First", BS, {1});
    Set(store, u"Second", NV | BS, {1});
    Set(store, u"Third", BS, {1});
    // Rewriting and appending change the data in place, so neither moves the variable in the walk.
    Set(store, u"Second", NV | BS, {2, 2});
    Set(store, u"First", BS | APPEND, {3});
    // The same name under another GUID is a variable of its own. The walk must use the GUID to
    // tell the two apart: by name alone it would go from the last "Second" back to "Third" and
    // never end.
    Set(store, u"Second", NV | BS, {2}, OTHER);
    EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"First", u"Second", u"Third", u"Second"}));
    Set(store, u"First", 0, {});
    // Deleting gave up the old place, so the new "First" goes to the end.
    Set(store, u"First", BS, {1});
    EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"Second", u"Third", u"Second", u"First"}));
}

TEST(VariableStoreTest, GetNextVariableNameChecksItsInput) {
    VariableStore store;
    CHAR16 name[16] = {};
    EFI_GUID guid{};
    UINTN size = sizeof name;
    EXPECT_EQ(store.getNextVariableName(&size, name, &guid), EFI_NOT_FOUND) << "empty store";
    Set(store, u"LongerName", BS, {1});
    // Four bytes hold two characters, while the name needs 22: ten characters and the NUL.
    size = 4;
    EXPECT_EQ(store.getNextVariableName(&size, name, &guid), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof(u"LongerName"));
    EXPECT_EQ(name[0], u'\0') << "the buffer is left alone";
    // The failed call left the needed size here, so the true buffer size is put back.
    size = sizeof name;
    ASSERT_EQ(store.getNextVariableName(&size, name, &guid), EFI_SUCCESS);
    EXPECT_TRUE(GuidEquals(guid, VENDOR));
    EXPECT_EQ(store.getNextVariableName(&size, name, &guid), EFI_NOT_FOUND) << "at the end";
    // The buffer still holds LongerName, but no variable has that name with this GUID. A starting
    // point that is not in the store is an error, not the end of the walk.
    guid = OTHER;
    EXPECT_EQ(store.getNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
    CHAR16 unknown[] = u"Unknown";
    size = sizeof unknown;
    guid = VENDOR;
    EXPECT_EQ(store.getNextVariableName(&size, unknown, &guid), EFI_INVALID_PARAMETER);
    // Six bytes cover "Unk", so the store must look for the terminator within the size given and
    // not read on to the one further along.
    size = 6;
    EXPECT_EQ(store.getNextVariableName(&size, unknown, &guid), EFI_INVALID_PARAMETER)
        << "no NUL within the given size";
    EXPECT_EQ(store.getNextVariableName(nullptr, name, &guid), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.getNextVariableName(&size, nullptr, &guid), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.getNextVariableName(&size, name, nullptr), EFI_INVALID_PARAMETER);
}

TEST(VariableStoreTest, EachKindOfStoreHasItsOwnSize) {
    // One variable may take 0x100 bytes, the non-volatile store holds 0x200 and the volatile one
    // 0x100.
    VariableLimits limits{0x100, 0x200, 0x100};
    VariableStore store({}, limits);
    // "A" with its NUL is 4 bytes, so 0xFC bytes of data fill a variable.
    const Bytes full(0xFC, 1);
    EXPECT_EQ(Set(store, u"A", NV | BS, full), EFI_SUCCESS);
    EXPECT_EQ(Set(store, u"B", NV | BS, full), EFI_SUCCESS);
    EXPECT_EQ(Set(store, u"C", NV | BS, {1}), EFI_OUT_OF_RESOURCES);
    // Also shows that the refused call above left nothing behind: a non-volatile "C" would make
    // this one fail for its different attributes.
    EXPECT_EQ(Set(store, u"C", BS, full), EFI_SUCCESS) << "volatile space is separate";
    EXPECT_EQ(Set(store, u"B", NV | BS, {1}), EFI_SUCCESS) << "shrinking always fits";
    // Uses the other GUID because "C" under the first is volatile now and cannot change its
    // attributes.
    EXPECT_EQ(Set(store, u"C", NV | BS, {1}, OTHER), EFI_SUCCESS);
    UINT64 maximum = 0;
    UINT64 remaining = 0;
    UINT64 largest = 0;
    ASSERT_EQ(store.queryVariableInfo(NV | BS, &maximum, &remaining, &largest), EFI_SUCCESS);
    EXPECT_EQ(maximum, 0x200u);
    // "A" still takes 0x100 bytes, while the shrunken "B" and the new "C" take 4 of name and 1 of
    // data each, which leaves 0xF6.
    EXPECT_EQ(remaining, 0x200u - 0x100 - 5 - 5);
    EXPECT_EQ(largest, 0x100u);
    ASSERT_EQ(store.queryVariableInfo(BS | RT, &maximum, &remaining, &largest), EFI_SUCCESS);
    EXPECT_EQ(remaining, 0u);
}

TEST(VariableStoreTest, QueryVariableInfoChecksItsArguments) {
    VariableStore store;
    UINT64 a = 0;
    UINT64 b = 0;
    UINT64 c = 0;
    EXPECT_EQ(store.queryVariableInfo(0, &a, &b, &c), EFI_INVALID_PARAMETER);
    // Non-volatile alone is not a usable combination, and runtime access without boot access is
    // not one either.
    EXPECT_EQ(store.queryVariableInfo(NV, &a, &b, &c), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.queryVariableInfo(NV | RT, &a, &b, &c), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.queryVariableInfo(NV | BS | RT | 0x08, &a, &b, &c), EFI_UNSUPPORTED);
    EXPECT_EQ(store.queryVariableInfo(NV | BS, nullptr, &b, &c), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.queryVariableInfo(NV | BS, &a, nullptr, &c), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store.queryVariableInfo(NV | BS, &a, &b, nullptr), EFI_INVALID_PARAMETER);
}

TEST(VariableStoreTest, EveryCallIsLoggedAndNonVolatileSuccessesCounted) {
    VariableStore store;
    Set(store, u"Keep", NV | BS, {1});
    Set(store, u"Keep", NV | BS, {1});
    Set(store, u"Temp", BS, {1});
    Set(store, u"Keep", BS, {1});
    // Counts as a non-volatile write although the call passes attributes 0, because the variable
    // it deletes is non-volatile.
    Set(store, u"Keep", 0, {});
    Set(store, u"Gone", 0, {});
    EXPECT_EQ(store.nonVolatileWrites(), 3u) << "create, the same bytes again, delete";
    const std::vector<host::VariableWrite>& log = store.writeLog();
    // Refused calls are logged too. The check has to stop the test on failure, since the entries
    // are indexed below.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3].name, u"Keep");
    // The log holds the attributes that the call asked for, not those of the stored variable.
    EXPECT_EQ(log[3].attributes, BS);
    EXPECT_EQ(log[3].dataSize, 1u);
    EXPECT_EQ(log[3].status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(log[5].status, EFI_NOT_FOUND);
    EXPECT_TRUE(GuidEquals(log[5].guid, VENDOR));
    store.clearWriteLog();
    EXPECT_TRUE(store.writeLog().empty());
    // Clearing the log also sets the counter back to zero.
    EXPECT_EQ(store.nonVolatileWrites(), 0u);
}

TEST(VariableStoreTest, ARestartWithoutAFileKeepsOnlyTheNonVolatileVariables) {
    VariableStore store;
    Set(store, u"Temp", BS, {1});
    Set(store, u"Keep", NV | BS, {2});
    store.restart();
    EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"Keep"}));
}

TEST(VariableStoreTest, TheNewestStoreIsCurrent) {
    VariableStore older;
    {
        VariableStore newer;
        EXPECT_EQ(&VariableStore::Current(), &newer);
    }
    // When the newer store is destroyed the older one takes over again, so a test may nest stores
    // without leaving a dangling current one.
    EXPECT_EQ(&VariableStore::Current(), &older);
}

// Gives each test a file path of its own and removes the file before and after. The path holds the
// process id and the test name, so test processes running at the same time do not share a file.
class VariableFileStoreTest : public ::testing::Test {
protected:
    VariableFileStoreTest() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("hostvars-" + std::to_string(getpid()) + "-" + test->name());
        // A run that was killed may have left a file under the same process id. Removing a path
        // that does not exist is no error.
        std::filesystem::remove(path_);
    }
    ~VariableFileStoreTest() override { std::filesystem::remove(path_); }

    std::string file() const { return path_.string(); }
    Bytes fileBytes() const {
        std::ifstream in(path_, std::ios::binary);
        // Reads through the stream buffer, so bytes that look like white space are not skipped. A
        // file that cannot be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeFile(const Bytes& bytes) const {
        // The stream is closed on return, so a store opened afterwards finds all the bytes.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

private:
    std::filesystem::path path_;
};

TEST_F(VariableFileStoreTest, NonVolatileVariablesSurviveARestartInTheirOrder) {
    {
        VariableStore store(file());
        EXPECT_EQ(store.loadMessage(), "") << "a missing file is an empty store";
        Set(store, u"Boot0001", NV | BS | RT, {1, 2}, EFI_GLOBAL_VARIABLE);
        Set(store, u"Temp", BS, {3});
        Set(store, u"Setup", NV | BS, {4, 5, 6});
        Set(store, u"Doomed", NV | BS, {7});
        Set(store, u"Boot0001", NV | BS | RT, {8}, EFI_GLOBAL_VARIABLE);
        Set(store, u"Doomed", 0, {});
        // Reads the variables back from the file, so "Temp" is gone, and "Doomed" shows that
        // deletions are written as well.
        store.restart();
        EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"Boot0001", u"Setup"}));
        EXPECT_EQ(store.writeLog().size(), 6u) << "a restart keeps the log";
    }
    // The first store is already destroyed here, so everything found now came from the file.
    VariableStore reloaded(file());
    EXPECT_EQ(Walk(reloaded), (std::vector<std::u16string>{u"Boot0001", u"Setup"}));
    EXPECT_EQ(Get(reloaded, u"Boot0001", EFI_GLOBAL_VARIABLE), (Bytes{8}));
    EXPECT_EQ(reloaded.find(u"Boot0001", EFI_GLOBAL_VARIABLE)->attributes, NV | BS | RT);
    EXPECT_EQ(Get(reloaded, u"Setup"), (Bytes{4, 5, 6}));
}

TEST_F(VariableFileStoreTest, VolatileVariablesNeverReachTheFile) {
    VariableStore store(file());
    Set(store, u"Keep", NV | BS, {1});
    Bytes before = fileBytes();
    Set(store, u"Temp", BS, {1});
    Set(store, u"Temp", 0, {});
    // Compares contents, so rewriting the file with the same bytes would also pass.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(VariableFileStoreTest, ACorruptFileIsReadUpToItsFirstBadRecordAndThenRewritten) {
    std::vector<Variable> variables = {{u"Good", VENDOR, NV | BS, {1}},
                                       {u"Bad", VENDOR, NV | BS, {2}}};
    Bytes bytes = host::EncodeVariableFile(variables);
    // The last byte belongs to the checksum of the second record, so "Bad" is spoiled and "Good"
    // stays readable.
    bytes.back() ^= 0x01;
    writeFile(bytes);
    VariableStore store(file());
    EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"Good"}));
    EXPECT_NE(store.loadMessage().find(file() + ": record 1"), std::string::npos)
        << store.loadMessage();
    // Writes the file anew from the variables in memory, which drops the damaged record; the
    // restart then loads without a message.
    Set(store, u"New", NV | BS, {3});
    store.restart();
    EXPECT_EQ(store.loadMessage(), "") << "the next write replaced the damaged file";
    EXPECT_EQ(Walk(store), (std::vector<std::u16string>{u"Good", u"New"}));
}

TEST_F(VariableFileStoreTest, AFileThatCannotBeWrittenRefusesNonVolatileChanges) {
    // The folders do not exist, so the file cannot be created.
    VariableStore store(file() + "/missing/folder/vars");
    EXPECT_EQ(Set(store, u"Keep", NV | BS, {1}), EFI_DEVICE_ERROR);
    // A change that could not be saved must not remain in memory, or the caller would see a
    // variable that the next start loses. Volatile variables do not need the file and still work.
    EXPECT_TRUE(store.variables().empty());
    EXPECT_EQ(store.nonVolatileWrites(), 0u);
    EXPECT_EQ(Set(store, u"Temp", BS, {1}), EFI_SUCCESS);
}

} // namespace
