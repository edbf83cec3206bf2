// The longest update steps a save can ask for once it has passed validation: a full table of the
// fastest creatures the templates make (krakens), hunting the diver along A* routes, around a
// diver as slow as a polymorph can make it (a turtle's speed). Every creature acts until the
// diver is first again, and that whole run is one update step of the frame loop. Timed twice:
// the first step after the restore (the diver waits at most its speed, as validation demands)
// and a step after the diver's own action (a wait of up to twice its speed, as the rules allow).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "game/game_local.h"
#include "game/spawn.h"

namespace {

// The draws go on from run to run of the benchmark (each run prepares a game of its own).
unsigned _state = 2027;
int _draw(void* user, int max) {
    unsigned* state = static_cast<unsigned*>(user);
    *state = *state * 1103515245u + 12345u;
    return static_cast<int>((*state >> 8) % static_cast<unsigned>(max));
}
bool _noKeys(void*, Input) { return false; }

void _prepare(GameContext* ctx, GameData* game) {
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game);
    FathomData& fathom = game->fathoms[0];
    for (Entity& e : fathom.entities) e = game_null_entity();

    Entity diver = spawn_entity(&ctx->sys, ET_SCUBA);
    diver.speed = spawn_diverSpeeds().highest;
    diver.o2 = diver.maxo2 = 100000;  // lives through every round
    game_spawn(ctx, &fathom, diver);
    Entity kraken = spawn_entity(&ctx->sys, ET_KRAKEN);
    kraken.speed = spawn_speeds().lowest;
    while (fathom.entities[MAX_ENTITIES - 1].active == false) game_spawn(ctx, &fathom, kraken);

    const int player = _get_playerIndex(&fathom);
    const Point at = fathom.entities[player].pos;
    for (Entity& e : fathom.entities) {
        e.hunting = !e.player;
        e.lastKnownPlayerPos = at;
        e.turn = e.player ? e.speed : 0;
    }
    _game_sortEntities(ctx, &fathom);
    _game_recalcFov(&fathom);
}

// state.range(0): 0 times the first step after the restore, 1 a step after a move.
void BM_LongestAcceptedStep(benchmark::State& state) {
    static GameData prepared;
    static GameData game;
    const std::unique_ptr<GameContext> context = std::make_unique<GameContext>(game_newContext());
    GameContext* ctx = context.get();
    sys_setRandomSource(&ctx->sys, _draw, &_state);
    sys_setInputSource(&ctx->sys, _noKeys, nullptr);
    _prepare(ctx, &prepared);
    if (!game_validate(&prepared)) {
        state.SkipWithError("the prepared save does not pass validation");
        return;
    }
    sys_update(&ctx->sys);
    if (state.range(0) == 1) {
        // To the diver's first action, then a move (a wait of speed + 0..speed-1).
        while (!game_update(ctx, &prepared)) {
        }
        sys_setInputSource(&ctx->sys, [](void*, Input input) { return input == INPUT_RIGHT; }, nullptr);
        sys_update(&ctx->sys);
    }
    long turns = 0, steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&game, &prepared, sizeof game);
        state.ResumeTiming();
        while (!game_update(ctx, &game)) ++turns;
        ++steps;
    }
    state.counters["turns_per_step"] = steps ? static_cast<double>(turns) / steps : 0;
}
BENCHMARK(BM_LongestAcceptedStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
