// The end of a host run that cannot go on: a fault of the program under test that real firmware
// would not survive either (a deadlock, an impossible priority change, a reset with nowhere to
// go). It prints one line to standard error and aborts, so a death test can match the text.
#pragma once

namespace host {

[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace host
