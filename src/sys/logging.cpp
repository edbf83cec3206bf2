#include "sys/logging.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Shared by every call: safe because the program has a single thread.
char _buffer[256];
}

void logit(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(_buffer, sizeof _buffer, format, args);
    va_end(args);
    std::printf("%24s:%03d  %s\n", file, line, _buffer);
    // Flushed per line so a crash or a kill never loses the lines before it.
    std::fflush(stdout);
}
