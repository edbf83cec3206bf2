// Recordings: how fast a recorded game is verified (the rules alone, no drawing), alone and in a
// batch on one thread or two, and how large a long game's recording is. A "turn" is one entity action (the diver's or a creature's: a call
// of game_update in which someone acted).
//
// The games: the recordings kept in tests/recordings; a game of about 10,000 update steps made here
// by the scripted player at a person's pace (an action, then half a second of nothing). Each
// verification also builds the recording's new game (twenty fathoms); BM_NewGame times that alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

namespace fs = std::filesystem;

namespace {

// Where the long game's recording is kept for the batch (outside any test folder).
const fs::path kLongGameFile = fs::temp_directory_path() / "murkshoal-bench-long-game.rec";

// The escape of the in-tree recording, played with 33 idle steps after every action.
Recording _longGame(size_t* bytes) {
    static Recording rec;
    static size_t size = 0;
    if (size == 0) {
        TempWorkingDir dir;
        LogTarget out{};         // the run's log
        LogCapture quiet(&out);  // the saves' and the recording's log lines
        {
            LiveRun run({true, 342}, &out);
            run.press(1u << INPUT_RIGHT);
            while (run.diverAlive()) {
                run.press(scripted_nextKeys(run.game(), GOAL_ESCAPE));
                run.idle(33);
            }
            run.idle(60);
        }
        for (const std::string& kept : live_keptRecordings()) {
            std::string error;
            record_read(kept.c_str(), &rec, &error);
            size = fs::file_size(kept);
            fs::copy_file(kept, kLongGameFile, fs::copy_options::overwrite_existing);
        }
    }
    *bytes = size;
    return rec;
}

void _verify(benchmark::State& state, const Recording& rec) {
    const std::unique_ptr<Session> session = session_new();
    RecordPlayer player;
    uint64_t turns = 0, steps = 0;
    LogCapture quiet(&session->rules.sys.log);  // the rules' own lines ("Player died, ...") would fill the report
    for (auto _ : state) {
        if (!record_playerStart(&player, rec, session.get())) {
            state.SkipWithError(player.error.c_str());
            break;
        }
        while (record_playerStep(&player, session.get())) {
        }
        if (!player.error.empty()) {
            state.SkipWithError(player.error.c_str());
            break;
        }
        turns += session->rules.actions - player.actionsAtStart;
        steps += player.step;
    }
    record_playerClose(session.get());
    state.counters["turns"] = benchmark::Counter(static_cast<double>(turns), benchmark::Counter::kIsRate);
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void BM_VerifyLongGame(benchmark::State& state) {
    size_t bytes = 0;
    const Recording rec = _longGame(&bytes);
    _verify(state, rec);
    state.counters["game_steps"] = static_cast<double>(rec.steps);
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VerifyLongGame)->Unit(benchmark::kMillisecond);

void BM_NewGame(benchmark::State& state) {
    static GameData game;
    const std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>(game_newContext());
    uint32_t seed = 1;
    for (auto _ : state) {
        sys_seedRandom(&ctx->sys, seed++);
        game_reset_gamedata(ctx.get(), &game);
    }
}
BENCHMARK(BM_NewGame)->Unit(benchmark::kMillisecond);

void BM_VerifyInTree(benchmark::State& state, const char* name) {
    Recording rec;
    std::string error;
    if (!record_read((recordings_inTree() / name).c_str(), &rec, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    _verify(state, rec);
}
BENCHMARK_CAPTURE(BM_VerifyInTree, escape, "escape-with-doubloons.rec")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifyInTree, restores, "restores-many.rec")->Unit(benchmark::kMillisecond);

// A batch as `murkshoal --verify -j N` takes it: the long game and the three recordings of the
// tree, four times over (16 files), N at a time. Compare the files per second of -j 1 and -j 2.
void BM_VerifyBatch(benchmark::State& state) {
    size_t bytes = 0;
    _longGame(&bytes);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(kLongGameFile.string());
        for (const char* name : {"escape-with-doubloons.rec", "restores-many.rec", "death-drowned.rec"})
            names.push_back((recordings_inTree() / name).string());
    }
    std::vector<const char*> files;
    for (const std::string& name : names) files.push_back(name.c_str());
    int status = 0;
    // The verdict lines, told on standard output, kept out of the report.
    const std::string verdicts = live_standardOutput([&] {
        for (auto _ : state) {
            status = record_verifyFiles(files, static_cast<int>(state.range(0)));
            if (status != 0) break;
        }
    });
    if (status != 0) state.SkipWithError(verdicts.c_str());
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyBatch)->ArgName("jobs")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
