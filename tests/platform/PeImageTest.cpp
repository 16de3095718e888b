// The PE32+ reader and relocator on the minimal image built field by field and on the test
// loader: what a good image gives, that relocations are all-or-nothing, and that no truncation
// of a real image passes.
#include "platform/host/PeImage.h"
#include "tests/platform/MinimalPeImage.h"
#include "tests/platform/TestLoaderFile.h"

#include <gtest/gtest.h>

namespace {

using test_loader::Bytes;
using test_loader::Poke;

TEST(PeImageTest, RelocationsMoveEveryFixupByTheLoadDistance) {
    Bytes file = minimal_pe::Build();
    host::PeImageLayout layout;
    ASSERT_EQ(host::ParsePeImage(file.data(), file.size(), &layout), EFI_SUCCESS);
    Bytes image(layout.imageSize, 0);
    host::CopyPeImage(file.data(), layout, image.data());
    constexpr uint64_t newBase = 0x7F0000000000ull;
    ASSERT_EQ(host::RelocatePeImage(image.data(), layout, newBase), EFI_SUCCESS);
    uint64_t pointer = 0;
    std::memcpy(&pointer, image.data() + minimal_pe::TEXT_RVA, sizeof(pointer));
    EXPECT_EQ(pointer, minimal_pe::POINTER_VALUE - minimal_pe::PREFERRED_BASE + newBase);
}

// The good fixup comes first and the bad entry after it: the image must stay as it was.
TEST(PeImageTest, ABadRelocationEntryLeavesTheImageUnchanged) {
    Bytes file = minimal_pe::Build();
    size_t secondEntry = minimal_pe::RELOC_FILE_OFFSET + sizeof(IMAGE_BASE_RELOCATION) + 2;
    Poke<uint16_t>(file, secondEntry, IMAGE_REL_BASED_HIGHLOW << 12);
    host::PeImageLayout layout;
    ASSERT_EQ(host::ParsePeImage(file.data(), file.size(), &layout), EFI_SUCCESS);
    Bytes image(layout.imageSize, 0);
    host::CopyPeImage(file.data(), layout, image.data());
    Bytes copied = image;
    EXPECT_EQ(host::RelocatePeImage(image.data(), layout, 0x7F0000000000ull), EFI_UNSUPPORTED);
    EXPECT_EQ(image, copied);
}

// The loader the build makes is the golden case: an application with code, read-only data and
// the relocations for its table of pointers.
TEST(PeImageTest, ReadsTheTestLoader) {
    Bytes loader = test_loader::ReadTestLoader();
    ASSERT_FALSE(loader.empty()) << "build the test_loader target";
    host::PeImageLayout layout;
    ASSERT_EQ(host::ParsePeImage(loader.data(), loader.size(), &layout), EFI_SUCCESS);
    EXPECT_EQ(layout.subsystem, IMAGE_SUBSYSTEM_EFI_APPLICATION);
    EXPECT_EQ(layout.sectionAlignment, 0x1000u);
    EXPECT_GE(layout.sections.size(), 3u);
    EXPECT_NE(layout.relocationsSize, 0u);
    EXPECT_FALSE(layout.relocationsStripped);
    EXPECT_EQ(layout.sections.front().virtualAddress, 0x1000u);
    EXPECT_EQ(layout.entryPoint, layout.sections.front().virtualAddress)
        << "the entry is the first routine of the code section";
}

TEST(PeImageTest, EveryTruncationBeforeTheLastSectionDataIsRefused) {
    Bytes loader = test_loader::ReadTestLoader();
    ASSERT_FALSE(loader.empty()) << "build the test_loader target";
    const test_loader::LoaderLayout at(loader);
    for (size_t length = 0; length < at.fileEnd; length++) {
        Bytes file(loader.begin(), loader.begin() + length);
        host::PeImageLayout layout;
        ASSERT_TRUE(EFI_ERROR(host::ParsePeImage(file.data(), file.size(), &layout)))
            << "length " << length;
    }
}

} // namespace
