// What the tests of the boot-time message box, password prompt and boot-time checks share: a host
// test with the board's setup variable and the driver strings those screens show, a key script
// that answers each wait of the driver in turn, the firmware's console control and status code,
// and listeners of the prompt's announcements.
#pragma once

#include "boot/Variables.h"
#include "bootflow/PasswordPrompt.h"
#include "bootflow/Passwords.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "core/HookPoints.h"
#include "efi/framework/ConsoleControl.h"
#include "efi/framework/StatusCode.h"
#include "platform/host/DriverRun.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "tests/support/DriverStringsFixture.h"
#include "tests/support/VariableFixture.h"

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline const std::u16string kBoxTitle = u"Enter Password";
inline const std::u16string kNoticeText = u"Invalid Password";
inline const std::u16string kWarningText = u"Chassis fan failure";

constexpr uint64_t kUnitsPerSecond = 10000000;

// How the host tells a halt of the processor from a wait that nothing can end.
inline const std::string kHaltReason = "the driver halted the processor";

// The stored form of a password field. The encoder is a slow key derivation, so each text is
// derived once per test program.
inline std::array<uint8_t, PASSWORD_FIELD_SIZE> EncodedField(const std::u16string& text) {
    static std::map<std::u16string, std::array<uint8_t, PASSWORD_FIELD_SIZE>> derived;
    auto found = derived.find(text);
    if (found != derived.end()) {
        return found->second;
    }
    std::array<uint8_t, PASSWORD_FIELD_SIZE> field{};
    std::memcpy(field.data(), text.data(), std::min(text.size() * 2, field.size()));
    EncodePasswordHook(field.data(), field.size());
    derived[text] = field;
    return field;
}

struct SetupImage {
    std::u16string user;
    std::u16string admin;
    uint8_t userAccess = 0;
    uint8_t showWarnings = 1;
};

inline Bytes SetupBytes(const SetupImage& image) {
    Bytes setup(420, 0);
    if (!image.user.empty()) {
        auto field = EncodedField(image.user);
        std::copy(field.begin(), field.end(), setup.begin() + USER_PASSWORD_OFFSET);
    }
    if (!image.admin.empty()) {
        auto field = EncodedField(image.admin);
        std::copy(field.begin(), field.end(), setup.begin() + ADMIN_PASSWORD_OFFSET);
    }
    setup[USER_ACCESS_LEVEL_OFFSET] = image.userAccess;
    setup[251] = image.showWarnings;
    return setup;
}

// Keys in groups, one group for each wait of the driver: a group is handed over when the driver
// finds the queue empty after the clock has moved on since the last group (and, for a delayed
// group, by at least its delay). A drain of the queue that does not wait gets nothing, so the
// prompts' dropping of typed-ahead keys does not eat the answers. Once every group is used up,
// a driver that waits a minute more for a key ends the run, so a wrong path fails instead of
// hanging.
class KeyScript {
public:
    void Add(const std::u16string& text, uint64_t delay = 0) {
        Group group{delay, {}};
        for (char16_t character : text) {
            group.keys.push_back({SCAN_NULL, character});
        }
        groups_.push_back(group);
    }
    void AddKey(EFI_INPUT_KEY key, uint64_t delay = 0) { groups_.push_back({delay, {key}}); }

    void Attach(host::Firmware& firmware) {
        last_ = firmware.now();
        firmware.keyboard().setDryHook([this, &firmware] { Deliver(firmware); });
    }

    bool UsedUp() const { return next_ == groups_.size(); }

private:
    struct Group {
        uint64_t delay;
        std::vector<EFI_INPUT_KEY> keys;
    };

    void Deliver(host::Firmware& firmware) {
        uint64_t now = firmware.now();
        if (next_ == groups_.size()) {
            if (now > last_ + 60 * kUnitsPerSecond) {
                host::EndRun(host::RunEnd::Ended, "the driver waits for a key the script lacks");
            }
            return;
        }
        if (now == last_ || now < last_ + groups_[next_].delay) {
            return;
        }
        for (const EFI_INPUT_KEY& key : groups_[next_].keys) {
            firmware.keyboard().pushKey(key);
        }
        next_++;
        last_ = now;
    }

    std::vector<Group> groups_;
    size_t next_ = 0;
    uint64_t last_ = 0;
};

class BootScreenTest : public VariableTableTest {
protected:
    void SetUp() override {
        VariableTableTest::SetUp();
        IndexVariables({{SETUP_VARIABLE_GUID, u"Setup", kNvBsRt, 0}});
        std::vector<std::optional<std::u16string>> strings(137, u"");
        strings[PASSWORD_BOX_TITLE_TOKEN] = kBoxTitle;
        strings[PASSWORD_NOTICE_TOKEN] = kNoticeText;
        strings[136] = kWarningText;
        ASSERT_EQ(InstallDriverStrings(firmware(), strings), EFI_SUCCESS);
        ASSERT_EQ(InitScreenBuffer(0x07), EFI_SUCCESS);
        firmware().framework().installStatusCode();
        ListenForAnnouncements();
        script.Attach(firmware());
        // Whatever the screens allocate, they free again, on every way out.
        MarkPool();
        ExpectNoLeaks();
    }

    void StoreSetup(const SetupImage& image) {
        Store(u"Setup", SETUP_VARIABLE_GUID, kNvBsRt, SetupBytes(image));
    }
    void StoreJumper(uint16_t state) {
        Store(u"67", SETUP_VARIABLE_GUID, kNvBsRt, {uint8_t(state), uint8_t(state >> 8)});
    }
    void StoreIntrusion(uint8_t state) {
        Store(u"ChsisIntr", SETUP_VARIABLE_GUID, kNvBsRt, {state});
    }
    bool IntrusionStored() { return Stored(u"ChsisIntr", SETUP_VARIABLE_GUID).has_value(); }
    std::optional<UINT16> Published(const std::u16string& name) {
        std::optional<Bytes> value = Stored(name, SETUP_VARIABLE_GUID);
        if (!value || value->size() != 2) {
            return std::nullopt;
        }
        return UINT16((*value)[0] | ((*value)[1] << 8));
    }

    static void Forget(const std::u16string& name) {
        (void)RuntimeServices->SetVariable(name.c_str(), &SETUP_VARIABLE_GUID, 0, 0, nullptr);
    }

    // The firmware's console control, switched to `mode` so that a switch back shows. It stays
    // installed as long as the machine, so the pool is marked again after it.
    EFI_CONSOLE_CONTROL_PROTOCOL* InstallConsoleControl(EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
        EFI_HANDLE handle = firmware().framework().installConsoleControl();
        EFI_CONSOLE_CONTROL_PROTOCOL* control = nullptr;
        EXPECT_EQ(BootServices->HandleProtocol(handle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
                                               reinterpret_cast<VOID**>(&control)),
                  EFI_SUCCESS);
        EXPECT_EQ(control->SetMode(control, mode), EFI_SUCCESS);
        MarkPool();
        return control;
    }
    EFI_CONSOLE_CONTROL_SCREEN_MODE ScreenMode() {
        return firmware().framework().consoleControlMode();
    }
    // The firmware's warning log holding `codes`; like the console control it outlives the test.
    void InstallWarningLog(const std::vector<uint32_t>& codes) {
        firmware().framework().installWarningLog(codes);
        MarkPool();
    }
    // The progress codes reported through the status-code protocol, in order.
    std::vector<UINT32> ProgressCodes() {
        std::vector<UINT32> codes;
        for (const host::StatusCodeReport& report : firmware().framework().statusCodes()) {
            if (report.type == EFI_PROGRESS_CODE) {
                codes.push_back(report.value);
            }
        }
        return codes;
    }

    host::RunResult Run(const std::function<void()>& body) { return host::RunDriver(body); }

    // How often the notice went out to the console as part of a row.
    int NoticesSent() {
        int count = 0;
        for (const host::ConsoleCall& call : firmware().console().calls()) {
            if (call.kind == host::ConsoleCallKind::OutputString &&
                call.text.find(kNoticeText) != std::u16string::npos) {
                count++;
            }
        }
        return count;
    }

    std::string ConsoleRow(uint32_t row) {
        return ToUtf8(firmware().console().rowText(row).c_str());
    }

    KeyScript script;
    // The prompt's announcements, by name, in the order they were heard.
    std::vector<std::string> announced;

private:
    struct Listener {
        std::vector<std::string>* heard;
        const char* name;
        const EFI_GUID* protocol;
    };

    static VOID EFIAPI Heard(EFI_EVENT, VOID* context) {
        auto* listener = static_cast<Listener*>(context);
        listener->heard->push_back(listener->name);
    }

    void ListenForAnnouncements() {
        for (Listener& listener : listeners_) {
            listener.heard = &announced;
            EFI_EVENT event = nullptr;
            ASSERT_EQ(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Heard, &listener,
                                                &event),
                      EFI_SUCCESS);
            VOID* registration = nullptr;
            ASSERT_EQ(BootServices->RegisterProtocolNotify(listener.protocol, event, &registration),
                      EFI_SUCCESS);
        }
    }

    Listener listeners_[5] = {
        {nullptr, "started", &PASSWORD_PROMPT_STARTED_GUID},
        {nullptr, "full", &PASSWORD_FULL_ACCESS_GIVEN_GUID},
        {nullptr, "user", &PASSWORD_USER_GIVEN_GUID},
        {nullptr, "failed", &PASSWORD_ATTEMPTS_FAILED_GUID},
        {nullptr, "ended", &PASSWORD_PROMPT_ENDED_GUID},
    };
};
