// logging: the one diagnostic line of the system, written to standard output unless a sink
// takes its place (a test's capture, a tool's own log). Every line is given the target it goes
// to: each game keeps its own (SysState::log), so that games on several threads keep their lines
// apart. Never fails visibly, never allocates; there are no log levels. Depends on nothing.
#pragma once

// Prints "%24s:%03d  %s\n": `file` right-aligned in 24 columns (a longer path whole), `line`
// zero-padded to three digits, then the formatted message cut at 255 characters.

// Receives each finished log line, without its newline, and the pointer given with it; the text
// is only valid during the call.
using LogSink = void (*)(const char* line, void* user);
struct LogTarget {
    LogSink sink;  // null: standard output, each line flushed as it is written
    void* user;
};
// Writes one line to `target` (null, or a target with no sink: standard output).
void logit(const LogTarget* target, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The place of a LOG call, called with the message: the first line of the call whichever
// compiler expands it. (__LINE__ in a call of a function-like macro that spans lines is its
// first line under GCC and its last under Clang: a log line's place would depend on the
// compiler.)
struct LogPlace {
    const char* file;
    int line;
    void operator()(const LogTarget* target, const char* format, ...) const __attribute__((format(printf, 3, 4)));
};

// LOG(target, format, ...). The build maps __FILE__ to the path relative to the repository root (src/main.cpp).
#define LOG \
    LogPlace { __FILE__, __LINE__ }

// Keeps the log lines sent to `target` (the log of a game that is not the player's: a
// verification, the probes, a viewer playing on from a snapshot) out of it while it lives; then
// the target as it was before is put back.
class MutedLog {
public:
    explicit MutedLog(LogTarget* target) : target_(target), previous_(*target) { *target_ = {_drop, nullptr}; }
    ~MutedLog() { *target_ = previous_; }
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;

private:
    static void _drop(const char*, void*) {}
    LogTarget* target_;
    LogTarget previous_;
};
