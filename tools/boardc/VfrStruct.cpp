/*
 * Turns a typedef struct into a list of fields with packed byte offsets. ParseStructType keeps a
 * running offset and passes it to ParseField, which sizes one field and makes sure it ends within
 * the limit, so the sums still fit 16 bits when they are stored. Errors point at the token that
 * caused them.
 */
#include "tools/boardc/VfrStruct.h"

namespace tools {

namespace {

// Offsets and sizes are stored in 16 bits; the same limit also caps an array's length.
constexpr uint32_t MAX_STRUCT_SIZE = 0xFFFF;

struct ElementType {
    const char* name;
    uint16_t size;
};

constexpr ElementType ELEMENT_TYPES[] = {
    {"UINT8", 1}, {"UINT16", 2}, {"UINT32", 4}, {"UINT64", 8}, {"CHAR16", 2},
};

uint16_t ElementSize(const VfrToken& typeName) {
    for (const ElementType& type : ELEMENT_TYPES) {
        if (typeName.text == type.name) {
            return type.size;
        }
    }
    throw VfrError(typeName, "unknown field type " + typeName.text +
                                 " (UINT8, UINT16, UINT32, UINT64 or CHAR16)");
}

VfrField ParseField(VfrCursor& cursor, uint32_t offset) {
    VfrToken typeName = cursor.ExpectName("a field type");
    VfrField field;
    field.elementSize = ElementSize(typeName);
    VfrToken name = cursor.ExpectName("a field name");
    field.name = name.text;
    uint32_t size = field.elementSize;
    if (cursor.AcceptSymbol("[")) {
        VfrToken countAt = cursor.Peek();
        field.count = static_cast<uint16_t>(cursor.ExpectNumber(MAX_STRUCT_SIZE, "array length"));
        if (field.count == 0) {
            throw VfrError(countAt, "array " + field.name + " has no elements");
        }
        // Worked out in 32 bits: 65535 elements of 8 bytes make 524280, which would wrap in a
        // uint16_t and slip past the limit below.
        size = uint32_t(field.count) * field.elementSize;
        cursor.ExpectSymbol("]");
    }
    cursor.ExpectSymbol(";");
    // Must come before the two casts. A field may end exactly at 65535, so the next offset also
    // fits.
    if (offset + size > MAX_STRUCT_SIZE) {
        throw VfrError(name, "field " + field.name + " ends beyond 65535 bytes");
    }
    field.offset = static_cast<uint16_t>(offset);
    field.size = static_cast<uint16_t>(size);
    return field;
}

} // namespace

// The pointer leads into fields, so it holds only until the vector changes or the structure goes
// away. Null means that no field has the name.
const VfrField* VfrStructType::Find(const std::string& fieldName) const {
    for (const VfrField& field : fields) {
        if (field.name == fieldName) {
            return &field;
        }
    }
    return nullptr;
}

VfrStructType ParseStructType(VfrCursor& cursor) {
    VfrToken start = cursor.ExpectKeyword("typedef");
    cursor.ExpectKeyword("struct");
    cursor.ExpectSymbol("{");
    VfrStructType type;
    uint32_t offset = 0;
    while (!cursor.IsSymbol("}")) {
        // Peek(1) looks past the type to the field's name, which a duplicate error should point
        // at; ParseField consumes both tokens.
        VfrToken at = cursor.Peek(1);
        VfrField field = ParseField(cursor, offset);
        if (type.Find(field.name) != nullptr) {
            throw VfrError(at, "field " + field.name + " is declared twice");
        }
        // For UINT16 A followed by UINT8 B[4], the offset goes from 0 to 2 and then to 6, the
        // structure's size.
        offset += field.size;
        type.fields.push_back(field);
    }
    cursor.ExpectSymbol("}");
    type.name = cursor.ExpectName("the structure's type name").text;
    cursor.ExpectSymbol(";");
    // Tested only after the closing name is read, so that the message can include it.
    if (type.fields.empty()) {
        throw VfrError(start, "structure " + type.name + " has no fields");
    }
    type.size = static_cast<uint16_t>(offset);
    return type;
}

} // namespace tools
