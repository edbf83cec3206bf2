// The pilot's decision, which runs on every update step while it explores or travels: generated
// caves remembered whole but for one cell at the far end of the cave from the diver, so that the
// search for the nearest unknown floods the whole cave and the route crosses it. Also the last
// decision of exploring (nothing left) and travel across the cave; and the look that the stop
// rules take after every step, with a full message log and history.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "game/game.h"
#include "interface/pilot.h"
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

// The open cell farthest from `from` by four-way steps through open water and seaweed.
Point _farthest(const TileMap& map, Point from) {
    std::vector<int> steps(MAP_TILES, -1);
    std::vector<int> queue{tilemap_indexFromTilePosition(&map, from)};
    steps[queue[0]] = 0;
    for (size_t head = 0; head < queue.size(); ++head) {
        const Point p = tilemap_tilePositionFromIndex(&map, queue[head]);
        for (int d = DIR_UP; d <= DIR_LEFT; ++d) {
            const Point n = pointAddPoint(p, directionToPoint(static_cast<Direction>(d)));
            const int i = tilemap_indexFromTilePosition(&map, n);
            if (i < 0 || steps[i] >= 0 || map.tiles[i].type == TILE_WALL) continue;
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
    cave.far = _farthest(fathom->tileMap, diver.pos);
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
void _decide(benchmark::State& state, Pilot pilot, bool travelFar, PilotStop expected) {
    const std::vector<Cave>& caves = _caves();
    size_t i = 0;
    for (auto _ : state) {
        const Cave& cave = caves[i++ % caves.size()];
        if (travelFar) pilot.target = cave.far;
        const PilotStep step = pilot_next(&pilot, cave.game.get());
        if (step.stop != expected) state.SkipWithError("the pilot decided something else");
        benchmark::DoNotOptimize(step);
    }
}

// The one unknown cell is the farthest: the nearest cell beside it is one step short of it.
void BM_PilotExploreFarFrontier(benchmark::State& state) {
    Pilot pilot = pilot_new();
    pilot_explore(&pilot);
    _seeFarthest(false);
    _decide(state, pilot, false, PILOT_STOP_NONE);
    _seeFarthest(true);
}
BENCHMARK(BM_PilotExploreFarFrontier);

// Everything is known: the last decision of exploring.
void BM_PilotExploreNothingLeft(benchmark::State& state) {
    Pilot pilot = pilot_new();
    pilot_explore(&pilot);
    _decide(state, pilot, false, PILOT_STOP_EXPLORED);
}
BENCHMARK(BM_PilotExploreNothingLeft);

void BM_PilotTravelAcross(benchmark::State& state) {
    Pilot pilot = pilot_new();
    pilot_travel(&pilot, {0, 0});
    _decide(state, pilot, true, PILOT_STOP_NONE);
}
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

}  // namespace
