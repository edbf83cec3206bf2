// Private to src/record: what its files share.
#pragma once

#include "sys/logging.h"

// Keeps the log lines of games that are not the player's (the rules' probe games, a verification)
// out of the log while it lives; then the sink installed before it is put back.
class MutedLog {
public:
    MutedLog() : previous_(logging_sink()) { logging_setSink(_drop); }
    ~MutedLog() { logging_setSink(previous_); }
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;

private:
    static void _drop(const char*) {}
    LogSink previous_;
};
