// Submissions per address: a bucket of `burst` that fills at `perMinute`. Buckets that are full
// again are dropped once there are many, so that a crowd of addresses costs bounded memory.
#include <algorithm>

#include "board/board.h"

namespace {
constexpr size_t kPruneAbove = 10000;
}

int limiter_take(BoardLimiter* limiter, const std::string& address, double now) {
    const std::lock_guard<std::mutex> hold(limiter->lock);
    const double perSecond = limiter->perMinute / 60.0;
    const double burst = static_cast<double>(std::max(limiter->burst, 1));
    if (limiter->buckets.size() > kPruneAbove) {
        for (auto it = limiter->buckets.begin(); it != limiter->buckets.end();) {
            if (it->second.tokens + (now - it->second.at) * perSecond >= burst)
                it = limiter->buckets.erase(it);
            else
                ++it;
        }
    }
    auto [it, added] = limiter->buckets.try_emplace(address, BoardLimiter::Bucket{burst, now});
    BoardLimiter::Bucket& b = it->second;
    b.tokens = std::min(burst, b.tokens + (now - b.at) * perSecond);
    b.at = now;
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return 0;
    }
    if (perSecond <= 0) return 3600;
    return std::max(1, static_cast<int>((1.0 - b.tokens) / perSecond + 0.999));
}
