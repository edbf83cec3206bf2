// Sessions: a game is a value. The rules' probe games leave every other session alone, and games
// played side by side (interleaved step by step on one thread, or on threads of their own) each
// give exactly what they give alone: recording bytes, messages, log lines, save events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// ---- the probe games ------------------------------------------------------------------------

TEST(SessionProbes, TheRulesProbeGamesLeaveTheCallersSessionAsItWas) {
    const std::unique_ptr<Session> session = session_new();
    GameContext* ctx = &session->rules;
    LogCapture log(&ctx->sys.log);
    sys_seedRandom(&ctx->sys, 77);
    sys_randint(&ctx->sys, 10);
    game_reset_interface(ctx);
    game_addGlobalMessage(ctx, "Only mine.");
    const SysState sysBefore = ctx->sys;
    const GameContext rulesBefore = session->rules;

    EXPECT_EQ(record_playRulesProbes(), record_rulesFingerprint());

    EXPECT_EQ(std::memcmp(&ctx->sys, &sysBefore, sizeof sysBefore), 0) << "the probes changed the generator or the keys";
    EXPECT_EQ(std::memcmp(&session->rules, &rulesBefore, sizeof rulesBefore), 0) << "the probes changed the messages";
    EXPECT_TRUE(log.lines().empty()) << log.text();
}

// The probe games, played just before in this process, leave nothing in the history of a game.
TEST(SessionProbes, ANewGamesHistoryHoldsOnlyItsOwnMessages) {
    record_playRulesProbes();
    const std::unique_ptr<Session> session = session_new();
    session->screensOn = true;
    session_start(session.get(), {true, 42, true});
    ASSERT_EQ(game_historyCount(&session->rules), 1);
    EXPECT_STREQ(game_historyLine(&session->rules, 0), "Welcome to Murk Shoal.");
}

// ---- games side by side ---------------------------------------------------------------------

// Everything a game leaves behind that another game could disturb.
struct Outcome {
    std::vector<uint8_t> recording;  // the open recording's bytes
    std::vector<std::vector<uint8_t>> kept;  // finished recordings
    std::vector<uint64_t> saves;     // fingerprints of the records saved
    std::vector<std::string> messages;
    std::vector<std::string> log;
    uint64_t record = 0;
    uint64_t draws = 0;

    bool operator==(const Outcome&) const = default;
};

void _keepLine(const char* line, void* lines) { static_cast<std::vector<std::string>*>(lines)->emplace_back(line); }

// A game of the program's kind kept to memory: seeded, screens on, every file left alone, its
// log lines gathered in `out`.
struct Game {
    std::unique_ptr<Session> session = session_new();
    uint32_t keys;  // the state of the key script
    int step = 0;
    Outcome out;

    explicit Game(uint32_t seed) : keys(seed) {
        session->rules.sys.log = {_keepLine, &out.log};
        session->screensOn = true;
        session->screens.files = false;
        session_start(session.get(), {true, seed, true});
    }

    // One update step: on even steps a key of a fixed pseudo-random script (mostly moves, then
    // dives, rises, pick-ups, uses and slots), on odd steps none; after an end, a restart.
    void play() {
        uint32_t mask = 0;
        if (step % 2 == 0) {
            keys = keys * 1664525u + 1013904223u;
            const uint32_t r = (keys >> 8) % 100;
            const Input kinds[] = {INPUT_DIVE, INPUT_RISE, INPUT_PICKUP, INPUT_USE, INPUT_DROP, INPUT_1, INPUT_2};
            mask = r < 70 ? 1u << (r % 4) : 1u << kinds[r % 7];
            if (!game_anyPlayer(&session->game)) mask = 1u << INPUT_RISE;
        }
        ++step;
        session_setKeys(session.get(), mask);
        session_step(session.get());
        const GameInterface& ui = session->rules.ui;
        for (int i = 0; i < ui.numMessages; ++i) out.messages.emplace_back(ui.messages[i]);
    }

    Outcome finish() {
        RecordLive& live = session->record.live;
        out.recording = record_body(&live.writer);
        out.kept = live.kept;
        out.saves = live.saves;
        out.record = record_gameFingerprint(&session->game);
        out.draws = sys_randomDraws(&session->rules.sys);
        return out;
    }
};

constexpr uint32_t kSeeds[] = {5, 342, 2026};
constexpr int kSteps = 3000;

Outcome _alone(uint32_t seed) {
    Game game(seed);
    for (int i = 0; i < kSteps; ++i) game.play();
    return game.finish();
}

TEST(SessionsSideBySide, GamesInterleavedStepByStepPlayAsEachAlone) {
    std::vector<Outcome> alone;
    for (uint32_t seed : kSeeds) alone.push_back(_alone(seed));
    // Something to compare: saves, an end and a restart, messages and log lines.
    size_t saves = 0, kept = 0;
    for (const Outcome& o : alone) {
        saves += o.saves.size();
        kept += o.kept.size();
        EXPECT_FALSE(o.messages.empty());
        EXPECT_FALSE(o.log.empty());
    }
    EXPECT_GT(saves, 0u);
    EXPECT_GT(kept, 0u);

    std::vector<std::unique_ptr<Game>> games;
    for (uint32_t seed : kSeeds) games.push_back(std::make_unique<Game>(seed));
    // A session of no game plays along too, disturbing nothing.
    const std::unique_ptr<Session> bystander = session_new();
    sys_seedRandom(&bystander->rules.sys, 9);
    for (int i = 0; i < kSteps; ++i) {
        for (auto& game : games) game->play();
        sys_randint(&bystander->rules.sys, 100);
        game_reset_interface(&bystander->rules);
    }
    for (size_t g = 0; g < games.size(); ++g) EXPECT_TRUE(games[g]->finish() == alone[g]) << "seed " << kSeeds[g];
}

TEST(SessionsThreaded, GamesOnThreadsOfTheirOwnPlayAsEachAlone) {
    std::vector<Outcome> alone;
    for (uint32_t seed : kSeeds) alone.push_back(_alone(seed));
    // Two rounds of every game at once, each also verifying a recording while it plays.
    constexpr int kRounds = 2;
    std::vector<Outcome> threaded(std::size(kSeeds) * kRounds);
    std::vector<RecordVerdict> verdicts(threaded.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threaded.size(); ++t) {
        threads.emplace_back([&, t] {
            threaded[t] = _alone(kSeeds[t % std::size(kSeeds)]);
            Recording rec;
            std::string error;
            const std::vector<uint8_t>& body = threaded[t].kept.empty() ? threaded[t].recording : threaded[t].kept[0];
            if (!record_decode(body.data(), body.size(), &rec, &error)) {
                verdicts[t] = {1, error};
                return;
            }
            const std::unique_ptr<Session> player = session_new();
            RecordPlayer p;
            if (!record_playerStart(&p, rec, player.get())) {
                verdicts[t] = {1, p.error};
                return;
            }
            while (record_playerStep(&p, player.get())) {
            }
            record_playerClose(player.get());
            verdicts[t] = {p.error.empty() ? 0 : 1, p.error};
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < threaded.size(); ++t) {
        EXPECT_TRUE(threaded[t] == alone[t % std::size(kSeeds)]) << "seed " << kSeeds[t % std::size(kSeeds)];
        EXPECT_EQ(verdicts[t].status, 0) << verdicts[t].line;
    }
}

// The verdict lines without their times, which differ from run to run.
std::vector<std::string> _untimed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(0, line.rfind(", ")));
    return out;
}

TEST(SessionsThreaded, VerifyingFilesAtOnceTellsEachInTheOrderGivenAndTheFirstFailure) {
    TempWorkingDir dir;
    RecordWriter other;
    record_writerInit(&other, 1, record_rulesFingerprint() ^ 1);
    record_addBegin(&other, 0);
    ASSERT_TRUE(record_write(nullptr, "other-rules.rec", record_body(&other)));
    write_file("garbage.rec", "not a recording at all");
    const std::string tree = recordings_inTree().string();
    const std::string death = tree + "/death-drowned.rec", escape = tree + "/escape-with-doubloons.rec",
                      restores = tree + "/restores-many.rec";
    struct Case {
        std::vector<const char*> files;
        int status;
    };
    const Case cases[] = {
        {{escape.c_str(), restores.c_str(), death.c_str(), escape.c_str()}, 0},
        {{death.c_str(), "other-rules.rec", escape.c_str(), "garbage.rec"}, 3},
        {{"garbage.rec", restores.c_str(), "other-rules.rec"}, 1},
        {{"missing.rec"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> told;
        for (int jobs : {1, 3}) {
            // The verdicts are the program's standard output.
            int status = -1;
            const std::string text = live_standardOutput([&] { status = record_verifyFiles(c.files, jobs); });
            const std::vector<std::string> lines = live_lines(text);
            EXPECT_EQ(status, c.status) << text;
            ASSERT_EQ(lines.size(), c.files.size()) << text;
            for (size_t i = 0; i < c.files.size(); ++i)
                EXPECT_NE(lines[i].find(c.files[i]), std::string::npos) << "line " << i << " of\n" << text;
            told.push_back(_untimed(lines));
        }
        EXPECT_EQ(told[0], told[1]) << "-j 3 told otherwise than -j 1";
    }
}

// Starts threads until `allowed` are running, then refuses as an exhausted system does.
struct ShortOfThreads {
    int allowed;
    int asked = 0;
};
void _startSome(void* user, std::thread* thread, std::function<void()> work) {
    ShortOfThreads* s = static_cast<ShortOfThreads*>(user);
    if (s->asked++ >= s->allowed) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    *thread = std::thread(std::move(work));
}

// Regression: a thread that could not be started threw std::system_error out of the verifier,
// which ended with no line at all (exit 134).
TEST(SessionsThreaded, ThreadsThatCannotStartLeaveTheWorkToFewerAndEveryFileGetsItsLine) {
    TempWorkingDir dir;
    write_file("garbage.rec", "not a recording at all");
    const std::string tree = recordings_inTree().string();
    const std::string death = tree + "/death-drowned.rec", escape = tree + "/escape-with-doubloons.rec",
                      restores = tree + "/restores-many.rec";
    std::vector<const char*> files;
    for (int i = 0; i < 4; ++i)
        for (const char* f : {death.c_str(), escape.c_str(), "garbage.rec", restores.c_str(), "missing.rec"})
            files.push_back(f);
    int status = -1;
    const std::vector<std::string> alone =
        _untimed(live_lines(live_standardOutput([&] { status = record_verifyFiles(files, 1); })));
    EXPECT_EQ(status, 1);
    ASSERT_EQ(alone.size(), files.size());
    // None at all (this thread does the work), one, a few, all but the last one asked for.
    for (int allowed : {0, 1, 2, 7}) {
        ShortOfThreads shortOf{allowed};
        const RecordThreadStarter starter = {_startSome, &shortOf};
        status = -1;
        const std::string text = live_standardOutput([&] { status = record_verifyFiles(files, 8, false, &starter); });
        EXPECT_EQ(status, 1) << allowed << " threads:\n" << text;
        EXPECT_EQ(_untimed(live_lines(text)), alone) << allowed << " threads told otherwise than one";
        EXPECT_EQ(shortOf.asked, std::min(allowed + 1, 8)) << "a thread was asked for after one was refused";
    }
}

}  // namespace
