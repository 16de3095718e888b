// The hand-off blocks: the boot mode of the list's first HOB and the search for a GUID HOB, over
// lists as an earlier phase leaves them and over broken ones.
#include "core/HobList.h"

#include "platform/host/ConfigurationTables.h"
#include "tests/support/HobListBuilder.h"
#include "tests/support/HostTest.h"

#include <cstring>

namespace {

constexpr EFI_GUID WANTED = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID OTHER = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};

class HobListTest : public HostTest {
protected:
    void Install(std::vector<uint64_t> words) {
        hobs_ = std::move(words);
        ASSERT_EQ(firmware().configurationTables().install(&EFI_HOB_LIST_GUID, hobs_.data()),
                  EFI_SUCCESS);
    }

    EFI_HOB_GENERIC_HEADER* At(size_t byteOffset) {
        return reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(reinterpret_cast<uint8_t*>(hobs_.data()) +
                                                         byteOffset);
    }

    std::vector<uint64_t> hobs_;
};

TEST_F(HobListTest, WithoutAListTheBootModeIsFullConfigurationAndNothingIsFound) {
    EXPECT_EQ(HobListStart(), nullptr);
    EXPECT_EQ(HobBootMode(), BOOT_WITH_FULL_CONFIGURATION);
    EXPECT_EQ(FindGuidHob(&WANTED), nullptr);
}

TEST_F(HobListTest, TheFirstMatchingGuidHobIsFoundPastOtherHobs) {
    Install(HobListBuilder(BOOT_ON_S4_RESUME)
                .otherHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, 48)
                .guidHob(OTHER, {1})
                .guidHob(WANTED, {2})
                .guidHob(WANTED, {3})
                .build());
    EXPECT_EQ(HobBootMode(), BOOT_ON_S4_RESUME);
    EFI_HOB_GUID_TYPE* found = FindGuidHob(&WANTED);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(found)[sizeof(EFI_HOB_GUID_TYPE)], 2);
}

TEST_F(HobListTest, AListNotStartingWithTheHandoffHobHasNoBootMode) {
    Install(HobListBuilder(BOOT_ON_S4_RESUME).build());
    At(0)->HobType = EFI_HOB_TYPE_MEMORY_ALLOCATION;
    EXPECT_EQ(HobBootMode(), BOOT_WITH_FULL_CONFIGURATION);
    At(0)->HobType = EFI_HOB_TYPE_HANDOFF;
    At(0)->HobLength = 8;
    EXPECT_EQ(HobBootMode(), BOOT_WITH_FULL_CONFIGURATION);
}

// A HOB too short for its header ends the walk instead of looping on it; one too short for a
// GUID is passed over without reading a name it does not hold.
TEST_F(HobListTest, BrokenLengthsEndOrSkipTheWalk) {
    const size_t handoff = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    Install(
        HobListBuilder(0).otherHob(EFI_HOB_TYPE_GUID_EXTENSION, 16).guidHob(WANTED, {}).build());
    EXPECT_NE(FindGuidHob(&WANTED), nullptr);
    At(handoff)->HobLength = 0;
    EXPECT_EQ(FindGuidHob(&WANTED), nullptr);
    // HOBs are 8-byte multiples: another length would put the next header off its alignment.
    At(handoff)->HobLength = 17;
    EXPECT_EQ(FindGuidHob(&WANTED), nullptr);
}

// A list whose end HOB is missing would run on through memory; the walk gives up after more HOBs
// than any earlier phase leaves, so a GUID HOB behind 5000 others is not reached.
TEST_F(HobListTest, AListWithoutItsEndStopsAfterABoundedWalk) {
    HobListBuilder builder(0);
    for (int i = 0; i < 5000; i++) {
        builder.otherHob(EFI_HOB_TYPE_MEMORY_POOL, 8);
    }
    builder.guidHob(WANTED, {});
    Install(builder.build());
    EXPECT_EQ(FindGuidHob(&WANTED), nullptr);
}

} // namespace
