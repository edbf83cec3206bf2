// Seeking in a playback: a jump to any step or turn shows exactly what playing from the start to
// it shows (the record, the messages, the generator, the screen), by random jumps back and forth
// in the kept recordings and in a long game made here; the snapshots keep to their budget; the
// story the replay jumps by is the one --verify --events tells; the replay's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/draw_recorder.h"
#include "support/live_run.h"
#include "support/long_game.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

namespace {

Recording _inTree(const char* name) {
    Recording rec;
    std::string error;
    EXPECT_TRUE(record_read((recordings_inTree() / name).c_str(), &rec, &error)) << error;
    return rec;
}

// A long game: twenty fathoms down and back up, with idle steps between the actions.
const Recording& _longGame() {
    static const Recording rec = long_game(40);
    return rec;
}

// What a viewer sees of a session, and what the rules play on from.
struct Seen {
    uint64_t step;
    uint64_t turn;
    std::vector<uint8_t> game;
    std::string messages;  // the log shown and the whole history
    uint64_t draws;
    SysRng rng;
    std::string screen;    // every drawing call of the scene

    bool operator==(const Seen& o) const {
        return step == o.step && turn == o.turn && game == o.game && messages == o.messages && draws == o.draws &&
               std::memcmp(&rng, &o.rng, sizeof rng) == 0 && screen == o.screen;
    }
};

Seen _see(const RecordPlayer* p, Session* s) {
    GameContext* ctx = &s->rules;
    Seen seen{p->step, record_playerTurn(p, s), {}, {}, sys_randomDraws(&ctx->sys), sys_generator(&ctx->sys), {}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s->game);
    seen.game.assign(bytes, bytes + sizeof s->game);
    const GameInterface& ui = s->rules.ui;
    for (int i = 0; i < ui.numMessages; ++i) seen.messages += std::string(ui.messages[i]) + "\n";
    seen.messages += "--\n";
    for (int i = 0; i < game_historyCount(ctx); ++i) seen.messages += std::string(game_historyLine(ctx, i)) + "\n";
    const DrawRecorder recorder(&ctx->sys);
    game_draw(ctx, &s->game, {0, 1});
    for (const DrawCall& c : draw_recorder_calls(&recorder))
        seen.screen += std::to_string(c.kind) + " " + std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " +
                       std::to_string(c.pos.x) + "," + std::to_string(c.pos.y) + " " + c.text + "\n";
    return seen;
}

// A playback of its own: a session and a player on the recording.
struct Playback {
    std::unique_ptr<Session> session = session_new();
    RecordPlayer player;
    explicit Playback(const Recording& rec) {
        session->rules.sys.log = {[](const char*, void*) {}, nullptr};
        EXPECT_TRUE(record_playerStart(&player, rec, session.get()));
    }
    ~Playback() { record_playerClose(session.get()); }
};

constexpr uint64_t kEnd = UINT64_MAX;

// The truth: what playing from the start shows at each of `steps` (kEnd: every token played), and
// the first step of every turn.
std::map<uint64_t, Seen> _playedTo(const Recording& rec, const std::set<uint64_t>& steps, std::vector<uint64_t>* turnSteps) {
    Playback from(rec);
    std::map<uint64_t, Seen> seen;
    turnSteps->assign(1, 0);
    bool more = true;
    for (;;) {
        if (steps.count(from.player.step) && !seen.count(from.player.step)) seen[from.player.step] = _see(&from.player, from.session.get());
        if (!more) break;
        const uint64_t before = from.player.step;
        more = record_playerStep(&from.player, from.session.get());
        // A step that plays a restore plays no step: what it shows belongs to the next one.
        if (from.player.step == before && more) continue;
        while (record_playerTurn(&from.player, from.session.get()) >= turnSteps->size()) turnSteps->push_back(from.player.step);
    }
    seen[kEnd] = _see(&from.player, from.session.get());
    EXPECT_TRUE(from.player.error.empty()) << from.player.error;
    return seen;
}

// Random jumps, back and forth, by step and by turn, each checked against the truth.
void _jumpAround(const Recording& rec, size_t budget, int jumps, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint64_t> turnSteps;
    std::set<uint64_t> wanted;
    std::vector<uint64_t> targets;  // steps; turns are told apart below
    for (int i = 0; i < jumps; ++i) targets.push_back(std::uniform_int_distribution<uint64_t>(0, rec.steps - 1)(random));
    wanted.insert(targets.begin(), targets.end());
    wanted.insert(0);
    // First the turns' steps, then the truth at every target (the turns' included).
    _playedTo(rec, {}, &turnSteps);
    std::vector<uint64_t> turns;
    for (int i = 0; i < jumps / 2; ++i) {
        const uint64_t turn = std::uniform_int_distribution<uint64_t>(0, turnSteps.size() - 1)(random);
        turns.push_back(turn);
        wanted.insert(turnSteps[turn]);
    }
    const std::map<uint64_t, Seen> truth = _playedTo(rec, wanted, &turnSteps);

    Playback viewer(rec);
    RecordSeeker seeker;
    record_seekerOpen(&seeker, rec, budget);
    const auto check = [&](const char* how, uint64_t target, uint64_t truthAt) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(target));
        const Seen seen = _see(&viewer.player, viewer.session.get());
        ASSERT_EQ(seen.step, truth.at(truthAt).step);
        ASSERT_EQ(seen.turn, truth.at(truthAt).turn);
        ASSERT_TRUE(seen == truth.at(truthAt));
        ASSERT_LE(seeker.bytes, budget);
    };
    for (int i = 0; i < jumps; ++i) {
        record_seekStep(&seeker, &viewer.player, viewer.session.get(), targets[i]);
        check("step", targets[i], targets[i]);
        if (i < static_cast<int>(turns.size())) {
            record_seekTurn(&seeker, &viewer.player, viewer.session.get(), turns[i]);
            check("turn", turns[i], turnSteps[turns[i]]);
        }
        // The viewer plays on a little from where it landed, as a replay does, before the next jump.
        for (int j = 0; j < 3; ++j) record_playerStep(&viewer.player, viewer.session.get());
        if (i % 8 == 0) record_seekerAdvance(&seeker, 0.001);
    }
    record_seekEnd(&seeker, &viewer.player, viewer.session.get());
    check("end", 0, kEnd);
    EXPECT_TRUE(viewer.player.done);
    record_seekStep(&seeker, &viewer.player, viewer.session.get(), 0);
    check("start", 0, 0);
}

TEST(Seek, EveryJumpInTheKeptRecordingsShowsWhatPlayingFromTheStartShows) {
    for (const char* name : {"death-drowned.rec", "escape-with-doubloons.rec", "restores-many.rec"}) {
        SCOPED_TRACE(name);
        _jumpAround(_inTree(name), RECORD_SNAPSHOT_BUDGET, 60, 21);
    }
}

TEST(Seek, JumpsInALongGameAgreeWithPlayingAndTheSnapshotsKeepToASmallBudget) {
    const Recording& rec = _longGame();
    ASSERT_GT(rec.steps, 10000u);
    _jumpAround(rec, RECORD_SNAPSHOT_BUDGET, 80, 7);
    // A budget of a few records: the snapshots are thinned again and again, and never exceed it.
    _jumpAround(rec, 4u << 20, 80, 8);
}

TEST(Seek, TheSnapshotsThinOutWhenTheBudgetIsFull) {
    const Recording& rec = _longGame();
    RecordSeeker seeker;
    const size_t budget = 3u << 20;
    record_seekerOpen(&seeker, rec, budget);
    const uint64_t firstSpacing = seeker.spacingTurns;
    size_t most = 0;
    for (bool more = true; more;) {
        more = record_seekerAdvance(&seeker, 0.001);
        ASSERT_LE(seeker.bytes, budget);
        most = std::max(most, record_seekerSnapshots(&seeker));
    }
    EXPECT_GT(seeker.spacingTurns, firstSpacing);
    EXPECT_GT(most, 4u);
    EXPECT_LE(seeker.bytes, budget);
}

// The story the replay jumps by is what --verify --events tells, event for event.
TEST(Seek, TheScoutsStoryIsTheVerifiersStory) {
    for (const char* name : {"death-drowned.rec", "escape-with-doubloons.rec", "restores-many.rec"}) {
        const std::string path = (recordings_inTree() / name).string();
        RecordVerdict verdict;
        live_standardOutput([&] { verdict = record_verify(path.c_str(), true); });  // quiet
        ASSERT_EQ(verdict.status, 0) << verdict.line;
        RecordSeeker seeker;
        record_seekerOpen(&seeker, _inTree(name), RECORD_SNAPSHOT_BUDGET);
        while (record_seekerAdvance(&seeker, 1.0)) {
        }
        std::vector<std::string> lines;
        for (const RecordStoryEvent& e : seeker.story.events) lines.push_back(path + ": " + record_storyLine(e));
        EXPECT_EQ(lines, verdict.events) << name;
        // Each game's story ends with its end, told once.
        ASSERT_FALSE(lines.empty());
        const std::string last = lines.back();
        EXPECT_TRUE(last.ends_with(": died") || last.ends_with(": escaped")) << last;
    }
}

TEST(Seek, VerifyTellsTheStoryOnlyWhenAsked) {
    const std::string path = (recordings_inTree() / "death-drowned.rec").string();
    RecordVerdict plain, told;
    live_standardOutput([&] {  // quiet
        plain = record_verify(path.c_str());
        told = record_verify(path.c_str(), true);
    });
    EXPECT_TRUE(plain.events.empty());
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.events.front(), path + ": turn 1 (step 2): fathom 2");
    EXPECT_EQ(told.events.back(), path + ": turn 21 (step 42): died");
    // The verdict's own line is the same either way, but for the time taken.
    EXPECT_EQ(told.line.substr(0, told.line.rfind(", ")), plain.line.substr(0, plain.line.rfind(", ")));
}

// ---- the replay's keys --------------------------------------------------------------------------

// The interface keys held: the key source's user is the table.
bool _uiDown(void* held, UiKey key) { return static_cast<const bool*>(held)[key]; }

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = session_new();
        session_->rules.sys.log = {[](const char*, void*) {}, nullptr};
        path_ = (recordings_inTree() / "escape-with-doubloons.rec").string();
        replay_ = std::make_unique<RecordReplay>();
        ASSERT_TRUE(record_replayOpen(replay_.get(), session_.get(), path_.c_str(), true));
        sys_setUiKeySource(&session_->rules.sys, _uiDown, ui_);
    }
    void TearDown() override {
        std::fill(std::begin(ui_), std::end(ui_), false);
        record_playerClose(session_.get());
    }
    // One update step with `key` held, then one with nothing.
    void press(UiKey key) {
        ui_[key] = true;
        record_replayUpdate(replay_.get(), session_.get());
        ui_[key] = false;
        record_replayUpdate(replay_.get(), session_.get());
    }
    RecordReplay* replay() { return replay_.get(); }
    uint64_t turn() { return record_playerTurn(&replay()->player, session_.get()); }
    uint64_t step() { return replay()->player.step; }
    // The text the replay draws from `cell`, in a frame of its own ("" when none starts there).
    std::string drawnAt(Point cell) {
        const DrawRecorder recorder(&session_->rules.sys);
        record_replayDraw(replay_.get(), session_.get());
        const DrawCall* call = draw_recorder_stringAt(&recorder, cell);
        return call ? call->text : "";
    }

    std::unique_ptr<Session> session_;
    std::unique_ptr<RecordReplay> replay_;
    std::string path_;
    bool ui_[UIKEY_MAX] = {};
};

TEST_F(Replay, TheKeysJumpByTurnsFathomsAndTheEndAndEachJumpPauses) {
    // Escaped at turn 285, step 572; the ninth change of fathom is to fathom 10, at step 230.
    press(UIKEY_PAUSE);
    for (int i = 0; i < 5; ++i) record_replayUpdate(replay_.get(), session_.get());
    EXPECT_FALSE(replay()->paused);
    press(UIKEY_TURN_ON);
    EXPECT_TRUE(replay()->paused);
    const uint64_t at = turn();
    press(UIKEY_TURN_ON);
    EXPECT_EQ(turn(), at + 1);
    press(UIKEY_TURN_BACK);
    EXPECT_EQ(turn(), at);
    press(UIKEY_LAST);
    EXPECT_TRUE(replay()->finished && replay()->player.done);
    EXPECT_EQ(turn(), 285u);
    press(UIKEY_DEATH);
    EXPECT_EQ(turn(), 284u);
    EXPECT_FALSE(replay()->finished);
    press(UIKEY_TURN_BACK);
    EXPECT_EQ(turn(), 283u);
    press(UIKEY_PAGE_BACK);
    EXPECT_EQ(turn(), 183u);
    press(UIKEY_PAGE_ON);
    EXPECT_EQ(turn(), 283u);
    press(UIKEY_FIRST);
    EXPECT_EQ(step(), 0u);
    press(UIKEY_TURN_BACK);  // nothing comes before the start
    EXPECT_EQ(step(), 0u);
    press(UIKEY_PAGE_BACK);
    EXPECT_EQ(step(), 0u);
    // The changes of fathom: the next one after where the replay stands, the last one before it.
    for (int i = 0; i < 9; ++i) press(UIKEY_FATHOM_ON);
    EXPECT_EQ(step(), 230u);
    EXPECT_EQ(session_->game.current + 1, 10);
    press(UIKEY_FATHOM_BACK);
    EXPECT_EQ(step(), 228u);
    press(UIKEY_TURN_ON);
    press(UIKEY_FATHOM_BACK);
    EXPECT_EQ(step(), 228u);
    for (int i = 0; i < 12; ++i) press(UIKEY_FATHOM_BACK);
    EXPECT_EQ(step(), 0u);
    press(UIKEY_PAGE_ON);
    press(UIKEY_PAGE_ON);
    press(UIKEY_PAGE_ON);
    EXPECT_TRUE(replay()->player.done);  // past the last turn: the end
}

TEST_F(Replay, TheLineTellsTheStateSpeedTurnFathomAndHowFarItHasPlayed) {
    press(UIKEY_LAST);
    press(UIKEY_DEATH);
    EXPECT_EQ(drawnAt({34, 22}), "PAUSED  1x T284   F1   99%");
    press(UIKEY_HELP);
    EXPECT_EQ(drawnAt({3, 3}), "Replay keys");
}

// Outside a replay the keys a replay shares with the game are never asked: a sticky key's tap is
// left for the game's own sample.
TEST(ReplayKeys, TheKeysSharedWithTheGameAreSampledOnlyWhereAReplayAsks) {
    const std::unique_ptr<Session> session = session_new();
    SysState* sys = &session->rules.sys;
    int asked[UIKEY_MAX] = {};
    sys_setUiKeySource(
        sys,
        [](void* counts, UiKey key) {
            ++static_cast<int*>(counts)[key];
            return true;
        },
        asked);
    sys_updateUi(sys);
    EXPECT_TRUE(sys_uiPressed(sys, UIKEY_PAUSE));
    for (int k = UIKEY_FIRST_SHARED; k < UIKEY_MAX; ++k) {
        EXPECT_EQ(asked[k], 0) << k;
        EXPECT_FALSE(sys_uiPressed(sys, static_cast<UiKey>(k))) << k;
    }
    sys_shareGameKeys(sys, true);
    sys_updateUi(sys);
    for (int k = UIKEY_FIRST_SHARED; k < UIKEY_MAX; ++k) EXPECT_TRUE(sys_uiPressed(sys, static_cast<UiKey>(k))) << k;
    sys_setUiKeySource(sys, nullptr, nullptr);
}

}  // namespace
