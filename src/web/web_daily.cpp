// The daily sea for the page's board panel (board.js): the same function of the date as the
// desktop's --daily and the board's (sys/daily.h), from the core built into the page.
#include <emscripten.h>

#include <cstdint>
#include <ctime>

#include "sys/daily.h"

extern "C" {

// The seed of the daily sea of the UTC day that `unixSeconds` falls on.
EMSCRIPTEN_KEEPALIVE uint32_t web_dailySeed(double unixSeconds) {
    return daily_seed(daily_today(static_cast<std::time_t>(unixSeconds)));
}

// The day (days since 1970-01-01) whose daily sea `seed` is, or -1 for a seed of no day.
EMSCRIPTEN_KEEPALIVE int32_t web_dailyDay(uint32_t seed) {
    SysDate date{};
    return daily_dateOfSeed(seed, &date) ? static_cast<int32_t>(daily_dayNumber(date)) : -1;
}

}  // extern "C"
