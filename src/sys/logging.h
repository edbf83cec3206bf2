// logging: the one diagnostic line of the system, written to standard output unless a sink
// takes its place (a test's capture, a tool's own log). Depends on nothing. Never fails visibly,
// never allocates; there are no log levels.
#pragma once

// Prints "%24s:%03d  %s\n": `file` right-aligned in 24 columns (a longer path whole), `line`
// zero-padded to three digits, then the formatted message cut at 255 characters.
void logit(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Receives each finished log line, without its newline; the text is only valid during the call.
using LogSink = void (*)(const char* line);
// Sends the log lines to `sink`; null restores the default, standard output (each line
// flushed as it is written).
void logging_setSink(LogSink sink);
// The sink the lines go to now, or null for standard output, so that a caller can put it back.
LogSink logging_sink();

// The place of a LOG call, called with the message: the first line of the call whichever
// compiler expands it. (__LINE__ in a call of a function-like macro that spans lines is its
// first line under GCC and its last under Clang: a log line's place would depend on the
// compiler.)
struct LogPlace {
    const char* file;
    int line;
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

// The build maps __FILE__ to the path relative to the repository root (src/main.cpp).
#define LOG LogPlace{__FILE__, __LINE__}
