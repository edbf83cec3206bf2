#include "support/long_game.h"

#include <string>
#include <vector>

#include "support/live_run.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"
#include "support/temp_dir.h"

Recording long_game(int idleSteps) {
    Recording rec{};
    TempWorkingDir dir;
    LogTarget out{};  // the run's standard output, captured
    LogCapture quiet(&out);  // the saves' and the recording's lines
    {
        LiveRun run({true, 342}, &out);
        run.press(1u << INPUT_RIGHT);
        while (run.diverAlive()) {
            run.press(scripted_nextKeys(run.game(), GOAL_ESCAPE));
            run.idle(idleSteps);
        }
        run.idle(60);
    }
    const std::vector<std::string> kept = live_keptRecordings();
    std::string error;
    if (kept.size() != 1 || !record_read(kept[0].c_str(), &rec, &error)) rec = Recording{};
    return rec;
}
