/*
 * Translates the text form of a device path into the binary node sequence that firmware reads.
 * ParseDevicePathText cuts the text at each '/', and ParseNode splits a piece into name and
 * arguments and picks the builder for that name. The builders check the arguments and return
 * complete nodes, header included, which are appended in order and closed with an end node. Any
 * null from a builder travels straight up and becomes one message quoting the bad piece.
 */
#include "sim/PathText.h"

#include "efi/DevicePath.h"
#include "sim/Tokens.h"

#include <cstring>

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;

struct NodeText {
    std::string name;
    std::vector<std::string> arguments;
};

// Writes the low byte first and drops whatever lies above `width` bytes: 0x1234 with width 2
// becomes 34 12.
void PutLittle(Bytes* bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++) {
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Bytes Node(uint8_t type, uint8_t subType, const Bytes& body) {
    Bytes node = {type, subType};
    // The length field counts the 4-byte header as well as the body, so a 2-byte body gives 6,
    // stored as 06 00.
    PutLittle(&node, body.size() + sizeof(EFI_DEVICE_PATH_PROTOCOL), 2);
    node.insert(node.end(), body.begin(), body.end());
    return node;
}

// Splits "name(a,b)" into its name and arguments; a file node's one argument may hold commas.
std::optional<NodeText> SplitNode(std::string_view text) {
    size_t open = text.find('(');
    // Empty text has no '(' and is refused by the first test, so back() is not reached on an empty
    // view.
    if (open == std::string_view::npos || text.back() != ')') {
        return std::nullopt;
    }
    NodeText node{std::string(text.substr(0, open)), {}};
    // Drops both parentheses: in "usb(1,0)" the '(' is at 3 and the size is 8, so 8 - 3 - 2 = 3
    // characters remain, "1,0".
    std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    if (node.name == "file") {
        node.arguments.emplace_back(inside);
        return node;
    }
    size_t start = 0;
    // With <= an empty last argument is kept: "1," gives "1" and "", and "()" gives one empty
    // argument. The count and number checks can then refuse them.
    while (start <= inside.size()) {
        size_t comma = inside.find(',', start);
        size_t end = comma == std::string_view::npos ? inside.size() : comma;
        node.arguments.emplace_back(inside.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

// The arguments as numbers, each at most `maximum`; null when a count or a value is wrong.
std::optional<std::vector<uint64_t>> Numbers(const NodeText& node, size_t count, uint64_t maximum) {
    if (node.arguments.size() != count) {
        return std::nullopt;
    }
    std::vector<uint64_t> values;
    // One bad argument refuses the whole node.
    for (const std::string& argument : node.arguments) {
        std::optional<uint64_t> value = ParseNumber(argument, maximum);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    return values;
}

std::optional<Bytes> MacNode(const NodeText& node) {
    if (node.arguments.size() != 1 || node.arguments[0].size() != 12) {
        return std::nullopt;
    }
    // The address field is 32 bytes wide; the six address bytes come first and the rest stay zero.
    // The interface type follows it, which makes the body 33 bytes.
    Bytes body(32, 0);
    for (size_t i = 0; i < 6; i++) {
        // Takes the digits in pairs, and the prefix marks each pair as hexadecimal: "AABB..."
        // gives 0xAA, then 0xBB.
        std::optional<uint64_t> byte = ParseNumber("0x" + node.arguments[0].substr(2 * i, 2), 0xFF);
        if (!byte) {
            return std::nullopt;
        }
        body[i] = static_cast<uint8_t>(*byte);
    }
    body.push_back(1);
    return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, body);
}

std::optional<Bytes> HardDriveNode(const NodeText& node) {
    if (node.arguments.size() != 5) {
        return std::nullopt;
    }
    std::optional<uint64_t> number = ParseNumber(node.arguments[0], 0xFFFFFFFF);
    std::optional<uint64_t> start = ParseNumber(node.arguments[3], UINT64_MAX);
    std::optional<uint64_t> size = ParseNumber(node.arguments[4], UINT64_MAX);
    if (!number || !start || !size) {
        return std::nullopt;
    }
    // Zeroed first, because an MBR signature fills just 4 of the 16 signature bytes and the others
    // must be zero.
    HARDDRIVE_DEVICE_PATH hd{};
    // The length is stored low byte first; the structure is shorter than 256 bytes, so the high
    // byte is 0.
    hd.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof(hd), 0}};
    hd.PartitionNumber = static_cast<UINT32>(*number);
    hd.PartitionStart = *start;
    hd.PartitionSize = *size;
    // The second argument decides how the third is read: a GUID for "gpt", a 32-bit number for
    // "mbr". Any other word is refused.
    if (node.arguments[1] == "gpt") {
        std::optional<EFI_GUID> guid = ParseGuid(node.arguments[2]);
        if (!guid) {
            return std::nullopt;
        }
        std::memcpy(hd.Signature, &*guid, sizeof(EFI_GUID));
        hd.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
        hd.SignatureType = SIGNATURE_TYPE_GUID;
    } else if (node.arguments[1] == "mbr") {
        std::optional<uint64_t> signature = ParseNumber(node.arguments[2], 0xFFFFFFFF);
        if (!signature) {
            return std::nullopt;
        }
        auto value = static_cast<uint32_t>(*signature);
        std::memcpy(hd.Signature, &value, sizeof(value));
        hd.MBRType = MBR_TYPE_PCAT;
        hd.SignatureType = SIGNATURE_TYPE_MBR;
    } else {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&hd);
    return Bytes(bytes, bytes + sizeof(hd));
}

std::optional<Bytes> FileNode(const NodeText& node) {
    // SplitNode gives a file node exactly one argument, so index 0 exists; for "file()" it is
    // empty and refused here.
    std::optional<std::u16string> name = ToUtf16(node.arguments[0]);
    if (!name || name->empty()) {
        return std::nullopt;
    }
    Bytes body;
    for (char16_t unit : *name) {
        PutLittle(&body, unit, 2);
    }
    // The name ends with a 16-bit zero, so a name of 2 units takes 6 bytes of body.
    PutLittle(&body, 0, 2);
    return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, body);
}

std::optional<Bytes> NumberedNode(const NodeText& node) {
    struct Shape {
        const char* name;
        uint8_t type;
        uint8_t subType;
        size_t count;
    };
    constexpr Shape SHAPES[] = {{"pci", HARDWARE_DEVICE_PATH, HW_PCI_DP, 2},
                                {"nvme", MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 1},
                                {"usb", MESSAGING_DEVICE_PATH, MSG_USB_DP, 2},
                                {"sata", MESSAGING_DEVICE_PATH, MSG_SATA_DP, 1},
                                {"bbs", BBS_DEVICE_PATH, BBS_BBS_DP, 1}};
    // The table holds the header types and the argument count of each node made of plain numbers;
    // a name that is not in it falls through to null.
    for (const Shape& shape : SHAPES) {
        if (node.name != shape.name) {
            continue;
        }
        std::optional<std::vector<uint64_t>> values = Numbers(node, shape.count, 0xFFFF);
        if (!values) {
            return std::nullopt;
        }
        Bytes body;
        if (node.name == "pci") {
            // The text gives the device first but the node stores the function first: pci(31,2)
            // becomes 02 1F.
            body = {static_cast<uint8_t>((*values)[1]), static_cast<uint8_t>((*values)[0])};
        } else if (node.name == "nvme") {
            PutLittle(&body, (*values)[0], 4);
            PutLittle(&body, 0, 8);
        } else if (node.name == "usb") {
            body = {static_cast<uint8_t>((*values)[0]), static_cast<uint8_t>((*values)[1])};
        } else if (node.name == "sata") {
            PutLittle(&body, (*values)[0], 2);
            PutLittle(&body, 0xFFFF, 2);
            PutLittle(&body, 0, 2);
        } else {
            // Device type, a zero status flag, then the single zero byte that ends an empty
            // description: 5 bytes of body.
            PutLittle(&body, (*values)[0], 2);
            PutLittle(&body, 0, 2);
            body.push_back(0);
        }
        return Node(shape.type, shape.subType, body);
    }
    return std::nullopt;
}

std::optional<Bytes> ParseNode(std::string_view text) {
    std::optional<NodeText> node = SplitNode(text);
    if (!node) {
        return std::nullopt;
    }
    if (node->name == "mac") {
        return MacNode(*node);
    }
    if (node->name == "hd") {
        return HardDriveNode(*node);
    }
    if (node->name == "file") {
        return FileNode(*node);
    }
    return NumberedNode(*node);
}

} // namespace

std::optional<std::vector<uint8_t>> ParseDevicePathText(std::string_view text,
                                                        std::string* message) {
    Bytes path;
    size_t start = 0;
    // One '/' at the very end is accepted, since `start` then equals the size. A leading or
    // doubled '/' makes an empty piece, which SplitNode refuses.
    while (start < text.size()) {
        // A file node's path uses backslashes, so '/' only ever separates nodes.
        size_t end = text.find('/', start);
        end = end == std::string_view::npos ? text.size() : end;
        std::optional<Bytes> node = ParseNode(text.substr(start, end - start));
        if (!node) {
            *message =
                "bad device-path node \"" + std::string(text.substr(start, end - start)) + "\"";
            return std::nullopt;
        }
        path.insert(path.end(), node->begin(), node->end());
        start = end + 1;
    }
    // Every accepted node has at least a header, so the path is empty only when the text was.
    if (path.empty()) {
        *message = "the device path is empty";
        return std::nullopt;
    }
    Bytes end = Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    path.insert(path.end(), end.begin(), end.end());
    return path;
}

} // namespace sim
