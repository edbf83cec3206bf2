/*
 * Counts and logs each request before answering it from the queue kept for its bound.
 */
#include "support/keyed_draws.h"

int scriptedSource(void* keyed, int max) {
    KeyedDraws* k = static_cast<KeyedDraws*>(keyed);
    ++k->draws;
    k->bounds.push_back(max);
    std::deque<int>& queue = k->script[max];
    if (queue.empty()) return k->fallback(max);
    const int v = queue.front();
    queue.pop_front();
    return v;
}
