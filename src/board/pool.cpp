// The verifying threads: each takes the oldest waiting job, plays its recording in a session of
// its own (record_verifyBytes, with the pool's time limit) and wakes the thread that waits for it.
// The pool holds a bounded number of jobs, so that a crowd of submissions is told to come back
// (503) rather than queued without end.
#include <algorithm>

#include "board/board.h"

namespace {
void _work(BoardPool* pool) {
    for (;;) {
        BoardJob* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(pool->lock);
            pool->work.wait(hold, [&] { return pool->stopping || !pool->waiting.empty(); });
            if (pool->waiting.empty()) return;  // stopping, and nothing left to do
            job = pool->waiting.front();
            pool->waiting.pop_front();
            ++pool->busy;
        }
        job->verdict = record_verifyBytes("recording", std::move(job->bytes), pool->seconds, &job->facts);
        const std::lock_guard<std::mutex> hold(pool->lock);
        --pool->busy;
        job->done = true;
        pool->finished.notify_all();
    }
}
}  // namespace

void pool_start(BoardPool* pool, int workers, int queue, double seconds) {
    workers = std::max(workers, 1);
    pool->limit = static_cast<size_t>(workers) + static_cast<size_t>(std::max(queue, 0));
    pool->seconds = seconds;
    record_rulesFingerprint();  // once, before the threads start
    for (int i = 0; i < workers; ++i) pool->threads.emplace_back(_work, pool);
}

bool pool_verify(BoardPool* pool, BoardJob* job) {
    std::unique_lock<std::mutex> hold(pool->lock);
    if (pool->stopping || pool->waiting.size() + static_cast<size_t>(pool->busy) >= pool->limit) return false;
    pool->waiting.push_back(job);
    pool->work.notify_one();
    pool->finished.wait(hold, [&] { return job->done; });
    return true;
}

void pool_stop(BoardPool* pool) {
    {
        const std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
        pool->work.notify_all();
    }
    for (std::thread& t : pool->threads) t.join();
    pool->threads.clear();
}
