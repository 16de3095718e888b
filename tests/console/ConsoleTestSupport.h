// What the console and form-string tests share: a fixture that resets the driver's screen, message
// area and HII globals around each test and installs the print protocol, and a tiny HII protocol
// whose widths, strings and failures a test sets.
#pragma once

#include "console/MessageArea.h"
#include "console/ScreenBuffer.h"
#include "core/Globals.h"
#include "core/Memory.h"
#include "efi/framework/Hii.h"
#include "forms/FormStrings.h"
#include "platform/framework/PrintProtocol.h"
#include "platform/host/TextConsole.h"
#include "tests/support/HostTest.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Framework HII answers from tables: every character has a narrow glyph except those listed as
// wide or missing; strings live under (handle, token) in one language.
class FakeHii {
public:
    FakeHii() {
        table_.protocol.TestString = TestString;
        table_.protocol.GetString = GetString;
        table_.protocol.NewString = NewString;
        table_.protocol.GetForms = GetForms;
        table_.protocol.FindHandles = FindHandles;
        table_.owner = this;
    }
    FakeHii(const FakeHii&) = delete;
    FakeHii& operator=(const FakeHii&) = delete;

    EFI_HII_PROTOCOL* protocol() { return &table_.protocol; }

    std::set<char16_t> wide;
    std::set<char16_t> missing;
    std::map<std::pair<EFI_HII_HANDLE, STRING_REF>, std::u16string> strings;
    std::vector<uint8_t> forms;
    std::vector<EFI_HII_HANDLE> handles;

    // The result of the first or second call of a two-call fetch, when set to other than success.
    EFI_STATUS firstCallStatus = EFI_SUCCESS;
    EFI_STATUS secondCallStatus = EFI_SUCCESS;
    // NewString: the status, the token a new string gets, and every call as it came.
    EFI_STATUS newStringStatus = EFI_SUCCESS;
    // GetString hands out the text without its NUL, as a faulty database might.
    bool unterminated = false;
    STRING_REF nextToken = 100;
    struct NewStringCall {
        std::u16string language;
        EFI_HII_HANDLE handle;
        STRING_REF token;
        std::u16string text;
    };
    std::vector<NewStringCall> newStringCalls;
    std::vector<EFI_HII_HANDLE> getStringHandles;
    // The code units from the string's start to where each TestString call stopped, added up:
    // the work of a database that reads the width markers from the start on every call.
    UINTN testedUnits = 0;

private:
    // The protocol comes first, so that members find their fake from This.
    struct Table {
        EFI_HII_PROTOCOL protocol;
        FakeHii* owner;
    };

    static FakeHii& From(EFI_HII_PROTOCOL* This) { return *reinterpret_cast<Table*>(This)->owner; }

    // Serves a fetch the way the database does: the size first, then the bytes.
    EFI_STATUS serve(const void* data, UINTN size, UINTN* length, void* buffer) {
        EFI_STATUS forced = buffer != nullptr ? secondCallStatus : firstCallStatus;
        if (forced != EFI_SUCCESS) {
            return forced;
        }
        if (*length < size || buffer == nullptr) {
            *length = size;
            return EFI_BUFFER_TOO_SMALL;
        }
        std::copy_n(static_cast<const uint8_t*>(data), size, static_cast<uint8_t*>(buffer));
        *length = size;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI TestString(EFI_HII_PROTOCOL* This, CHAR16* text, UINT32* first,
                                        UINT32* size) {
        FakeHii& hii = From(This);
        EFI_STATUS status = hii.test(text, first, size);
        hii.testedUnits += *first + 1;
        return status;
    }

    EFI_STATUS test(const CHAR16* text, UINT32* first, UINT32* size) const {
        for (;; ++*first) {
            char16_t character = text[*first];
            if (character == 0) {
                return EFI_SUCCESS;
            }
            if (missing.count(character) != 0) {
                return EFI_NOT_FOUND;
            }
            if (character != NARROW_CHAR && character != WIDE_CHAR) {
                *size += wide.count(character) != 0 ? 2 * GLYPH_HEIGHT : GLYPH_HEIGHT;
            }
        }
    }

    static EFI_STATUS EFIAPI GetString(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE handle,
                                       STRING_REF token, BOOLEAN, CHAR16*, UINTN* length,
                                       EFI_STRING buffer) {
        FakeHii& hii = From(This);
        hii.getStringHandles.push_back(handle);
        auto found = hii.strings.find({handle, token});
        if (found == hii.strings.end()) {
            return EFI_NOT_FOUND;
        }
        UINTN size = (found->second.size() + (hii.unterminated ? 0 : 1)) * 2;
        return hii.serve(found->second.c_str(), size, length, buffer);
    }

    static EFI_STATUS EFIAPI NewString(EFI_HII_PROTOCOL* This, CHAR16* language,
                                       EFI_HII_HANDLE handle, STRING_REF* reference, CHAR16* text) {
        FakeHii& hii = From(This);
        hii.newStringCalls.push_back({language, handle, *reference, text});
        if (hii.newStringStatus != EFI_SUCCESS) {
            return hii.newStringStatus;
        }
        if (*reference == 0) {
            *reference = hii.nextToken++;
        }
        hii.strings[{handle, *reference}] = text;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI GetForms(EFI_HII_PROTOCOL* This, EFI_HII_HANDLE, EFI_FORM_ID,
                                      UINTN* length, UINT8* buffer) {
        FakeHii& hii = From(This);
        return hii.serve(hii.forms.data(), hii.forms.size(), length, buffer);
    }

    static EFI_STATUS EFIAPI FindHandles(EFI_HII_PROTOCOL* This, UINT16* length,
                                         EFI_HII_HANDLE* buffer) {
        FakeHii& hii = From(This);
        UINTN size = *length;
        EFI_STATUS status = hii.serve(hii.handles.data(), hii.handles.size() * 2, &size, buffer);
        *length = static_cast<UINT16>(size);
        return status;
    }

    Table table_{};
};

// Resets every console global the driver keeps, so no test sees another's screen; installs the
// print protocol, which the firmware does not install by itself.
class ConsoleTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(InstallPrintProtocol(&handle), EFI_SUCCESS);
    }

    // Installs the fake HII so that BindHii finds it, and teaches the console the same widths.
    void UseFakeHii() {
        EFI_HANDLE handle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&handle, &EFI_HII_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, hii.protocol()),
                  EFI_SUCCESS);
        firmware().console().setWideRule(
            [this](char16_t character) { return hii.wide.count(character) != 0; });
    }

    FakeHii hii;
};

// The characters of one row of LiveScreen, or of the part of it from `column` on.
inline std::u16string LiveRow(UINTN row, UINTN column = 0) {
    const CHAR16* start = LiveScreen->characters + row * ScreenColumns + column;
    return std::u16string(start, start + (ScreenColumns - column));
}
