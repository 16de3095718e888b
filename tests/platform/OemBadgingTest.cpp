// The OEM-badging stand-in: the instance walk per kind of picture, the copies it hands out, the
// text-location rule, the quiet behaviour without pictures, and creation under memory pressure.
#include "platform/framework/OemBadging.h"

#include "core/Globals.h"
#include "tests/support/HostTest.h"

#include <string>
#include <vector>

namespace {

// Holds everything one GetImage call gives back. The bytes are filled only on success, so an empty
// vector goes with any other status.
struct Got {
    EFI_STATUS status;
    std::vector<uint8_t> bytes;
    EFI_BADGING_FORMAT format;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute;
    UINTN x, y;
};

class OemBadgingTest : public HostTest {
protected:
    void TearDown() override {
        DestroyOemBadgingStandIn(&badging_);
        HostTest::TearDown();
    }

    // Creates the stand-in over pictures whose bytes are their names.
    void Create(const std::vector<std::string>& names, const std::vector<UINT32>& types) {
        std::vector<BadgingImage> images;
        for (size_t index = 0; index < names.size(); index++) {
            // Every field follows from the list position, so a mixed-up record shows. Position 1,
            // for example, becomes a JPEG with display attribute 2 at x 10, y 20.
            images.push_back(
                {types[index], index % 2 ? EfiBadgingFormatJPEG : EfiBadgingFormatBMP,
                 reinterpret_cast<const UINT8*>(names[index].data()), names[index].size(),
                 static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(index + 1), 10 * index, 20 * index});
        }
        ASSERT_EQ(CreateOemBadgingStandIn(images.data(), images.size(), &badging_), EFI_SUCCESS);
    }

    // One GetImage call; the picture is checked to be the caller's own pool buffer and freed.
    Got Get(UINT32* instance, UINT32 type) {
        // Zeroed first, so a failed call returns no bytes and no leftover values. The type is a
        // local copy, while instance stays the caller's variable and carries the walk from one
        // call to the next.
        Got got{};
        UINT8* data = nullptr;
        UINTN size = 0;
        got.status = badging_->Protocol.GetImage(&badging_->Protocol, instance, &type, &got.format,
                                                 &data, &size, &got.attribute, &got.x, &got.y);
        if (got.status == EFI_SUCCESS) {
            EXPECT_TRUE(firmware().pool().isLivePool(data));
            // The bytes are copied out before the buffer goes back to the pool, so a test may keep
            // the result after the free.
            got.bytes.assign(data, data + size);
            BootServices->FreePool(data);
        }
        return got;
    }

    static std::string Text(const Got& got) {
        return std::string(got.bytes.begin(), got.bytes.end());
    }

    // Null until a creation succeeds. The tests for refused creation rely on it staying null, and
    // DestroyOemBadgingStandIn sets it back to null.
    OemBadgingStandIn* badging_ = nullptr;
};

// Instances count within one kind, not over the whole list: the badges sit at list positions 1, 3
// and 4 but are reached as instances 0, 1 and 2. Kind 7 has no pictures, so its walk ends on the
// first call.
TEST_F(OemBadgingTest, EachKindIsNumberedFromZeroInListOrder) {
    ExpectNoLeaks();
    Create({"logo-a", "badge-b", "logo-c", "badge-d", "badge-e"},
           {BADGING_TYPE_LOGO, BADGING_TYPE_BADGE, BADGING_TYPE_LOGO, BADGING_TYPE_BADGE,
            BADGING_TYPE_BADGE});
    const struct {
        UINT32 type;
        std::vector<std::string> expected;
    } walks[] = {{BADGING_TYPE_LOGO, {"logo-a", "logo-c"}},
                 {BADGING_TYPE_BADGE, {"badge-b", "badge-d", "badge-e"}},
                 {7, {}}};
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.type);
        // Each kind starts its own walk at zero. A successful call moves the value on by one, so
        // it already names the next picture when passed in again.
        UINT32 instance = 0;
        for (size_t index = 0; index < walk.expected.size(); index++) {
            Got got = Get(&instance, walk.type);
            ASSERT_EQ(got.status, EFI_SUCCESS);
            EXPECT_EQ(Text(got), walk.expected[index]);
            EXPECT_EQ(instance, index + 1);
        }
        // The call after the last picture reports the end and must leave the instance alone. For
        // the logos it stays at 2.
        EXPECT_EQ(Get(&instance, walk.type).status, EFI_NOT_FOUND);
        EXPECT_EQ(instance, walk.expected.size());
    }
}

// The badge is second in the list but first of its kind, so instance 0 finds it. The expected
// values are those Create gives position 1: JPEG, attribute 2 (right top), x 10 and y 20.
TEST_F(OemBadgingTest, HandsOutFormatPlacementAndPosition) {
    Create({"logo", "badge"}, {BADGING_TYPE_LOGO, BADGING_TYPE_BADGE});
    UINT32 instance = 0;
    Got badge = Get(&instance, BADGING_TYPE_BADGE);
    ASSERT_EQ(badge.status, EFI_SUCCESS);
    EXPECT_EQ(badge.format, EfiBadgingFormatJPEG);
    EXPECT_EQ(badge.attribute, EfiBadgingDisplayAttributeRightTop);
    EXPECT_EQ(badge.x, 10u);
    EXPECT_EQ(badge.y, 20u);
}

// The stand-in keeps copies: the caller's pictures may go away after creation.
TEST_F(OemBadgingTest, KeepsItsOwnCopyOfThePictures) {
    std::vector<UINT8> bytes = {'B', 'M', 1, 2, 3};
    BadgingImage image = {BADGING_TYPE_LOGO,
                          EfiBadgingFormatBMP,
                          bytes.data(),
                          bytes.size(),
                          EfiBadgingDisplayAttributeCenter,
                          0,
                          0};
    ASSERT_EQ(CreateOemBadgingStandIn(&image, 1, &badging_), EFI_SUCCESS);
    bytes.assign(bytes.size(), 0);
    UINT32 instance = 0;
    Got got = Get(&instance, BADGING_TYPE_LOGO);
    EXPECT_EQ(got.bytes, (std::vector<uint8_t>{'B', 'M', 1, 2, 3}));
}

TEST_F(OemBadgingTest, TextLocationsFollowTheScreen) {
    Create({"logo"}, {BADGING_TYPE_LOGO});
    // The expected positions fit one rule per location. The setup prompt is centred as a text 240
    // wide and sits 100 above the bottom: (800 - 240) / 2 = 280 and 600 - 100 = 500. The POST code
    // sits 64 from the right and 40 from the bottom: 800 - 64 = 736 and 600 - 40 = 560. When a
    // subtraction would go below zero, as with 200 - 240, the result is 0 and must not wrap around
    // in the unsigned type.
    const struct {
        UINT32 location;
        UINTN width, height;
        EFI_STATUS status;
        UINTN x, y;
    } cases[] = {
        {BADGING_TEXT_SETUP_PROMPT, 800, 600, EFI_SUCCESS, 280, 500},
        {BADGING_TEXT_POST_CODE, 800, 600, EFI_SUCCESS, 736, 560},
        {BADGING_TEXT_SETUP_PROMPT, 1024, 768, EFI_SUCCESS, 392, 668},
        {BADGING_TEXT_POST_CODE, 1024, 768, EFI_SUCCESS, 960, 728},
        // A screen too small for the rule puts the text at its edge rather than off it.
        {BADGING_TEXT_SETUP_PROMPT, 200, 80, EFI_SUCCESS, 0, 0},
        {BADGING_TEXT_POST_CODE, 50, 30, EFI_SUCCESS, 0, 0},
        {0, 800, 600, EFI_INVALID_PARAMETER, 0, 0},
        {3, 800, 600, EFI_INVALID_PARAMETER, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.location) + " on " + std::to_string(row.width) + "x" +
                     std::to_string(row.height));
        // No row expects 12345, so a call that reports success without writing both outputs fails
        // the comparison.
        UINTN x = 12345, y = 12345;
        EXPECT_EQ(badging_->Protocol.GetTextLocation(&badging_->Protocol, row.location, row.width,
                                                     row.height, &x, &y),
                  row.status);
        if (row.status == EFI_SUCCESS) {
            EXPECT_EQ(x, row.x);
            EXPECT_EQ(y, row.y);
        }
    }
}

// A board without pictures: no image of either kind and no place for text over a logo.
TEST_F(OemBadgingTest, WithoutPicturesEverythingIsNotFound) {
    // A null list is accepted only together with a count of zero;
    // CreationRefusesPicturesWithoutBytes covers null with a count of one.
    ASSERT_EQ(CreateOemBadgingStandIn(nullptr, 0, &badging_), EFI_SUCCESS);
    for (UINT32 type : {BADGING_TYPE_LOGO, BADGING_TYPE_BADGE}) {
        UINT32 instance = 0;
        EXPECT_EQ(Get(&instance, type).status, EFI_NOT_FOUND);
    }
    UINTN x = 0, y = 0;
    // Both locations are valid and succeed once there are pictures, so the answer here is "not
    // found" and not "invalid parameter".
    for (UINT32 location : {BADGING_TEXT_SETUP_PROMPT, BADGING_TEXT_POST_CODE}) {
        EXPECT_EQ(
            badging_->Protocol.GetTextLocation(&badging_->Protocol, location, 800, 600, &x, &y),
            EFI_NOT_FOUND);
    }
}

TEST_F(OemBadgingTest, AFailedCopyLeavesTheInstanceWhereItWas) {
    Create({"logo"}, {BADGING_TYPE_LOGO});
    UINT32 instance = 0;
    // Zero lets no further allocation through, so the copy made for the caller fails; -1 lifts the
    // limit again. The instance may advance only once the copy exists, otherwise a retry would
    // skip this picture.
    firmware().failAllocationsAfter(0);
    EXPECT_EQ(Get(&instance, BADGING_TYPE_LOGO).status, EFI_OUT_OF_RESOURCES);
    firmware().failAllocationsAfter(-1);
    EXPECT_EQ(instance, 0u);
    EXPECT_EQ(Get(&instance, BADGING_TYPE_LOGO).status, EFI_SUCCESS);
}

TEST_F(OemBadgingTest, RefusesMissingArguments) {
    Create({"logo"}, {BADGING_TYPE_LOGO});
    EFI_OEM_BADGING_PROTOCOL* protocol = &badging_->Protocol;
    // Each call below leaves out exactly one pointer and passes the others properly, so the
    // refusal can only come from that one. The instance must still be 0 after all of them.
    UINT32 instance = 0, type = 0;
    EFI_BADGING_FORMAT format{};
    UINT8* data = nullptr;
    UINTN size = 0, x = 0, y = 0;
    EFI_BADGING_DISPLAY_ATTRIBUTE attribute{};
    EXPECT_EQ(
        protocol->GetImage(protocol, nullptr, &type, &format, &data, &size, &attribute, &x, &y),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        protocol->GetImage(protocol, &instance, &type, &format, nullptr, &size, &attribute, &x, &y),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(protocol->GetImage(protocol, &instance, &type, &format, &data, &size, &attribute, &x,
                                 nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(protocol->GetTextLocation(protocol, 1, 800, 600, nullptr, &y), EFI_INVALID_PARAMETER);
    EXPECT_EQ(instance, 0u);
}

TEST_F(OemBadgingTest, CreationRefusesPicturesWithoutBytes) {
    const UINT8 byte = 0;
    // One good picture, one with a size but no data, and one with data but no size. The first
    // creation call takes the good one together with the second, which shows that a single bad
    // picture refuses the whole list. The third is then tried alone.
    BadgingImage images[] = {
        {BADGING_TYPE_LOGO, EfiBadgingFormatBMP, &byte, 1, EfiBadgingDisplayAttributeCenter, 0, 0},
        {BADGING_TYPE_BADGE, EfiBadgingFormatBMP, nullptr, 1, EfiBadgingDisplayAttributeCenter, 0,
         0},
        {BADGING_TYPE_BADGE, EfiBadgingFormatBMP, &byte, 0, EfiBadgingDisplayAttributeCenter, 0, 0},
    };
    EXPECT_EQ(CreateOemBadgingStandIn(images, 2, &badging_), EFI_INVALID_PARAMETER);
    EXPECT_EQ(CreateOemBadgingStandIn(images + 2, 1, &badging_), EFI_INVALID_PARAMETER);
    EXPECT_EQ(CreateOemBadgingStandIn(nullptr, 1, &badging_), EFI_INVALID_PARAMETER);
    EXPECT_EQ(badging_, nullptr);
}

// Whichever allocation fails, creation fails cleanly and leaves nothing behind.
TEST_F(OemBadgingTest, CreationUnderMemoryPressureLeaksNothing) {
    ExpectNoLeaks();
    const std::string names[] = {"one", "two", "three"};
    std::vector<BadgingImage> images;
    for (const std::string& name : names) {
        images.push_back({BADGING_TYPE_BADGE, EfiBadgingFormatBMP,
                          reinterpret_cast<const UINT8*>(name.data()), name.size(),
                          EfiBadgingDisplayAttributeCenter, 0, 0});
    }
    // The stand-in, the list, and one copy per picture.
    for (int64_t allowed = 0; allowed < 5; allowed++) {
        SCOPED_TRACE(allowed);
        firmware().failAllocationsAfter(allowed);
        EXPECT_EQ(CreateOemBadgingStandIn(images.data(), images.size(), &badging_),
                  EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(badging_, nullptr);
    }
    // Five is exactly enough for three pictures. An extra allocation during creation would make
    // this call fail, and the loop bound above would have to grow with it.
    firmware().failAllocationsAfter(5);
    ASSERT_EQ(CreateOemBadgingStandIn(images.data(), images.size(), &badging_), EFI_SUCCESS);
    firmware().failAllocationsAfter(-1);
    DestroyOemBadgingStandIn(&badging_);
    EXPECT_EQ(badging_, nullptr);
}

TEST_F(OemBadgingTest, InstallsTheProtocol) {
    Create({"logo"}, {BADGING_TYPE_LOGO});
    // A null handle asks the firmware to create a new one, which the uninstall below needs.
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(InstallOemBadgingStandIn(badging_, &handle), EFI_SUCCESS);
    VOID* interface = nullptr;
    ASSERT_EQ(BootServices->LocateProtocol(&EFI_OEM_BADGING_PROTOCOL_GUID, nullptr, &interface),
              EFI_SUCCESS);
    EXPECT_EQ(interface, &badging_->Protocol);
    EXPECT_EQ(
        BootServices->UninstallProtocolInterface(handle, &EFI_OEM_BADGING_PROTOCOL_GUID, interface),
        EFI_SUCCESS);
}

} // namespace
