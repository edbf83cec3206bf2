// The item vocabulary: words, the dealing of appearances and the value table.
#include "game/item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/log_capture.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {
// Zero is within the range of every draw, so a shuffle fed by it is fully predictable.
int zeroSource(void*, int) { return 0; }

// The words' fallbacks log to standard output: no game's target is at hand there.
std::string captureStdout(void (*action)()) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Sorts a copy and expects entry i to hold i, so a repeated or missing appearance shows up as a
// mismatch: 0, 1, 1, 3 fails at index 2. Taking the array by reference makes the compiler refuse
// any other length.
bool isPermutation(const ItemSubtype (&a)[IST_MAX]) {
    ItemSubtype sorted[IST_MAX];
    std::copy(std::begin(a), std::end(a), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    for (int i = 0; i < IST_MAX; ++i)
        if (sorted[i] != i) return false;
    return true;
}
}  // namespace

TEST(ItemWords, EveryTypeAndAppearanceHasADistinctLowerCaseWord) {
    // Messages put the two words side by side ("azure conch") and capitalise the line's first
    // letter themselves, so each word is one run of lower-case letters, and no two are alike.
    std::set<std::string> words;
    // One set serves both loops below, so a type's word may not double as an appearance's either.
    // The ASSERT leaves only this lambda, and the loops go on to the next value.
    auto check = [&words](const char* word, int value) {
        ASSERT_NE(word, nullptr) << value;
        const std::string w(word);
        EXPECT_FALSE(w.empty()) << value;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << w;
        EXPECT_TRUE(words.insert(w).second) << w << " twice";
    };
    for (int t = 0; t < IT_MAX; ++t) check(item_typeName(static_cast<ItemType>(t)), t);
    for (int i = 0; i < IST_MAX; ++i) check(item_subtypeDescription(static_cast<ItemSubtype>(i)), i);
    // The treasure is always a golden doubloon.
    EXPECT_STREQ(item_typeName(IT_DOUBLOON), "doubloon");
    EXPECT_STREQ(item_subtypeDescription(IST_GOLDEN), "golden");
}

TEST(ItemWords, OutOfRangeValuesLogAndFallBack) {
    // Static because the lambdas in the table capture nothing and still have to hand back the word
    // they got.
    static const char* result = nullptr;
    struct Case { const char* name; void (*call)(); const char* word; const char* log; };
    const Case cases[] = {
        {"type IT_MAX", [] { result = item_typeName(IT_MAX); }, "nothing", "item_typeName on invalid type 3"},
        {"negative type", [] { result = item_typeName(static_cast<ItemType>(-1)); }, "nothing",
         "item_typeName on invalid type -1"},
        {"subtype IST_MAX", [] { result = item_subtypeDescription(IST_MAX); }, "impossible",
         "item_subtypeDescription on invalid subtype 7"},
        {"negative subtype", [] { result = item_subtypeDescription(static_cast<ItemSubtype>(-2)); },
         "impossible", "item_subtypeDescription on invalid subtype -2"},
    };
    for (const Case& c : cases) {
        const std::string log = captureStdout(c.call);
        EXPECT_STREQ(result, c.word) << c.name;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        // One newline means one log line for each bad call.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name;
    }
}

TEST(ItemShuffle, ASourceOfZerosRotatesTheAppearances) {
    // Each step swaps the top entry with the first, so the identity rotates by one.
    SysState sys = sys_newState();
    ScopedRandomSource zeros(&sys, zeroSource);
    ItemSubtype a[IST_MAX];
    item_shuffleTypes(&sys, a, CHARM_MAX);
    // With seven entries numbered 0 to 6, the first swap puts 0 last and 6 first, the next puts 6
    // at index 5 and 5 first, and so on down to 1, 2, 3, 4, 5, 6, 0. IST_INKY, the first of the
    // identity, therefore ends last.
    const ItemSubtype expected[IST_MAX] = {IST_AZURE, IST_PEARL, IST_SEAWEED, IST_BARNACLED,
                                           IST_GOLDEN, IST_CORAL, IST_INKY};
    EXPECT_TRUE(std::equal(std::begin(a), std::end(a), expected));
}

TEST(ItemShuffle, MakesSixDrawsFromTheTop) {
    static int maxima[16];
    static int n = 0;
    // The statics outlive the test body, so the count is cleared here in case the test is run
    // again in the same process.
    n = 0;
    SysState sys = sys_newState();
    ScopedRandomSource recording(&sys, [](void*, int max) { maxima[n++] = max; return 0; });
    ItemSubtype a[IST_MAX];
    item_shuffleTypes(&sys, a, CONCH_MAX);
    ASSERT_EQ(n, 6);
    // The ranges asked for are 7, 6, 5, 4, 3 and 2. The last entry left has no choice to make, so
    // no draw is spent on it; an extra one would shift every later draw of a seeded game.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(maxima[i], 7 - i);
}

TEST(ItemShuffle, AlwaysDealsAPermutationOfSevenEvenWhenAskedForTooMany) {
    SysState sys = sys_newState();
    sys_seedRandom(&sys, 7);
    // Guards against writing past the seventh entry: the sentinel after it must survive.
    struct { ItemSubtype a[IST_MAX]; int sentinel; } buffer;
    buffer.sentinel = 12345;
    LogCapture capture(&sys.log);
    // Eight is one more than there are appearances: the call logs the shortage and still deals all
    // seven.
    item_shuffleTypes(&sys, buffer.a, 8);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Not enough IST_MAX types to shuffle 8 items."), std::string::npos);
    EXPECT_TRUE(isPermutation(buffer.a));
    EXPECT_EQ(buffer.sentinel, 12345);

    // The generator is not seeded again between rounds, so each round shuffles with the draws that
    // follow the last one's.
    for (int round = 0; round < 200; ++round) {
        ItemSubtype a[IST_MAX];
        item_shuffleTypes(&sys, a, CHARM_MAX);
        ASSERT_TRUE(isPermutation(a)) << round;
    }
}

TEST(ItemValue, AppearanceTableTimesAHundredForDoubloons) {
    // The subtype is a plain int so that the table can list values outside the enum, such as 9 and
    // -1.
    struct Case { ItemType type; int subtype; int value; };
    // An appearance the table doesn't know counts as 1, which gives 1 for a conch and 1 x 100 for
    // a doubloon. Golden is worth 100, so a golden doubloon makes 100 x 100 = 10000, while IT_MAX
    // with golden stays at 100 because only doubloons are multiplied.
    const Case cases[] = {
        {IT_DOUBLOON, IST_GOLDEN, 10000}, {IT_CHARM, IST_AZURE, 15}, {IT_CHARM, IST_PEARL, 20},
        {IT_CONCH, IST_SEAWEED, 1},       {IT_CONCH, IST_INKY, 2},   {IT_CONCH, IST_BARNACLED, 10},
        {IT_CHARM, IST_CORAL, 5},         {IT_CONCH, 9, 1},          {IT_DOUBLOON, 9, 100},
        {IT_DOUBLOON, -1, 100},           {IT_MAX, IST_GOLDEN, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item_value(c.type, static_cast<ItemSubtype>(c.subtype)), c.value)
            << "type " << c.type << " subtype " << c.subtype;
}
