// Private to src/record: what its files share.
#pragma once

#include "sys/logging.h"

// Keeps the log lines of games that are not the player's (a verification) out of the bound
// session's log while it lives; then the target set before it is put back.
class MutedLog {
public:
    MutedLog() : previous_(logging_target()) { logging_setTarget({_drop, nullptr}); }
    ~MutedLog() { logging_setTarget(previous_); }
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;

private:
    static void _drop(const char*, void*) {}
    LogTarget previous_;
};
