// board_make_runs: whole recorded games of one sea for the board's tests and benchmarks, played
// through the program's own steps by a random player, each under its own key seed so that every
// file differs.
//
//   board_make_runs FOLDER SEED COUNT [--first N] [--kind died|unfinished|restored|nobegin]
//
//   died        a game played to its end (a death, now and then an escape)
//   unfinished  a game stopped while the diver lives (no end in its recording)
//   restored    a game closed on its save midway and played on from it (one RESTORE), to its end
//   nobegin     a finished game whose first token is a save point and a restore, not a beginning
//   long        a game played to its end at a slow pace: --idle N idle steps after each key
//              (default 50000), so that verifying it takes a while
//
// Prints each file's name. Games are played in a scratch folder made inside FOLDER.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "record/record.h"
#include "session/session.h"
#include "support/live_run.h"

namespace {

constexpr int kMaxPresses = 20000;

uint32_t _keys(std::mt19937& rng) {
    const int roll = static_cast<int>(rng() % 100);
    if (roll < 70) return 1u << (rng() % 4);
    if (roll < 85) return 1u << INPUT_DIVE;
    if (roll < 92) return 1u << INPUT_PICKUP;
    if (roll < 97) return 1u << INPUT_WAIT;
    return 1u << INPUT_RISE;
}

std::vector<uint8_t> _framed(const std::vector<uint8_t>& body) {
    const auto size = static_cast<uint32_t>(body.size());
    std::vector<uint8_t> file = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                                 static_cast<uint8_t>(size >> 24)};
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

bool _write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Presses random keys until the game ends (or `presses` have been made); true when it ended.
bool _play(LiveRun* run, std::mt19937& rng, int presses, int idle = 0) {
    for (int i = 0; i < presses; ++i) {
        if (i > 2 && !run->diverAlive()) return true;
        run->press(_keys(rng));
        run->idle(idle);
    }
    return !run->diverAlive();
}

// A finished game's body with its BEGIN replaced by a save point of the new game and a restore.
std::vector<uint8_t> _withoutBegin(const std::vector<uint8_t>& body, uint32_t seed) {
    Recording rec;
    std::string error;
    if (!record_decode(body.data(), body.size(), &rec, &error)) return {};
    RecordCursor at = record_firstToken();
    RecordEvent begin{};
    record_next(rec, &at, &begin);
    // The new game as the rules build it from the seed: what the save point must hold.
    const std::unique_ptr<Session> s = session_new();
    sys_seedRandom(&s->rules.sys, seed);
    game_reset_interface(&s->rules);
    game_reset_gamedata(&s->rules, &s->game);
    RecordWriter w;
    record_writerInit(&w, seed, record_rulesFingerprint(), rec.version);
    record_addSave(&w, sys_randomDraws(&s->rules.sys), record_gameFingerprint(&s->game), sys_generator(&s->rules.sys));
    record_addRestore(&w, begin.mask);
    std::vector<uint8_t> out = record_body(&w);
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(begin.end), body.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "Usage: board_make_runs FOLDER SEED COUNT [--first N] [--kind died|unfinished|restored|nobegin]\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const int count = std::atoi(argv[3]);
    int first = 0;
    int idle = 50000;
    std::string kind = "died";
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--first") == 0) first = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--kind") == 0) kind = argv[i + 1];
        else if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
    }
    std::filesystem::create_directories(folder);
    const std::filesystem::path scratch = folder / ".play";
    LogTarget quiet{[](const char*, void*) {}, nullptr};
    for (int n = first; n < first + count; ++n) {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        if (chdir(scratch.c_str()) != 0) return 1;
        std::mt19937 rng(static_cast<unsigned>(n) * 2654435761u + seed);
        std::vector<uint8_t> body;
        if (kind == "unfinished") {
            LiveRun run({true, seed, true}, &quiet);
            run.press(1u << INPUT_RIGHT);
            for (int i = 0; i < 30 && run.diverAlive(); ++i) run.press(1u << (rng() % 4));
            body = record_body(&run.session()->record.live.writer);
        } else if (kind == "restored") {
            {
                // A few steps and a dive (which saves), then the window closes on the save.
                LiveRun run({true, seed}, &quiet);
                for (int i = 0; i < 6; ++i) run.press(1u << (rng() % 4));
                run.press(1u << INPUT_DIVE);
                run.close();
            }
            LiveRun again({false, 0}, &quiet);
            _play(&again, rng, kMaxPresses);
            again.close();
            const std::vector<std::string> kept = live_keptRecordings();
            if (kept.size() != 1) {
                std::fprintf(stderr, "board_make_runs: %zu recordings kept of a restored game\n", kept.size());
                return 1;
            }
            Recording rec;
            std::string error;
            if (!record_read(kept[0].c_str(), &rec, &error)) return 1;
            body = rec.body;
        } else {
            LiveRun run({true, seed, true}, &quiet);
            if (!_play(&run, rng, kMaxPresses, kind == "long" ? idle : 0)) return 1;
            const RecordLive& live = run.session()->record.live;
            if (live.kept.empty()) return 1;
            body = live.kept.back();
            if (kind == "nobegin") body = _withoutBegin(body, seed);
        }
        const std::string name = (folder / (kind + "-" + std::to_string(seed) + "-" + std::to_string(n) + ".rec")).string();
        if (body.empty() || !_write(name, _framed(body))) return 1;
        std::printf("%s\n", name.c_str());
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
