// Random draws scripted by their bound: a draw of sys_randint(max) takes the next answer queued
// for that `max`, or `g_fallback(max)` when none is queued. Suits tests of code whose draws of
// different bounds interleave in ways the test does not care about. (For an exact sequence of
// draws, use ScriptedDraws of fixture.h.) Install with sys_setRandomSource(scriptedSource).
#pragma once

#include <deque>
#include <map>
#include <vector>

extern std::map<int, std::deque<int>> g_script;  // answers queued per bound
extern int (*g_fallback)(int max);                // unscripted bounds; rand() % max by default
extern std::vector<int> g_bounds;                 // every bound asked, in order
extern int g_draws;                               // draws taken

int scriptedSource(int max);
