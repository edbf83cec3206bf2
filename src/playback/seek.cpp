// Seeking in a playback: a scout session plays the recording ahead of the viewer and keeps
// snapshots of itself at regular points, within a fixed budget of memory; a jump puts the nearest
// snapshot at or before its target into the viewer's session and plays forward from there.
//
// What a snapshot puts back is what the rules play from: the game record, the rules' context
// (interface, message history, counters), the generator and the input tables, and the player's
// place among the tokens. Of the record, each fathom is kept as a block that the next snapshot
// shares read-only while that fathom has not changed: the diver changes one fathom at a time, so a
// snapshot costs one fathom and the context, some 85 kB, not the 1.4 MB of the record.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "base/logging.h"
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
// A fathom block as the snapshots count it: the record and the shared pointer's control block.
constexpr size_t kBlockBytes = sizeof(FathomData) + 64;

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
    return {p.next, p.token, p.inToken, p.inRun, p.step, p.actionsAtStart, p.diverTurnsAtStart, p.ended,
            p.result, p.doubloons, p.savedFingerprint, p.savedDraws, p.savedRng};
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
// and the drawing, the log, the test seams, the interface keys and the clicks; its keys are read
// from its own mask.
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
                                  keyMask, heldInputs, pressedInputs, heldBefore, releasedOnly, rawHeld, rawPressed] = s;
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
    GameContext rules;  // the scout's, whole; only part of it is ever put (_putRules)
    Place place;
};

RecordSeeker::RecordSeeker() = default;
RecordSeeker::~RecordSeeker() = default;

namespace {

// What a snapshot kept after `before` (null for the first) takes: itself, and each fathom block
// it does not share with `before` (a block is shared only by snapshots in a row: it is made new
// whenever its fathom changed, and dropping snapshots keeps the rest in order).
size_t _added(const RecordSnapshot* before, const RecordSnapshot& s) {
    size_t bytes = sizeof s;
    for (int f = 0; f < NUM_FATHOMS; ++f)
        if (!before || before->fathoms[f] != s.fathoms[f]) bytes += kBlockBytes;
    return bytes;
}

size_t _measure(const std::vector<RecordSnapshot>& snapshots) {
    size_t bytes = 0;
    const RecordSnapshot* before = nullptr;
    for (const RecordSnapshot& s : snapshots) {
        bytes += _added(before, s);
        before = &s;
    }
    return bytes;
}

// Drops every other snapshot (the first stays) and doubles the spacing.
void _thin(RecordSeeker* k) {
    size_t kept = 0;
    for (size_t i = 0; i < k->snapshots.size(); i += 2, ++kept)
        if (kept != i) k->snapshots[kept] = std::move(k->snapshots[i]);
    k->snapshots.resize(kept);
    k->spacingTurns *= 2;
    k->spacingSteps *= 2;
    k->bytes = _measure(k->snapshots);
}

void _take(RecordSeeker* k) {
    const Session* s = k->scout.get();
    const GameData& game = s->game;
    auto snap = std::make_unique<RecordSnapshot>();
    snap->step = k->scoutPlayer->step;
    snap->turn = record_playerTurn(k->scoutPlayer.get(), s);
    const RecordSnapshot* last = k->snapshots.empty() ? nullptr : &k->snapshots.back();
    for (int f = 0; f < NUM_FATHOMS; ++f) {
        if (last && std::memcmp(last->fathoms[f].get(), &game.fathoms[f], sizeof(FathomData)) == 0)
            snap->fathoms[f] = last->fathoms[f];
        else
            snap->fathoms[f] = std::make_shared<const FathomData>(game.fathoms[f]);
    }
    std::memcpy(snap->head.data(), &game, kHeadBytes);
    std::memcpy(snap->tail.data(), reinterpret_cast<const uint8_t*>(&game) + kTailStart, kTailBytes);
    snap->rules = s->rules;
    snap->place = _placeOf(*k->scoutPlayer);
    // Room is made before the snapshot is kept, so that the budget holds at every moment.
    const auto added = [&] { return _added(k->snapshots.empty() ? nullptr : &k->snapshots.back(), *snap); };
    while (k->snapshots.size() > 1 && k->bytes + added() > k->budget) _thin(k);
    k->bytes += added();
    k->snapshots.push_back(std::move(*snap));
}

uint64_t _scoutTurn(const RecordSeeker* k) { return record_playerTurn(k->scoutPlayer.get(), k->scout.get()); }

// A snapshot is due at the spacing, where the rules have not saved in the step just played: the
// save point's token, still to come, checks what was saved then (and a restore may go on from it).
bool _due(const RecordSeeker* k) {
    const RecordSnapshot& last = k->snapshots.back();
    if (k->scoutPlayer->savePending) return false;
    return _scoutTurn(k) - last.turn >= k->spacingTurns || k->scoutPlayer->step - last.step >= k->spacingSteps;
}

// One call of the scout's player; false once every token is played.
bool _scoutStep(RecordSeeker* k) {
    if (k->scoutDone) return false;
    RecordPlayer* p = k->scoutPlayer.get();
    const uint64_t before = p->step;
    const bool more = record_playerStep(p, k->scout.get());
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
    auto it = std::partition_point(k->snapshots.begin(), k->snapshots.end(), before);
    return it == k->snapshots.begin() ? k->snapshots.front() : *(it - 1);
}

void _put(const RecordSnapshot& snap, RecordPlayer* p, Session* s) {
    auto* game = reinterpret_cast<uint8_t*>(&s->game);
    std::memcpy(game, snap.head.data(), kHeadBytes);
    std::memcpy(game + kTailStart, snap.tail.data(), kTailBytes);
    for (int f = 0; f < NUM_FATHOMS; ++f) std::memcpy(&s->game.fathoms[f], snap.fathoms[f].get(), sizeof(FathomData));
    _putRules(&s->rules, snap.rules);
    _putPlace(p, snap.place);
}

// Plays the viewer on while `more` says so and tokens are left, its rules' log lines held back:
// they were told when the replay first played these steps.
template <typename More>
void _playOn(RecordPlayer* p, Session* s, More more) {
    const MutedLog muted(&s->rules.sys.log);
    while (more() && record_playerStep(p, s)) {
    }
}

}  // namespace

void record_seekerOpen(RecordSeeker* k, const Recording& rec, size_t budget) {
    k->scout = session_new();
    k->scout->rules.sys.log = {_dropLine, nullptr};  // the rules' lines are the viewer's to tell
    k->scoutPlayer = std::make_unique<RecordPlayer>();
    record_playerStart(k->scoutPlayer.get(), rec, k->scout.get(), true);
    k->scoutDone = false;
    k->story = RecordStory{};
    record_storyNote(&k->story, k->scoutPlayer.get(), k->scout.get());
    k->snapshots.clear();
    k->budget = budget;
    k->bytes = 0;
    k->spacingTurns = kFirstSpacingTurns;
    k->spacingSteps = kFirstSpacingSteps;
    k->steps = rec.steps;
    _take(k);
}

size_t record_seekerSnapshots(const RecordSeeker* k) { return k->snapshots.size(); }

bool record_seekerAdvance(RecordSeeker* k, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The clock is read every few steps: a step takes microseconds.
    for (int i = 0; !k->scoutDone; ++i) {
        if (i % 32 == 0 && Clock::now() >= until) break;
        _scoutStep(k);
    }
    return !k->scoutDone;
}

void record_seekEnd(RecordSeeker* k, RecordPlayer* p, Session* s) {
    while (_scoutStep(k)) {
    }
    _put(k->snapshots.back(), p, s);
    _playOn(p, s, [] { return true; });
}

void record_seekStep(RecordSeeker* k, RecordPlayer* p, Session* s, uint64_t step) {
    if (step >= k->steps) {
        record_seekEnd(k, p, s);
        return;
    }
    while (k->scoutPlayer->step < step && _scoutStep(k)) {
    }
    _put(_latest(k, [&](const RecordSnapshot& snap) { return snap.step <= step; }), p, s);
    _playOn(p, s, [&] { return p->step < step; });
}

void record_seekTurn(RecordSeeker* k, RecordPlayer* p, Session* s, uint64_t turn) {
    if (turn == 0) {
        record_seekStep(k, p, s, 0);
        return;
    }
    while (_scoutTurn(k) < turn && _scoutStep(k)) {
    }
    if (_scoutTurn(k) < turn) {
        record_seekEnd(k, p, s);
        return;
    }
    _put(_latest(k, [&](const RecordSnapshot& snap) { return snap.turn < turn; }), p, s);
    _playOn(p, s, [&] { return record_playerTurn(p, s) < turn; });
}

bool record_seekerNext(RecordSeeker* k, uint64_t step, bool (*wanted)(RecordStoryKind), RecordStoryEvent* found) {
    for (size_t i = 0;; ++i) {
        // Events come in order of their steps: past the known ones, the scout plays on for more.
        while (i >= k->story.events.size()) {
            if (k->scoutDone) return false;
            _scoutStep(k);
        }
        const RecordStoryEvent& e = k->story.events[i];
        if (e.step > step && wanted(e.kind)) {
            *found = e;
            return true;
        }
    }
}

bool record_seekerPrevious(RecordSeeker* k, uint64_t step, bool (*wanted)(RecordStoryKind), RecordStoryEvent* found) {
    while (k->scoutPlayer->step < step && _scoutStep(k)) {
    }
    bool any = false;
    for (const RecordStoryEvent& e : k->story.events) {
        if (e.step >= step) break;
        if (wanted(e.kind)) {
            *found = e;
            any = true;
        }
    }
    return any;
}
