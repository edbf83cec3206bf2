// Verification with no window: each recording played through the rules in a session of its own,
// several at once on threads of their own, the verdicts told in the order the files were given.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "playback/playback.h"
#include "record/record.h"
#include "session/session.h"

namespace {

// What the tokens tell before anything is played: the seed, whether the game begins new, its restores.
void _readFacts(const Recording& rec, RecordFacts* facts) {
    facts->seed = rec.seed;
    RecordCursor at = record_firstToken();
    RecordEvent e{};
    for (bool first = true; record_next(rec, &at, &e); first = false) {
        if (first) facts->begunNew = e.kind == REC_BEGIN;
        if (e.kind == REC_RESTORE) ++facts->restores;
    }
}

// Plays a recording that was read, named `name` in its lines, in a session of its own; `started`
// is when its verification began, and `seconds` (above 0) the time it may take. `facts`, when
// given, receives what the board ranks by.
RecordVerdict _verifyRead(const char* name, Recording rec, bool events, std::chrono::steady_clock::time_point started,
                          double seconds, RecordFacts* facts) {
    const std::unique_ptr<Session> session = session_new();
    const auto player = std::make_unique<RecordPlayer>();
    RecordVerdict verdict{0, ""};
    RecordStory story{};
    RecordFacts known{};
    _readFacts(rec, &known);
    // A file that reads is refused unplayed only for its rules, whatever their fingerprint (0 is
    // one like any other): status 3, where a file that does not read is 1.
    if (!record_playerStart(player.get(), std::move(rec), session.get())) {
        verdict = {3, std::string(name) + ": " + player->error};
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
            std::snprintf(text, sizeof text,
                          "%s: not verified: the playback took longer than %.0f s (stopped at step %" PRIu64 ").", name,
                          seconds, player->step);
            verdict.status = 1;
        } else if (!player->error.empty()) {
            std::snprintf(text, sizeof text, "%s: %s", name, player->error.c_str());
            verdict.status = 1;
        } else {
            // The end as the rules left it, which the recording's END (if any) was checked against.
            verdict.steps = player->step;
            verdict.ended = player->rec.ended;
            verdict.result = player->ended ? player->result : GAME_LOST;
            verdict.doubloons = player->ended ? player->doubloons : 0;
            const char* result = verdict.ended ? record_resultName(verdict.result) : "unfinished";
            std::snprintf(text, sizeof text,
                          "%s: verified: %" PRIu64 " steps, %" PRIu64 " diver turns, %" PRIu64
                          " creature actions, %s, seed %u, %.3f s.",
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
    record_rulesFingerprint();  // once per process, not part of the recording's time
    const auto started = std::chrono::steady_clock::now();
    Recording rec;
    std::string error;
    if (!record_read(path, &rec, &error)) return {1, error};
    return _verifyRead(path, std::move(rec), events, started, 0, nullptr);
}

RecordVerdict record_verifyRecording(const char* name, Recording rec, bool events) {
    record_rulesFingerprint();
    return _verifyRead(name, std::move(rec), events, std::chrono::steady_clock::now(), 0, nullptr);
}

RecordVerdict record_verifyBytes(const char* name, std::vector<uint8_t> bytes, double seconds, RecordFacts* facts) {
    record_rulesFingerprint();
    const auto started = std::chrono::steady_clock::now();
    Recording rec;
    std::string error;
    if (!record_readBytes(name, std::move(bytes), &rec, &error)) {
        if (facts) *facts = RecordFacts{};
        return {1, error};
    }
    return _verifyRead(name, std::move(rec), false, started, seconds, facts);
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

namespace {
void _startThread(void*, std::thread* thread, std::function<void()> work) { *thread = std::thread(std::move(work)); }

// Where each file stands among the threads of record_verifyFiles.
enum VerifyState : uint8_t { VERIFY_WAITING, VERIFY_TAKEN, VERIFY_GIVEN_BACK, VERIFY_DONE };

// What those threads share, under `lock`.
struct VerifyWork {
    const std::vector<const char*>* paths;
    bool events;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordVerdict> verdicts;
    std::vector<VerifyState> state;
    std::vector<size_t> order;  // the files in the order the threads take them (record_verifyOrder)
    size_t next = 0;            // the place in `order` of the next file to take
    size_t workers = 0;         // threads still taking files
};

// Verifies file `i` and keeps its verdict; false, the file given back, when memory ran out first.
bool _verifyOne(VerifyWork* w, size_t i) {
    RecordVerdict verdict;
    bool verified = true;
    try {
        verdict = record_verify((*w->paths)[i], w->events);
    } catch (const std::bad_alloc&) {
        verified = false;
    }
    const std::lock_guard<std::mutex> hold(w->lock);
    if (verified) w->verdicts[i] = std::move(verdict);
    w->state[i] = verified ? VERIFY_DONE : VERIFY_GIVEN_BACK;
    w->changed.notify_all();
    return verified;
}

// A thread's work: the next file not yet taken, until there is none. A thread that runs out of
// memory gives its file back (the calling thread takes it in its turn) and stops, leaving its
// memory to the others.
void _worker(VerifyWork* w) {
    for (bool going = true; going;) {
        size_t i;
        {
            const std::lock_guard<std::mutex> hold(w->lock);
            if (w->next >= w->order.size()) break;
            i = w->order[w->next++];
            w->state[i] = VERIFY_TAKEN;
        }
        going = _verifyOne(w, i);
    }
    const std::lock_guard<std::mutex> hold(w->lock);
    --w->workers;
    w->changed.notify_all();
}

// Starts up to `wanted` workers; returns how many started (the system may refuse any of them).
size_t _startWorkers(VerifyWork* w, const RecordThreadStarter* starter, std::vector<std::thread>* threads,
                     size_t wanted) {
    size_t started = 0;
    for (; started < wanted; ++started) {
        {
            const std::lock_guard<std::mutex> hold(w->lock);
            ++w->workers;  // before it runs: a worker that finishes at once counts itself out
        }
        bool ok = true;
        try {
            starter->start(starter->user, &(*threads)[started], [w] { _worker(w); });
        } catch (const std::system_error&) {
            ok = false;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (!ok) {
            const std::lock_guard<std::mutex> hold(w->lock);
            --w->workers;
            break;
        }
    }
    return started;
}
}  // namespace

std::vector<size_t> record_verifyOrder(const std::vector<const char*>& paths) {
    // The size of a file stands for the length of its game: no file is read to learn it (the
    // threads read their own files, side by side).
    std::vector<off_t> size(paths.size(), -1);
    for (size_t i = 0; i < paths.size(); ++i) {
        struct stat st {};
        if (stat(paths[i], &st) == 0 && S_ISREG(st.st_mode)) size[i] = st.st_size;
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < paths.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size[a] > size[b]; });
    return order;
}

int record_verifyFiles(const std::vector<const char*>& paths, int jobs, bool events,
                       const RecordThreadStarter* starter) {
    record_rulesFingerprint();  // once, before the threads start
    const RecordThreadStarter standard = {_startThread, nullptr};
    const size_t count = paths.size();
    VerifyWork w;
    w.paths = &paths;
    w.events = events;
    w.verdicts.assign(count, RecordVerdict{0, ""});
    w.state.assign(count, VERIFY_WAITING);
    // One at a time needs no thread but this one; more share as many threads as the system starts
    // (with none, this thread does all the work itself).
    const size_t wanted = jobs > 1 && count > 1 ? std::min(count, static_cast<size_t>(jobs)) : 0;
    if (wanted > 0) w.order = record_verifyOrder(paths);
    std::vector<std::thread> threads(wanted);
    const size_t started = _startWorkers(&w, starter ? starter : &standard, &threads, wanted);
    // Each line as soon as it and every line before it are known: the output keeps the order
    // given. A file that no thread will verify (none is left to take any file, or one gave it
    // back) is verified here.
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(w.lock);
        const auto mine = [&] {
            return w.state[i] == VERIFY_GIVEN_BACK || (w.state[i] == VERIFY_WAITING && w.workers == 0);
        };
        w.changed.wait(hold, [&] { return w.state[i] == VERIFY_DONE || mine(); });
        if (w.state[i] != VERIFY_DONE) {
            // No thread takes files any more (or none started), or this one was given back.
            w.state[i] = VERIFY_TAKEN;
            hold.unlock();
            bool verified = _verifyOne(&w, i);
            hold.lock();
            if (!verified && w.workers > 0) {
                // The memory the threads still at work hold: once they are done, again alone.
                w.changed.wait(hold, [&] { return w.workers == 0; });
                hold.unlock();
                verified = _verifyOne(&w, i);
                hold.lock();
            }
            if (!verified) w.verdicts[i] = {1, std::string(paths[i]) + ": not enough memory to verify it"};
        }
        const RecordVerdict verdict = w.verdicts[i];
        hold.unlock();
        _tell(verdict);
        if (status == 0) status = verdict.status;
    }
    for (size_t t = 0; t < started; ++t) threads[t].join();
    return status;
}

int record_defaultJobs() {
#ifdef __linux__
    // The mask grows with the machine: a set too small for its processors is refused (EINVAL).
    for (size_t cpus = 1024; cpus <= (1u << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int allowed = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return std::max(allowed, 1);
        if (errno != EINVAL) break;
    }
#endif
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}
