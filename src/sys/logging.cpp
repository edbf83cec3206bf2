#include "sys/logging.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Shared by every call: safe because the program has a single thread.
char _buffer[256];
// The whole line: the path (whole up to several hundred characters), the line number and the
// message cut as above.
char _line[1024];
LogSink _sink = nullptr;

void _logging_stdout(const char* line) {
    std::printf("%s\n", line);
    // Flushed per line so a crash or a kill never loses the lines before it.
    std::fflush(stdout);
}

void _log(const char* file, int line, const char* format, va_list args) {
    std::vsnprintf(_buffer, sizeof _buffer, format, args);
    std::snprintf(_line, sizeof _line, "%24s:%03d  %s", file, line, _buffer);
    (_sink ? _sink : _logging_stdout)(_line);
}
}  // namespace

void logit(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    _log(file, line, format, args);
    va_end(args);
}

void LogPlace::operator()(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    _log(file, line, format, args);
    va_end(args);
}

void logging_setSink(LogSink sink) { _sink = sink; }

LogSink logging_sink() { return _sink; }
