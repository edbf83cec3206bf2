// daily: the daily sea, one seed for everyone each day, a function of the date in UTC alone, so
// that the desktop, the page and the board compute the same seed offline, and any seed can be
// read back as the day it belongs to. Depends on nothing.
//
// The seed of day D (D the days since 1970-01-01, UTC; 2026-12-20 is day 20807):
//
//     x = 0xDA170000 | D        (D below 65536: the days up to 2149-06-06)
//     x ^= x >> 16;  x *= 0x7FEB352D;
//     x ^= x >> 15;  x *= 0x846CA68B;
//     x ^= x >> 16;             (all in 32 bits)
//     seed = x
//
// Every step is invertible (odd multipliers, shifts of at least half the width), so a seed has
// one x: its top half 0xDA17 marks a daily seed, its bottom half the day. A seed chosen at random
// is some day's daily sea with a chance of 1 in 65,536 (it is that very sea).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// A day of the calendar (proleptic Gregorian), UTC.
struct SysDate {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

inline constexpr int64_t DAILY_LAST_DAY = 0xFFFF;  // days since 1970-01-01 with a daily sea

// Days since 1970-01-01 of `date` (negative before it). The date must be a real one.
int64_t daily_dayNumber(SysDate date);
// The date of a day number.
SysDate daily_date(int64_t dayNumber);
// The day (UTC) that the time `t` falls on.
SysDate daily_today(std::time_t t);
// True for a date of the calendar (a real month and day, February 29 only in leap years).
bool daily_valid(SysDate date);
// The seed of the daily sea of `date` (a date from 1970-01-01 to 2149-06-06); see above.
uint32_t daily_seed(SysDate date);
// True when `seed` is the daily sea of some day, with the day in `*date`.
bool daily_dateOfSeed(uint32_t seed, SysDate* date);
// "2026-12-20", in a buffer of at least 11 characters.
void daily_text(SysDate date, char* out, int size);
// Reads "YYYY-MM-DD" exactly (a real date); false for anything else.
bool daily_parse(const char* text, SysDate* date);
// "Daily sea of 2026-12-20" for a daily seed (false and "" for any other), in `out`.
bool daily_name(uint32_t seed, char* out, int size);

// A player's name on a board of the daily sea: 1 to 24 letters A to Z (either case), digits,
// spaces, '-' and '_', neither beginning nor ending with a space nor holding two in a row. The
// board refuses any other, and the desktop checks it before it keeps it. False with `*why`.
inline constexpr size_t DAILY_MAX_NAME = 24;
bool daily_nameValid(const std::string& name, std::string* why);
