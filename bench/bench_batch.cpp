// A batch of recorded games as a player's folder of them holds: the three kept in tests/recordings
// and 197 made here, a third of them shallow (random keys near the top, mostly drowned within a few
// fathoms), a third deep (the scripted player's escape), a third dives to the death (the scripted
// player's drowning run, with a random key now and then). Verified in-process one file after
// another and N at a time; `murkshoal --verify` takes the same folder (bench/side_by_side.py times
// it against another build, and on 1 to N cores).
//
// The batch is written once into MURKSHOAL_BENCH_BATCH (or murkshoal-bench-batch in the temporary
// folder) and read from there afterwards, so that every build measures the same files. Every game
// is made from fixed seeds: the same rules make the same batch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "playback/playback.h"
#include "record/record.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMadeGames = 197;
// A game that has not ended after this many key presses is closed (its recording is unfinished).
constexpr int kMaxPresses = 4000;

fs::path _batchFolder() {
    const char* given = std::getenv("MURKSHOAL_BENCH_BATCH");
    return given != nullptr && *given != '\0' ? fs::path(given) : fs::temp_directory_path() / "murkshoal-bench-batch";
}

uint32_t _randomKeys(std::mt19937& rng, bool deep) {
    const uint32_t r = rng() % 100;
    if (r < 80) return 1u << (rng() % 4);
    if (r < (deep ? 88u : 81u)) return 1u << INPUT_DIVE;
    if (r < 90) return 1u << INPUT_PICKUP;
    if (r < 93) return 1u << INPUT_USE;
    if (r < 97) return 1u << (INPUT_1 + rng() % 5);
    return 1u << INPUT_WAIT;
}

// Plays game `index` of the batch in a folder of its own and copies its recording to `to`.
void _makeGame(int index, const fs::path& to) {
    TempWorkingDir dir;
    LogTarget out{};
    LogCapture quiet(&out);
    const uint32_t seed = 1000u + static_cast<uint32_t>(index);
    std::mt19937 rng(seed);
    const int kind = index % 3;  // 0 shallow, 1 escape, 2 drown
    {
        LiveRun run({true, seed}, &out);
        run.press(1u << INPUT_RIGHT);
        for (int press = 0; press < kMaxPresses && run.diverAlive(); ++press) {
            uint32_t keys = 0;
            if (kind == 0 || (kind == 2 && rng() % 10 == 0)) {
                keys = _randomKeys(rng, kind != 0);
            } else {
                keys = scripted_nextKeys(run.game(), kind == 1 ? GOAL_ESCAPE : GOAL_DROWN);
                if (keys == 0) keys = 1u << (rng() % 4);
            }
            run.press(keys);
            run.idle(static_cast<int>(rng() % 4));
        }
        run.idle(60);
    }
    const std::vector<std::string> kept = live_keptRecordings();
    const fs::path from = kept.empty() ? fs::path("murkshoal.rec") : fs::path(kept[0]);
    char name[64];
    std::snprintf(name, sizeof name, "made-%03d.rec", index);
    fs::copy_file(from, to / name, fs::copy_options::overwrite_existing);
}

// The batch's files, made first when the folder does not hold them all.
const std::vector<std::string>& _batch() {
    static std::vector<std::string> files;
    if (!files.empty()) return files;
    const fs::path folder = _batchFolder();
    fs::create_directories(folder);
    for (const char* name : {"escape-with-doubloons.rec", "restores-many.rec", "death-drowned.rec"}) {
        if (!fs::exists(folder / name)) fs::copy_file(recordings_inTree() / name, folder / name);
        files.push_back((folder / name).string());
    }
    for (int i = 0; i < kMadeGames; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "made-%03d.rec", i);
        if (!fs::exists(folder / name)) _makeGame(i, folder);
        files.push_back((folder / name).string());
    }
    return files;
}

// The whole batch, `jobs` files at a time (0: one per core).
void BM_VerifyFolder(benchmark::State& state) {
    const std::vector<std::string>& names = _batch();
    std::vector<const char*> files;
    for (const std::string& name : names) files.push_back(name.c_str());
    int jobs = static_cast<int>(state.range(0));
    if (jobs == 0) jobs = static_cast<int>(std::thread::hardware_concurrency());
    int status = 0;
    const std::string verdicts = live_standardOutput([&] {
        for (auto _ : state) {
            status = record_verifyFiles(files, jobs);
            if (status != 0) break;
        }
    });
    if (status != 0) state.SkipWithError(verdicts.c_str());
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyFolder)->ArgName("jobs")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
