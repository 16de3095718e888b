// The browser actions over the host firmware's store: the modal confirmation, what a save writes
// (attributes without the private flags, only the variables the save writes, the boot order turned
// back into BootOrder and the options' active bits), the announcements, discarding, defaults and
// the user snapshot, and the form callback.
#include "forms/BrowserActions.h"

#include "boot/BootOptionList.h"
#include "boot/BootOrder.h"
#include "boot/DefaultValues.h"
#include "boot/LegacyDevices.h"
#include "boot/Variables.h"
#include "bootflow/BootState.h"
#include "bootflow/ConsoleArrival.h"
#include "core/Memory.h"
#include "efi/LoadOption.h"
#include "efi/RuntimeServices.h"
#include "efi/framework/FormCallback.h"
#include "forms/Application.h"
#include "forms/BrowserMessages.h"
#include "forms/Conditions.h"
#include "forms/FormPackageList.h"
#include "forms/InputSource.h"
#include "forms/ListBuffers.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupSave.h"
#include "platform/host/TextInput.h"
#include "platform/host/VariableStore.h"
#include "tests/support/IfrBuilder.h"
#include "tests/support/SetupDataBuilder.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr EFI_GUID VENDOR = {0x5E7D0A21, 0x1E57, 0x4A1B, {1, 2, 3, 4, 5, 6, 7, 8}};
// The variables use two different attribute sets, so a save that wrote one fixed set for all of
// them would show.
constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 NV_BS_RT = NV_BS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint16_t SCAN_ESCAPE = 0x17;
// 0.2 s in the firmware's 100-ns units.
constexpr uint64_t KEY_GAP = 2000000;

// The notify functions are plain functions without access to the fixture, so they count in
// globals, which SetUp zeroes for each test.
int SavedAnnouncements = 0;
int OrderAnnouncements = 0;
VOID EFIAPI CountSaved(EFI_EVENT, VOID*) {
    SavedAnnouncements++;
}
VOID EFIAPI CountOrder(EFI_EVENT, VOID*) {
    OrderAnnouncements++;
}

// Fixture for actions that work on globals: the value caches, the boot options, the input source
// and the mode flags. A test fills the store first, builds the cache from it, edits entries as the
// browser would, queues the answering key and then runs the action.
class BrowserActionsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SavedAnnouncements = OrderAnnouncements = 0;
        // An announcement is the installation of a protocol, so a protocol notification on each
        // GUID counts them.
        Listen(&SETTINGS_SAVED_PROTOCOL_GUID, CountSaved);
        Listen(&BOOT_ORDER_CHANGED_PROTOCOL_GUID, CountOrder);
        ASSERT_EQ(InputSourceTable.Create(&source_), EFI_SUCCESS);
        TheInputSource = source_;
        ManufacturingMode = FALSE;
        ResetRequired = FALSE;
        ChangesSaved = FALSE;
        AccessLevel = 0;
    }

    void TearDown() override {
        // The hook captures this fixture, so it goes first; a later keyboard poll must not call
        // into a destroyed object.
        firmware().keyboard().setDryHook({});
        ResetSetupData();
        ReleaseValueCache(&CurrentValues);
        ReleaseValueCache(&DefaultValues);
        ReleaseBootOptions();
        // Uses the fixture's own pointer, because a test may have set TheInputSource to null.
        source_->table->Destroy(source_, TRUE);
        TheInputSource = nullptr;
        // Some tests point this at an Application on their own stack, which is gone by now.
        TheApplication = nullptr;
        ManufacturingMode = FALSE;
        ResetRequired = FALSE;
        AccessLevel = 0;
        UiTest::TearDown();
    }

    void Listen(const EFI_GUID* guid, EFI_EVENT_NOTIFY notify) {
        EFI_EVENT event = nullptr;
        ASSERT_EQ(
            BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify, nullptr, &event),
            EFI_SUCCESS);
        VOID* registration = nullptr;
        ASSERT_EQ(BootServices->RegisterProtocolNotify(guid, event, &registration), EFI_SUCCESS);
    }

    // Numbers 0-8: "Setup", "Lang", "Skipped" (never written), "User", "Var4", "Private" (never
    // read, so its cache entry comes only from the browser), "Var6", and the two orders.
    void IndexTable() {
        // The position in this list is the variable number. The last two names are placeholders: a
        // save writes entries 7 and 8 in converted form as BootOrder and LegacyDevOrder, not under
        // the names given here.
        SetupDataBuilder builder;
        builder.variables = {{VENDOR, u"Setup", NV_BS_RT, 0},
                             {VENDOR, u"Lang", NV_BS, 0},
                             {VENDOR, u"Skipped", NV_BS | VARIABLE_SKIP_WRITE, 0},
                             {VENDOR, u"User", NV_BS, 0},
                             {VENDOR, u"Var4", NV_BS, 0},
                             {VENDOR, u"Private", NV_BS | VARIABLE_SKIP_READ, 0},
                             {VENDOR, u"Var6", NV_BS, 0},
                             {VENDOR, u"Order7", NV_BS, 0},
                             {VENDOR, u"Order8", NV_BS, 0}};
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    }

    // Goes through the runtime service like the driver's own writes, so it also lands in the write
    // log; tests that check the log clear it after their last Store.
    void Store(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
               const Bytes& value) {
        ASSERT_EQ(RuntimeServices->SetVariable(name.c_str(), &guid, attributes, value.size(),
                                               const_cast<uint8_t*>(value.data())),
                  EFI_SUCCESS);
    }

    // Returns nullopt for a variable that does not exist, which keeps it apart from one with other
    // contents; attributes is left unchanged in that case.
    std::optional<Bytes> Stored(const std::u16string& name, const EFI_GUID& guid,
                                UINT32* attributes = nullptr) {
        const host::Variable* variable = firmware().variables().find(name, guid);
        if (variable == nullptr) {
            return std::nullopt;
        }
        if (attributes != nullptr) {
            *attributes = variable->attributes;
        }
        return variable->data;
    }

    // Boot options with these numbers, each active, with a Boot#### variable in the store.
    void MakeBootOptions(const std::vector<uint16_t>& numbers) {
        // Allocated with the driver's allocator because TearDown gives the array to
        // ReleaseBootOptions.
        BootOptions =
            static_cast<BootOption*>(AllocateZeroedBuffer(numbers.size() * sizeof(BootOption)));
        BootOptionCount = numbers.size();
        for (size_t i = 0; i < numbers.size(); i++) {
            BootOptions[i].Number = numbers[i];
            BootOptions[i].Attributes = LOAD_OPTION_ACTIVE;
            std::u16string text = u"Boot000";
            // Adds a single digit, so the numbers must lie between 0 and 9: 2 gives Boot0002.
            text.push_back(static_cast<char16_t>(u'0' + numbers[i]));
            // The first four bytes are the little-endian load option attributes, here 1 for
            // active; 0x22 and 0x33 stand for the rest of the option, which a save must carry
            // over.
            Store(text, EFI_GLOBAL_VARIABLE, NV_BS_RT, {1, 0, 0, 0, 0x22, 0x33});
        }
    }

    // Replaces an entry's bytes as an edit in the browser would. The cache must be built already,
    // and the new bytes come from the driver's allocator because the entry owns them and the
    // cache's release frees them.
    static void SetEntry(UINTN number, const Bytes& bytes) {
        ValueCacheEntry* entry = &CurrentValues[number];
        FreeAndClear(&entry->data);
        entry->data = static_cast<UINT8*>(AllocateBuffer(bytes.size()));
        std::memcpy(entry->data, bytes.data(), bytes.size());
        entry->size = bytes.size();
    }

    // A set drops order and repetition: it tells which variables were written, not how often or in
    // what sequence.
    std::set<std::u16string> WrittenNames() {
        std::set<std::u16string> names;
        for (const host::VariableWrite& write : firmware().variables().writeLog()) {
            names.insert(write.name);
        }
        return names;
    }

    // Keys handed over one at a time with a gap of virtual time, as a person types, so that none
    // is dropped as typed ahead of the one before.
    void Script(std::vector<EFI_INPUT_KEY> keys) {
        script_ = std::move(keys);
        // The first key is due at once; each later one waits until KEY_GAP has passed since the
        // one before. At most one key is handed over per call of the hook.
        due_ = firmware().now();
        firmware().keyboard().setDryHook([this] {
            if (!script_.empty() && firmware().now() >= due_) {
                firmware().keyboard().pushKey(script_.front());
                script_.erase(script_.begin());
                due_ = firmware().now() + KEY_GAP;
            }
        });
    }

    // Queues the key before the dialog opens, which is enough for an action that asks once; use
    // Script when several dialogs follow each other.
    void PressEnter() { firmware().keyboard().pushKey(0, CHAR_ENTER); }
    void PressEscape() { firmware().keyboard().pushKey(SCAN_ESCAPE, 0); }

    InputSource* source_ = nullptr;
    std::vector<uint8_t> blob_;
    std::vector<EFI_INPUT_KEY> script_;
    uint64_t due_ = 0;
};

TEST_F(BrowserActionsTest, AskAnswersWithTheChosenButtonAndPutsTheScreenBack) {
    OwnString(0x1B, u"Save");
    OwnString(0x1D, u"Save changes and exit?");
    // Row 12 is read before the dialog and compared after it, to show that the covered text came
    // back.
    std::u16string before = Row(12);
    PressEnter();
    MessageBoxRecord message = {0, 0x1B, OWN_STRINGS_HANDLE, 0x1D};
    EXPECT_EQ(Ask(&message, BUTTONS_CONFIRM), DIALOG_YES);
    EXPECT_EQ(Row(12), before);
    PressEscape();
    EXPECT_EQ(Ask(&message, BUTTONS_CONFIRM), 1);
    // The key that answered is not left for the page.
    EXPECT_EQ(source_->event.kind, EVENT_NONE);
    // Without an input source nobody could answer, so Ask must return by itself; no key is queued
    // for this call.
    TheInputSource = nullptr;
    EXPECT_EQ(Ask(&message, BUTTONS_CONFIRM), DIALOG_NO_ANSWER);
}

TEST_F(BrowserActionsTest, SaveWritesEveryAnswerWithItsAttributesAndRebuildsTheBootOrder) {
    IndexTable();
    Store(u"Setup", VENDOR, NV_BS_RT, {1, 2, 3});
    Store(u"Skipped", VENDOR, NV_BS, {9});
    Store(u"BootOrder", EFI_GLOBAL_VARIABLE, NV_BS_RT, {0, 0, 1, 0, 2, 0});
    MakeBootOptions({0, 1, 2});
    // The cache is read from the store, so it has to be built after the Store calls and before the
    // edits below.
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    SetEntry(0, {7, 7, 7});
    // The cache now holds 8 while the store holds 9; the skip-write flag must keep the 9.
    SetEntry(2, {8});
    SetEntry(5, {5, 5});
    // The user moved option 2 first and disabled option 1.
    SetEntry(VARIABLE_NUMBER_BOOT_ORDER, {2, 0, 0, 0, 0xFF, 0xFF});
    firmware().variables().clearWriteLog();
    PressEnter();
    EXPECT_EQ(SaveChanges(), 1);
    EXPECT_TRUE(ChangesSaved);
    UINT32 attributes = 0;
    EXPECT_EQ(Stored(u"Setup", VENDOR, &attributes), (Bytes{7, 7, 7}));
    EXPECT_EQ(attributes, NV_BS_RT);
    // Variable 5 was declared with the skip-read flag as well; only the plain attributes may reach
    // the store.
    EXPECT_EQ(Stored(u"Private", VENDOR, &attributes), (Bytes{5, 5}));
    EXPECT_EQ(attributes, NV_BS);
    EXPECT_EQ(Stored(u"Skipped", VENDOR), (Bytes{9}));
    // The browser's list is option 2, option 0 and an empty slot, 0xFFFF. The stored order must
    // still name each option, so the missing option 1 goes to the end: 2, 0, 1.
    EXPECT_EQ(Stored(u"BootOrder", EFI_GLOBAL_VARIABLE, &attributes), (Bytes{2, 0, 0, 0, 1, 0}));
    EXPECT_EQ(attributes, NV_BS_RT);
    // Leaving the list clears only the active bit, 1 to 0; the bytes behind the attributes stay.
    EXPECT_EQ(Stored(u"Boot0001", EFI_GLOBAL_VARIABLE), (Bytes{0, 0, 0, 0, 0x22, 0x33}));
    EXPECT_EQ(Stored(u"Boot0000", EFI_GLOBAL_VARIABLE), (Bytes{1, 0, 0, 0, 0x22, 0x33}));
    EXPECT_EQ(Stored(u"Boot0002", EFI_GLOBAL_VARIABLE), (Bytes{1, 0, 0, 0, 0x22, 0x33}));
    // Only these were written: the unchanged options and the variables without data were not.
    EXPECT_EQ(WrittenNames(),
              (std::set<std::u16string>{u"Setup", u"Private", u"Boot0001", u"BootOrder"}));
    for (const host::VariableWrite& write : firmware().variables().writeLog()) {
        EXPECT_EQ(write.attributes & VARIABLE_PRIVATE_FLAGS, 0u);
    }
    EXPECT_EQ(SavedAnnouncements, 1);
    EXPECT_EQ(OrderAnnouncements, 1);
    // The cache keeps the browser-side order.
    EXPECT_EQ(Bytes(CurrentValues[7].data, CurrentValues[7].data + 6),
              (Bytes{2, 0, 0, 0, 0xFF, 0xFF}));
}

TEST_F(BrowserActionsTest, AnUnchangedBootOrderIsNotAnnouncedAndAnswerNoSavesNothing) {
    IndexTable();
    Store(u"BootOrder", EFI_GLOBAL_VARIABLE, NV_BS_RT, {1, 0, 0, 0});
    MakeBootOptions({0, 1});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    // Both options are active, so the browser-side list has no empty slot and converts to the very
    // bytes already in BootOrder.
    SetEntry(VARIABLE_NUMBER_BOOT_ORDER, {1, 0, 0, 0});
    firmware().variables().clearWriteLog();
    PressEscape();
    EXPECT_EQ(SaveAndExit(), 0);
    EXPECT_TRUE(firmware().variables().writeLog().empty());
    EXPECT_EQ(SavedAnnouncements, 0);
    PressEnter();
    EXPECT_EQ(SaveAndExit(), 1);
    // The save went through and was announced, but an order equal to the stored one does not count
    // as a change.
    EXPECT_EQ(OrderAnnouncements, 0);
    EXPECT_EQ(SavedAnnouncements, 1);
}

TEST_F(BrowserActionsTest, ManufacturingModeSavesOnlyVariableZeroAndAsksForNoReset) {
    IndexTable();
    MakeBootOptions({0});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    SetEntry(0, {1});
    // Entry 5 and the boot order get data too, so that the write log shows they are left out, not
    // merely empty.
    SetEntry(5, {2});
    SetEntry(VARIABLE_NUMBER_BOOT_ORDER, {0, 0});
    ManufacturingMode = TRUE;
    // Set beforehand so that the check at the end proves the save clears it.
    ResetRequired = TRUE;
    firmware().variables().clearWriteLog();
    PressEnter();
    EXPECT_EQ(SaveAndExit(), 1);
    EXPECT_EQ(WrittenNames(), (std::set<std::u16string>{u"Setup"}));
    EXPECT_FALSE(ChangesSaved);
    EXPECT_FALSE(ResetRequired);
}

TEST_F(BrowserActionsTest, ActionsByNumberStoreTheExitAnswers) {
    struct Case {
        UINT32 number;
        bool confirm;
        bool action;
        // Expected value after the call, which starts at 7: 1 for a confirmed action, 0 for a
        // refused one, and 7 where the action leaves the caller's value alone.
        UINT8 exitRequest;
        bool resetRequired;
    };
    // Numbers 2 and 10 ask first and give 1 or 0 by the answer. Number 8 is an action that stores
    // no exit answer, while 0 and 11 are no actions at all and return false.
    const Case cases[] = {
        {2, true, true, 1, true},     {2, false, true, 0, false}, {10, true, true, 1, true},
        {10, false, true, 0, false},  {8, false, true, 7, false}, {0, false, false, 7, false},
        {11, false, false, 7, false},
    };
    IndexTable();
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.number);
        ResetRequired = FALSE;
        UINT8 exitRequest = 7;
        // A key is queued only for rows that open a dialog; one left over would answer the dialog
        // of a later row.
        if (row.action && row.number != 8) {
            row.confirm ? PressEnter() : PressEscape();
        }
        EXPECT_EQ(RunBrowserAction(row.number, &exitRequest), row.action);
        EXPECT_EQ(exitRequest, row.exitRequest);
        EXPECT_EQ(ResetRequired, row.resetRequired);
    }
}

TEST_F(BrowserActionsTest, DiscardRereadsTheStoreAndAsksForARebuild) {
    IndexTable();
    Store(u"Var4", VENDOR, NV_BS, {4, 4});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    SetEntry(4, {9, 9});
    // Starts zeroed, so a rebuild request of 1 afterwards can only come from the discard.
    Application application = {};
    TheApplication = &application;
    PressEnter();
    DiscardChanges(TRUE);
    EXPECT_EQ(Bytes(CurrentValues[4].data, CurrentValues[4].data + 2), (Bytes{4, 4}));
    EXPECT_EQ(application.rebuildRequest, 1);
    EXPECT_TRUE(ResetRequired);
}

// Defaults replace the answers but keep set passwords, byte 317 and, at the user level, 318.
TEST_F(BrowserActionsTest, DefaultsKeepPasswordsAndTheKeptBytes) {
    IndexTable();
    Bytes setup(400, 0);
    // A byte other than zero makes this password count as set, while byte 59 stays zero and so
    // stands for an empty one.
    setup[19] = 'a';
    setup[317] = 0x31;
    setup[318] = 0x32;
    Store(u"Setup", VENDOR, NV_BS_RT, setup);
    Store(u"Lang", VENDOR, NV_BS, {'e', 'n', 'g'});
    Store(u"Var4", VENDOR, NV_BS, {4});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    // Built from the same store as the current values, so both caches have entries of equal size
    // and the 400 bytes copied below fit.
    ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    Bytes defaults(400, 0xDD);
    ValueCacheEntry* source = DefaultValues;
    std::memcpy(source[0].data, defaults.data(), 400);
    source[4].data[0] = 0x44;
    // At this level byte 318 is kept as well as byte 317.
    AccessLevel = 1;
    PressEnter();
    LoadDefaults(DefaultValues, &LOAD_DEFAULTS_MESSAGE);
    // Read only after the load, since the entry's buffer could have been replaced by it.
    const UINT8* current = CurrentValues[0].data;
    EXPECT_EQ(current[19], 'a');  // a set password stays
    EXPECT_EQ(current[59], 0xDD); // an empty one takes the default
    EXPECT_EQ(current[317], 0x31);
    EXPECT_EQ(current[318], 0x32);
    EXPECT_EQ(current[100], 0xDD);
    EXPECT_EQ(CurrentValues[4].data[0], 0x44);
    EXPECT_TRUE(ResetRequired);
}

TEST_F(BrowserActionsTest, TheUserSnapshotRoundTripsAndAStoredOneIsReadOnlyAsFarAsItGoes) {
    IndexTable();
    Store(u"Setup", VENDOR, NV_BS_RT, Bytes(120, 1));
    Store(u"Var4", VENDOR, NV_BS, {4});
    Store(u"Var6", VENDOR, NV_BS, {6, 6});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    // A refused restore must change nothing; ResetRequired staying FALSE is the sign of it.
    PressEscape();
    RestoreUserDefaults();
    EXPECT_FALSE(ResetRequired);
    PressEnter();
    SaveUserDefaults();
    std::optional<Bytes> snapshot = Stored(u"User", VENDOR);
    ASSERT_TRUE(snapshot.has_value());
    // Entries 0, 1, 2, 5 and 6; 3, 4, 7 and 8 are left out.
    EXPECT_EQ((*snapshot)[0], 5);
    // Entry 6 is part of the snapshot and must come back as 6, 6; entry 4 is not, so its edited
    // value must survive the restore.
    SetEntry(6, {0, 0});
    SetEntry(4, {0});
    CurrentValues[0].data[19] = 'x';
    CurrentValues[0].data[100] = 9;
    PressEnter();
    RestoreUserDefaults();
    EXPECT_EQ(Bytes(CurrentValues[6].data, CurrentValues[6].data + 2), (Bytes{6, 6}));
    EXPECT_EQ(CurrentValues[4].data[0], 0);
    EXPECT_EQ(CurrentValues[0].data[100], 1);
    EXPECT_EQ(CurrentValues[0].data[19], 1); // the stored password, not the cache's
    EXPECT_TRUE(ResetRequired);
    // A damaged snapshot: counts and lengths that run past its end.
    for (Bytes damaged : {Bytes{9, 0, 0, 0, 6, 0, 0, 0, 200, 0, 1}, Bytes{1, 0}, Bytes{}}) {
        // The empty case is put in as a single zero byte, so the entry always has some data.
        SetEntry(3, damaged.empty() ? Bytes{0} : damaged);
        PressEnter();
        RestoreUserDefaults();
    }
    // Entry 6 still holds the earlier restored value, so nothing of the damaged snapshots was
    // applied to it.
    EXPECT_EQ(Bytes(CurrentValues[6].data, CurrentValues[6].data + 2), (Bytes{6, 6}));
}

// Page 1 holds an inconsistency check that holds while byte 0 of variable 0 is 5.
TEST_F(BrowserActionsTest, AViolatedCheckShowsItsMessageAndKeepsTheSaveFromWriting) {
    // Each opcode's second byte is its own length: 5 for the check with message token 0x77, 7 for
    // the comparison of the one byte at offset 0 with 5, and 2 for the end, 14 bytes together.
    const Bytes check = {EFI_IFR_INCONSISTENT_IF_OP, 5, 0x77, 0, 0, 0x12, 7, 0, 0, 1, 5, 0,
                         EFI_IFR_END_IF_OP,          2};
    UINT8* bytes = AllocateListBuffer(check.size());
    std::memcpy(bytes, check.data(), check.size());
    SetupDataBuilder builder;
    builder.pages.resize(2);
    BuilderControl control;
    control.record = MakeControl(CONTROL_KIND_INCONSISTENT);
    // The record carries only the address of the condition, so the bytes must stay allocated for
    // as long as the indexed blob is in use.
    control.record.condition = reinterpret_cast<UINTN>(bytes);
    builder.pages[1].controls.push_back(control);
    builder.variables = {{VENDOR, u"Setup", NV_BS, 0}};
    blob_ = builder.Build();
    ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
    // The page's controls are looked up in the run-time area; here the stored ones serve as such.
    ControlArea = StoredControlArea;
    Store(u"Setup", VENDOR, NV_BS, {4});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    Application application = {};
    application.currentPage = 1;
    TheApplication = &application;
    // The result is true when a check is violated: with 4 in the store the condition does not
    // hold, so the page passes and the function gives false.
    EXPECT_FALSE(CheckPageConsistency(GetPageRecord(1)));
    SetEntry(0, {5});
    OwnString(0x56, u"Warning");
    // The token is the one inside the check's opcode, and handle 0 is where the message is looked
    // up.
    hii.strings[{0, 0x77}] = u"Answers disagree";
    firmware().variables().clearWriteLog();
    // Two dialogs follow each other: the first Enter confirms the save, the second closes the
    // warning. The empty script afterwards proves that both were shown.
    Script({{0, CHAR_ENTER}, {0, CHAR_ENTER}});
    EXPECT_EQ(SaveChanges(), 0);
    EXPECT_TRUE(script_.empty());
    EXPECT_TRUE(firmware().variables().writeLog().empty());
    EXPECT_EQ(SavedAnnouncements, 0);
    EXPECT_FALSE(ChangesSaved);
}

// A legacy group's record moves to its group's place in BootOrder; in the stored form a device
// missing from the record fills the first empty slot marked disabled.
TEST_F(BrowserActionsTest, TheLegacyOrderFollowsTheBootOrderAndMarksDisabledDevices) {
    IndexTable();
    Store(u"BootOrder", EFI_GLOBAL_VARIABLE, NV_BS_RT, {1, 0, 0, 0});
    BootOptions = static_cast<BootOption*>(AllocateZeroedBuffer(2 * sizeof(BootOption)));
    BootOptionCount = 2;
    const uint16_t types[] = {2, 3};
    const std::vector<uint16_t> devices[] = {{5}, {3, 4}};
    // Byte position of each group's record in the browser-side entry. Group 0 takes 4 bytes of
    // type, 2 of length and 2 for one device, so group 1 starts at 8.
    const UINT64 offsets[] = {0, 8};
    for (int i = 0; i < 2; i++) {
        BootOption* option = &BootOptions[i];
        option->Number = static_cast<UINT16>(i);
        option->Attributes = LOAD_OPTION_ACTIVE;
        // A BIOS boot specification node: type 5, subtype 1, length 8, then the device type in two
        // bytes and two status bytes, closed by an end node. The device type ties the option to
        // its group's record.
        const Bytes path = {5, 1, 8, 0, uint8_t(types[i]), 0, 0, 0, 0x7F, 0xFF, 4, 0};
        option->DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateBuffer(path.size()));
        std::memcpy(option->DevicePath, path.data(), path.size());
        option->LegacyOrderOffset = offsets[i];
        option->LegacyDeviceCount = static_cast<UINT16>(devices[i].size());
        option->LegacyDevices = static_cast<LegacyDevice*>(
            AllocateZeroedBuffer(devices[i].size() * sizeof(LegacyDevice)));
        for (size_t d = 0; d < devices[i].size(); d++) {
            option->LegacyDevices[d].bbsIndex = devices[i][d];
        }
    }
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    SetEntry(VARIABLE_NUMBER_BOOT_ORDER, {1, 0, 0, 0});
    // Browser side: group 0 (type 2) [5] at 0, group 1 (type 3) [4, empty] at 8.
    SetEntry(VARIABLE_NUMBER_LEGACY_ORDER,
             {2, 0, 0, 0, 4, 0, 5, 0, 3, 0, 0, 0, 6, 0, 4, 0, 0xFF, 0xFF});
    // The stored order knows only group 0, so the record of group 1 in the result must come from
    // the browser's entry.
    Store(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, NV_BS_RT, {2, 0, 0, 0, 4, 0, 5, 0});
    firmware().variables().clearWriteLog();
    PressEnter();
    EXPECT_EQ(SaveChanges(), 1);
    UINT32 attributes = 0;
    // Option 1 leads BootOrder, so its group, type 3, comes first. Its length 6 counts itself and
    // two devices. Device 4 is enabled; device 3 is missing from the record and fills the empty
    // slot as 3, 0xFF, where 0xFF in the high byte marks it disabled. Group 0 follows unchanged.
    EXPECT_EQ(Stored(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, &attributes),
              (Bytes{3, 0, 0, 0, 6, 0, 4, 0, 3, 0xFF, 2, 0, 0, 0, 4, 0, 5, 0}));
    EXPECT_EQ(attributes, NV_BS_RT);
    // The cache gets the same new record order but keeps the plain empty slot, 0xFFFF, instead of
    // the disabled device.
    EXPECT_EQ(Bytes(CurrentValues[8].data, CurrentValues[8].data + 18),
              (Bytes{3, 0, 0, 0, 6, 0, 4, 0, 0xFF, 0xFF, 2, 0, 0, 0, 4, 0, 5, 0}));
    // The offsets must follow the moved records: group 1 is now at 0 and takes 4 + 6 = 10 bytes,
    // so group 0 starts at 10.
    EXPECT_EQ(BootOptions[1].LegacyOrderOffset, 0u);
    EXPECT_EQ(BootOptions[0].LegacyOrderOffset, 10u);
    // BootOrder itself kept its value; the changed legacy order alone is enough for the
    // announcement.
    EXPECT_EQ(OrderAnnouncements, 1);
    // Without a legacy BIOS no device path is known, so the disabled list is empty.
    EXPECT_FALSE(Stored(u"DisabledDevs", BOOT_MANAGER_VARIABLE_GUID).has_value());
}

// What the callback below saw, kept in globals because the protocol takes a plain function.
// CallbackStatus goes the other way: the test sets it to choose the callback's result.
int CallbackCalls = 0;
UINT16 CallbackKey = 0;
Bytes CallbackArray;
EFI_STATUS CallbackStatus = EFI_SUCCESS;

// Copies the first 32 bytes of the data array during the call, so the test does not depend on how
// long the caller keeps it. When told to fail, it also hands back a packet with an error text,
// taken from the driver's allocator and left to the caller.
EFI_STATUS EFIAPI RecordCallback(EFI_FORM_CALLBACK_PROTOCOL*, UINT16 key, EFI_IFR_DATA_ARRAY* data,
                                 EFI_HII_CALLBACK_PACKET** packet) {
    CallbackCalls++;
    CallbackKey = key;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    CallbackArray.assign(bytes, bytes + 32);
    if (EFI_ERROR(CallbackStatus)) {
        const std::u16string text = u"No such device";
        size_t size = sizeof(EFI_HII_CALLBACK_PACKET) + text.size() * sizeof(CHAR16);
        *packet = static_cast<EFI_HII_CALLBACK_PACKET*>(AllocateZeroedBuffer(size));
        // The text is copied without a terminator into a buffer that was zeroed beforehand.
        std::memcpy((*packet)->String, text.data(), text.size() * sizeof(CHAR16));
    }
    return CallbackStatus;
}

TEST_F(BrowserActionsTest, TheFormCallbackHearsTheQuestionAndItsErrorIsShown) {
    IndexTable();
    // The question below lies at offset 2 and is two bytes wide, so its value is 0x34, 0x12,
    // little-endian 0x1234.
    Store(u"Setup", VENDOR, NV_BS_RT, {0, 0, 0x34, 0x12});
    ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
    EFI_FORM_CALLBACK_PROTOCOL protocol = {nullptr, nullptr, RecordCallback};
    EFI_HANDLE callbackHandle = nullptr;
    ASSERT_EQ(BootServices->InstallProtocolInterface(&callbackHandle,
                                                     &EFI_FORM_CALLBACK_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &protocol),
              EFI_SUCCESS);
    IfrBuilder ifr;
    ifr.FormSet(VENDOR, 1, 2, 3, 0).Form(1, 2).OneOf(2, 2, 3, 4).Option(5, 1).EndOneOf();
    ifr.EndForm().EndFormSet();
    Bytes package = ifr.Package();
    EFI_PHYSICAL_ADDRESS address = reinterpret_cast<UINTN>(callbackHandle);
    // The form set names its callback by handle. The package starts with a 6-byte pack header, so
    // the field is patched at 6 plus its offset within the form set opcode, before the package is
    // adopted.
    std::memcpy(package.data() + 6 + offsetof(EFI_IFR_FORM_SET, CallbackHandle), &address, 8);
    // Adopted packages come from the driver's allocator; the test does not free the buffer after
    // the call.
    auto* pool = static_cast<UINT8*>(AllocateBuffer(package.size()));
    std::memcpy(pool, package.data(), package.size());
    UINTN size = package.size();
    ASSERT_EQ(AdoptFormPackages(&pool, &size, 1), EFI_SUCCESS);
    ControlRecord record = MakeControl(CONTROL_KIND_ONE_OF);
    record.handle = 1;
    // Skips to the one-of opcode: 42 bytes for the pack header and the form set opcode, then 6 for
    // the form opcode. Another opcode in front of the question would move it.
    record.ifrOp = reinterpret_cast<UINTN>(FormPackageList[0].package + 42 + 6);
    CallbackCalls = 0;
    CallbackStatus = EFI_SUCCESS;
    EXPECT_EQ(InvokeFormCallback(&record, 0x1234), EFI_SUCCESS);
    ASSERT_EQ(CallbackCalls, 1);
    EXPECT_EQ(CallbackKey, 0x1234);
    void* map = nullptr;
    std::memcpy(&map, CallbackArray.data(), sizeof(map));
    // The array begins with a pointer to the cached variable itself, not to a copy, so the
    // callback sees the answers as edited so far.
    EXPECT_EQ(map, CurrentValues[0].data);
    // One entry: the one-of op, Length = width + 4, then the question's two bytes.
    EXPECT_EQ(CallbackArray[8], 1);
    EXPECT_EQ(CallbackArray[12], EFI_IFR_ONE_OF_OP);
    EXPECT_EQ(CallbackArray[13], 6);
    EXPECT_EQ(CallbackArray[16], 0x34);
    EXPECT_EQ(CallbackArray[17], 0x12);
    // A failing callback's message is stored among the driver's strings and shown.
    CallbackStatus = EFI_DEVICE_ERROR;
    // This Enter closes the error box; the check that no key is pending shows that the box was
    // really opened.
    PressEnter();
    EXPECT_EQ(InvokeFormCallback(&record, 1), EFI_DEVICE_ERROR);
    ASSERT_FALSE(hii.newStringCalls.empty());
    EXPECT_EQ(hii.newStringCalls.back().text, u"No such device");
    EXPECT_EQ(firmware().keyboard().pendingKeys(), 0u);
    // A handle that has no package has no callback to call.
    record.handle = 5;
    EXPECT_EQ(InvokeFormCallback(&record, 1), EFI_UNSUPPORTED);
    // Still 2, one successful and one failing call: the unknown handle was refused before any
    // callback ran.
    EXPECT_EQ(CallbackCalls, 2);
}

} // namespace
