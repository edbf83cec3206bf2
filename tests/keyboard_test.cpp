// The keyboard's queue of presses (sys/keyboard.h): presses faster than the update steps wait
// their turn in order, a held direction or wait key repeats as the window system repeats it but
// only where its first press went, and a game played so through the session records and verifies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "session/session.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/keyboard.h"
#include "sys/keys.h"

namespace {

constexpr uint32_t kAny = 1u << UIKEY_ANYKEY;
constexpr int kGame = 1;    // a place where held keys repeat
constexpr int kScreen = 2;  // another

SysKeySet _input(Input input) { return {1u << input, 0}; }

// Key numbers as a platform gives them: one per key.
enum Key : int32_t { kH = 1, kJ, kK, kL, kV, kU, k1, kEnter };
SysKeySet _keysOf(int32_t key) {
    switch (key) {
        case kH: return _input(INPUT_LEFT);
        case kJ: return _input(INPUT_DOWN);
        case kK: return _input(INPUT_UP);
        case kL: return _input(INPUT_RIGHT);
        case kV: return _input(INPUT_DIVE);
        case kU: return _input(INPUT_USE);
        case k1: return _input(INPUT_1);
        default: return {0, 0};
    }
}

struct Queue {
    SysKeyQueue q = sys_keyQueueNew();
    void down(int32_t key) { sys_keyDown(&q, key, _keysOf(key), false); }
    void repeat(int32_t key) { sys_keyDown(&q, key, _keysOf(key), true); }
    void up(int32_t key) { sys_keyUp(&q, key); }
    void tap(int32_t key) {
        down(key);
        up(key);
    }
    // The game inputs of the next `count` samples, as bit masks.
    std::vector<uint32_t> samples(int count, int place = kGame) {
        std::vector<uint32_t> got;
        for (int i = 0; i < count; ++i) got.push_back(sys_keyStep(&q, place).inputs);
        return got;
    }
};

constexpr uint32_t bit(Input input) { return 1u << input; }

// Regression: keys tapped between two samples read as one press, or none: alternating h and l
// 20 ms apart, half of them were lost.
TEST(KeyQueue, PressesFasterThanTheSamplesPlayOneEachInOrderWithARestBetween) {
    Queue k;
    for (int32_t key : {kH, kL, kH, kL, kH}) k.tap(key);
    EXPECT_EQ(k.samples(11), (std::vector<uint32_t>{bit(INPUT_LEFT), 0, bit(INPUT_RIGHT), 0, bit(INPUT_LEFT), 0,
                                                    bit(INPUT_RIGHT), 0, bit(INPUT_LEFT), 0, 0}));
    // The same key twice is two presses: the rest between them reads it up.
    k.tap(kV);
    k.tap(kV);
    EXPECT_EQ(k.samples(4), (std::vector<uint32_t>{bit(INPUT_DIVE), 0, bit(INPUT_DIVE), 0}));
}

TEST(KeyQueue, EveryPlayedPressIsAnyKeyEvenOneThatPressesNothingElse) {
    Queue k;
    k.tap(kEnter);
    const SysKeySet first = sys_keyStep(&k.q, kGame);
    EXPECT_EQ(first.inputs, 0u);
    EXPECT_EQ(first.ui, kAny);
    EXPECT_EQ(sys_keyStep(&k.q, kGame).ui, 0u);
}

TEST(KeyQueue, ThirtyTwoPressesWaitAtMostAndTheRestAreLost) {
    Queue k;
    for (int i = 0; i < 40; ++i) k.tap(i % 2 ? kH : kL);
    int played = 0;
    for (uint32_t mask : k.samples(100)) played += mask != 0;
    EXPECT_EQ(played, SYS_KEY_QUEUE);
}

// Two directions at right angles held down together between two samples are one diagonal step,
// as before; anything else typed fast plays one after the other.
TEST(KeyQueue, OnlyTwoDirectionsAtRightAnglesHeldTogetherPlayAsOne) {
    struct Case {
        const char* what;
        void (*type)(Queue* k);
        std::vector<uint32_t> samples;
    };
    const Case cases[] = {
        {"j and l held together", [](Queue* k) { k->down(kJ); k->down(kL); k->up(kJ); k->up(kL); },
         {bit(INPUT_DOWN) | bit(INPUT_RIGHT), 0, 0}},
        {"j let go before l: typed, not held", [](Queue* k) { k->tap(kJ); k->tap(kL); },
         {bit(INPUT_DOWN), 0, bit(INPUT_RIGHT)}},
        {"h and l, opposite, held together", [](Queue* k) { k->down(kH); k->down(kL); },
         {bit(INPUT_LEFT), 0, bit(INPUT_RIGHT)}},
        {"j and u held together", [](Queue* k) { k->down(kJ); k->down(kU); }, {bit(INPUT_DOWN), 0, bit(INPUT_USE)}},
        {"three directions held together: two make the diagonal",
         [](Queue* k) { k->down(kJ); k->down(kL); k->down(kK); }, {bit(INPUT_DOWN) | bit(INPUT_RIGHT), 0, bit(INPUT_UP)}},
    };
    for (const Case& c : cases) {
        Queue k;
        c.type(&k);
        EXPECT_EQ(k.samples(static_cast<int>(c.samples.size())), c.samples) << c.what;
    }
    // Pressed in different samples, two held keys are two steps.
    Queue k;
    k.down(kJ);
    EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{bit(INPUT_DOWN), 0}));
    k.down(kL);
    EXPECT_EQ(k.samples(1), (std::vector<uint32_t>{bit(INPUT_RIGHT)}));
}

// Regression: a held direction moved the diver one cell however long it was held.
TEST(KeyQueue, AHeldDirectionRepeatsAsTheSystemRepeatsItUntilLetGo) {
    Queue k;
    k.down(kJ);
    EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{bit(INPUT_DOWN), 0}));
    for (int i = 0; i < 3; ++i) {
        k.repeat(kJ);
        EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{bit(INPUT_DOWN), 0})) << "repeat " << i;
    }
    // Repeats faster than they can play wait one at a time: letting go stops the key at once.
    for (int i = 0; i < 5; ++i) k.repeat(kJ);
    EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{bit(INPUT_DOWN), 0}));
    k.repeat(kJ);
    k.up(kJ);
    EXPECT_EQ(k.samples(3), (std::vector<uint32_t>{0, 0, 0}));
    k.repeat(kJ);  // a stray repeat after the release
    EXPECT_EQ(k.samples(1), (std::vector<uint32_t>{0}));
}

TEST(KeyQueue, OnlyTheDirectionsAndTheWaitRepeat) {
    Queue k;
    k.down(kV);
    EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{bit(INPUT_DIVE), 0}));
    k.repeat(kV);
    EXPECT_EQ(k.samples(2), (std::vector<uint32_t>{0, 0}));
    const SysKeySet wait = _input(INPUT_WAIT);
    sys_keyDown(&k.q, 50, wait, false);
    sys_keyDown(&k.q, 50, wait, true);
    EXPECT_EQ(k.samples(3), (std::vector<uint32_t>{bit(INPUT_WAIT), 0, bit(INPUT_WAIT)}));
}

// A held key repeats only while its presses go where its first one went: a repeat never answers
// a prompt or reaches a screen, and once they went elsewhere it repeats no more until let go.
TEST(KeyQueue, ARepeatNeverCarriesToAnotherPlace) {
    Queue k;
    k.down(kJ);
    k.samples(2, kGame);
    k.repeat(kJ);
    EXPECT_EQ(k.samples(2, SYS_REPEAT_NONE), (std::vector<uint32_t>{0, 0})) << "a prompt is open";
    k.repeat(kJ);
    EXPECT_EQ(k.samples(2, kGame), (std::vector<uint32_t>{0, 0})) << "back in the game, still held";
    k.up(kJ);
    k.down(kJ);
    k.repeat(kJ);
    EXPECT_EQ(k.samples(3, kGame), (std::vector<uint32_t>{bit(INPUT_DOWN), 0, bit(INPUT_DOWN)})) << "pressed anew";

    // The places changed between two repeats, with no repeat to see it: stopped all the same.
    k.samples(1, kScreen);
    k.repeat(kJ);
    EXPECT_EQ(k.samples(2, kGame), (std::vector<uint32_t>{0, 0}));

    // A press played where no key repeats (a prompt's answer) never repeats.
    Queue p;
    p.down(kK);
    EXPECT_EQ(p.samples(2, SYS_REPEAT_NONE), (std::vector<uint32_t>{bit(INPUT_UP), 0}));
    p.repeat(kK);
    EXPECT_EQ(p.samples(2, kGame), (std::vector<uint32_t>{0, 0}));
    // Pressed in a screen that scrolls, it repeats there.
    p.up(kK);
    p.down(kK);
    p.repeat(kK);
    EXPECT_EQ(p.samples(3, kScreen), (std::vector<uint32_t>{bit(INPUT_UP), 0, bit(INPUT_UP)}));
}

TEST(KeyQueue, ForgottenKeysNeitherWaitNorRepeatAndLetGoKeysDoNotRepeat) {
    Queue k;
    k.down(kJ);
    k.tap(kV);
    sys_keysForget(&k.q);
    k.repeat(kJ);
    EXPECT_EQ(k.samples(3), (std::vector<uint32_t>{0, 0, 0}));
    k.tap(kL);
    EXPECT_EQ(k.samples(1), (std::vector<uint32_t>{bit(INPUT_RIGHT)}));

    // The window lost the keyboard: a tap typed before still plays, the held key's repeat not.
    Queue g;
    g.down(kJ);
    g.repeat(kJ);
    g.tap(kV);
    sys_keysLetGo(&g.q);
    g.repeat(kJ);
    EXPECT_EQ(g.samples(5), (std::vector<uint32_t>{bit(INPUT_DOWN), 0, bit(INPUT_DIVE), 0, 0}));
}

// ---- keys whose characters come after them ----

// The game inputs and interface keys (but UIKEY_ANYKEY) the queue's next `count` samples play, as
// pairs of bits, rests left out.
using Played = std::vector<std::pair<uint32_t, uint32_t>>;
Played _played(SysKeyQueue* q, int count) {
    Played got;
    for (int i = 0; i < count; ++i) {
        const SysKeySet keys = sys_keyStep(q, kGame);
        if (keys.ui != 0) got.emplace_back(keys.inputs, keys.ui & ~kAny);
    }
    return got;
}

// A French keyboard's key where a US one has w types z: the character comes after the press, in
// the same poll of the window's events, or a poll later through an input method.
TEST(KeyEvents, APressIsReadByTheCharacterThatFollowsIt) {
    SysKeyQueue q = sys_keyQueueNew();
    SysKeyEvents e{};
    sys_keyEventDown(&e, &q, 25, "W", false, true);
    sys_keyEventCharacter(&e, 'z');
    sys_keyEventUp(&e, &q, 25);
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 4), (Played{{bit(INPUT_WAIT), 0}}));

    // Typed fast through an input method: both presses and releases first, their characters in
    // the next poll, each for its own key, in order.
    sys_keyEventDown(&e, &q, 25, "W", false, true);
    sys_keyEventUp(&e, &q, 25);
    sys_keyEventDown(&e, &q, 47, nullptr, false, true);  // where a US keyboard has ;
    sys_keyEventUp(&e, &q, 47);
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 4), Played{}) << "the presses wait for their characters";
    sys_keyEventCharacter(&e, 'z');
    sys_keyEventCharacter(&e, 'm');
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 6), (Played{{bit(INPUT_WAIT), 0}, {0, 1u << UIKEY_HISTORY}}));
}

TEST(KeyEvents, APressWithNoCharacterIsReadByItsPlaceAndKeepsItsTurn) {
    SysKeyQueue q = sys_keyQueueNew();
    SysKeyEvents e{};
    // A key that types, whose character never came (a dead key, a filtered one), then an arrow.
    sys_keyEventDown(&e, &q, 43, "H", false, true);
    sys_keyEventUp(&e, &q, 43);
    sys_keyEventDown(&e, &q, 111, "Up", false, false);
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 2), Played{}) << "the arrow waits behind the key before it";
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 4), (Played{{bit(INPUT_LEFT), 0}, {bit(INPUT_UP), 0}}));
    // A key that cannot type (pressed with Ctrl) goes at once, by its place.
    sys_keyEventDown(&e, &q, 43, "H", false, false);
    sys_keyEventsPolled(&e, &q, false);
    EXPECT_EQ(_played(&q, 2), (Played{{bit(INPUT_LEFT), 0}}));
    // The window lost the keyboard: whatever waits goes now.
    sys_keyEventDown(&e, &q, 44, "J", false, true);
    sys_keyEventsPolled(&e, &q, true);
    EXPECT_EQ(_played(&q, 2), (Played{{bit(INPUT_DOWN), 0}}));
}

// ---- through the session, as the program plays ----

// A seeded game with its screens on and the title left, whose keys come from a keyboard queue as
// the window's and the page's do.
class Typed : public testing::Test {
protected:
    void SetUp() override {
        run_ = std::make_unique<LiveRun>(RecordOptions{true, 2}, &out_);
        session()->screensOn = true;
        screens_gameStarted(&session()->screens, ctx(), run_->game(), false);
        platform_ = *sys_headlessPlatform();
        platform_.keyStep = [](void* queue, int place) { return sys_keyStep(static_cast<SysKeyQueue*>(queue), place); };
        sys_setPlatform(&ctx()->sys, &platform_, &queue_);
        sys_setInputSource(&ctx()->sys, nullptr, nullptr);
        type("\x1b");  // Escape leaves the title
        steps(4);
    }
    void TearDown() override {
        sys_setPlatform(&ctx()->sys, nullptr, nullptr);
        run_.reset();
    }
    Session* session() { return run_->session(); }
    GameContext* ctx() { return &session()->rules; }
    // Taps each character's key between two samples, all at once (Escape for \x1b), each its own key.
    void type(const char* text) {
        for (int i = 0; text[i] != '\0'; ++i) {
            const SysKeySet keys =
                text[i] == '\x1b' ? sys_keyPress("Escape", SYS_TYPED_NOTHING) : sys_keyPress(nullptr, text[i]);
            sys_keyDown(&queue_, 100 + text[i], keys, false);
            sys_keyUp(&queue_, 100 + text[i]);
        }
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) session_step(session());
    }
    uint64_t turns() { return game_diverTurnsPlayed(ctx()); }
    std::vector<std::string> history() {
        std::vector<std::string> lines;
        for (int i = 0; i < game_historyCount(ctx()); ++i) lines.push_back(game_historyLine(ctx(), i));
        return lines;
    }
    // The lines of the history from `start` on.
    std::vector<std::string> since(size_t start) {
        const std::vector<std::string> all = history();
        return std::vector<std::string>(all.begin() + static_cast<long>(start), all.end());
    }

    TempWorkingDir dir_;
    LogTarget out_{};
    LogCapture log_{&out_};
    std::unique_ptr<LiveRun> run_;
    SysPlatform platform_{};
    SysKeyQueue queue_ = sys_keyQueueNew();
};

// Regression: `u 1` typed quickly lost a key at random; every key of a burst reaches the game, in
// order, a prompt opened by one answered by the next.
TEST_F(Typed, ABurstOfKeysReachesTheGameInOrderAndAPromptTakesTheKeyAfterIt) {
    const size_t start = history().size();
    type("u9o1u1");
    steps(20);
    EXPECT_EQ(since(start), (std::vector<std::string>{"Use which item 1-5?", "Nevermind.", "Drop which item 1-5?",
                                                      "No item in slot 1. Nevermind.", "Use which item 1-5?",
                                                      "No item in slot 1. Nevermind."}));
    const uint64_t before = turns();
    type("hlhlhlhlhlhlhlhlhlhl");  // twenty, faster than the steps
    steps(60);
    EXPECT_EQ(turns() - before, 20u);
}

TEST_F(Typed, AScreenOpenedByAKeyTakesTheKeysAfterIt) {
    const uint64_t before = turns();
    type("?h");
    steps(2);
    EXPECT_EQ(screens_open(&session()->screens), SCREEN_HELP);
    steps(4);
    EXPECT_EQ(screens_open(&session()->screens), SCREEN_NONE) << "h closed the help";
    EXPECT_EQ(turns(), before) << "and the game never saw it";
    type("mkh");
    steps(4);
    EXPECT_EQ(screens_open(&session()->screens), SCREEN_HISTORY) << "up scrolls the history and closes nothing";
    steps(2);
    EXPECT_EQ(screens_open(&session()->screens), SCREEN_NONE);
    EXPECT_EQ(turns(), before);
}

// A held direction walks as long as the window system repeats it, stops when let go, and never
// answers a prompt or reaches a screen opened meanwhile.
TEST_F(Typed, AHeldDirectionWalksButNeverIntoAPromptOrAScreen) {
    constexpr int32_t kDown = 7;
    const SysKeySet down = sys_keyPress("Down", SYS_TYPED_NOTHING);
    const auto hold = [&](int repeats) {
        for (int i = 0; i < repeats; ++i) {
            sys_keyDown(&queue_, kDown, down, true);
            steps(3);  // a repeat every 50 ms
        }
    };
    uint64_t before = turns();
    sys_keyDown(&queue_, kDown, down, false);
    steps(2);
    hold(8);
    EXPECT_EQ(turns() - before, 9u);
    sys_keyUp(&queue_, kDown);
    steps(10);
    EXPECT_EQ(turns() - before, 9u) << "let go, it stops";

    // Held again, and the use prompt opened: its repeats do not answer it.
    sys_keyDown(&queue_, kDown, down, false);
    hold(2);
    type("u");
    hold(4);
    EXPECT_NE(game_interface(ctx())->prompt, PROMPT_NONE);
    type("\x1b");
    hold(4);
    EXPECT_EQ(game_interface(ctx())->prompt, PROMPT_NONE);
    before = turns();
    hold(4);
    EXPECT_EQ(turns(), before) << "the key went to the prompt's place: it repeats no more until let go";
    sys_keyUp(&queue_, kDown);

    // Held into the help: the help stays open.
    sys_keyDown(&queue_, kDown, down, false);
    hold(2);
    type("?");
    hold(4);
    EXPECT_EQ(screens_open(&session()->screens), SCREEN_HELP);
    sys_keyUp(&queue_, kDown);
}

// A game played with fast and held keys records what each step read, and verifies.
TEST_F(Typed, AGamePlayedWithFastAndHeldKeysVerifies) {
    type("hjklhjkl.z.u1o2");
    steps(40);
    const SysKeySet right = sys_keyPress("Right", SYS_TYPED_NOTHING);
    sys_keyDown(&queue_, 9, right, false);
    for (int i = 0; i < 10; ++i) {
        sys_keyDown(&queue_, 9, right, true);
        steps(2);
    }
    sys_keyUp(&queue_, 9);
    for (int i = 0; i < 40 && run_->diverAlive(); ++i) {
        type("v");
        steps(3);
    }
    ASSERT_FALSE(run_->diverAlive());
    run_->close();
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    int status = -1;
    const std::string verdict = live_standardOutput([&] { status = record_verifyFile(kept[0].c_str()); });
    EXPECT_EQ(status, 0) << verdict << log_.text();
}

}  // namespace
