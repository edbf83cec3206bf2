// Recorded whole games as regression tests: every recording in tests/recordings must play back
// to the very records it was saved with. They were made by the scripted player through the
// program's steps; set MURKSHOAL_MAKE_RECORDINGS to a folder to make them again there:
//
//   MURKSHOAL_MAKE_RECORDINGS=$PWD/tests/recordings build/recordings_test --gtest_filter='*Make*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/playback.h"
#include "record/record.h"
#include "support/live_run.h"
#include "support/scripted_player.h"
#include "support/temp_dir.h"
#include "sys/file.h"

namespace fs = std::filesystem;

namespace {

std::string _onlyKept() {
    const std::vector<std::string> names = live_keptRecordings();
    return names.size() == 1 ? names[0] : "";
}

TEST(Recordings, EveryRecordingInTheTreePlaysBackToItsSavedRecords) {
    const fs::path folder = recordings_inTree();
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".rec") files.push_back(entry.path());
    ASSERT_GE(files.size(), 3u);
    for (const fs::path& file : files) {
        int status = -1;
        const std::string log = live_standardOutput([&] { status = record_verifyFile(file.c_str()); });
        EXPECT_EQ(status, 0) << log;
        // Each file names the result it ends with.
        const std::string name = file.stem().string();
        const std::string result = name.rfind("death", 0) == 0 ? ", died," : name.rfind("escape", 0) == 0 ? ", escaped," : "";
        if (!result.empty()) {
            EXPECT_NE(log.find(result), std::string::npos) << name << ": " << log;
        }
    }
}

// ---- making them ------------------------------------------------------------------------------

const char* _target() { return std::getenv("MURKSHOAL_MAKE_RECORDINGS"); }

void _keep(const std::string& name) {
    const std::string kept = _onlyKept();
    ASSERT_FALSE(kept.empty()) << "no single recording was kept";
    fs::copy_file(kept, fs::path(_target()) / name, fs::copy_options::overwrite_existing);
    fs::remove_all(RECORD_FOLDER);
}

// Plays the scripted player until the game ends or `steps` actions pass; true when it ended.
bool _play(LiveRun& run, PlayerGoal goal, int actions) {
    for (int i = 0; i < actions && run.diverAlive(); ++i) run.press(scripted_nextKeys(run.game(), goal));
    return !run.diverAlive();
}

TEST(Recordings, MakeThemAgain) {
    if (!_target()) GTEST_SKIP() << "set MURKSHOAL_MAKE_RECORDINGS to a folder to make the recordings";
    TempWorkingDir dir;
    {
        // A short game: a few steps, then down until the air runs out.
        LiveRun run({true, 42});
        run.press(1u << INPUT_RIGHT);
        _play(run, GOAL_ESCAPE, 12);
        ASSERT_TRUE(_play(run, GOAL_DROWN, 100));
        run.idle(60);
    }
    _keep("death-drowned.rec");

    {
        // The program closed after every change of fathom and started again on the save.
        int restores = 0;
        auto run = std::make_unique<LiveRun>(RecordOptions{true, 7});
        run->press(1u << INPUT_RIGHT);
        for (int i = 0; i < 4000 && run->diverAlive(); ++i) {
            const int32_t depth = run->game()->current;
            run->press(scripted_nextKeys(run->game(), GOAL_ESCAPE));
            if (run->game()->current != depth && run->diverAlive()) {
                run.reset();
                run = std::make_unique<LiveRun>();
                ASSERT_TRUE(run->restored());
                run->press(1u << INPUT_LEFT);
                ++restores;
            }
            if (restores >= 12) break;
        }
        ASSERT_GE(restores, 8);
        ASSERT_TRUE(_play(*run, GOAL_DROWN, 100));
        run->idle(60);
    }
    _keep("restores-many.rec");

    // An escape with doubloons: the first seed the scripted player gets out of the sea with.
    bool escaped = false;
    for (uint32_t seed = 1; seed < 400 && !escaped; ++seed) {
        {
            LiveRun run({true, seed});
            run.press(1u << INPUT_RIGHT);
            _play(run, GOAL_ESCAPE, 20000);
            run.idle(60);
        }
        const std::string kept = _onlyKept();
        escaped = kept.find("-escaped") != std::string::npos;
        if (escaped) {
            Recording rec;
            std::string error;
            ASSERT_TRUE(record_read(kept.c_str(), &rec, &error)) << error;
            escaped = rec.last.doubloons > 0;
            if (escaped) std::printf("seed %u escaped with %d doubloons\n", seed, rec.last.doubloons);
        }
        if (escaped) _keep("escape-with-doubloons.rec");
        fs::remove_all(RECORD_FOLDER);
        fs::remove(SAVE_FILE_NAME);
        fs::remove(RECORD_FILE_NAME);
    }
    EXPECT_TRUE(escaped) << "no seed escaped with doubloons";
}

}  // namespace
