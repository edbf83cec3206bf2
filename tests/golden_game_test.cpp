// Whole games played by a scripted player from fixed seeds, folded into one digest per game: the
// record after every update step, the message log, the log lines and every write of the save
// file. The digests were taken from the rules as they stand; any change that makes a game play,
// speak, log or save differently changes them. A refactoring of the rules must leave them alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "session/session.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "support/random_player.h"
#include "support/sources.h"
#include "support/temp_dir.h"

namespace {

// A 64-bit hash of bytes continued from `h`, eight at a time (FNV-1a's step over words).
uint64_t _fold(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
uint64_t _fold(uint64_t h, const std::string& s) { return _fold(h, s.data(), s.size()); }

struct GoldenCase {
    const char* name;
    unsigned seed;
    bool standardGenerator;  // the game's own generator seeded with `seed`, as the game draws
    uint64_t digest;
};

// The save file's size and modification time, to notice each write without reading it each step.
std::string _stamp(const char* name) {
    struct stat st {};
    if (stat(name, &st) != 0) return "absent";
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// The log's messages without the source file and line that lead each log line, which move
// whenever the code around them is edited.
std::string _logMessages(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        const size_t colon = line.find(':', line.find_first_not_of(' '));
        const size_t text = line.find("  ", colon == std::string::npos ? 0 : colon);
        out += (text == std::string::npos ? line : line.substr(text + 2)) + "\n";
    }
    return out;
}

uint64_t _playGame(const GoldenCase& c, int steps) {
    TempWorkingDir dir;
    // A session of its own, played step by step as the program plays it (no title, no screens).
    const std::unique_ptr<Session> session = session_new();
    session->preGame = false;
    GameData* game = &session->game;
    GameContext* ctx = &session->rules;
    RandomPlayer player;
    if (c.standardGenerator)
        sys_seedRandom(&ctx->sys, c.seed);
    else
        random_seedDraws(&player, c.seed);
    ScopedRandomSource draws(&ctx->sys, c.standardGenerator ? nullptr : random_draw, &player);
    ScopedInputSource keys(&ctx->sys, random_keyDown, &player);
    std::mt19937 keyRng(c.seed * 7919u);

    uint64_t h = 0xcbf29ce484222325ull;
    LogCapture log(&ctx->sys.log);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game);
    h = _fold(h, game, sizeof(GameData));
    std::string lastStamp = _stamp(SAVE_FILE_NAME);
    for (int step = 0; step < steps; ++step) {
        if (step % 2 == 0)
            random_pressKeys(&player, keyRng);
        else
            random_releaseKeys(&player);
        session_step(session.get());
        // The current fathom's tables every step; the whole record now and then.
        const FathomData& f = game->fathoms[game->current];
        h = _fold(h, &game->current, sizeof game->current);
        h = _fold(h, f.entities, sizeof f.entities);
        h = _fold(h, f.items, sizeof f.items);
        if (step % 250 == 0) h = _fold(h, game, sizeof(GameData));
        for (const std::string& line : fixture_messages(ctx)) h = _fold(h, line);
        const std::string stamp = _stamp(SAVE_FILE_NAME);
        if (stamp != lastStamp) {
            h = _fold(h, stamp == "absent" ? std::string("deleted") : read_file(SAVE_FILE_NAME));
            lastStamp = stamp;
        }
    }
    h = _fold(h, game, sizeof(GameData));
    h = _fold(h, _logMessages(log.lines()));
    return h;
}

class GoldenGame : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenGame, PlaysSpeaksLogsAndSavesAsBefore) {
    const GoldenCase& c = GetParam();
    const uint64_t digest = _playGame(c, 3000);
    EXPECT_EQ(digest, c.digest) << c.name << ": 0x" << std::hex << digest;
}

const GoldenCase kCases[] = {
    {"standard_1", 1, true, 0xec2b4c69814e7b5cull},
    {"standard_42", 42, true, 0x516e9db452ad715aull},
    {"standard_2027", 2027, true, 0x3d8fff110fa7ce19ull},
    {"scripted_7", 7, false, 0xb454748d2b4c147cull},
    {"scripted_99", 99, false, 0xa3d251010a3ec43eull},
    {"scripted_123456", 123456, false, 0xf5ec92f6e287c65eull},
    {"scripted_31337", 31337, false, 0x6be1a90c8b2de48bull},
    {"scripted_5150", 5150, false, 0xfb421f09f21142b9ull},
};

INSTANTIATE_TEST_SUITE_P(Seeds, GoldenGame, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
