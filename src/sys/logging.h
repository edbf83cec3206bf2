// logging: the one diagnostic line of the system, written to standard output.
// Depends on nothing. Never fails visibly, never allocates; there are no log levels.
#pragma once

// Prints "%24s:%03d  %s\n": `file` right-aligned in 24 columns (a longer path whole), `line`
// zero-padded to three digits, then the formatted message cut at 255 characters.
void logit(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The build maps __FILE__ to the path relative to the repository root (src/main.cpp).
#define LOG(...) logit(__FILE__, __LINE__, __VA_ARGS__)
