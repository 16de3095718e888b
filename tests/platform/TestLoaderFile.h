// The project's test loader as the host tests read it: the file the build made, and the offsets
// of its headers so that a test can corrupt any field by name.
#pragma once

#include "efi/PeImage.h"
#include "platform/host/PeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_loader {

using Bytes = std::vector<uint8_t>;

template <typename T> void Poke(Bytes& file, size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof(T));
}

// Empty when the build has not made the file: tests say so and which target makes it.
inline Bytes ReadTestLoader() {
    const char* buildDir = std::getenv("BOOTMGR_BUILD_DIR");
    std::string path = std::string(buildDir == nullptr ? "." : buildDir) + "/TestLoader.efi";
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Offsets of the test loader's headers, read once from the file itself.
struct LoaderLayout {
    explicit LoaderLayout(const Bytes& file) {
        std::memcpy(&peOffset, file.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), 4);
        fileHeader = peOffset + offsetof(IMAGE_NT_HEADERS64, FileHeader);
        optional = peOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader);
        sections = optional + sizeof(IMAGE_OPTIONAL_HEADER64);
        EXPECT_EQ(host::ParsePeImage(file.data(), file.size(), &layout), EFI_SUCCESS);
        for (const host::PeSection& section : layout.sections) {
            uint32_t rva = layout.relocationsAddress;
            if (rva >= section.virtualAddress && rva < section.virtualAddress + section.imageSize) {
                relocations = section.fileOffset + (rva - section.virtualAddress);
            }
            fileEnd = std::max<size_t>(fileEnd, section.fileOffset + section.fileSize);
        }
    }
    size_t Section(size_t index, size_t field) const {
        return sections + index * sizeof(IMAGE_SECTION_HEADER) + field;
    }
    size_t Optional(size_t field) const { return optional + field; }

    uint32_t peOffset = 0;
    size_t fileHeader = 0;
    size_t optional = 0;
    size_t sections = 0;
    size_t relocations = 0;
    size_t fileEnd = 0;
    host::PeImageLayout layout;
};

} // namespace test_loader
