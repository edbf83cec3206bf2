// Seeking in a playback: a scout session plays the recording ahead of the viewer and keeps
// snapshots of itself at regular points, within a fixed budget of memory; a jump puts the nearest
// snapshot at or before its target into the viewer's session and plays forward from there.
//
// What a snapshot puts back is what the rules play from: the game record, the rules' context
// (interface, message history, counters), the generator and the input tables, and the player's
// place among the tokens. Of the record, each fathom is kept as a block that the next snapshot
// shares read-only while that fathom has not changed: the diver changes one fathom at a time, so a
// snapshot costs one fathom and the context, some 85 kB, not the 1.4 MB of the record.
//
// The budget counts every byte the snapshots hold: each snapshot and its new fathom blocks with
// what the allocator adds to each, and the list's room. Room is made (by thinning) before
// anything is allocated, so that no moment ever holds more: not the snapshot being taken, nor a
// larger list beside the one it replaces.
//
// A jump is played in slices, one unit of work at a time (a step of the scout, the snapshot put
// into the viewer, a step of the viewer), so that any caller can stop between two of them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "base/logging.h"
#include "interface/screens.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"

namespace {

// Where the snapshots start; they double (and half of them go) each time the budget is full.
constexpr uint64_t kFirstSpacingTurns = 8;
constexpr uint64_t kFirstSpacingSteps = 512;

constexpr size_t kHeadBytes = offsetof(GameData, fathoms);
constexpr size_t kTailStart = offsetof(GameData, fathoms) + sizeof(GameData::fathoms);
constexpr size_t kTailBytes = sizeof(GameData) - kTailStart;
// What the allocator adds to each block it hands out (its header, the rounding), as counted here.
constexpr size_t kAllocationBytes = 32;
// A fathom block as the snapshots count it: the record and the shared pointer's control block,
// made in one allocation.
constexpr size_t kBlockBytes = sizeof(FathomData) + 32 + kAllocationBytes;
// The list's first room, and how it grows.
constexpr size_t kFirstRoom = 64;
// The units of a jump's work between two readings of the clock: a step takes well under a
// microsecond when nothing happens in it, and a restore or a put a fraction of a millisecond.
constexpr int kJumpClockEvery = 16;

// The player's place among the tokens and what it knows of the game so far: all of RecordPlayer
// but the recording itself (the same for every snapshot) and the record kept for a restore, which
// a snapshot never needs: it is taken only between a save point and nothing (see _due).
struct Place {
    RecordCursor next;
    RecordEvent token;
    bool inToken;
    uint64_t inRun;
    uint64_t step;
    uint64_t actionsAtStart;
    uint64_t diverTurnsAtStart;
    bool ended;
    GameResult result;
    int doubloons;
    uint64_t savedFingerprint;
    uint64_t savedDraws;
    SysRng savedRng;
};

// Ties Place, _placeOf and _putPlace to RecordPlayer: naming every field of it in order, this
// stops compiling when one is added or removed, so that a new field is sorted into Place (or into
// what _putPlace sets afresh) and not missed.
[[maybe_unused]] void _placeCoversPlayer(const RecordPlayer& p) {
    [[maybe_unused]] const auto& [rec, next, token, inToken, inRun, step, actionsAtStart, diverTurnsAtStart, ended,
                                  result, doubloons, done, error, saved, savedFingerprint, savedDraws, savedRng,
                                  savePending] = p;
}

Place _placeOf(const RecordPlayer& p) {
    return {p.next,    p.token,          p.inToken,           p.inRun,
            p.step,    p.actionsAtStart, p.diverTurnsAtStart, p.ended,
            p.result,  p.doubloons,      p.savedFingerprint,  p.savedDraws,
            p.savedRng};
}

void _putPlace(RecordPlayer* p, const Place& at) {
    p->next = at.next;
    p->token = at.token;
    p->inToken = at.inToken;
    p->inRun = at.inRun;
    p->step = at.step;
    p->actionsAtStart = at.actionsAtStart;
    p->diverTurnsAtStart = at.diverTurnsAtStart;
    p->ended = at.ended;
    p->result = at.result;
    p->doubloons = at.doubloons;
    p->done = false;
    p->error.clear();
    p->savedFingerprint = at.savedFingerprint;
    p->savedDraws = at.savedDraws;
    p->savedRng = at.savedRng;
    p->savePending = false;
}

// Of the platform layer's state, what the rules play from: the generator and the input tables,
// put from the scout's `from` into the viewer's `s`. The rest stays the viewer's own: the window
// and the drawing, the log, the test seams, the interface keys, the keyboard and the clicks; its
// keys are read from its own mask.
void _putPlay(SysState* s, const SysState& from) {
    s->rng = from.rng;
    s->draws = from.draws;
    s->inputSource = {sys_maskKeyDown, s};  // a playback plays its keys from the mask
    s->keyMask = from.keyMask;
    std::memcpy(s->heldInputs, from.heldInputs, sizeof s->heldInputs);
    std::memcpy(s->pressedInputs, from.pressedInputs, sizeof s->pressedInputs);
    std::memcpy(s->heldBefore, from.heldBefore, sizeof s->heldBefore);
    std::memcpy(s->releasedOnly, from.releasedOnly, sizeof s->releasedOnly);
    std::memcpy(s->rawHeld, from.rawHeld, sizeof s->rawHeld);
    std::memcpy(s->rawPressed, from.rawPressed, sizeof s->rawPressed);
}

// _putPlay tied to SysState's fields, as _placeCoversPlayer is to RecordPlayer's: a new field must
// be sorted into what the rules play from or into what stays the viewer's.
[[maybe_unused]] void _playCoversSys(const SysState& s) {
    [[maybe_unused]] const auto& [log, platform, platformUser, draw, drawUser, randomSource, rng, draws, uiSource,
                                  uiSourceUser, shareGameKeys, heldUi, pressedUi, clicked, clickPos, inputSource,
                                  keyMask, heldInputs, pressedInputs, heldBefore, releasedOnly, rawHeld, rawPressed,
                                  keyboard] = s;
}

// The rules' context, put from the scout's `from` into the viewer's `ctx`: the interface, the
// message history and the counters. The hooks stay the viewer's (their user is the viewer's own
// player), and so do the live handles (there are none between steps); of the platform layer only
// what _putPlay puts.
void _putRules(GameContext* ctx, const GameContext& from) {
    ctx->ui = from.ui;
    ctx->history = from.history;
    ctx->actions = from.actions;
    ctx->diverTurns = from.diverTurns;
    _putPlay(&ctx->sys, from.sys);
}

// _putRules tied to GameContext's fields, likewise. The view's memo stays the viewer's: the
// rules check it against the record before they trust it.
[[maybe_unused]] void _rulesCoverContext(const GameContext& c) {
    [[maybe_unused]] const auto& [sys, ui, history, hooks, actions, diverTurns, tracked, view] = c;
}

void _dropLine(const char*, void*) {}

}  // namespace

struct RecordSnapshot {
    uint64_t step;
    uint64_t turn;
    std::array<std::shared_ptr<const FathomData>, NUM_FATHOMS> fathoms;
    std::array<uint8_t, kHeadBytes> head;
    std::array<uint8_t, kTailBytes> tail;
    GameContext rules;     // the scout's, whole; only part of it is ever put (_putRules)
    ScreensState screens;  // the run as the scout's screens follow it (their files closed)
    Place place;
};

RecordSeeker::RecordSeeker() = default;
RecordSeeker::~RecordSeeker() = default;

void RecordSnapshotDrop::operator()(RecordSnapshot* snapshot) const { delete snapshot; }

namespace {

using Same = std::array<bool, NUM_FATHOMS>;

// A snapshot itself, on the heap.
constexpr size_t kSnapshotBytes = sizeof(RecordSnapshot) + kAllocationBytes;

size_t _roomBytes(size_t room) { return room * sizeof(RecordSnapshotHeld); }

const RecordSnapshot* _last(const RecordSeeker* k) {
    return k->snapshots.empty() ? nullptr : k->snapshots.back().get();
}

// What a snapshot kept after `before` (null for the first) takes: itself, and each fathom block
// it does not share with `before` (a block is shared only by snapshots in a row: it is made new
// whenever its fathom changed, and dropping snapshots keeps the rest in order).
size_t _added(const RecordSnapshot* before, const RecordSnapshot& s) {
    size_t bytes = kSnapshotBytes;
    for (int f = 0; f < NUM_FATHOMS; ++f)
        if (!before || before->fathoms[f] != s.fathoms[f]) bytes += kBlockBytes;
    return bytes;
}

size_t _measure(const RecordSeeker* k) {
    size_t bytes = _roomBytes(k->snapshots.capacity());
    const RecordSnapshot* before = nullptr;
    for (const RecordSnapshotHeld& s : k->snapshots) {
        bytes += _added(before, *s);
        before = s.get();
    }
    return bytes;
}

// Drops every other snapshot (the first stays) and doubles the spacing. The list keeps its room.
void _thin(RecordSeeker* k) {
    size_t kept = 0;
    for (size_t i = 0; i < k->snapshots.size(); i += 2, ++kept)
        if (kept != i) k->snapshots[kept] = std::move(k->snapshots[i]);
    k->snapshots.resize(kept);
    k->spacingTurns *= 2;
    k->spacingSteps *= 2;
    k->bytes = _measure(k);
}

// Which fathoms of `game` are as snapshot `last` holds them (none without one).
Same _sameAs(const RecordSnapshot* last, const GameData& game) {
    Same same{};
    for (int f = 0; f < NUM_FATHOMS; ++f)
        same[f] = last && std::memcmp(last->fathoms[f].get(), &game.fathoms[f], sizeof(FathomData)) == 0;
    return same;
}

// What taking a snapshot now costs at its most: itself, its new blocks, and while the list grows
// its new room beside the old.
size_t _cost(const RecordSeeker* k, const Same& same) {
    size_t bytes = kSnapshotBytes;
    for (bool shared : same) bytes += shared ? 0 : kBlockBytes;
    if (k->snapshots.size() == k->snapshots.capacity())
        bytes += _roomBytes(std::max(kFirstRoom, 2 * k->snapshots.capacity()));
    return bytes;
}

void _take(RecordSeeker* k) {
    const Session* s = k->scout.get();
    const GameData& game = s->game;
    Same same = _sameAs(_last(k), game);
    // Room is made before anything is allocated. The first snapshot, the start, is always kept;
    // one that no thinning makes room for is left out, and the spacing doubles all the same.
    while (!k->snapshots.empty() && k->bytes + _cost(k, same) > k->budget) {
        if (k->snapshots.size() == 1) {
            k->spacingTurns *= 2;
            k->spacingSteps *= 2;
            return;
        }
        _thin(k);
        same = _sameAs(_last(k), game);
    }
    if (k->snapshots.size() == k->snapshots.capacity()) {
        const size_t before = k->snapshots.capacity();
        k->snapshots.reserve(std::max(kFirstRoom, 2 * before));
        k->bytes += _roomBytes(k->snapshots.capacity()) - _roomBytes(before);
    }
    const RecordSnapshot* last = _last(k);
    RecordSnapshotHeld snap(new RecordSnapshot());
    snap->step = k->scoutPlayer->step;
    snap->turn = record_playerTurn(k->scoutPlayer.get(), s);
    for (int f = 0; f < NUM_FATHOMS; ++f)
        snap->fathoms[f] = same[f] ? last->fathoms[f] : std::make_shared<const FathomData>(game.fathoms[f]);
    std::memcpy(snap->head.data(), &game, kHeadBytes);
    std::memcpy(snap->tail.data(), reinterpret_cast<const uint8_t*>(&game) + kTailStart, kTailBytes);
    snap->rules = s->rules;
    snap->screens = s->screens;
    snap->place = _placeOf(*k->scoutPlayer);
    k->bytes += _added(last, *snap);
    k->snapshots.push_back(std::move(snap));
}

uint64_t _scoutTurn(const RecordSeeker* k) { return record_playerTurn(k->scoutPlayer.get(), k->scout.get()); }

// A snapshot is due at the spacing, where the rules have not saved in the step just played: the
// save point's token, still to come, checks what was saved then (and a restore may go on from it).
bool _due(const RecordSeeker* k) {
    const RecordSnapshot& last = *k->snapshots.back();
    if (k->scoutPlayer->savePending) return false;
    return _scoutTurn(k) - last.turn >= k->spacingTurns || k->scoutPlayer->step - last.step >= k->spacingSteps;
}

// One call of the scout's player; false once every token is played.
bool _scoutStep(RecordSeeker* k) {
    if (k->scoutDone) return false;
    RecordPlayer* p = k->scoutPlayer.get();
    const uint64_t before = p->step;
    const bool more = record_playerStepShown(p, k->scout.get());
    record_storyNote(&k->story, p, k->scout.get());
    if (!more) {
        k->scoutDone = true;
        return false;
    }
    if (p->step != before && _due(k)) _take(k);
    return true;
}

// The last snapshot that `before` accepts (the first one always is).
template <typename Accept>
const RecordSnapshot& _latest(const RecordSeeker* k, Accept before) {
    auto it = std::partition_point(k->snapshots.begin(), k->snapshots.end(),
                                   [&](const RecordSnapshotHeld& s) { return before(*s); });
    return it == k->snapshots.begin() ? *k->snapshots.front() : **(it - 1);
}

void _put(const RecordSnapshot& snap, RecordPlayer* p, Session* s) {
    auto* game = reinterpret_cast<uint8_t*>(&s->game);
    std::memcpy(game, snap.head.data(), kHeadBytes);
    std::memcpy(game + kTailStart, snap.tail.data(), kTailBytes);
    for (int f = 0; f < NUM_FATHOMS; ++f) std::memcpy(&s->game.fathoms[f], snap.fathoms[f].get(), sizeof(FathomData));
    _putRules(&s->rules, snap.rules);
    // The viewer's screens only ever follow the run (the replay draws their panels): all of
    // their state is the run's.
    s->screens = snap.screens;
    _putPlace(p, snap.place);
}

// Sets what the jump goes to, in the terms the units below play: a step no earlier than the
// start (past the last step: the end), a turn after the first (turn 0 is the start), the end, or
// an event still to be found.
void _aim(RecordSeeker* k, RecordJumpKind kind, uint64_t at) {
    RecordJump* j = &k->jump;
    if (kind == JUMP_TURN && at == 0) kind = JUMP_STEP;
    if (kind == JUMP_STEP) at = std::max(at, k->start);
    if (kind == JUMP_STEP && at >= k->steps) kind = JUMP_END;
    j->kind = kind;
    j->at = kind == JUMP_END ? 0 : at;
}

void _putSnapshot(RecordSeeker* k, const RecordSnapshot& snap, RecordPlayer* p, Session* s) {
    _put(snap, p, s);
    k->jump.put = true;
}

// Whether the viewer, playing on from its snapshot, stands where the jump goes.
bool _arrived(const RecordJump& j, const RecordPlayer* p, const Session* s) {
    if (j.kind == JUMP_STEP) return p->step >= j.at;
    if (j.kind == JUMP_TURN) return record_playerTurn(p, s) >= j.at;
    return false;  // the end: every token played
}

// One unit of a jump's work: a step of the scout (until the target is known and reached), the
// snapshot put into the viewer, or a step of the viewer towards the target. False once the jump
// is over.
bool _jumpUnit(RecordSeeker* k, RecordPlayer* p, Session* s) {
    RecordJump* j = &k->jump;
    if (j->kind == JUMP_NONE) return false;
    if (j->put) {
        if (_arrived(*j, p, s) || !record_playerStepShown(p, s)) {
            j->kind = JUMP_NONE;
            return false;
        }
        return true;
    }
    switch (j->kind) {
    case JUMP_NONE: return false;
    case JUMP_NEXT:
    case JUMP_BEFORE:
        // Events come in order of their steps: past the known ones, the scout plays on for more.
        for (; j->looked < k->story.events.size(); ++j->looked) {
            const RecordStoryEvent& e = k->story.events[j->looked];
            if (e.step <= j->at || !j->wanted(e.kind)) continue;
            if (j->kind == JUMP_NEXT)
                _aim(k, JUMP_STEP, e.step);
            else
                _aim(k, JUMP_TURN, e.turn > 0 ? e.turn - 1 : 0);
            return true;
        }
        if (_scoutStep(k)) return true;
        j->kind = JUMP_NONE;  // there is none: nothing to jump to
        return false;
    case JUMP_PREVIOUS: {
        if (k->scoutPlayer->step < j->at && _scoutStep(k)) return true;
        uint64_t to = 0;  // before the first event, the start
        for (const RecordStoryEvent& e : k->story.events) {
            if (e.step >= j->at) break;
            if (j->wanted(e.kind)) to = e.step;
        }
        _aim(k, JUMP_STEP, to);
        return true;
    }
    case JUMP_STEP:
        if (k->scoutPlayer->step < j->at && _scoutStep(k)) return true;
        _putSnapshot(k, _latest(k, [&](const RecordSnapshot& snap) { return snap.step <= j->at; }), p, s);
        return true;
    case JUMP_TURN:
        if (_scoutTurn(k) < j->at && _scoutStep(k)) return true;
        if (_scoutTurn(k) < j->at) {
            _aim(k, JUMP_END, 0);
            return true;
        }
        _putSnapshot(k, _latest(k, [&](const RecordSnapshot& snap) { return snap.turn < j->at; }), p, s);
        return true;
    case JUMP_END:
        if (_scoutStep(k)) return true;
        _putSnapshot(k, *k->snapshots.back(), p, s);
        return true;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

Clock::time_point _deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void _jumpWhole(RecordSeeker* k, RecordPlayer* p, Session* s) {
    while (record_jumpOn(k, p, s, 1.0)) {}
}

}  // namespace

void record_playerShowScreens(const RecordPlayer* p, Session* s) {
    s->screens.files = false;
    s->screens.watching = true;
    screens_gameStarted(&s->screens, &s->rules, &s->game, false);
    // A recording is of a game that was recorded from its new game: its seed is known.
    screens_setSeed(&s->screens, p->rec.seed, true);
}

bool record_playerStepShown(RecordPlayer* p, Session* s) {
    const bool more = record_playerStep(p, s);
    screens_afterStep(&s->screens, &s->rules, &s->game);
    return more;
}

void record_seekerOpen(RecordSeeker* k, const Recording& rec, size_t budget) {
    k->scout = session_new();
    k->scout->rules.sys.log = {_dropLine, nullptr};  // the rules' lines are the viewer's to tell
    k->scoutPlayer = std::make_unique<RecordPlayer>();
    record_playerStart(k->scoutPlayer.get(), rec, k->scout.get(), true);
    record_playerShowScreens(k->scoutPlayer.get(), k->scout.get());
    k->scoutDone = false;
    k->story = RecordStory{};
    record_storyNote(&k->story, k->scoutPlayer.get(), k->scout.get());
    std::vector<RecordSnapshotHeld>().swap(k->snapshots);  // and its room
    k->budget = budget;
    k->bytes = 0;
    k->spacingTurns = kFirstSpacingTurns;
    k->spacingSteps = kFirstSpacingSteps;
    k->steps = rec.steps;
    k->start = 0;
    k->jump = RecordJump{};
    _take(k);
}

size_t record_seekerSnapshots(const RecordSeeker* k) { return k->snapshots.size(); }

bool record_seekerAdvance(RecordSeeker* k, double seconds) {
    const Clock::time_point until = _deadline(seconds);
    // The clock is read every few steps: a step takes microseconds.
    for (int i = 0; !k->scoutDone; ++i) {
        if (i % 32 == 0 && Clock::now() >= until) break;
        _scoutStep(k);
    }
    return !k->scoutDone;
}

void record_jumpBegin(RecordSeeker* k, RecordJumpKind kind, uint64_t at, bool (*wanted)(RecordStoryKind)) {
    k->jump = RecordJump{};
    k->jump.wanted = wanted;
    _aim(k, kind, at);
}

bool record_jumpOn(RecordSeeker* k, RecordPlayer* p, Session* s, double seconds) {
    if (k->jump.kind == JUMP_NONE) return false;
    const Clock::time_point until = _deadline(seconds);
    const MutedLog muted(&s->rules.sys.log);
    for (int units = 1;; ++units) {
        const bool put = k->jump.put;
        if (!_jumpUnit(k, p, s)) return false;
        // A put copies a whole record: the clock is read after it too.
        if ((units % kJumpClockEvery == 0 || put != k->jump.put) && Clock::now() >= until) return true;
    }
}

bool record_jumping(const RecordSeeker* k) { return k->jump.kind != JUMP_NONE; }

void record_jumpCancel(RecordSeeker* k) { k->jump.kind = JUMP_NONE; }

uint64_t record_jumpReached(const RecordSeeker* k, const RecordPlayer* p) {
    if (!record_jumping(k) || k->jump.put) return p->step;
    return k->scoutPlayer->step;
}

void record_seekEnd(RecordSeeker* k, RecordPlayer* p, Session* s) {
    record_jumpBegin(k, JUMP_END);
    _jumpWhole(k, p, s);
}

void record_seekStep(RecordSeeker* k, RecordPlayer* p, Session* s, uint64_t step) {
    record_jumpBegin(k, JUMP_STEP, step);
    _jumpWhole(k, p, s);
}

void record_seekTurn(RecordSeeker* k, RecordPlayer* p, Session* s, uint64_t turn) {
    record_jumpBegin(k, JUMP_TURN, turn);
    _jumpWhole(k, p, s);
}
