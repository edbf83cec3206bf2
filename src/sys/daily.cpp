// The daily sea's seed and its day, both ways (daily.h tells the function).
#include "sys/daily.h"

#include <cstdio>
#include <cstring>

namespace {

// The tag fills the top 16 bits and the day the bottom 16, so OR joins them without loss and
// kTagMask splits them again.
constexpr uint32_t kTag = 0xDA170000u;
constexpr uint32_t kTagMask = 0xFFFF0000u;
// The multiplicative inverses (mod 2^32) of the two multipliers.
constexpr uint32_t kMul1 = 0x7FEB352Du, kMul1Inverse = 0x1D69E2A5u;
constexpr uint32_t kMul2 = 0x846CA68Bu, kMul2Inverse = 0x43021123u;
// The products wrap modulo 2^32, so 1 proves each pair of constants; a mistyped inverse stops the
// build instead of making daily_dateOfSeed miss real daily seeds.
static_assert(kMul1 * kMul1Inverse == 1u && kMul2 * kMul2Inverse == 1u);

uint32_t _mix(uint32_t x) {
    x ^= x >> 16;
    x *= kMul1;
    x ^= x >> 15;
    x *= kMul2;
    x ^= x >> 16;
    return x;
}

// x ^= x >> 15 undone: the top 15 bits are as they were; each pass restores 15 more.
uint32_t _unshift15(uint32_t y) {
    // Starting from y, 15 bits are right; the first pass makes it 30, the second all 32, and a
    // further pass leaves a correct x unchanged.
    uint32_t x = y;
    x = y ^ (x >> 15);
    x = y ^ (x >> 15);
    x = y ^ (x >> 15);
    return x;
}

// Undoes _mix's steps in reverse order. The shift by 16 is its own inverse because it leaves the
// top half alone; the shift by 15 overlaps itself and needs _unshift15.
uint32_t _unmix(uint32_t x) {
    x ^= x >> 16;
    x *= kMul2Inverse;
    x = _unshift15(x);
    x *= kMul1Inverse;
    x ^= x >> 16;
    return x;
}

bool _leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must be 1 to 12; daily_valid tests that range before its &&
// reaches this call.
int _daysIn(int year, int month) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && _leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool daily_valid(SysDate date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= _daysIn(date.year, date.month);
}

// Days from the civil date, counted in eras of 400 years (which repeat exactly), from March 1 so
// that the leap day ends its year.
int64_t daily_dayNumber(SysDate date) {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so 399 is taken off first to round down: year -1 falls in
    // era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 31 for
    // April, 61 for May.
    const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 moves day 0 to 1970-01-01: that date has era 4 and day of
    // era 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

SysDate daily_date(int64_t dayNumber) {
    const int64_t z = dayNumber + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days so that 365 divides evenly. The last term matters on an era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

SysDate daily_today(std::time_t t) {
    const int64_t seconds = static_cast<int64_t>(t);
    // Rounds down before 1970 too: second -1 is day -1 (1969-12-31), not day 0.
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    return daily_date(days);
}

uint32_t daily_seed(SysDate date) {
    const int64_t day = daily_dayNumber(date);
    // The mask keeps the day out of the tag's bits, so a day outside the range wraps: 65536 would
    // get day 0's seed.
    return _mix(kTag | static_cast<uint32_t>(day & DAILY_LAST_DAY));
}

bool daily_dateOfSeed(uint32_t seed, SysDate* date) {
    const uint32_t x = _unmix(seed);
    if ((x & kTagMask) != kTag) return false;
    *date = daily_date(static_cast<int64_t>(x & ~kTagMask));
    return true;
}

void daily_text(SysDate date, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%04d-%02d-%02d", date.year, date.month, date.day);
}

bool daily_parse(const char* text, SysDate* date) {
    // The length is checked before the fixed positions are read, so every index below stays inside
    // the text.
    if (text == nullptr || std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < lengths[f]; ++i) {
            const char c = text[starts[f] + i];
            if (c < '0' || c > '9') return false;
            fields[f] = fields[f] * 10 + (c - '0');
        }
    const SysDate read = {fields[0], fields[1], fields[2]};
    // Digits alone may still spell no real day, such as 2026-02-30; `*date` is written only after
    // this check.
    if (!daily_valid(read)) return false;
    *date = read;
    return true;
}

bool daily_name(uint32_t seed, char* out, int size) {
    SysDate date{};
    if (!daily_dateOfSeed(seed, &date)) {
        // With a size of 0 there is no room even for the terminator, so nothing is written.
        if (size > 0) out[0] = '\0';
        return false;
    }
    char day[16];
    daily_text(date, day, sizeof day);
    std::snprintf(out, static_cast<size_t>(size), "Daily sea of %s", day);
    return true;
}

bool daily_nameValid(const std::string& name, std::string* why) {
    if (name.empty() || name.size() > DAILY_MAX_NAME) {
        *why = "a name is 1 to 24 characters";
        return false;
    }
    for (const char c : name) {
        // Explicit ranges keep the test independent of the locale, and bytes of non-ASCII letters
        // in UTF-8 fail it.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '-' || c == '_';
        if (!ok) {
            *why = "a name holds only letters (A to Z), digits, spaces, '-' and '_'";
            return false;
        }
    }
    if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string::npos) {
        *why = "a name neither begins nor ends with a space, nor holds two in a row";
        return false;
    }
    return true;
}
