// Seeking in a replay: how long a jump takes once the scout has played the recording (any jump to
// a random step, and back one turn from a random turn: the worst and the median), how long the
// scout takes to play the whole recording and how much its snapshots hold, and a jump to the end
// straight after opening, before the scout has played anything: whole, and in the slices a
// replay plays it in, one an update step (how long the window waits for each, and how many).
//
// The game: the scripted player's escape (twenty fathoms down and back, 285 turns of the diver
// among the creatures), with 175 idle steps after every action: over 50,000 update steps, as a
// person playing slowly makes them; and for the slices also a recording as long as any may be,
// 20 million steps (a game left idle that long). Goals: any jump under 50 ms, back one turn under
// 20 ms, the snapshots under 64 MB; a slice of a jump never much over RECORD_JUMP_SECONDS (8 ms),
// however long the recording.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/long_game.h"

namespace {

constexpr uint64_t kLeastSteps = 50000;

const Recording& _game() {
    static const Recording rec = long_game(175);
    return rec;
}

struct Viewer {
    std::unique_ptr<Session> session = session_new();
    RecordPlayer player;
    RecordSeeker seeker;
    explicit Viewer(const Recording& rec) {
        session->rules.sys.log = {[](const char*, void*) {}, nullptr};
        record_playerStart(&player, rec, session.get());
        record_seekerOpen(&seeker, rec);
    }
    ~Viewer() { record_playerClose(session.get()); }
};

double _ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's processor time: on a machine shared with other work, the wall clock's worst case
// is often another process's turn on the core.
double _cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times `jump` in every iteration after `setUp` (untimed), and reports the median and the worst.
template <typename SetUp, typename Jump>
void _timeJumps(benchmark::State& state, SetUp setUp, Jump jump) {
    const Recording& rec = _game();
    if (rec.steps < kLeastSteps) {
        state.SkipWithError("the game is shorter than 50,000 steps");
        return;
    }
    record_rulesFingerprint();
    Viewer v(rec);
    while (record_seekerAdvance(&v.seeker, 1.0)) {
    }
    std::mt19937 random(17);
    std::vector<double> times, cpu;
    for (auto _ : state) {
        state.PauseTiming();
        setUp(v, random);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = _cpuMs();
        jump(v, random);
        cpu.push_back(_cpuMs() - cpuStart);
        times.push_back(_ms(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["worst_cpu_ms"] = cpu.back();
    state.counters["game_steps"] = static_cast<double>(rec.steps);
}

void BM_SeekAnyJump(benchmark::State& state) {
    const uint64_t steps = _game().steps;
    _timeJumps(
        state, [](Viewer&, std::mt19937&) {},
        [steps](Viewer& v, std::mt19937& random) {
            const uint64_t target = std::uniform_int_distribution<uint64_t>(0, steps)(random);
            record_seekStep(&v.seeker, &v.player, v.session.get(), target);
        });
}
BENCHMARK(BM_SeekAnyJump)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_SeekBackOneTurn(benchmark::State& state) {
    _timeJumps(
        state,
        [](Viewer& v, std::mt19937& random) {
            const uint64_t turns = v.seeker.story.events.back().turn;
            const uint64_t turn = std::uniform_int_distribution<uint64_t>(1, turns)(random);
            record_seekTurn(&v.seeker, &v.player, v.session.get(), turn);
        },
        [](Viewer& v, std::mt19937&) {
            const uint64_t turn = record_playerTurn(&v.player, v.session.get());
            record_seekTurn(&v.seeker, &v.player, v.session.get(), turn - 1);
        });
}
BENCHMARK(BM_SeekBackOneTurn)->Iterations(400)->Unit(benchmark::kMillisecond);

// The scout's whole play, and what its snapshots hold at the end.
void BM_SeekScoutWholeGame(benchmark::State& state) {
    const Recording& rec = _game();
    record_rulesFingerprint();
    double bytes = 0, snapshots = 0;
    for (auto _ : state) {
        Viewer v(rec);
        while (record_seekerAdvance(&v.seeker, 1.0)) {
        }
        bytes = static_cast<double>(v.seeker.bytes);
        snapshots = static_cast<double>(record_seekerSnapshots(&v.seeker));
    }
    state.counters["snapshot_MB"] = bytes / (1 << 20);
    state.counters["snapshots"] = snapshots;
    state.counters["game_steps"] = static_cast<double>(rec.steps);
}
BENCHMARK(BM_SeekScoutWholeGame)->Unit(benchmark::kMillisecond);

// End pressed before the scout has played anything, the worst case of a jump: the scout plays the
// whole game inside it. (The replay gives the scout a head start of a quarter of a second as it
// opens, in which a game this long is played through: a viewer never meets this case with it.)
void BM_SeekEndRightAfterOpening(benchmark::State& state) {
    const Recording& rec = _game();
    record_rulesFingerprint();
    for (auto _ : state) {
        state.PauseTiming();
        auto v = std::make_unique<Viewer>(rec);
        state.ResumeTiming();
        record_seekEnd(&v->seeker, &v->player, v->session.get());
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SeekEndRightAfterOpening)->Unit(benchmark::kMillisecond);

// The same jump as a replay plays it, a slice of RECORD_JUMP_SECONDS in each update step: the
// longest slice is how long a frame waits at most (a close, a signal or a key is answered within
// it), the slices how many update steps the jump takes. `state.range(0)`: 0 for the slow game,
// 1 for it padded to 20 million steps.
void BM_SeekEndInSlices(benchmark::State& state) {
    const Recording padded = state.range(0) ? padded_game(_game(), RECORD_MAX_STEPS - 1000 - _game().steps) : Recording{};
    const Recording& rec = state.range(0) ? padded : _game();
    record_rulesFingerprint();
    std::vector<double> slices;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto v = std::make_unique<Viewer>(rec);
        slices.clear();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        record_jumpBegin(&v->seeker, JUMP_END);
        for (bool more = true; more;) {
            const auto sliced = std::chrono::steady_clock::now();
            more = record_jumpOn(&v->seeker, &v->player, v->session.get(), RECORD_JUMP_SECONDS);
            slices.push_back(_ms(std::chrono::steady_clock::now() - sliced));
        }
        total = _ms(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
    std::sort(slices.begin(), slices.end());
    state.counters["worst_slice_ms"] = slices.back();
    state.counters["median_slice_ms"] = slices[slices.size() / 2];
    state.counters["slices"] = static_cast<double>(slices.size());
    state.counters["jump_ms"] = total;
    state.counters["game_steps"] = static_cast<double>(rec.steps);
}
BENCHMARK(BM_SeekEndInSlices)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
