// The boot log at the firmware's seams: variable writes and deletes with their bytes, failed
// writes with their status, announcements (null interfaces) and, when asked, text output.
#include "sim/BootLog.h"

#include "bootflow/SetupEntry.h"
#include "platform/host/Firmware.h"
#include "platform/host/ProtocolDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The namespace of the UEFI global variables. The log prints it as the word global, while OTHER is
// printed in full.
constexpr EFI_GUID GLOBAL = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID OTHER = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// Non-volatile 1, boot services 2 and runtime 4 together, which the log prints as nv,bs,rt.
constexpr UINT32 NV_BS_RT = 7;

// Reduces the log to its texts in order, so that one comparison also catches missing, extra or
// misplaced entries.
std::vector<std::string> Texts(const sim::BootLog& log) {
    std::vector<std::string> texts;
    for (const sim::BootLogEntry& entry : log.entries()) {
        texts.push_back(entry.text);
    }
    return texts;
}

TEST(BootLogTest, WritesAndDeletesShowTheirBytesAndFailures) {
    host::Firmware firmware;
    // Text output is off and at most 4 data bytes are shown: the 4 bytes of BootOrder appear
    // whole, the 6 of Long as 01020304 and a count of the 2 left out.
    sim::BootLog log({false, 4});
    log.Attach(firmware);
    EFI_SET_VARIABLE set = firmware.runtimeServices()->SetVariable;
    const uint8_t ORDER[] = {0x00, 0x00, 0x01, 0x00};
    const uint8_t LONG[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(set(u"BootOrder", &GLOBAL, NV_BS_RT, sizeof(ORDER), ORDER), EFI_SUCCESS);
    EXPECT_EQ(set(u"Long", &OTHER, 2, sizeof(LONG), LONG), EFI_SUCCESS);
    // A size of zero deletes the variable, so the log calls it a delete and leaves out attributes,
    // size and data. The next call deletes a variable that was not written, and is logged with its
    // failure.
    EXPECT_EQ(set(u"BootOrder", &GLOBAL, NV_BS_RT, 0, nullptr), EFI_SUCCESS);
    EXPECT_EQ(set(u"Missing", &GLOBAL, 0, 0, nullptr), EFI_NOT_FOUND);
    // Runtime access without boot-services access is refused.
    EXPECT_EQ(set(u"Bad", &OTHER, 4, 1, LONG), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Texts(log), (std::vector<std::string>{
                              "write BootOrder global nv,bs,rt size 4 00000100",
                              "write Long 12345678-9ABC-DEF0-0123-456789ABCDEF bs size 6 "
                              "01020304...(+2 bytes)",
                              "delete BootOrder global",
                              "delete Missing global failed EFI_NOT_FOUND",
                              "write Bad 12345678-9ABC-DEF0-0123-456789ABCDEF rt size 1 01 "
                              "failed EFI_INVALID_PARAMETER",
                          }));
}

TEST(BootLogTest, NullInterfacesAreAnnouncementsAndTextOutputIsLoggedWhenAsked) {
    for (bool textOutput : {false, true}) {
        SCOPED_TRACE(textOutput);
        host::Firmware firmware;
        sim::BootLog log({textOutput, 64});
        log.Attach(firmware);
        EFI_BOOT_SERVICES* services = firmware.bootServices();
        EFI_HANDLE handle = nullptr;
        int interface = 0;
        // A real interface is not an announcement, so this install must leave no line in the log
        // in either pass.
        ASSERT_EQ(
            services->InstallProtocolInterface(&handle, &OTHER, EFI_NATIVE_INTERFACE, &interface),
            EFI_SUCCESS);
        // Cleared so that the next install makes a new handle instead of adding to the one just
        // returned.
        handle = nullptr;
        ASSERT_EQ(services->InstallMultipleProtocolInterfaces(&handle, &SETUP_ENTERED_PROTOCOL_GUID,
                                                              nullptr, nullptr),
                  EFI_SUCCESS);
        EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = firmware.systemTable()->ConOut;
        out->SetAttribute(out, 0x1F);
        out->SetCursorPosition(out, 3, 4);
        out->OutputString(out, const_cast<CHAR16*>(u"Hi"));
        UINTN columns = 0;
        UINTN rows = 0;
        // A mode query changes nothing on the screen and is absent from the expected lines even
        // with text output on. The refused cursor move after it is logged with its status.
        out->QueryMode(out, 0, &columns, &rows);
        out->SetCursorPosition(out, 999, 0);
        std::vector<std::string> expected = {"announce setup entered"};
        if (textOutput) {
            expected.insert(expected.end(),
                            {"text SetAttribute(0x1F)", "text SetCursorPosition(3, 4)",
                             "text OutputString(\"Hi\")",
                             "text SetCursorPosition(999, 0) failed EFI_UNSUPPORTED"});
        }
        EXPECT_EQ(Texts(log), expected);
    }
}

} // namespace
