// Private to src/record: what its files share.
#pragma once

#include "sys/logging.h"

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
