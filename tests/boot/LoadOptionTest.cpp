#include "boot/LoadOption.h"

#include "boot/DevicePathUtil.h"
#include "core/Memory.h"
#include "tests/support/HostTest.h"

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// Boot#### of an active option "Ab" on PCI device 0x1F function 2 with three bytes of optional
// data.
const Bytes kGolden = {
    0x01, 0x00, 0x00, 0x00,             // Attributes: LOAD_OPTION_ACTIVE
    0x0A, 0x00,                         // FilePathListLength: 10
    'A',  0x00, 'b',  0x00, 0x00, 0x00, // Description "Ab" and its NUL
    0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, // PCI node: function 2, device 0x1F
    0x7F, 0xFF, 0x04, 0x00,             // end-entire node
    0xDE, 0xAD, 0xBE,                   // OptionalData
};
// The attributes take 4 bytes, the list length 2, and "Ab" with its NUL 6, so the path list starts
// at 12. Its 10 bytes put the optional data at 22.
constexpr size_t kListOffset = 12;
constexpr size_t kOptionalOffset = 22;

// The bytes in a heap block of exactly their size, so that any read past them is reported.
struct Exact {
    explicit Exact(const Bytes& bytes) : size(bytes.size()), data(new uint8_t[size]) {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    // The size must stay declared ahead of the data: members are initialized in declaration order,
    // and the allocation reads the size.
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// The buffer is released on return, so the option is cleared first to leave no dangling pointers
// with the caller. Callers can use the status alone; a test that looks at fields has to call
// ParseLoadOption on bytes it keeps.
EFI_STATUS Parse(const Bytes& bytes, ParsedLoadOption* option) {
    Exact exact(bytes);
    EFI_STATUS status = ParseLoadOption(exact.data.get(), exact.size, option);
    const uint8_t* begin = exact.data.get();
    // Every field of an accepted option lies inside the buffer and together they fill it.
    if (status == EFI_SUCCESS) {
        const auto* list = reinterpret_cast<const uint8_t*>(option->filePathList);
        EXPECT_EQ(option->description, begin + 6);
        // Even an empty description has its two-byte NUL, which the size includes.
        EXPECT_GE(option->descriptionSize, 2u);
        EXPECT_EQ(option->description[option->descriptionSize - 2], 0);
        EXPECT_EQ(option->description[option->descriptionSize - 1], 0);
        EXPECT_EQ(list, begin + 6 + option->descriptionSize);
        // The four parts must add up to the whole value. For the golden bytes that is 6 + 6 + 10 +
        // 3 = 25.
        EXPECT_EQ(6 + option->descriptionSize + option->filePathListLength +
                      option->optionalDataSize,
                  exact.size);
        UINTN pathSize = 0;
        EXPECT_EQ(DevPathSizeWithin(list, option->filePathListLength, &pathSize), EFI_SUCCESS);
    }
    *option = {};
    return status;
}

std::u16string DescriptionOf(const ParsedLoadOption& option) {
    std::u16string text;
    // The bound leaves out the NUL: with a size of 6 the loop reads the units at 0 and 2 and stops
    // at 4.
    for (size_t at = 0; at + 2 < option.descriptionSize; at += 2) {
        text += static_cast<char16_t>(option.description[at] | option.description[at + 1] << 8);
    }
    return text;
}

class LoadOptionTest : public HostTest {};

TEST_F(LoadOptionTest, GoldenOptionParsesAndBuildsBackToTheSameBytes) {
    ExpectNoLeaks();
    ParsedLoadOption option;
    ASSERT_EQ(ParseLoadOption(kGolden.data(), kGolden.size(), &option), EFI_SUCCESS);
    EXPECT_EQ(option.attributes, LOAD_OPTION_ACTIVE);
    EXPECT_EQ(DescriptionOf(option), u"Ab");
    EXPECT_EQ(option.descriptionSize, 6u);
    // Comparing addresses, not contents, shows that the list was located in place and not copied.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(option.filePathList), kGolden.data() + kListOffset);
    EXPECT_EQ(option.filePathListLength, 10u);
    EXPECT_EQ(option.optionalData, kGolden.data() + kOptionalOffset);
    EXPECT_EQ(option.optionalDataSize, 3u);

    // The builder gets the parsed pointers back, so any disagreement with the parser about the
    // layout shows up as different bytes. The result belongs to the caller and is freed below.
    UINTN size = 0;
    UINT8* built = BuildLoadOption(LOAD_OPTION_ACTIVE, u"Ab", option.filePathList, 10,
                                   option.optionalData, 3, &size);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(Bytes(built, built + size), kGolden);
    FreeAndClear(&built);
}

// The value is cut right after the end node. The pointer must then be null, not the address just
// past the buffer, so that callers can test it.
TEST_F(LoadOptionTest, NoOptionalDataLeavesItNull) {
    Bytes bytes(kGolden.begin(), kGolden.begin() + kOptionalOffset);
    Exact exact(bytes);
    ParsedLoadOption option;
    ASSERT_EQ(ParseLoadOption(exact.data.get(), exact.size, &option), EFI_SUCCESS);
    EXPECT_EQ(option.optionalData, nullptr);
    EXPECT_EQ(option.optionalDataSize, 0u);
}

TEST_F(LoadOptionTest, EveryTruncationIsRefusedUntilThePathListIsWhole) {
    for (size_t size = 1; size < kGolden.size(); size++) {
        SCOPED_TRACE(size);
        ParsedLoadOption option;
        EFI_STATUS status = Parse(Bytes(kGolden.begin(), kGolden.begin() + size), &option);
        // Cuts below 22 bytes lose part of the fixed fields, the description or the path list. At
        // 22, 23 and 24 bytes the list is whole and just the optional data is shorter, which is
        // valid since it has no length field of its own.
        EXPECT_EQ(status, size < kOptionalOffset ? EFI_BAD_BUFFER_SIZE : EFI_SUCCESS);
    }
}

// An accepted corruption also has to pass the field checks in Parse. For example, mask 0x04 on
// byte 4 turns the list length from 10 into 14, but 13 bytes follow the description, so the value
// is refused as too short.
TEST_F(LoadOptionTest, CorruptingAnyByteGivesACleanAnswer) {
    for (size_t at = 0; at < kGolden.size(); at++) {
        for (uint8_t mask : {0x01, 0x04, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(mask));
            Bytes bytes = kGolden;
            bytes[at] ^= mask;
            ParsedLoadOption option;
            EFI_STATUS status = Parse(bytes, &option);
            EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_BAD_BUFFER_SIZE ||
                        status == EFI_COMPROMISED_DATA)
                << status;
            // The attributes and the optional data are free-form; a change there is accepted.
            if (at < 4 || at >= kOptionalOffset) {
                EXPECT_EQ(status, EFI_SUCCESS);
            }
        }
    }
}

// EFI_BAD_BUFFER_SIZE stands for a value too short for its own fields, and EFI_COMPROMISED_DATA
// for a path list that fits into the value but is not well formed. The second status also applies
// when a node leaves the list but still ends inside the variable.
struct MalformedCase {
    const char* what;
    Bytes bytes;
    EFI_STATUS status;
};

TEST_F(LoadOptionTest, MalformedOptionsAreRefused) {
    const MalformedCase cases[] = {
        {"shorter than the fixed part", {1, 0, 0, 0, 4}, EFI_BAD_BUFFER_SIZE},
        {"no description at all", {1, 0, 0, 0, 4, 0}, EFI_BAD_BUFFER_SIZE},
        {"description without its NUL", {1, 0, 0, 0, 4, 0, 'A', 0, 'b', 0}, EFI_BAD_BUFFER_SIZE},
        {"description ends on half a unit", {1, 0, 0, 0, 4, 0, 'A', 0, 0}, EFI_BAD_BUFFER_SIZE},
        {"list longer than the variable",
         {1, 0, 0, 0, 8, 0, 0, 0, 0x7F, 0xFF, 4, 0},
         EFI_BAD_BUFFER_SIZE},
        {"list length 0", {1, 0, 0, 0, 0, 0, 0, 0}, EFI_COMPROMISED_DATA},
        {"list without an end node",
         {1, 0, 0, 0, 6, 0, 0, 0, 1, 1, 6, 0, 0, 0},
         EFI_COMPROMISED_DATA},
        {"node shorter than its header",
         {1, 0, 0, 0, 8, 0, 0, 0, 1, 1, 2, 0, 0x7F, 0xFF, 4, 0},
         EFI_COMPROMISED_DATA},
        {"node runs past the list into the optional data",
         {1, 0, 0, 0, 4, 0, 0, 0, 1, 1, 8, 0, 0x7F, 0xFF, 4, 0},
         EFI_COMPROMISED_DATA},
        {"end node runs past the list",
         {1, 0, 0, 0, 4, 0, 0, 0, 0x7F, 0xFF, 6, 0, 0, 0},
         EFI_COMPROMISED_DATA},
        {"end type with its top bit",
         {1, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 4, 0},
         EFI_COMPROMISED_DATA},
        {"end node longer than 4",
         {1, 0, 0, 0, 6, 0, 0, 0, 0x7F, 0xFF, 6, 0, 0, 0},
         EFI_COMPROMISED_DATA},
        {"a second instance after the end is carried along",
         {1, 0, 0, 0, 8, 0, 0, 0, 0x7F, 0xFF, 4, 0, 0x7F, 0xFF, 4, 0},
         EFI_SUCCESS},
    };
    for (const MalformedCase& row : cases) {
        SCOPED_TRACE(row.what);
        ParsedLoadOption option;
        EXPECT_EQ(Parse(row.bytes, &option), row.status);
    }
    ParsedLoadOption option;
    EXPECT_EQ(ParseLoadOption(nullptr, 8, &option), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ParseLoadOption(kGolden.data(), kGolden.size(), nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(LoadOptionTest, BuildRefusesWhatCouldNotBeParsedBack) {
    ExpectNoLeaks();
    Bytes path = MakeDevicePath({PciNode(1, 0)});
    Bytes noEnd = PciNode(1, 0);
    // One more than the 16-bit length field can hold; stored there, 0x10000 would become 0.
    Bytes huge(0x10000, 0);
    struct Case {
        const char* what;
        const CHAR16* description;
        const Bytes* list;
        UINTN listLength;
        const void* optional;
        UINTN optionalSize;
    };
    const Case cases[] = {
        {"no description", nullptr, &path, path.size(), nullptr, 0},
        {"list without an end node", u"x", &noEnd, noEnd.size(), nullptr, 0},
        {"list length short of the end node", u"x", &path, path.size() - 1, nullptr, 0},
        {"list length beyond 16 bits", u"x", &huge, huge.size(), nullptr, 0},
        {"optional size without data", u"x", &path, path.size(), nullptr, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // The start value of 99 makes sure that the 0 after a refusal was written by the builder.
        UINTN size = 99;
        EXPECT_EQ(BuildLoadOption(1, row.description, AsDevicePath(*const_cast<Bytes*>(row.list)),
                                  row.listLength, row.optional, row.optionalSize, &size),
                  nullptr);
        EXPECT_EQ(size, 0u);
    }
    // The arguments are valid this time, so the null result comes from the failed allocation.
    firmware().failAllocationsAfter(0);
    UINTN size = 99;
    EXPECT_EQ(BuildLoadOption(1, u"x", AsDevicePath(path), path.size(), nullptr, 0, &size),
              nullptr);
    EXPECT_EQ(size, 0u);
    firmware().failAllocationsAfter(-1);
}

} // namespace
