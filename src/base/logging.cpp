#include "base/logging.h"

#include <cstdarg>
#include <cstdio>

namespace {
void _log(const LogTarget* target, const char* file, int line, const char* format, va_list args) {
    // On the stack: lines of several threads are formatted apart.
    char message[256];
    // The whole line: the path (whole up to several hundred characters), the line number and the
    // message cut as above.
    char text[1024];
    std::vsnprintf(message, sizeof message, format, args);
    std::snprintf(text, sizeof text, "%24s:%03d  %s", file, line, message);
    if (target && target->sink) {
        target->sink(text, target->user);
        return;
    }
    std::printf("%s\n", text);
    // Flushed per line so a crash or a kill never loses the lines before it.
    std::fflush(stdout);
}
}  // namespace

void logit(const LogTarget* target, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    _log(target, file, line, format, args);
    va_end(args);
}

void LogPlace::operator()(const LogTarget* target, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    _log(target, file, line, format, args);
    va_end(args);
}
