// The worst turn the game meets: the bottom fathom of a new game with every creature hunting the
// diver. Times the calls of game_update from one diver action to the diver's next turn; with the
// argument 1, also what the program's recording of that update step adds to it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "game/game_local.h"
#include "game/spawn.h"
#include "record/record.h"
#include "session/session.h"

namespace {

bool _keyDown(void* keys, Input input) { return static_cast<const bool*>(keys)[input]; }
int _draw(void* user, int max) {
    unsigned* state = static_cast<unsigned*>(user);
    *state = *state * 1103515245u + 12345u;
    return static_cast<int>((*state >> 8) % static_cast<unsigned>(max));
}

// The bottom fathom with the diver in it and every sentient creature hunting it.
void _prepare(GameContext* ctx, unsigned* drawState, GameData* game) {
    sys_setRandomSource(&ctx->sys, _draw, drawState);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game);
    FathomData& top = game->fathoms[0];
    Entity diver = top.entities[_get_playerIndex(&top)];
    top.entities[_get_playerIndex(&top)] = game_null_entity();
    _game_sortEntities(ctx, &top);
    game->current = NUM_FATHOMS - 1;
    FathomData& bottom = game->fathoms[game->current];
    // The diver must live through every timed round, or a death would cut the round short.
    diver.o2 = diver.maxo2 = 1000000;
    game_spawn(ctx, &bottom, diver);
    const Point at = bottom.entities[_get_playerIndex(&bottom)].pos;
    for (Entity& e : bottom.entities) {
        if (e.active && !e.player && (e.flags & EF_SENTIENT)) {
            e.hunting = true;
            e.lastKnownPlayerPos = at;
        }
    }
    _game_recalcFov(&bottom);
}

void BM_WorstRound(benchmark::State& state) {
    static GameData prepared;
    static GameData game;
    // The game's context and its live recording (the session's game record is not used).
    const std::unique_ptr<Session> session = session_new();
    GameContext* ctx = &session->rules;
    RecordLive* live = &session->record.live;
    SysState* sys = &ctx->sys;
    unsigned drawState = 12345;
    bool keys[INPUT_MAX];
    _prepare(ctx, &drawState, &prepared);
    const bool recorded = state.range(0) == 1;
    if (recorded) {
        record_sessionInit(live, ctx, {true, 1});
        record_sessionNewGame(live, ctx);
        record_sessionBegin(live, ctx, 0);
    }
    sys_setRandomSource(sys, _draw, &drawState);
    sys_setInputSource(sys, _keyDown, keys);
    // Let the creatures play until the diver is first, with no key held.
    std::memset(keys, 0, sizeof keys);
    sys_update(sys);
    while (!game_update(ctx, &prepared)) {
    }
    long creatureTurns = 0, rounds = 0;
    bool left = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&game, &prepared, sizeof game);
        // A fresh press of a move key, alternating sides, so each round starts with a real step.
        std::memset(keys, 0, sizeof keys);
        sys_update(sys);
        keys[left ? INPUT_LEFT : INPUT_RIGHT] = true;
        left = !left;
        sys_update(sys);
        state.ResumeTiming();
        // The diver's action, then every creature turn until the diver is first again.
        if (recorded) record_sessionStep(live, ctx, sys_inputMask(sys));
        while (!game_update(ctx, &game)) ++creatureTurns;
        if (recorded) record_sessionStepDone(live, ctx, &game);
        ++rounds;
    }
    state.counters["creature_turns_per_round"] = rounds ? static_cast<double>(creatureTurns) / rounds : 0;
}
BENCHMARK(BM_WorstRound)->ArgName("recorded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
