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

RecordVerdict record_verify(const char* path, bool events) {
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<Session> session = session_new();
    const auto player = std::make_unique<RecordPlayer>();
    RecordVerdict verdict{0, ""};
    RecordStory story{};
    if (!record_playerOpen(player.get(), path, session.get())) {
        const bool otherRules = player->rec.rules != 0 && player->rec.rules != record_rulesFingerprint();
        verdict = {otherRules ? 3 : 1, player->error};
    } else {
        {
            // The rules' own lines ("Player died, deleting save") would only mislead here: the
            // verifying session's log drops them while it plays.
            const MutedLog muted(&session->rules.sys.log);
            if (events) record_storyNote(&story, player.get(), session.get());
            while (record_playerStep(player.get(), session.get()))
                if (events) record_storyNote(&story, player.get(), session.get());
            if (events) record_storyNote(&story, player.get(), session.get());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Turns as the end-of-run summary counts them, the diver's; the creatures' apart.
        const uint64_t turns = record_playerTurn(player.get(), session.get());
        const uint64_t creatureActions = session->rules.actions - player->actionsAtStart - turns;
        char text[512];
        if (!player->error.empty()) {
            std::snprintf(text, sizeof text, "%s: %s", path, player->error.c_str());
            verdict.status = 1;
        } else {
            const char* result = player->rec.ended ? record_resultName(player->rec.last.result) : "unfinished";
            std::snprintf(text, sizeof text,
                          "%s: verified: %" PRIu64 " steps, %" PRIu64 " diver turns, %" PRIu64 " creature actions, %s, seed %u, %.3f s.",
                          path, player->step, turns, creatureActions, result, player->rec.seed, seconds);
            for (const RecordStoryEvent& e : story.events)  // none unless `events`
                verdict.events.push_back(std::string(path) + ": " + record_storyLine(e));
        }
        verdict.line = text;
    }
    record_playerClose(session.get());
    return verdict;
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
