/*
 * Writes a prefixed, formatted line to standard error, flushes it because abort need not flush
 * streams, and then aborts.
 */
#include "platform/host/FatalError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace host {

void FatalError(const char* format, ...) {
    std::fputs("host firmware: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace host
