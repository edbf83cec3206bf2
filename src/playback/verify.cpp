// Verification with no window: each recording played through the rules in a session of its own,
// several at once on threads of their own, the verdicts told in the order the files were given.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"
#include "base/logging.h"

namespace {

// What the tokens tell before anything is played: the seed, whether the game begins new, its
// restores.
void _readFacts(const Recording& rec, RecordFacts* facts) {
    facts->seed = rec.seed;
    RecordCursor at = record_firstToken();
    RecordEvent e{};
    for (bool first = true; record_next(rec, &at, &e); first = false) {
        if (first) facts->begunNew = e.kind == REC_BEGIN;
        if (e.kind == REC_RESTORE) ++facts->restores;
    }
}

// Plays the recording read into `rec` (`readError` set when it could not be read), in a session
// of its own, and tells the verdict of `name`.
RecordVerdict _verify(const char* name, bool read, Recording rec, const std::string& readError, bool events,
                      double seconds, RecordFacts* facts) {
    record_rulesFingerprint();  // once per process, not part of the recording's time
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<Session> session = session_new();
    const auto player = std::make_unique<RecordPlayer>();
    RecordVerdict verdict{0, ""};
    RecordStory story{};
    RecordFacts known{};
    if (read) _readFacts(rec, &known);
    const bool opened = read && record_playerStart(player.get(), std::move(rec), session.get());
    if (!opened) {
        const bool otherRules = player->rec.rules != 0 && player->rec.rules != record_rulesFingerprint();
        verdict = {otherRules ? 3 : 1, read ? std::string(name) + ": " + player->error : readError};
    } else {
        bool timedOut = false;
        int32_t deepest = session->game.current;
        {
            // The rules' own lines ("Player died, deleting save") would only mislead here: the
            // verifying session's log drops them while it plays.
            const MutedLog muted(&session->rules.sys.log);
            if (events) record_storyNote(&story, player.get(), session.get());
            for (uint64_t played = 1; record_playerStep(player.get(), session.get()); ++played) {
                if (events) record_storyNote(&story, player.get(), session.get());
                deepest = std::max(deepest, session->game.current);
                // The clock is read now and then: a step costs microseconds.
                if (seconds > 0 && played % 1024 == 0 &&
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > seconds) {
                    timedOut = true;
                    break;
                }
            }
            if (events) record_storyNote(&story, player.get(), session.get());
        }
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Turns as the end-of-run summary counts them, the diver's; the creatures' apart.
        const uint64_t turns = record_playerTurn(player.get(), session.get());
        const uint64_t creatureActions = session->rules.actions - player->actionsAtStart - turns;
        char text[512];
        if (timedOut) {
            std::snprintf(text, sizeof text, "%s: not verified: the playback took longer than %.0f s (stopped at step %" PRIu64 ").",
                          name, seconds, player->step);
            verdict.status = 1;
        } else if (!player->error.empty()) {
            std::snprintf(text, sizeof text, "%s: %s", name, player->error.c_str());
            verdict.status = 1;
        } else {
            const char* result = player->rec.ended ? record_resultName(player->rec.last.result) : "unfinished";
            std::snprintf(text, sizeof text,
                          "%s: verified: %" PRIu64 " steps, %" PRIu64 " diver turns, %" PRIu64 " creature actions, %s, seed %u, %.3f s.",
                          name, player->step, turns, creatureActions, result, player->rec.seed, taken);
            for (const RecordStoryEvent& e : story.events)  // none unless `events`
                verdict.events.push_back(std::string(name) + ": " + record_storyLine(e));
        }
        verdict.line = text;
        known.timedOut = timedOut;
        known.ended = player->rec.ended && player->ended;
        known.result = player->ended ? player->result : GAME_LOST;
        known.doubloons = player->ended ? player->doubloons : 0;
        known.deepest = (deepest + 1) * 10;
        known.turns = turns;
        known.steps = player->step;
    }
    if (facts) *facts = known;
    record_playerClose(session.get());
    return verdict;
}

}  // namespace

RecordVerdict record_verify(const char* path, bool events) {
    Recording rec;
    std::string error;
    const bool read = record_read(path, &rec, &error);
    return _verify(path, read, std::move(rec), error, events, 0, nullptr);
}

RecordVerdict record_verifyBytes(const char* name, std::vector<uint8_t> bytes, double seconds, RecordFacts* facts) {
    Recording rec;
    std::string error;
    const bool read = record_readBytes(name, std::move(bytes), &rec, &error);
    return _verify(name, read, std::move(rec), error, false, seconds, facts);
}

namespace {
// Every verdict is told from this one line, to standard output, so that it reads the same
// whichever way it was reached (one file, many on threads, or the verifier built for Node).
void _tell(const RecordVerdict& verdict) {
    LOG(nullptr, "%s", verdict.line.c_str());
    for (const std::string& line : verdict.events) LOG(nullptr, "%s", line.c_str());
}
}  // namespace

int record_verifyFile(const char* path, bool events) {
    const RecordVerdict verdict = record_verify(path, events);
    _tell(verdict);
    return verdict.status;
}

int record_verifyFiles(const std::vector<const char*>& paths, int jobs, bool events) {
    record_rulesFingerprint();  // once, before the threads start
    const size_t count = paths.size();
    std::vector<RecordVerdict> verdicts(count);
    std::vector<bool> done(count, false);
    std::mutex lock;
    std::condition_variable finished;
    size_t next = 0;  // the next file a worker takes
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (next >= count) return;
                i = next++;
            }
            RecordVerdict verdict = record_verify(paths[i], events);
            const std::lock_guard<std::mutex> hold(lock);
            verdicts[i] = std::move(verdict);
            done[i] = true;
            finished.notify_all();
        }
    };
    const size_t workers = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    // Each line as soon as it and every line before it are known: the output keeps the order given.
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [&] { return done[i]; });
        const RecordVerdict verdict = verdicts[i];
        hold.unlock();
        _tell(verdict);
        if (status == 0) status = verdict.status;
    }
    for (std::thread& thread : threads) thread.join();
    return status;
}
