/*
 * Turns the first statm field, mapped pages, into bytes, adds the headroom and sets the sum as
 * limit; aborts when reading or setting fails.
 */
#include "support/address_limit.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

void limit_address_space(size_t headroom) {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == nullptr || std::fscanf(f, "%lu", &pages) != 1) std::abort();
    std::fclose(f);
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    // Lowering the hard limit too means an unprivileged process cannot raise it again.
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) std::abort();
}
