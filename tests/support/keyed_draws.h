// Random draws scripted by their bound: a draw of sys_randint(sys, max) takes the next answer
// queued for that `max`, or `fallback(max)` when none is queued. Suits tests of code whose draws
// of different bounds interleave in ways the test does not care about. (For an exact sequence of
// draws, use ScriptedDraws of fixture.h.) Install with
// sys_setRandomSource(sys, scriptedSource, &keyed) (or ScopedRandomSource), `keyed` a KeyedDraws
// of the test's own that outlives the installation.
#pragma once

#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

struct KeyedDraws {
    std::map<int, std::deque<int>> script;  // answers queued per bound
    int (*fallback)(int max) = [](int max) { return std::rand() % max; };  // unscripted bounds
    std::vector<int> bounds;                // every bound asked, in order
    int draws = 0;                          // draws taken
};

// A random source: `keyed` is the KeyedDraws the draw is taken from.
int scriptedSource(void* keyed, int max);
