// One call a program made to the host text console, kept so that a test can assert the exact
// sequence of console calls (the screen buffer's flush promises a particular one).
#pragma once

#include "efi/Status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ConsoleCallKind {
    Reset,
    OutputString,
    TestString,
    QueryMode,
    SetMode,
    SetAttribute,
    ClearScreen,
    SetCursorPosition,
    EnableCursor,
};

struct ConsoleCall {
    ConsoleCallKind kind;
    // The numeric arguments in protocol order: the flag of Reset and EnableCursor, the mode
    // number, the attribute, the column and row; unused ones are 0.
    uint64_t first = 0;
    uint64_t second = 0;
    // The string of OutputString and TestString, up to its NUL.
    std::u16string text;
    EFI_STATUS status = EFI_SUCCESS;
};

// Compact text of a call as a test writes it: `SetAttribute(0x0F)`, `OutputString("abc")`,
// `SetCursorPosition(0, 3)`, `EnableCursor(FALSE)`. Characters outside printable ASCII appear as
// \uXXXX, so box lines stay readable in a failure message.
std::string RenderCall(const ConsoleCall& call);
std::vector<std::string> RenderCalls(const std::vector<ConsoleCall>& calls);

std::string_view ConsoleCallName(ConsoleCallKind kind);

} // namespace host
