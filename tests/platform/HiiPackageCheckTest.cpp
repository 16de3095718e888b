/*
 * Feeds NewPack package lists that are malformed, altered byte by byte or cut short, and checks
 * that they are refused whole or can be read back. The cases start from the fixture's valid string
 * run and form package and break one thing. Refused lists go through ExpectRefused, which looks
 * for a changed handle or a leftover registration; accepted ones go through ReadEverything, which
 * removes them again so that the next round starts with an empty database. The last test makes
 * memory run out at one allocation after another and demands that nothing stays registered.
 */
#include "platform/framework/HiiPackageCheck.h"

#include "tests/platform/HiiTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Preset before a call that should fail, so that a write to the caller's handle shows.
constexpr EFI_HII_HANDLE UNTOUCHED_HANDLE = 0x7777;

class HiiPackageCheckTest : public HiiTest {
protected:
    // NewPack must refuse the list and keep nothing of it.
    void ExpectRefused(PackageList& list) {
        EFI_HII_HANDLE handle = UNTOUCHED_HANDLE;
        EXPECT_EQ(hii_->NewPack(hii_, list.get(), &handle), EFI_INVALID_PARAMETER);
        EXPECT_EQ(handle, UNTOUCHED_HANDLE);
        // This looks at the whole database, so the helper works only while no other package is
        // registered.
        EXPECT_TRUE(Handles().empty());
    }

    // A package NewPack took must read back without fault; then it goes again.
    void ReadEverything(EFI_HII_HANDLE handle) {
        // The ranges run past what the fixture's packages hold, whose highest token is 4 and
        // highest form 2, so lookups of absent entries are exercised too. The results are ignored
        // because a changed package may rightly give other text or none.
        for (STRING_REF token = 0; token < 8; token++) {
            GetText(handle, token, nullptr, TRUE);
            GetText(handle, token, u"fra", FALSE);
        }
        EFI_STATUS status = EFI_SUCCESS;
        for (EFI_FORM_ID form = 0; form < 4; form++) {
            GetForm(handle, form, &status);
        }
        EXPECT_EQ(hii_->RemovePack(hii_, handle), EFI_SUCCESS);
    }
};

// Offsets in the first pack of TwoLanguages' run.
constexpr size_t PACK_LENGTH = 0;
constexpr size_t PACK_TYPE = 4;
constexpr size_t LANGUAGE_NAME = 6;
constexpr size_t STRING_COUNT = 14;
// The offset table follows the header with 4 bytes per token, so the entry of token 2 lies 8 bytes
// into it.
constexpr size_t TOKEN_2_OFFSET = STRING_PACK_HEADER + 2 * 4;

TEST_F(HiiPackageCheckTest, MalformedPackagesAreRefusedWhole) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> corrupt;
    };
    // p[0] is the string run and p[1] the form package. The packs of a run lie end to end, so the
    // length in the first pack is also the offset of the second, which is how the two "second
    // pack" cases find their target.
    const Case cases[] = {
        {"string pack shorter than its header", [](auto& p) { PutUint32(p[0], PACK_LENGTH, 10); }},
        {"zero strings", [](auto& p) { PutUint32(p[0], STRING_COUNT, 0); }},
        {"offset table past the end", [](auto& p) { PutUint32(p[0], STRING_COUNT, 1000); }},
        {"string offset past the end",
         [](auto& p) { PutUint32(p[0], TOKEN_2_OFFSET, GetUint32(p[0], PACK_LENGTH) + 10); }},
        {"string offset inside the offset table",
         [](auto& p) { PutUint32(p[0], TOKEN_2_OFFSET, STRING_PACK_HEADER); }},
        {"last string cut by the pack length",
         [](auto& p) { PutUint32(p[0], PACK_LENGTH, GetUint32(p[0], PACK_LENGTH) - 2); }},
        {"language codes past the end",
         [](auto& p) { PutUint32(p[0], LANGUAGE_NAME, GetUint32(p[0], PACK_LENGTH)); }},
        {"language code of two letters",
         [](auto& p) {
             p[0] = StringRun({{u"en", u"English", {u"x"}}});
         }},
        {"second pack of another type",
         [](auto& p) { PutUint16(p[0], GetUint32(p[0], PACK_LENGTH) + PACK_TYPE, EFI_HII_IFR); }},
        {"second pack shorter than a header",
         [](auto& p) { PutUint32(p[0], GetUint32(p[0], PACK_LENGTH), 3); }},
        {"one language twice",
         [](auto& p) {
             p[0] = StringRun({TwoLanguages()[0], TwoLanguages()[0]});
         }},
        {"run without a pack", [](auto& p) { p[0] = StringRun({}); }},
        {"IFR op of length 0", [](auto& p) { p[1][sizeof(EFI_HII_IFR_PACK) + 1] = 0; }},
        {"IFR op past the end", [](auto& p) { p[1][p[1].size() - 1] = 3; }},
        {"IFR package shorter than its header", [](auto& p) { PutUint32(p[1], PACK_LENGTH, 4); }},
        {"two IFR packages", [](auto& p) { p.push_back(TwoFormIfr()); }},
        {"font glyphs past the end",
         [](auto& p) {
             p.push_back(FontPackage({EFI_NARROW_GLYPH{u'A', 0, {}}}, {}));
             // The package carries one glyph; the changed field makes it claim more than its bytes
             // hold.
             PutUint16(p.back(), 6, 2);
         }},
        {"unknown package type", [](auto& p) { PutUint16(p[1], PACK_TYPE, 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The packages are built anew for each case, since a corruption changes them in place or
        // adds one.
        std::vector<Bytes> packages = {StringRun(TwoLanguages()), TwoFormIfr()};
        c.corrupt(packages);
        PackageList list(std::move(packages));
        ExpectRefused(list);
    }
}

TEST_F(HiiPackageCheckTest, ARecordWithoutPackagesOrWithANullOneIsRefused) {
    PackageList list({StringRun(TwoLanguages())});
    EFI_HII_PACKAGES* empty = list.get();
    // The list still points at its package; the count alone makes it empty.
    empty->NumberOfPackages = 0;
    EFI_HII_HANDLE handle = UNTOUCHED_HANDLE;
    EXPECT_EQ(hii_->NewPack(hii_, empty, &handle), EFI_INVALID_PARAMETER);

    // Two package slots, the second left null.
    std::vector<uint64_t> record(HiiPackagesSize(2) / sizeof(uint64_t), 0);
    EFI_HII_PACKAGES* packages = reinterpret_cast<EFI_HII_PACKAGES*>(record.data());
    packages->NumberOfPackages = 2;
    // The first slot borrows a valid package, so the null one is left as the reason for the
    // refusal. The list must outlive the call because the record only points into it.
    HiiPackageList(packages)[0] = HiiPackageList(list.get())[0];
    EXPECT_EQ(hii_->NewPack(hii_, packages, &handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->NewPack(hii_, nullptr, &handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(hii_->NewPack(hii_, list.get(), nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(handle, UNTOUCHED_HANDLE);
    EXPECT_TRUE(Handles().empty());
}

// The pack lengths themselves stay out of this loop: a length larger than the memory behind it
// breaks the contract of every reader of a bare package pointer. The truncation tests below
// shorten them instead.
TEST_F(HiiPackageCheckTest, FlippedHeaderAndTableBytesAreTakenOrRefusedCleanly) {
    const Bytes original = StringRun(TwoLanguages());
    // English has four entries, the absent token 3 included, so the table takes 4 * 4 = 16 bytes
    // after the header.
    const size_t tableEnd = STRING_PACK_HEADER + 4 * TwoLanguages()[0].strings.size();
    for (size_t at = PACK_TYPE; at < tableEnd; at++) {
        // XOR with these flips the lowest bit, the highest bit or all eight, so the byte always
        // changes whatever it held.
        for (uint8_t pattern : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(pattern));
            PackageList list({original, TwoFormIfr()});
            list.packages()[0][at] ^= pattern;
            EFI_HII_HANDLE handle = 0;
            EFI_STATUS status = hii_->NewPack(hii_, list.get(), &handle);
            // A changed byte may leave a package that is still valid, so both outcomes are
            // accepted, but no third status.
            ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER) << status;
            if (status == EFI_SUCCESS) {
                ReadEverything(handle);
            }
        }
    }
}

TEST_F(HiiPackageCheckTest, AStringPackCutAnywhereIsRefused) {
    const Bytes original = StringRun({TwoLanguages()[0]});
    const uint32_t length = GetUint32(original, PACK_LENGTH);
    for (uint32_t cut = 0; cut < length; cut++) {
        SCOPED_TRACE(cut);
        PackageList list({original});
        // Only the length field shrinks while the bytes behind it stay, so the refusal must come
        // from checking against that field and not from the contents.
        PutUint32(list.packages()[0], PACK_LENGTH, cut);
        ExpectRefused(list);
    }
}

TEST_F(HiiPackageCheckTest, AnIfrPackageCutBetweenOpsIsShorterAndCutInsideOneIsRefused) {
    const Bytes original = TwoFormIfr();
    std::set<uint32_t> boundaries;
    // Byte 1 of an op is its length. The ops here take 36, 6, 4, 2 and so on, so after a header of
    // h bytes the boundaries are h, h + 36, h + 42, h + 46, h + 48 up to the end. The header alone
    // counts as a boundary, so a package without ops is accepted.
    for (size_t at = sizeof(EFI_HII_IFR_PACK); at <= original.size(); at += original[at + 1]) {
        boundaries.insert(static_cast<uint32_t>(at));
        // The loop has to leave before its step, which would read a length byte past the end.
        if (at == original.size()) {
            break;
        }
    }
    for (uint32_t cut = 0; cut < original.size(); cut++) {
        SCOPED_TRACE(cut);
        PackageList list({original});
        PutUint32(list.packages()[0], PACK_LENGTH, cut);
        if (boundaries.count(cut) == 0) {
            ExpectRefused(list);
            continue;
        }
        // What comes back is the shorter package, its length field as it was cut.
        const Bytes expected(list.packages()[0].begin(), list.packages()[0].begin() + cut);
        EFI_HII_HANDLE handle = Register(list);
        EFI_STATUS status = EFI_SUCCESS;
        // Form 0 asks for the whole package, header included.
        EXPECT_EQ(GetForm(handle, 0, &status), expected);
        ReadEverything(handle);
    }
}

TEST_F(HiiPackageCheckTest, ShortMemoryLeavesNothingBehind) {
    // Each round lets one more allocation succeed, so the failure moves through NewPack's
    // allocations in turn until a round has enough and the call succeeds.
    for (int64_t allowed = 0;; allowed++) {
        SCOPED_TRACE(allowed);
        PackageList list({StringRun(TwoLanguages()), TwoFormIfr(),
                          FontPackage({EFI_NARROW_GLYPH{0xE000, 0, {}}}, {})});
        EFI_HII_HANDLE handle = UNTOUCHED_HANDLE;
        firmware().failAllocationsAfter(allowed);
        EFI_STATUS status = hii_->NewPack(hii_, list.get(), &handle);
        // The limit is lifted before the checks, so that NewPack alone runs short of memory.
        firmware().failAllocationsAfter(-1);
        if (status == EFI_SUCCESS) {
            EXPECT_EQ(GetText(handle, 2).text, u"Boot");
            break;
        }
        ASSERT_EQ(status, EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(handle, UNTOUCHED_HANDLE);
        EXPECT_TRUE(Handles().empty());
        // Bounds the loop in case NewPack keeps failing however much it is allowed.
        ASSERT_LT(allowed, 100);
    }
}

} // namespace
