// runs: the plain text file of finished runs beside the save, one line a run:
//   2026-12-15T13:40:02Z escaped 200 3 5 1234 42
// (date in UTC, "died", "escaped" or "abandoned" (given up), deepest fathom reached, doubloons
// carried, level, turns, seed). A line that does not read as one is skipped; the file is only
// ever appended to.
// Depends on logging.
#pragma once

#include <cstdint>

#include "base/logging.h"

inline constexpr const char* RUNS_FILE_NAME = "murkshoal.runs";

// How a run ended, as the file words it: runs_resultName.
enum RunResult : int32_t { RUN_DIED = 0, RUN_ESCAPED = 1, RUN_ABANDONED = 2, RUN_RESULT_MAX = 3 };

struct RunRecord {
    char date[24];  // "YYYY-MM-DDTHH:MM:SSZ"
    RunResult result;
    int deepest;  // fathoms, 10 to 200
    int doubloons;
    int level;  // as shown, from 1
    int turns;
    bool seedKnown;  // the last field: the seed, or "-" (lines of older files have no such field)
    uint32_t seed;
};

// The run as one line of the file, without the newline.
void runs_format(const RunRecord& run, char* out, int size);
// Reads one line; false for anything that is not exactly a run (which is then left out).
bool runs_parse(const char* line, RunRecord* run);
// Appends the run to the file; a failure is logged and changes nothing else.
bool runs_append(const LogTarget* log, const char* fileName, const RunRecord& run);
// The best runs of the file, best first (more doubloons, then escaped before died before
// abandoned, then deeper, then fewer turns), at most `max`; 0 when the file is missing or holds
// no run. Damaged lines are skipped and counted in one log line.
int runs_best(const LogTarget* log, const char* fileName, RunRecord* best, int max);
// The word of a result in the file and on the title: "died", "escaped", "abandoned".
const char* runs_resultName(RunResult result);
// The current time as the file writes it.
void runs_now(char* out, int size);
// A seed as the file and the command line write it: decimal digits only, 0 to 4294967295.
bool runs_parseSeed(const char* text, uint32_t* seed);
