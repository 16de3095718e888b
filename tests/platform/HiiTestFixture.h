// A host firmware with a fresh HII database on the built-in font, and the two-call reads a
// driver makes through the protocol. Every test proves it leaves no pool memory behind.
#pragma once

#include "platform/framework/HiiDatabase.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/HostTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class HiiTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ExpectNoLeaks();
        ASSERT_EQ(CreateHiiDatabase(BuiltInFont(), &database_), EFI_SUCCESS);
        hii_ = &database_->Protocol;
    }

    void TearDown() override {
        DestroyHiiDatabase(&database_);
        HostTest::TearDown();
    }

    EFI_HII_HANDLE Register(PackageList& list) {
        EFI_HII_HANDLE handle = 0;
        EXPECT_EQ(hii_->NewPack(hii_, list.get(), &handle), EFI_SUCCESS);
        return handle;
    }

    EFI_HII_HANDLE Register(std::vector<Bytes> packages) {
        PackageList list(std::move(packages));
        return Register(list);
    }

    struct Text {
        EFI_STATUS status;
        std::u16string text;
    };

    // GetString as a driver calls it: once to learn the size, then into a buffer of that size.
    Text GetText(EFI_HII_HANDLE handle, STRING_REF token, const char16_t* language = nullptr,
                 BOOLEAN raw = TRUE) {
        std::vector<CHAR16> code = ToChar16(language == nullptr ? u"" : language);
        CHAR16* languageArgument = language == nullptr ? nullptr : code.data();
        UINTN length = 0;
        EFI_STATUS status =
            hii_->GetString(hii_, handle, token, raw, languageArgument, &length, nullptr);
        if (status != EFI_BUFFER_TOO_SMALL) {
            return {status, u""};
        }
        std::vector<CHAR16> buffer(length / sizeof(CHAR16) + 1, 0xAAAA);
        status =
            hii_->GetString(hii_, handle, token, raw, languageArgument, &length, buffer.data());
        return {status, FromChar16(buffer.data(), length / sizeof(CHAR16))};
    }

    Bytes GetForm(EFI_HII_HANDLE handle, EFI_FORM_ID formId, EFI_STATUS* status) {
        UINTN length = 0;
        *status = hii_->GetForms(hii_, handle, formId, &length, nullptr);
        if (*status != EFI_BUFFER_TOO_SMALL) {
            return {};
        }
        Bytes buffer(length);
        *status = hii_->GetForms(hii_, handle, formId, &length, buffer.data());
        buffer.resize(length);
        return buffer;
    }

    std::vector<EFI_HII_HANDLE> Handles() {
        UINT16 length = 0;
        if (hii_->FindHandles(hii_, &length, nullptr) != EFI_BUFFER_TOO_SMALL) {
            return {};
        }
        std::vector<EFI_HII_HANDLE> handles(length / sizeof(EFI_HII_HANDLE));
        EXPECT_EQ(hii_->FindHandles(hii_, &length, handles.data()), EFI_SUCCESS);
        return handles;
    }

    HiiDatabase* database_ = nullptr;
    EFI_HII_PROTOCOL* hii_ = nullptr;
};

// English and French strings: English lacks token 3 and stops there; French has token 4 too.
inline std::vector<LanguageStrings> TwoLanguages() {
    return {{u"eng", u"English", {u"eng", u"English", u"Boot", std::nullopt}},
            {u"fra",
             u"Fran\u00E7ais",
             {u"fra", u"Fran\u00E7ais", u"D\u00E9marrage", u"Seulement", u"Quitter"}}};
}

// Framework IFR ops as a form set holds them.
inline Bytes FormSetOp() {
    Bytes op(36, 0);
    op[0] = 0x0E;
    op[1] = 36;
    return op;
}

inline Bytes FormOp(uint16_t formId, uint16_t title) {
    return {0x01, 6, uint8_t(formId), uint8_t(formId >> 8), uint8_t(title), uint8_t(title >> 8)};
}

inline Bytes SubtitleOp(uint16_t token) {
    return {0x02, 4, uint8_t(token), uint8_t(token >> 8)};
}
inline Bytes EndFormOp() {
    return {0x0B, 2};
}
inline Bytes EndFormSetOp() {
    return {0x0D, 2};
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Two forms; the second has two subtitles.
inline Bytes TwoFormIfr() {
    return IfrPackage(Join({FormSetOp(), FormOp(1, 2), SubtitleOp(3), EndFormOp(), FormOp(2, 4),
                            SubtitleOp(5), SubtitleOp(6), EndFormOp(), EndFormSetOp()}));
}
