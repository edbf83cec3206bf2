// A game carried in from its recording (the page's download, the desktop's file beside its save)
// and played on: it goes on exactly as if it had never stopped, its recording is the old bytes
// followed by what is played now, and --verify reads the whole as one game, however often it is
// carried; a recording with no game to go on with is refused with the verifier's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/continue.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "support/live_run.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace {

// A first part that dives (a save in a step) and ends with the use prompt open; a second part
// that answers it, waits (the first wait raises the recording to version 3) and dives again.
const std::vector<Input> kFirstPart = {INPUT_RIGHT, INPUT_RIGHT, INPUT_DOWN, INPUT_DIVE, INPUT_LEFT, INPUT_USE};
const std::vector<Input> kSecondPart = {INPUT_1, INPUT_WAIT, INPUT_DIVE, INPUT_UP, INPUT_RIGHT, INPUT_WAIT};

void _play(LiveRun* run, const std::vector<Input>& keys) {
    for (Input key : keys) run->press(key);
}

std::vector<uint8_t> _body(LiveRun* run) { return record_body(&run->session()->record.live.writer); }

void _write(const char* path, const std::vector<uint8_t>& body) { ASSERT_TRUE(record_write(nullptr, path, body)); }

// "verified: N steps, T diver turns, C creature actions, RESULT, seed S" of a verdict, or its line.
std::string _verdict(const char* path) {
    const RecordVerdict verdict = record_verify(path);
    const size_t from = verdict.line.find("verified: ");
    const size_t to = verdict.line.find(", seed ");
    if (verdict.status != 0 || from == std::string::npos || to == std::string::npos) return verdict.line;
    return verdict.line.substr(from, verdict.line.find(',', to + 1) - from);
}

std::vector<std::string> _messages(LiveRun* run) {
    const GameInterface* ui = game_interface(&run->session()->rules);
    return std::vector<std::string>(ui->messages, ui->messages + ui->numMessages);
}

}  // namespace

TEST(ContinueGame, GoesOnAsIfTheGameHadNeverStoppedAndItsRecordingIsTheOldBytesThenTheNewSteps) {
    // Carried as the page's download (steps after the last save point, the prompt open), and as
    // the desktop's file beside the save, written as the window closed (a save point at its end).
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed, as the desktop leaves it" : "taken from a running game, as the page gives it");
        TempWorkingDir dir;
        // The game played through in one program.
        LiveRun whole({true, 5, true});
        _play(&whole, kFirstPart);
        _play(&whole, kSecondPart);
        const std::vector<uint8_t> wholeBody = _body(&whole);

        std::vector<uint8_t> firstBody, carried;
        {
            LiveRun first({true, 5, true});
            _play(&first, kFirstPart);
            firstBody = _body(&first);
            if (closed) first.close();
            carried = _body(&first);
        }
        _write("carried.rec", carried);
        std::string why;
        LiveRun on("carried.rec", &why);
        ASSERT_TRUE(on.continued()) << why;
        EXPECT_FALSE(on.session()->preGame);  // no title: the next step is the game's next
        EXPECT_EQ(on.session()->rules.ui.prompt, PROMPT_USE);
        _play(&on, kSecondPart);

        // The same game, generator and messages as the game that never stopped.
        EXPECT_EQ(record_gameFingerprint(on.game()), record_gameFingerprint(whole.game()));
        EXPECT_EQ(sys_randomDraws(&on.session()->rules.sys), sys_randomDraws(&whole.session()->rules.sys));
        const SysRng a = sys_generator(&on.session()->rules.sys), b = sys_generator(&whole.session()->rules.sys);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(_messages(&on), _messages(&whole));

        // The carried bytes, then the steps played since, with no marker between: only the
        // version byte is raised, by the first wait, as for any recording.
        std::vector<uint8_t> expected = carried;
        expected[4] = wholeBody[4];
        expected.insert(expected.end(), wholeBody.begin() + static_cast<std::ptrdiff_t>(firstBody.size()), wholeBody.end());
        const std::vector<uint8_t> continued = _body(&on);
        EXPECT_EQ(continued, expected);
        EXPECT_EQ(continued[4], RECORD_WAIT_VERSION);

        _write("continued.rec", continued);
        _write("whole.rec", wholeBody);
        EXPECT_EQ(_verdict("continued.rec"), _verdict("whole.rec"));
        EXPECT_NE(_verdict("continued.rec").find("unfinished"), std::string::npos) << _verdict("continued.rec");
    }
}

TEST(ContinueGame, ACarriedGameCarriedAgainSavedRestoredAndPlayedToItsDeathVerifiesAsOneGame) {
    TempWorkingDir dir;
    {
        LiveRun first({true, 7, true});
        _play(&first, kFirstPart);
        _write("first.rec", _body(&first));
    }
    std::string why;
    {
        LiveRun on("first.rec", &why);
        ASSERT_TRUE(on.continued()) << why;
        _play(&on, kSecondPart);
        _write("second.rec", _body(&on));
        // Its close saves beside the save, as a page hidden does; the game is carried on elsewhere.
    }
    ASSERT_TRUE(std::filesystem::remove(SAVE_FILE_NAME));
    ASSERT_TRUE(std::filesystem::remove(RECORD_FILE_NAME));
    {
        LiveRun on("second.rec", &why);
        ASSERT_TRUE(on.continued()) << why;
        _play(&on, {INPUT_DOWN, INPUT_DIVE, INPUT_LEFT});
    }  // closed: saved with its recording beside
    LiveRun again;
    ASSERT_TRUE(again.restored());
    for (int i = 0; i < 40 && again.diverAlive(); ++i) again.press(INPUT_DIVE);
    ASSERT_FALSE(again.diverAlive());
    const std::vector<std::string> kept = live_keptRecordings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("-died.rec"), std::string::npos) << kept[0];
    const std::string verdict = _verdict(kept[0].c_str());
    EXPECT_NE(verdict.find(", died, seed 7"), std::string::npos) << verdict;
    // Each carried file is the start of the game's one recording.
    Recording second, died;
    std::string error;
    ASSERT_TRUE(record_read("second.rec", &second, &error)) << error;
    ASSERT_TRUE(record_read(kept[0].c_str(), &died, &error)) << error;
    ASSERT_GT(died.body.size(), second.body.size());
    EXPECT_TRUE(std::equal(second.body.begin(), second.body.end(), died.body.begin()));
}

// Regression: a game continued from a recording that ends on two save points (a dive in its last
// step, then the close) and closed again before a step wrote its save but no recording beside it:
// the next start restored it unrecorded.
TEST(ContinueGame, ClosedBeforeAStepItsRecordingIsBesideItsSave) {
    TempWorkingDir dir;
    {
        LiveRun first({true, 5, true});
        _play(&first, {INPUT_RIGHT, INPUT_LEFT});
        first.step(1u << INPUT_DIVE);  // the dive's save, in the last step
        first.close();                 // ... and the close's
        _write("carried.rec", _body(&first));
    }
    std::string why;
    { LiveRun on("carried.rec", &why); ASSERT_TRUE(on.continued()) << why; }
    Recording beside;
    std::string error;
    ASSERT_TRUE(record_read(RECORD_FILE_NAME, &beside, &error)) << error;
    LiveRun again;
    ASSERT_TRUE(again.restored());
    EXPECT_TRUE(again.session()->record.live.recording);
}

TEST(ContinueGame, ARecordingWithNoGameToGoOnWithIsRefusedWithTheVerifiersReason) {
    TempWorkingDir dir;
    const std::string recordings = MURKSHOAL_RECORDINGS_DIR;
    std::vector<uint8_t> game;
    {
        LiveRun first({true, 5, true});
        _play(&first, kFirstPart);
        game = _body(&first);
    }
    // A game whose save point does not hold what its steps play: the fingerprint's last byte.
    std::vector<uint8_t> differs = game;
    {
        Recording rec;
        std::string error;
        ASSERT_TRUE(record_decode(game.data(), game.size(), &rec, &error)) << error;
        RecordCursor at = record_firstToken();
        for (RecordEvent e{}; record_next(rec, &at, &e);)
            if (e.kind == REC_SAVE) differs[e.end - 125 - 1] ^= 1;
    }
    std::vector<uint8_t> otherRules = game;
    otherRules[9] ^= 1;
    // A death with its end cut off: it verifies as unfinished, but its diver is gone.
    Recording died;
    std::string error;
    ASSERT_TRUE(record_read((recordings + "/death-drowned.rec").c_str(), &died, &error)) << error;
    size_t endAt = 0;
    RecordCursor at = record_firstToken();
    for (RecordEvent e{}; endAt = at.at, record_next(died, &at, &e) && e.kind != REC_END;) {
    }
    const std::vector<uint8_t> cutEnd(died.body.begin(), died.body.begin() + static_cast<std::ptrdiff_t>(endAt));
    ASSERT_TRUE(died.ended);
    ASSERT_EQ(_verdict((recordings + "/death-drowned.rec").c_str()).find("unfinished"), std::string::npos);
    RecordWriter header;
    record_writerInit(&header, 5, record_rulesFingerprint());
    RecordWriter saveOnly;  // a save point with no beginning before it
    record_writerInit(&saveOnly, 5, record_rulesFingerprint());
    record_addSave(&saveOnly, 0, 1, rng_seeded(5));

    _write("differs.rec", differs);
    _write("rules.rec", otherRules);
    _write("cut-end.rec", cutEnd);
    // A death whose end was cut off is no game that goes on: the verifier refuses it.
    EXPECT_NE(_verdict("cut-end.rec").find("the recording has no end"), std::string::npos) << _verdict("cut-end.rec");
    _write("header.rec", record_body(&header));
    _write("save-only.rec", record_body(&saveOnly));
    ASSERT_TRUE(file_save(nullptr, "junk.rec", 5, "junk!"));
    struct Case {
        std::string path;
        const char* reason;  // null: the verifier's own line
    };
    const Case cases[] = {
        {"junk.rec", nullptr},
        {"missing.rec", nullptr},
        {"differs.rec", nullptr},
        {"rules.rec", nullptr},
        {recordings + "/death-drowned.rec", "its game has ended (died): it can be replayed, not continued"},
        {recordings + "/escape-with-doubloons.rec", "its game has ended (escaped): it can be replayed, not continued"},
        {"header.rec", "its game has not begun: there is nothing to continue"},
        {"save-only.rec", "it holds no game begun from a new game"},
        {"cut-end.rec", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        LiveRun on(c.path.c_str(), &why);
        EXPECT_FALSE(on.continued());
        if (c.reason == nullptr) {
            const RecordVerdict verdict = record_verify(c.path.c_str());
            EXPECT_NE(verdict.status, 0);
            EXPECT_EQ(why, verdict.line);
        } else {
            EXPECT_EQ(why, c.path + ": " + c.reason);
        }
    }
    // Nothing was written for any of them.
    EXPECT_FALSE(std::filesystem::exists(SAVE_FILE_NAME));
    EXPECT_FALSE(std::filesystem::exists(RECORD_FILE_NAME));
}
