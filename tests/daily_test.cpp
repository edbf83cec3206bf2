// The daily sea's seed, its day read back from it, and the dates around it; the JSON the board
// and its clients exchange.
#include <gtest/gtest.h>

#include "sys/daily.h"
#include "sys/json.h"

namespace {

TEST(Daily, SeedsOfKnownDays) {
    // The documented function, worked by hand (sys/daily.h): fixed for ever, every program shares it.
    struct Case {
        SysDate date;
        // Days are counted from 1970-01-01 as day 0, so 2026-12-20 is 20454 for the year's first
        // day plus 353 days, which makes 20807.
        int64_t day;
        uint32_t seed;
    } cases[] = {
        {{2026, 12, 20}, 20807, 2612696376u},
        {{2026, 1, 1}, 20454, 1168939733u},
        {{1970, 1, 1}, 0, 1547699051u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daily_dayNumber(c.date), c.day);
        EXPECT_EQ(daily_seed(c.date), c.seed);
    }
    char name[40];
    // The name is made from the seed alone, so this also checks that the date can be recovered
    // from it.
    ASSERT_TRUE(daily_name(2612696376u, name, sizeof name));
    EXPECT_STREQ(name, "Daily sea of 2026-12-20");
}

TEST(Daily, EveryDayReadsBackFromItsSeedAndSeedsDiffer) {
    // Starting at 0 means that the first day's seed must differ from 0 as well. Only neighbouring
    // days are compared here; days further apart cannot share a seed either, because each seed has
    // to read back as its own day.
    uint32_t previous = 0;
    for (int64_t day = 0; day <= DAILY_LAST_DAY; ++day) {
        const SysDate date = daily_date(day);
        // ASSERT ends the test at the first bad day, where EXPECT would report a failure for every
        // day after it.
        ASSERT_EQ(daily_dayNumber(date), day);
        const uint32_t seed = daily_seed(date);
        SysDate back{};
        ASSERT_TRUE(daily_dateOfSeed(seed, &back)) << day;
        ASSERT_EQ(daily_dayNumber(back), day);
        ASSERT_NE(seed, previous);
        previous = seed;
    }
}

TEST(Daily, MostSeedsAreNoDay) {
    // The seeds of the recorded games, and a run of others: a random seed is a day's once in 65,536.
    int daily = 0;
    // The multiplier is odd, so multiplying modulo 2^32 gives 200,000 different seeds spread over
    // the whole range. At one in 65,536 about three of them should be days, and the limit of 12
    // leaves room for chance.
    for (uint32_t seed = 0; seed < 200000; ++seed) {
        SysDate date{};
        daily += daily_dateOfSeed(seed * 2654435761u, &date);
    }
    EXPECT_LT(daily, 12);
    SysDate date{};
    for (uint32_t seed : {7u, 42u, 342u}) EXPECT_FALSE(daily_dateOfSeed(seed, &date)) << seed;
    // The buffer starts as "x" to show that a refused seed overwrites it with an empty string and
    // leaves no old text behind.
    char name[40] = "x";
    EXPECT_FALSE(daily_name(42, name, sizeof name));
    EXPECT_STREQ(name, "");
}

TEST(Daily, TodayIsTheUtcDate) {
    EXPECT_EQ(daily_dayNumber(daily_today(0)), 0);
    EXPECT_EQ(daily_dayNumber(daily_today(86399)), 0);
    EXPECT_EQ(daily_dayNumber(daily_today(86400)), 1);
    // One second before the epoch belongs to the day before it. Division that truncates toward
    // zero would give day 0 here, so the day has to be rounded down.
    EXPECT_EQ(daily_dayNumber(daily_today(-1)), -1);
    const SysDate d = daily_today(1797724800);  // 2026-12-20T00:00:00Z
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 20);
}

// The leap years cover the century rule: 2000 divides by 400 and has a 29 February, 1900 does not.
// The other refusals need a real month and day, both zero-padded, and nothing after the date.
TEST(Daily, ParsesRealDatesOnly) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2026-12-20", true}, {"2024-02-29", true}, {"2000-02-29", true}, {"2025-02-29", false}, {"1900-02-29", false},
        {"2026-13-01", false}, {"2026-00-10", false}, {"2026-04-31", false}, {"2026-1-01", false}, {"2026-01-01x", false},
        {"20261220", false}, {"", false}, {"abcd-ef-gh", false}, {"2026-12-2 ", false},
    };
    for (const Case& c : cases) {
        SysDate date{};
        EXPECT_EQ(daily_parse(c.text, &date), c.ok) << c.text;
        if (c.ok) {
            // An accepted text must print back exactly, so a parser that swapped or shifted fields
            // would fail here.
            char back[16];
            daily_text(date, back, sizeof back);
            EXPECT_STREQ(back, c.text);
        }
    }
    EXPECT_FALSE(daily_parse(nullptr, nullptr));
}

TEST(Json, StringsAreInertInAPage) {
    struct Case {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"<script>&\"\\", "\"\\u003cscript\\u003e\\u0026\\\"\\\\\""},
        {"tab\tnl\n", "\"tab\\u0009nl\\u000a\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff", "\"bad\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},  // an overlong '/'
    };
    for (const Case& c : cases) {
        std::string out;
        json_appendString(&out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

TEST(Json, ReadsAFlatObjectAndSkipsNestedValues) {
    std::vector<JsonField> fields;
    std::string why;
    ASSERT_TRUE(json_readObject(R"( {"accepted": true, "id": 12, "reason": "a \"b\" \u00e9 \ud83d\ude00",
        "rows": [{"x": [1, 2]}, null], "none": null, "n": -1.5e3} )", &fields, &why)) << why;
    // Only the outer members count. The "x" inside "rows" is skipped along with its array, which
    // is kept as a single NESTED field.
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_TRUE(json_field(fields, "accepted")->boolean);
    EXPECT_EQ(json_field(fields, "id")->number, 12);
    EXPECT_EQ(json_field(fields, "reason")->text, "a \"b\" \xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(json_field(fields, "rows")->kind, JsonField::NESTED);
    EXPECT_EQ(json_field(fields, "none")->kind, JsonField::NONE);
    EXPECT_EQ(json_field(fields, "n")->number, -1500);
    // An absent key gives a null pointer, whereas a key whose value is null gives a field of kind
    // NONE.
    EXPECT_EQ(json_field(fields, "missing"), nullptr);
}

TEST(Json, RefusesWhatIsNotAnObject) {
    // The brackets balance and the text is well-formed JSON, so only its depth of 100 arrays can
    // be the reason for refusing it.
    const std::string deep = std::string("{\"a\":") + std::string(100, '[') + std::string(100, ']') + "}";
    for (const std::string& text : {std::string(""), std::string("[]"), std::string("{"), std::string("{\"a\" 1}"),
                                    std::string("{\"a\":1,}"), std::string("{\"a\":\"\\x\"}"), std::string("{\"a\":tru}"),
                                    std::string("{\"a\":\"\\ud800\"}"), std::string("{} x"), std::string("{\"a\":\"\x01\"}"),
                                    deep}) {
        std::vector<JsonField> fields;
        std::string why;
        EXPECT_FALSE(json_readObject(text, &fields, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

}  // namespace
