// Speed of building a whole new game and of one frame's drawing pass (through the recording
// stand-in, so the figure is the game's own work plus the recorder's bookkeeping).
#include <benchmark/benchmark.h>

#include <memory>

#include "game/game_local.h"
#include "support/draw_recorder.h"
#include "world/tilemap.h"

namespace {
GameData g_game;

void BM_NewGame(benchmark::State& state) {
    const std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>(game_newContext());
    sys_seedRandom(&ctx->sys, 1);
    for (auto _ : state) {
        game_reset_gamedata(ctx.get(), &g_game);
        benchmark::DoNotOptimize(g_game.fathoms[0].entities[0].turn);
    }
}
BENCHMARK(BM_NewGame)->Unit(benchmark::kMillisecond);

void BM_DrawFrame(benchmark::State& state) {
    const std::unique_ptr<GameContext> context = std::make_unique<GameContext>(game_newContext());
    GameContext* ctx = context.get();
    sys_seedRandom(&ctx->sys, 2);
    game_reset_gamedata(ctx, &g_game);
    game_reset_interface(ctx);
    game_addGlobalMessage(ctx, "the turtle bites you.");
    FathomData* fathom = &g_game.fathoms[0];
    const int diver = _get_playerIndex(fathom);
    if (diver >= 0) tilemap_recalcFov(&fathom->tileMap, fathom->entities[diver].pos, 9);
    DrawRecorder recorder(&ctx->sys);
    for (auto _ : state) {
        draw_recorder_clear(&recorder);
        game_draw(ctx, &g_game, {0, 1});
        benchmark::DoNotOptimize(draw_recorder_calls(&recorder).size());
    }
    state.counters["draw_calls"] = static_cast<double>(draw_recorder_calls(&recorder).size());
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
