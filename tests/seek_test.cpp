// Seeking in a playback: a jump to any step or turn shows exactly what playing from the start to
// it shows (the record, the messages, the generator, the screen with its panels), by random jumps
// back and forth in the kept recordings and in a long game made here, whole or in slices, with
// other jumps begun over them and jumps ended half way; the snapshots keep to their budget, every
// byte counted, at every moment; the story the replay jumps by is the one --verify --events
// tells; the replay's keys, its line, its opening, its end panel and a recording it differs from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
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
#include "support/log_capture.h"
#include "support/long_game.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

// What this test program holds on the heap now, and the most it has held since the last reset:
// every block of operator new carries its size in front of it. The one writable state of the
// program, a measuring instrument: the snapshots' budget is checked against it.
namespace heap {
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
constexpr size_t kFront = 16;  // keeps the block's alignment that of malloc
void resetPeak() { peak = live.load(); }
}  // namespace heap

void* operator new(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + heap::kFront));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    const size_t now = heap::live.fetch_add(size) + size;
    for (size_t most = heap::peak.load(); now > most && !heap::peak.compare_exchange_weak(most, now);) {
    }
    return block + heap::kFront;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - heap::kFront;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    heap::live.fetch_sub(size);
    std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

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
    screens_drawPanels(&s->screens, ctx, &s->game);  // the end-of-run summary, as a replay shows it
    for (const DrawCall& c : draw_recorder_calls(&recorder))
        seen.screen += std::to_string(c.kind) + " " + std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " +
                       std::to_string(c.pos.x) + "," + std::to_string(c.pos.y) + " " + c.text + "\n";
    return seen;
}

// A playback of its own: a session and a player on the recording, its screens following the run
// as a replay's do.
struct Playback {
    std::unique_ptr<Session> session = session_new();
    RecordPlayer player;
    explicit Playback(const Recording& rec) {
        session->rules.sys.log = {[](const char*, void*) {}, nullptr};
        EXPECT_TRUE(record_playerStart(&player, rec, session.get()));
        record_playerShowScreens(&player, session.get());
    }
    ~Playback() { record_playerClose(session.get()); }
    bool step() { return record_playerStepShown(&player, session.get()); }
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
        more = from.step();
        // A step that plays a restore plays no step: what it shows belongs to the next one.
        if (from.player.step == before && more) continue;
        while (record_playerTurn(&from.player, from.session.get()) >= turnSteps->size()) turnSteps->push_back(from.player.step);
    }
    seen[kEnd] = _see(&from.player, from.session.get());
    EXPECT_TRUE(from.player.error.empty()) << from.player.error;
    return seen;
}

// How the jumps of a test are made: whole, or in slices of a few steps each (drawn between, as
// a frame does), with another jump begun over each before it is done.
enum class Jumps { WHOLE, SLICED };

// A jump of the viewer to `at` (a step or a turn), made as `how` says.
void _jump(Jumps how, RecordSeeker* seeker, Playback* viewer, RecordJumpKind kind, uint64_t at, std::mt19937* random) {
    RecordPlayer* p = &viewer->player;
    Session* s = viewer->session.get();
    if (how == Jumps::WHOLE) {
        if (kind == JUMP_STEP) record_seekStep(seeker, p, s, at);
        if (kind == JUMP_TURN) record_seekTurn(seeker, p, s, at);
        if (kind == JUMP_END) record_seekEnd(seeker, p, s);
        return;
    }
    // Another jump first, ended by this one after a few slices: the end, or a random step.
    const bool toEnd = (*random)() % 2 == 0;
    record_jumpBegin(seeker, toEnd ? JUMP_END : JUMP_STEP, toEnd ? 0 : (*random)() % (seeker->steps + 1));
    for (int i = static_cast<int>((*random)() % 4); i > 0 && record_jumpOn(seeker, p, s, 0.0); --i)
        game_draw(&s->rules, &s->game, {0, 1});
    record_jumpBegin(seeker, kind, at);
    while (record_jumpOn(seeker, p, s, 0.0)) game_draw(&s->rules, &s->game, {0, 1});
    EXPECT_FALSE(record_jumping(seeker));
}

// Random jumps, back and forth, by step and by turn, each checked against the truth.
void _jumpAround(const Recording& rec, size_t budget, int jumps, uint32_t seed, Jumps how = Jumps::WHOLE) {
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
        _jump(how, &seeker, &viewer, JUMP_STEP, targets[i], &random);
        check("step", targets[i], targets[i]);
        if (i < static_cast<int>(turns.size())) {
            _jump(how, &seeker, &viewer, JUMP_TURN, turns[i], &random);
            check("turn", turns[i], turnSteps[turns[i]]);
        }
        // The viewer plays on a little from where it landed, as a replay does, before the next jump.
        for (int j = 0; j < 3; ++j) viewer.step();
        if (i % 8 == 0) record_seekerAdvance(&seeker, 0.001);
    }
    _jump(how, &seeker, &viewer, JUMP_END, 0, &random);
    check("end", 0, kEnd);
    EXPECT_TRUE(viewer.player.done);
    _jump(how, &seeker, &viewer, JUMP_STEP, 0, &random);
    check("start", 0, 0);
}

TEST(Seek, EveryJumpInTheKeptRecordingsShowsWhatPlayingFromTheStartShows) {
    for (const char* name : {"death-drowned.rec", "escape-with-doubloons.rec", "restores-many.rec"}) {
        SCOPED_TRACE(name);
        _jumpAround(_inTree(name), RECORD_SNAPSHOT_BUDGET, 60, 21);
    }
}

// A jump played in slices, and one begun over another, land where a whole jump lands.
TEST(Seek, JumpsInSlicesAndJumpsBegunOverOthersShowWhatPlayingFromTheStartShows) {
    for (const char* name : {"death-drowned.rec", "escape-with-doubloons.rec", "restores-many.rec"}) {
        SCOPED_TRACE(name);
        _jumpAround(_inTree(name), RECORD_SNAPSHOT_BUDGET, 40, 31, Jumps::SLICED);
    }
    _jumpAround(_longGame(), 4u << 20, 30, 32, Jumps::SLICED);
}

// Regression: a jump to the end of a long recording held its caller until the scout had played it all.
// In slices each does little, and the end is the one playing gives.
TEST(Seek, AJumpToTheEndOfAVeryLongRecordingPlaysInSmallSlices) {
    const Recording rec = padded_game(_inTree("death-drowned.rec"), 300000);
    ASSERT_EQ(rec.steps, 300042u);
    std::vector<uint64_t> turnSteps;
    const std::map<uint64_t, Seen> truth = _playedTo(rec, {}, &turnSteps);
    Playback viewer(rec);
    RecordSeeker seeker;
    record_seekerOpen(&seeker, rec);
    record_jumpBegin(&seeker, JUMP_END);
    uint64_t slices = 0, reached = 0;
    while (record_jumpOn(&seeker, &viewer.player, viewer.session.get(), 0.0)) {
        ++slices;
        const uint64_t now = record_jumpReached(&seeker, &viewer.player);
        EXPECT_GE(now, reached) << "a jump to the end went back";
        reached = now;
        if (seeker.jump.put) break;
        EXPECT_EQ(viewer.player.step, 0u) << "the viewer moved before the scout reached the end";
    }
    // A slice is a few steps of play: many of them, the viewer untouched until the scout is there.
    EXPECT_GT(slices, 10000u);
    while (record_jumpOn(&seeker, &viewer.player, viewer.session.get(), 0.0)) {
    }
    EXPECT_TRUE(viewer.player.done);
    EXPECT_TRUE(_see(&viewer.player, viewer.session.get()) == truth.at(kEnd));
    EXPECT_EQ(record_jumpReached(&seeker, &viewer.player), rec.steps);
}

// A jump ended half way (space) leaves the viewer at a point that playing from the start shows.
TEST(Seek, AJumpEndedHalfWayStandsWherePlayingFromTheStartStands) {
    const Recording escape = _inTree("escape-with-doubloons.rec");  // a game with no restore in it
    for (const Recording* rec : {&_longGame(), &escape}) {
        std::mt19937 random(5);
        Playback viewer(*rec);
        RecordSeeker seeker;
        record_seekerOpen(&seeker, *rec);
        std::vector<Seen> stood;
        for (int i = 0; i < 12; ++i) {
            const bool toEnd = i % 3 == 0;
            record_jumpBegin(&seeker, toEnd ? JUMP_END : JUMP_STEP, toEnd ? 0 : random() % rec->steps);
            Session* s = viewer.session.get();
            for (int n = static_cast<int>(random() % 40); n > 0 && record_jumpOn(&seeker, &viewer.player, s, 0.0); --n) {
            }
            record_jumpCancel(&seeker);
            EXPECT_FALSE(record_jumping(&seeker));
            stood.push_back(_see(&viewer.player, viewer.session.get()));
        }
        std::set<uint64_t> steps;
        for (const Seen& seen : stood) steps.insert(seen.step);
        std::vector<uint64_t> turnSteps;
        const std::map<uint64_t, Seen> truth = _playedTo(*rec, steps, &turnSteps);
        for (const Seen& seen : stood) {
            SCOPED_TRACE(seen.step);
            EXPECT_TRUE(seen == truth.at(seen.step));
        }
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

// Regression: the snapshots peaked 55 MiB over a budget of 48 as their list grew.
// (The list held them by value and doubled its room, holding the old room and the new at once,
// and was never counted.) Every byte is counted now, and room is made before anything is allocated.
TEST(Seek, TheSnapshotsNeverHoldMoreThanTheirBudgetEvenForAMoment) {
    // The long game, whose snapshots each hold a fathom of their own, and a game left idle for
    // long, whose snapshots hold little but the rules' context: some hundred of them in the list.
    const Recording idle = padded_game(_inTree("death-drowned.rec"), 2000000);
    for (const auto& [rec, budget] : {std::pair{&_longGame(), size_t{3} << 20}, std::pair{&_longGame(), size_t{5} << 20},
                                      std::pair{&idle, size_t{3} << 20}}) {
        SCOPED_TRACE(budget);
        RecordSeeker seeker;
        record_seekerOpen(&seeker, *rec, budget);
        // The heap beside the snapshots (the scout's session and player) only grows as the scout
        // plays, so what was held at the opening bounds it from below: the snapshots' peak is at
        // most the heap's peak from here on, less the rest of the heap at the opening.
        const size_t opening = heap::live.load();
        const size_t countedAtOpening = seeker.bytes;
        heap::resetPeak();
        while (record_seekerAdvance(&seeker, 1.0)) {
        }
        const size_t peak = heap::peak.load() - opening + countedAtOpening;
        // The scout's own play allocates a little in passing (its story's list of events).
        const size_t passing = 64u << 10;
        EXPECT_LE(peak, budget + passing);
        // Several snapshots, thinned as the budget fills (each holds the rules' context with the
        // diver's kept view: some 3 fit in 3 MiB of the long game).
        EXPECT_GE(record_seekerSnapshots(&seeker), 3u);
        EXPECT_GT(seeker.bytes, budget / 2) << "the budget is not used";
        // What the snapshots hold in fact is no more than they count: all of it goes with them.
        const size_t before = heap::live.load();
        std::vector<RecordSnapshotHeld>().swap(seeker.snapshots);
        EXPECT_LE(before - heap::live.load(), seeker.bytes);
        EXPECT_GT(before - heap::live.load(), seeker.bytes * 9 / 10) << "the count is far above what they hold";
    }
    // The first snapshot's count matches too, the list's room included.
    const size_t before = heap::live.load();
    RecordSeeker seeker;
    record_seekerOpen(&seeker, idle);
    const size_t counted = seeker.bytes;
    const size_t withSnapshot = heap::live.load();
    std::vector<RecordSnapshotHeld>().swap(seeker.snapshots);
    EXPECT_LE(withSnapshot - heap::live.load(), counted);
    EXPECT_GT(withSnapshot - before, counted);  // the scout's session besides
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

// The step a replay opens on and jumps to for its start: its first, the game as first seen.
constexpr uint64_t kStart = 1;

class Replay : public ::testing::Test {
protected:
    void SetUp() override { open((recordings_inTree() / "escape-with-doubloons.rec").string()); }
    void TearDown() override { close(); }
    // Opens a replay of `path` in a session of its own (the one before it closed), its log kept.
    void open(const std::string& path, bool paused = true) {
        close();
        session_ = session_new();
        capture_ = std::make_unique<LogCapture>(&session_->rules.sys.log);
        path_ = path;
        replay_ = std::make_unique<RecordReplay>();
        ASSERT_TRUE(record_replayOpen(replay_.get(), session_.get(), path_.c_str(), paused));
        sys_setUiKeySource(&session_->rules.sys, _uiDown, ui_);
    }
    void close() {
        if (!session_) return;
        std::fill(std::begin(ui_), std::end(ui_), false);
        record_playerClose(session_.get());
        capture_.reset();
        replay_.reset();
        session_.reset();
    }
    void update() { record_replayUpdate(replay_.get(), session_.get()); }
    // One update step with `key` held, then one with nothing.
    void tap(UiKey key) {
        ui_[key] = true;
        update();
        ui_[key] = false;
        update();
    }
    // A tap, and the update steps that the jump it began takes to land.
    void press(UiKey key) {
        tap(key);
        for (int i = 0; i < 1000 && record_jumping(&replay()->seeker); ++i) update();
        ASSERT_FALSE(record_jumping(&replay()->seeker));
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
    std::string line() { return drawnAt({34, 22}); }
    // Every drawing call of a frame of the window, as the shell draws a replay.
    std::vector<std::string> frame() {
        const DrawRecorder recorder(&session_->rules.sys);
        game_draw(&session_->rules, &session_->game, {0, 1});
        record_replayDraw(replay_.get(), session_.get());
        std::vector<std::string> calls;
        for (const DrawCall& c : draw_recorder_calls(&recorder))
            calls.push_back(std::to_string(c.kind) + " " + std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " +
                            std::to_string(c.pos.x) + "," + std::to_string(c.pos.y) + " " + c.text);
        return calls;
    }
    // The diver is drawn where it stands.
    bool diverDrawn() {
        const FathomData& fathom = session_->game.fathoms[session_->game.current];
        const DrawRecorder recorder(&session_->rules.sys);
        game_draw(&session_->rules, &session_->game, {0, 1});
        for (const Entity& e : fathom.entities) {
            if (!e.active || !e.player) continue;
            for (const DrawCall& c : draw_recorder_calls(&recorder))
                if (c.kind == DrawCall::SPRITE && c.frame == e.frame && c.pos == Point{e.pos.x, e.pos.y + 1}) return true;
        }
        return false;
    }
    std::string log() const { return capture_ ? capture_->text() : ""; }

    std::unique_ptr<Session> session_;
    std::unique_ptr<LogCapture> capture_;
    std::unique_ptr<RecordReplay> replay_;
    std::string path_;
    bool ui_[UIKEY_MAX] = {};
};

TEST_F(Replay, TheKeysJumpByTurnsFathomsAndTheEndAndEachJumpPauses) {
    // Escaped at turn 285, step 572; the ninth change of fathom is to fathom 10, at step 230.
    press(UIKEY_PAUSE);
    for (int i = 0; i < 5; ++i) update();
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
    EXPECT_EQ(step(), kStart);
    press(UIKEY_TURN_BACK);  // nothing comes before the start
    EXPECT_EQ(step(), kStart);
    press(UIKEY_PAGE_BACK);
    EXPECT_EQ(step(), kStart);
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
    EXPECT_EQ(step(), kStart);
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

// Regression: Home showed an empty sea with no diver, where playing from the start shows the diver.
// (It showed the game as built, before the first step, in which the rules work out the view.)
TEST_F(Replay, ItOpensOnWhatPlayingFromTheStartShowsAndHomeShowsTheSame) {
    EXPECT_EQ(step(), kStart);
    EXPECT_TRUE(diverDrawn());
    EXPECT_EQ(line(), "PAUSED  1x T0     F1    0%");
    const std::vector<std::string> opening = frame();
    press(UIKEY_PAUSE);
    for (int i = 0; i < 40; ++i) update();
    ASSERT_GT(turn(), 2u);
    for (UiKey key : {UIKEY_FIRST, UIKEY_PAGE_BACK}) {
        SCOPED_TRACE(key);
        press(key);
        EXPECT_EQ(step(), kStart);
        EXPECT_EQ(frame(), opening);
        press(UIKEY_TURN_ON);
    }
    // Left from the first turn goes there too.
    press(UIKEY_TURN_BACK);
    EXPECT_EQ(frame(), opening);
    // A replay opened playing draws its first frame after its first update step: the same game
    // (its line drawn as paused).
    open(path_, false);
    update();
    replay()->paused = true;
    EXPECT_EQ(frame(), opening);
}

// Regression: Escape with the list of keys open ended the replay.
TEST_F(Replay, EscapeClosesTheListOfKeysBeforeItEndsTheReplay) {
    press(UIKEY_HELP);
    EXPECT_EQ(drawnAt({3, 3}), "Replay keys");
    press(UIKEY_STOP);
    EXPECT_FALSE(record_replayStopped(replay()));
    EXPECT_EQ(drawnAt({3, 3}), "");
    press(UIKEY_STOP);
    EXPECT_TRUE(record_replayStopped(replay()));
}

// Regression: the last screen of a replayed death or escape had no end-of-run panel.
TEST_F(Replay, ADeathOrAnEscapeEndsOnTheEndOfRunPanelTheLiveGameShows) {
    const TempWorkingDir dir;  // where a run would be written, were one written
    struct Case {
        const char* name;
        const char* how;
        const char* turns;
    };
    for (const Case& c : {Case{"escape-with-doubloons.rec", "You left the sea.", "Diver turns: 285"},
                          Case{"death-drowned.rec", "You died.", "Diver turns: 21"}}) {
        SCOPED_TRACE(c.name);
        open((recordings_inTree() / c.name).string());
        EXPECT_EQ(drawnAt({1, 5}), "");
        press(UIKEY_LAST);
        EXPECT_EQ(drawnAt({1, 5}), c.how);
        EXPECT_EQ(drawnAt({1, 13}), c.turns);
        EXPECT_EQ(drawnAt({1, 14}), "seed " + std::to_string(replay()->player.rec.seed));
        const std::vector<std::string> jumped = frame();
        // Back before the end the panel is gone; played through to the end, it is the same.
        press(UIKEY_DEATH);
        EXPECT_EQ(drawnAt({1, 5}), "");
        press(UIKEY_FIRST);
        press(UIKEY_PAUSE);
        for (int i = 0; i < 6; ++i) tap(UIKEY_FASTER);
        for (int i = 0; i < 100 && !replay()->finished; ++i) update();
        ASSERT_TRUE(replay()->finished);
        press(UIKEY_PAUSE);
        EXPECT_EQ(drawnAt({1, 5}), c.how);
        EXPECT_EQ(drawnAt({1, 13}), c.turns);
    }
    EXPECT_FALSE(file_exists(RUNS_FILE_NAME)) << "a replay wrote a run";
}

// Regression: a recording changed in one bit replayed as if it had ended ("END 100%"), silently.
// --verify reports the difference; the replay now stops there and says so in its words.
TEST_F(Replay, ItStopsWhereTheGameDiffersFromTheRecordingAndSaysSoAsVerifyDoes) {
    const TempWorkingDir dir;
    std::string bytes = read_file((recordings_inTree() / "death-drowned.rec").string());
    bytes[124] ^= 0x08;  // the key held in one step: the next key instead
    write_file("changed.rec", bytes);
    RecordVerdict verdict;
    live_standardOutput([&] { verdict = record_verify("changed.rec"); });
    ASSERT_EQ(verdict.line.rfind("changed.rec: step 30: the game record differs from the recording (", 0), 0u) << verdict.line;
    const std::string words = verdict.line.substr(std::string("changed.rec: ").size());
    // Where it differs, as playing from the start meets it.
    Recording rec;
    std::string error;
    ASSERT_TRUE(record_read("changed.rec", &rec, &error)) << error;
    Playback truth(rec);
    while (truth.step()) {
    }
    ASSERT_EQ(truth.player.error, words);
    ASSERT_EQ(record_playerTurn(&truth.player, truth.session.get()), 15u);
    ASSERT_EQ(truth.session->game.current + 1, 6);

    for (bool jump : {true, false}) {
        SCOPED_TRACE(jump ? "jumped to the end" : "played");
        open("changed.rec");
        if (jump) {
            press(UIKEY_LAST);
        } else {
            press(UIKEY_PAUSE);
            for (int i = 0; i < 6; ++i) tap(UIKEY_FASTER);
            for (int i = 0; i < 20; ++i) update();
        }
        EXPECT_EQ(line(), "DIFFERS at T15    F6   71%");
        EXPECT_EQ(step(), 30u);
        EXPECT_TRUE(replay()->finished);
        // It stays there: nothing plays on from a game the recording no longer tells.
        press(UIKEY_PAUSE);
        for (int i = 0; i < 20; ++i) update();
        EXPECT_EQ(step(), 30u);
        EXPECT_TRUE(_see(&replay()->player, session_.get()) == _see(&truth.player, truth.session.get()));
        // Told once, in --verify's words; back before it the replay plays as ever.
        press(UIKEY_FIRST);
        EXPECT_TRUE(line().ends_with(" T0     F1    2%")) << line();
        press(UIKEY_LAST);
        EXPECT_EQ(line(), "DIFFERS at T15    F6   71%");
        const std::string told = log();
        EXPECT_NE(told.find("Replay: " + words + "\n"), std::string::npos) << told;
        EXPECT_EQ(told.find("Replay: " + words), told.rfind("Replay: " + words)) << "told more than once:\n" << told;
    }
}

// This thread's processor time, in seconds: what a step of the replay costs, whatever else runs.
double _cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Regression: End in a replay of 20 million steps froze the window for seconds.
// It plays a slice in each update step now, tells how far it has come, and every key is answered
// in the next step.
TEST_F(Replay, AJumpInAVeryLongRecordingPlaysAcrossUpdateStepsAndAnswersEveryKeyAtOnce) {
    const TempWorkingDir dir;
    // The wait after the diver's first few turns.
    const Recording rec = padded_game(_inTree("death-drowned.rec"), RECORD_MAX_STEPS - 100, 6);
    ASSERT_GT(rec.steps, RECORD_MAX_STEPS - 100);
    const LogTarget quiet{[](const char*, void*) {}, nullptr};
    ASSERT_TRUE(record_write(&quiet, "long.rec", rec.body));
    open("long.rec");
    ASSERT_EQ(line(), "PAUSED  1x T0     F1    0%");
    tap(UIKEY_LAST);
    ASSERT_TRUE(record_jumping(&replay()->seeker));
    // Each step does a slice of the jump, and the line tells how far it has come.
    double most = 0;
    int reached = -1;
    for (int i = 0; i < 10; ++i) {
        const double before = _cpuSeconds();
        update();
        most = std::max(most, _cpuSeconds() - before);
        const std::string shown = line();
        ASSERT_EQ(shown.rfind("JUMP    1x T0     F1  ", 0), 0u) << shown;
        const int percent = std::stoi(shown.substr(shown.size() - 4, 3));
        EXPECT_GE(percent, reached);
        reached = percent;
    }
    EXPECT_LT(reached, 90);
    EXPECT_LT(most, 0.1) << "an update step of the jump took " << most << " s of processor time";
    // Escape ends the replay at once.
    tap(UIKEY_STOP);
    EXPECT_TRUE(record_replayStopped(replay()));

    // Another jump key replaces it, reckoned from where the viewer stands; space ends it there.
    struct Case {
        UiKey key;
        uint64_t turn;
    };
    for (const Case& c : {Case{UIKEY_FIRST, 0}, Case{UIKEY_TURN_BACK, 1}, Case{UIKEY_PAUSE, 2}}) {
        SCOPED_TRACE(c.key);
        open("long.rec");
        press(UIKEY_TURN_ON);
        press(UIKEY_TURN_ON);
        ASSERT_EQ(turn(), 2u);
        const uint64_t at = step();
        tap(UIKEY_LAST);
        ASSERT_TRUE(record_jumping(&replay()->seeker));
        press(c.key);
        EXPECT_FALSE(record_replayStopped(replay()));
        EXPECT_TRUE(replay()->paused);
        EXPECT_EQ(turn(), c.turn);
        if (c.key == UIKEY_PAUSE) {
            EXPECT_EQ(step(), at);
        }
        EXPECT_EQ(line().rfind("PAUSED  1x T" + std::to_string(c.turn) + " ", 0), 0u) << line();
    }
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
