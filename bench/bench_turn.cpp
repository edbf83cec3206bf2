// The worst turn the game meets: the bottom fathom of a new game with every creature hunting the
// diver. Times the calls of game_update from one diver action to the diver's next turn; with the
// argument 1, also what the program's recording of that update step adds to it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "game/game_local.h"
#include "game/spawn.h"
#include "record/record.h"

namespace {

bool _keys[INPUT_MAX];
bool _keyDown(Input input) { return _keys[input]; }
unsigned _state = 12345;
int _draw(int max) {
    _state = _state * 1103515245u + 12345u;
    return static_cast<int>((_state >> 8) % static_cast<unsigned>(max));
}

// The bottom fathom with the diver in it and every sentient creature hunting it.
void _prepare(GameData* game) {
    sys_setRandomSource(_draw);
    game_reset_interface();
    game_reset_gamedata(game);
    FathomData& top = game->fathoms[0];
    Entity diver = top.entities[_get_playerIndex(&top)];
    top.entities[_get_playerIndex(&top)] = game_null_entity();
    _game_sortEntities(&top);
    game->current = NUM_FATHOMS - 1;
    FathomData& bottom = game->fathoms[game->current];
    // The diver must live through every timed round, or a death would cut the round short.
    diver.o2 = diver.maxo2 = 1000000;
    game_spawn(&bottom, diver);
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
    record_rulesFingerprint();  // its probe games first, so that both runs draw alike
    _state = 12345;
    _prepare(&prepared);
    const bool recorded = state.range(0) == 1;
    if (recorded) {
        record_sessionInit({true, 1});
        record_sessionNewGame();
        record_sessionBegin(0);
    }
    sys_setRandomSource(_draw);
    sys_setInputSource(_keyDown);
    // Let the creatures play until the diver is first, with no key held.
    std::memset(_keys, 0, sizeof _keys);
    sys_update();
    while (!game_update(&prepared)) {
    }
    long creatureTurns = 0, rounds = 0;
    bool left = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&game, &prepared, sizeof game);
        // A fresh press of a move key, alternating sides, so each round starts with a real step.
        std::memset(_keys, 0, sizeof _keys);
        sys_update();
        _keys[left ? INPUT_LEFT : INPUT_RIGHT] = true;
        left = !left;
        sys_update();
        state.ResumeTiming();
        // The diver's action, then every creature turn until the diver is first again.
        if (recorded) record_sessionStep(sys_inputMask());
        while (!game_update(&game)) ++creatureTurns;
        if (recorded) record_sessionStepDone(&game);
        ++rounds;
    }
    sys_setInputSource(nullptr);
    sys_setRandomSource(nullptr);
    if (recorded) game_setSessionHooks(nullptr);
    state.counters["creature_turns_per_round"] = rounds ? static_cast<double>(creatureTurns) / rounds : 0;
}
BENCHMARK(BM_WorstRound)->ArgName("recorded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
