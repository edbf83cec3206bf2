/*
 * Plays a scripted game in a temporary folder and reads its recording back, or lengthens a
 * recording by splicing an idle run into its token bytes and decoding the result. Both functions
 * report failure as an empty Recording.
 */
#include "support/long_game.h"

#include <cstddef>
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
    // The folder is fresh, so exactly one recording is expected; the reset keeps a failed read
    // from returning partial data.
    if (kept.size() != 1 || !record_read(kept[0].c_str(), &rec, &error)) rec = Recording{};
    return rec;
}

Recording padded_game(const Recording& rec, uint64_t idleSteps, uint64_t afterStep) {
    RecordCursor at = record_firstToken();
    RecordEvent place{};
    if (!record_next(rec, &at, &place)) return Recording{};
    // With afterStep 0 the loop is skipped and the first token stays the place.
    while (afterStep > 0 && !(place.kind == REC_KEYS && place.mask == 0 && at.step >= afterStep))
        if (!record_next(rec, &at, &place)) return Recording{};
    // A long run of key code 0 (no key held): tag 0xC0, the code, the steps as a varint (recording.h).
    std::vector<uint8_t> run = {0xC0, 0x00};
    for (uint64_t v = idleSteps; ; v >>= 7) {
        // Seven bits per byte, lowest first, the high bit meaning more follow: 300 becomes 0xAC,
        // 0x02.
        run.push_back(static_cast<uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
        if (v < 0x80) break;
    }
    std::vector<uint8_t> body = rec.body;
    // The run goes in at the byte offset where the chosen token ends, so no token is split.
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(place.end), run.begin(), run.end());
    Recording padded{};
    std::string error;
    if (!record_decode(body.data(), body.size(), &padded, &error)) return Recording{};
    return padded;
}
