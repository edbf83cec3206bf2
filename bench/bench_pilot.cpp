// The pilot's decision, which runs on every update step while it explores or travels: generated
// caves remembered whole but for one cell at the far end of the cave from the diver, so that the
// search for the nearest unknown floods the whole cave and the route crosses it. Also the last
// decision of exploring (nothing left: one explore decision on a fully remembered fathom) and
// travel across the cave; the look that the stop rules take after every step, with a full message
// log and history; and the look at the fathom after every step. It must stay well under 0.2 ms.
//
// Then the quality of exploring, over 200 seas: the first fathom explored from the start of a new
// game with `x`, pressed again after every stop, to "Nothing left to explore.", alone (its
// creatures taken away) and with them, by a player who otherwise swims at a creature that comes
// at the diver and fights it, and lets a turn pass when `x` took none. turns_per_cell: the diver's
// turns per cell seen; stops_per_100_turns: the presses of `x` that ended short, per hundred of
// those turns; and how the runs ended (explored, died, or stopped for good with low O2).
//
// Measured on one machine (15 cores, loaded), Release, with the four-way pilot that came before
// and with this one:
//                                              before                 after
//   one explore decision, nothing left         20-29 us               27-30 us
//   one explore decision, far frontier         65-70 us               28-44 us
//   one travel decision across the cave        34-46 us               26-28 us
//   alone: turns per cell, stops per 100       0.227, 0.14            0.191, 0.45 (it stops on
//                                                                     the items it goes to)
//   with creatures: turns per cell, stops      0.212, 16.1            0.195, 12.5 (it also stops
//                                                                     near a hunter out of sight)
//   with creatures: explored, died, low O2     44, 13, 143            50, 14, 136
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/game.h"
#include "interface/pilot.h"
#include "session/session.h"
#include "game/spawn.h"
#include "sys/sys.h"
#include "world/tilemap.h"

namespace {

constexpr int kCaves = 8;

struct Cave {
    std::unique_ptr<GameContext> ctx;  // the cave's own: its generator dug it
    std::unique_ptr<GameData> game;
    Point far;  // the open cell farthest from the diver by steps
};

// The open cell farthest from `from` by the diver's steps through open water and seaweed.
Point _farthest(const FathomData* fathom, const Entity& diver) {
    const TileMap& map = fathom->tileMap;
    std::vector<int> steps(MAP_TILES, -1);
    std::vector<int> queue{tilemap_indexFromTilePosition(&map, diver.pos)};
    steps[queue[0]] = 0;
    for (size_t head = 0; head < queue.size(); ++head) {
        const Point p = tilemap_tilePositionFromIndex(&map, queue[head]);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Point n = {p.x + dx, p.y + dy};
                const int i = tilemap_indexFromTilePosition(&map, n);
                if (i < 0 || steps[i] >= 0 || !game_stepEnters(fathom, &diver, p, n)) continue;
                steps[i] = steps[queue[head]] + 1;
                queue.push_back(i);
            }
    }
    return tilemap_tilePositionFromIndex(&map, queue.back());
}

// A generated cave with the diver on its first open cell, every cell seen and in view.
Cave _cave(uint32_t seed) {
    Cave cave;
    cave.ctx = std::make_unique<GameContext>(game_newContext());
    SysState* sys = &cave.ctx->sys;
    cave.game = std::make_unique<GameData>();
    GameData* game = cave.game.get();
    std::memset(game, 0, sizeof(GameData));
    game->magic = GAME_MAGIC;
    game->current = 0;
    FathomData* fathom = &game->fathoms[0];
    for (Entity& e : fathom->entities) e = game_null_entity();
    for (Item& item : fathom->items) item = game_null_item();
    sys_seedRandom(sys, seed);
    fathom->tileMap = tilemap_generate(sys);
    int first = 0;
    while (fathom->tileMap.tiles[first].type == TILE_WALL) ++first;
    Entity diver = spawn_entity(sys, ET_SCUBA);
    diver.active = true;
    diver.pos = tilemap_tilePositionFromIndex(&fathom->tileMap, first);
    fathom->entities[0] = diver;
    for (Tile& t : fathom->tileMap.tiles) t.seen = t.visible = true;
    cave.far = _farthest(fathom, fathom->entities[0]);
    return cave;
}

const std::vector<Cave>& _caves() {
    static const std::vector<Cave> caves = [] {
        std::vector<Cave> out;
        for (uint32_t seed = 1; seed <= kCaves; ++seed) out.push_back(_cave(seed));
        return out;
    }();
    return caves;
}

// Marks the farthest cell of every cave seen or not.
void _seeFarthest(bool seen) {
    for (const Cave& cave : _caves()) {
        TileMap& map = cave.game->fathoms[0].tileMap;
        map.tiles[tilemap_indexFromTilePosition(&map, cave.far)].seen = seen;
    }
}

// Times one decision per iteration, the caves taken in turn; `expected` is what it must decide.
void _decide(benchmark::State& state, bool explore, bool travelFar, PilotStop expected) {
    const std::vector<Cave>& caves = _caves();
    // A pilot for each cave, as each game has its own.
    std::vector<std::unique_ptr<Pilot>> pilots;
    for (size_t c = 0; c < caves.size(); ++c) {
        pilots.push_back(std::make_unique<Pilot>());
        pilot_init(pilots.back().get());
    }
    size_t i = 0;
    for (auto _ : state) {
        Pilot* pilot = pilots[i % caves.size()].get();
        const Cave& cave = caves[i++ % caves.size()];
        if (explore)
            pilot_explore(pilot, cave.game.get());
        else
            pilot_travel(pilot, cave.game.get(), travelFar ? cave.far : Point{0, 0});
        const PilotStep step = pilot_next(pilot, cave.game.get());
        if (step.stop != expected) state.SkipWithError("the pilot decided something else");
        benchmark::DoNotOptimize(step);
    }
}

// The one unknown cell is the farthest: the nearest cell beside it is one step short of it.
void BM_PilotExploreFarFrontier(benchmark::State& state) {
    _seeFarthest(false);
    _decide(state, true, false, PILOT_STOP_NONE);
    _seeFarthest(true);
}
BENCHMARK(BM_PilotExploreFarFrontier);

// Everything is known: the last decision of exploring.
void BM_PilotExploreNothingLeft(benchmark::State& state) { _decide(state, true, false, PILOT_STOP_EXPLORED); }
BENCHMARK(BM_PilotExploreNothingLeft);

void BM_PilotTravelAcross(benchmark::State& state) { _decide(state, false, true, PILOT_STOP_NONE); }
BENCHMARK(BM_PilotTravelAcross);

void BM_PilotWatch(benchmark::State& state) {
    const Cave& cave = _caves()[0];
    GameContext* ctx = cave.ctx.get();
    for (int i = 0; i < MAX_HISTORY; ++i) game_addGlobalMessage(ctx, "Whitebait hit you for %d damage.", i);
    const GameData* game = cave.game.get();
    for (auto _ : state) {
        const PilotWatch watch = pilot_watch(ctx, game);
        benchmark::DoNotOptimize(watch);
    }
}
BENCHMARK(BM_PilotWatch);

// The look after every step, pilot flying: the items in view remembered, the creatures followed.
void BM_PilotLook(benchmark::State& state) {
    const std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>(game_newContext());
    sys_seedRandom(&ctx->sys, 7);
    const auto game = std::make_unique<GameData>();
    std::memset(game.get(), 0, sizeof(GameData));
    game_reset_gamedata(ctx.get(), game.get());
    for (Tile& t : game->fathoms[0].tileMap.tiles) t.seen = t.visible = true;
    const auto pilot = std::make_unique<Pilot>();
    pilot_init(pilot.get());
    pilot_explore(pilot.get(), game.get());
    for (auto _ : state) {
        const PilotLook look = pilot_look(pilot.get(), game.get(), true);
        benchmark::DoNotOptimize(look);
    }
}
BENCHMARK(BM_PilotLook);


// ---- the quality of exploring: whole fathoms explored through the session, as a player would ----

// The first fathom of a seeded game explored from its start with `x`, pressed again after every
// stop until "Nothing left to explore.", by a player who otherwise only swims at a creature that
// comes at the diver and fights it, and lets a turn pass when `x` took none. The game is played through the
// session's update step with its screens on, in memory.
struct ExploreRun {
    int turns = 0;      // the diver's, from the first `x` to the end
    int newCells = 0;   // cells of the fathom seen by the end, none before
    int stops = 0;      // presses of `x` that ended short of "Nothing left to explore."
    bool explored = false;
    bool died = false;
    bool lowO2 = false;
};

struct BenchKeys {
    bool explore;
};
bool _benchUi(void* user, UiKey key) {
    const BenchKeys* keys = static_cast<const BenchKeys*>(user);
    return keys->explore && (key == UIKEY_EXPLORE || key == UIKEY_ANYKEY);
}
void _quiet(const char*, void*) {}

int _seenCells(const GameData* game) {
    int count = 0;
    for (const Tile& t : game->fathoms[0].tileMap.tiles) count += t.seen;
    return count;
}

// The keys that step from `from` towards `to`, a cell around it.
uint32_t _stepMask(Point from, Point to) {
    uint32_t mask = 0;
    if (to.y < from.y) mask |= 1u << INPUT_UP;
    if (to.y > from.y) mask |= 1u << INPUT_DOWN;
    if (to.x < from.x) mask |= 1u << INPUT_LEFT;
    if (to.x > from.x) mask |= 1u << INPUT_RIGHT;
    return mask;
}

// The nearest creature in view that can hurt the diver and comes at it, as a player sees it.
const Entity* _nearestFoe(const FathomData* fathom, Point diver) {
    const Entity* nearest = nullptr;
    int best = 0;
    for (const Entity& e : fathom->entities) {
        if (!e.active || e.player || !(e.flags & EF_SENTIENT) || (e.flags & EF_STATIONARY) || e.scared ||
            e.blindTimer > 0 || game_hardestBlow(&e) == 0 || !tilemap_visible(&fathom->tileMap, e.pos))
            continue;
        const int steps = std::max(std::abs(e.pos.x - diver.x), std::abs(e.pos.y - diver.y));
        if (nearest == nullptr || steps < best) {
            nearest = &e;
            best = steps;
        }
    }
    return nearest;
}

// The keys of the step from `from` that comes nearest `to` (an attack when beside it), or the
// wait key when none comes nearer.
uint32_t _towards(const FathomData* fathom, Point from, Point to) {
    uint32_t mask = 1u << INPUT_WAIT;
    int best = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Point n = {from.x + dx, from.y + dy};
            if ((dx == 0 && dy == 0) || (n != to && (tilemap_collides(&fathom->tileMap, n) || !game_pointFree(fathom, n))))
                continue;
            const int steps = std::max(std::abs(to.x - n.x), std::abs(to.y - n.y));
            if (steps < best) {
                best = steps;
                mask = _stepMask(from, n);
            }
        }
    return mask;
}

ExploreRun _exploreFirstFathom(uint32_t seed, bool creatures) {
    constexpr int kMostTurns = 3000;
    constexpr int kMostSteps = 200000;
    ExploreRun run;
    std::unique_ptr<Session> s = session_new();
    s->screensOn = true;
    s->screens.files = false;
    SysState* sys = &s->rules.sys;
    sys->log = {_quiet, nullptr};
    BenchKeys keys{false};
    sys_setInputSource(sys, sys_maskKeyDown, sys);
    sys_setUiKeySource(sys, _benchUi, &keys);
    sys_update(sys);
    session_start(s.get(), RecordOptions{true, seed, true});
    GameData* game = &s->game;
    if (!creatures) {
        FathomData* fathom = &game->fathoms[0];
        const Entity diver = fathom->entities[game_playerIndex(fathom)];
        for (Entity& e : fathom->entities) e = game_null_entity();
        fathom->entities[0] = diver;
    }
    const auto step = [&](uint32_t mask) {
        session_setKeys(s.get(), mask);
        session_step(s.get());
    };
    step(1u << INPUT_ESC);  // leaves the title
    step(0);
    const uint64_t turnsAtStart = game_diverTurnsPlayed(&s->rules);
    int steps = 0;
    while (steps < kMostSteps) {
        const uint64_t before = game_diverTurnsPlayed(&s->rules);
        keys.explore = true;
        step(0);
        keys.explore = false;
        ++steps;
        while (pilot_active(&s->screens.pilot) && steps < kMostSteps) {
            step(0);
            ++steps;
        }
        run.turns = static_cast<int>(game_diverTurnsPlayed(&s->rules) - turnsAtStart);
        if (s->screens.pilot.stopped == PILOT_STOP_EXPLORED) {
            run.explored = true;
            break;
        }
        ++run.stops;
        const FathomData* fathom = &game->fathoms[game->current];
        const int d = game_playerIndex(fathom);
        if (d < 0) {
            run.died = true;
            break;
        }
        const Entity& diver = fathom->entities[d];
        if (diver.o2 < diver.maxo2 / 3) {
            run.lowO2 = true;
            break;
        }
        if (run.turns > kMostTurns || game->current != 0) break;
        // The player fights what comes at the diver, then explores on.
        for (int turn = 0; turn < 200 && run.turns <= kMostTurns; ++turn) {
            const FathomData* now = &game->fathoms[game->current];
            const int i = game_playerIndex(now);
            if (i < 0) break;
            const Point at = now->entities[i].pos;
            const Entity* foe = _nearestFoe(now, at);
            if (foe == nullptr) break;
            step(_towards(now, at, foe->pos));
            step(0);
            steps += 2;
            run.turns = static_cast<int>(game_diverTurnsPlayed(&s->rules) - turnsAtStart);
        }
        if (game_diverTurnsPlayed(&s->rules) == before) {
            step(1u << INPUT_WAIT);  // `x` took no turn and nothing came: let one pass
            step(0);
            steps += 2;
        }
    }
    run.turns = static_cast<int>(game_diverTurnsPlayed(&s->rules) - turnsAtStart);
    run.newCells = _seenCells(game);
    return run;
}

// Turns per newly seen cell and stops per 100 turns, summed over 200 seas; and how the runs
// ended.
void _exploreQuality(benchmark::State& state, bool creatures) {
    constexpr uint32_t kSeas = 200;
    for (auto _ : state) {
        double turns = 0, cells = 0, stops = 0;
        int explored = 0, died = 0, lowO2 = 0;
        for (uint32_t seed = 1; seed <= kSeas; ++seed) {
            const ExploreRun run = _exploreFirstFathom(seed, creatures);
            turns += run.turns;
            cells += run.newCells;
            stops += run.stops;
            explored += run.explored;
            died += run.died;
            lowO2 += run.lowO2;
        }
        state.counters["turns_per_cell"] = turns / cells;
        state.counters["stops_per_100_turns"] = 100 * stops / turns;
        state.counters["explored"] = explored;
        state.counters["died"] = died;
        state.counters["low_o2"] = lowO2;
    }
}
void BM_PilotExploreQualityAlone(benchmark::State& state) { _exploreQuality(state, false); }
BENCHMARK(BM_PilotExploreQualityAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PilotExploreQualityWithCreatures(benchmark::State& state) { _exploreQuality(state, true); }
BENCHMARK(BM_PilotExploreQualityWithCreatures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
