#include "support/keyed_draws.h"

#include <cstdlib>

std::map<int, std::deque<int>> g_script;
int (*g_fallback)(int max) = [](int max) { return std::rand() % max; };
std::vector<int> g_bounds;
int g_draws = 0;

int scriptedSource(int max) {
    ++g_draws;
    g_bounds.push_back(max);
    std::deque<int>& queue = g_script[max];
    if (queue.empty()) return g_fallback(max);
    const int v = queue.front();
    queue.pop_front();
    return v;
}
