// Private to src/record: what its files share.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Keeps the log lines of games that are not the player's (the rules' probe games, a verification)
// out of the log while it lives: standard output points at /dev/null meanwhile.
struct MutedLog {
    int saved;
    MutedLog() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;
    ~MutedLog() {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
};

