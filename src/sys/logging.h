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

// The build maps __FILE__ to the path relative to the repository root (src/main.cpp).
#define LOG(...) logit(__FILE__, __LINE__, __VA_ARGS__)
