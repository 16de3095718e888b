/*
 * Renders recorded console calls as short text for comparison in tests. RenderCall joins the name
 * of the call's kind with its arguments, which are formatted according to that kind, and
 * RenderCalls does so for a sequence in order. The call's status is not part of the text, so two
 * calls that differ just in their result look alike.
 */
#include "platform/host/ConsoleCall.h"

#include <cstdio>
#include <iterator>

namespace host {

namespace {

// At least two digits are written: 7 gives 0x07 and 0x1F0 gives 0x1F0. The longest value needs 19
// characters with its NUL.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Flag(uint64_t value) {
    return value != 0 ? "TRUE" : "FALSE";
}

std::string Quoted(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t unit : text) {
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out + "\"";
}

std::string Arguments(const ConsoleCall& call) {
    switch (call.kind) {
    case ConsoleCallKind::Reset:
    case ConsoleCallKind::EnableCursor:
        return Flag(call.first);
    case ConsoleCallKind::OutputString:
    case ConsoleCallKind::TestString:
        return Quoted(call.text);
    case ConsoleCallKind::QueryMode:
    case ConsoleCallKind::SetMode:
        return std::to_string(call.first);
    case ConsoleCallKind::SetAttribute:
        return Hex(call.first);
    case ConsoleCallKind::SetCursorPosition:
        return std::to_string(call.first) + ", " + std::to_string(call.second);
    // Takes no arguments and falls through to the empty string, giving ClearScreen().
    case ConsoleCallKind::ClearScreen:
        break;
    }
    return "";
}

} // namespace

std::string_view ConsoleCallName(ConsoleCallKind kind) {
    // The order must follow ConsoleCallKind, whose value is the index. The assertion below catches
    // a missing name but not two swapped ones.
    static constexpr std::string_view NAMES[] = {
        "Reset",        "OutputString", "TestString",        "QueryMode",    "SetMode",
        "SetAttribute", "ClearScreen",  "SetCursorPosition", "EnableCursor",
    };
    static_assert(std::size(NAMES) == static_cast<size_t>(ConsoleCallKind::EnableCursor) + 1);
    return NAMES[static_cast<size_t>(kind)];
}

std::string RenderCall(const ConsoleCall& call) {
    return std::string(ConsoleCallName(call.kind)) + "(" + Arguments(call) + ")";
}

std::vector<std::string> RenderCalls(const std::vector<ConsoleCall>& calls) {
    std::vector<std::string> texts;
    texts.reserve(calls.size());
    for (const ConsoleCall& call : calls) {
        texts.push_back(RenderCall(call));
    }
    return texts;
}

} // namespace host
