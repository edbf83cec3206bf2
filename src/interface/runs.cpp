// The file of finished runs: appended one line at a time, read back leniently.
#include "interface/runs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "sys/file.h"
#include "base/logging.h"

namespace {
constexpr int kMaxLine = 256;
// The title reads the whole file at every start: a file far beyond any player's runs is refused.
constexpr size_t kMaxFileBytes = 16u << 20;
// "YYYY-MM-DDTHH:MM:SSZ"
constexpr size_t kDateLength = 20;

// True when `a` is a better run than `b`.
bool _better(const RunRecord& a, const RunRecord& b) {
    if (a.doubloons != b.doubloons) return a.doubloons > b.doubloons;
    if (a.escaped != b.escaped) return a.escaped;
    if (a.deepest != b.deepest) return a.deepest > b.deepest;
    return a.turns < b.turns;
}

bool _isDate(const char* s) {
    // YYYY-MM-DDTHH:MM:SSZ
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
    static_assert(sizeof kShape - 1 == kDateLength);
    if (std::strlen(s) != sizeof kShape - 1) return false;
    for (size_t i = 0; i < sizeof kShape - 1; ++i)
        if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
    return true;
}
}  // namespace

void runs_format(const RunRecord& run, char* out, int size) {
    char seed[16] = "-";
    if (run.seedKnown) std::snprintf(seed, sizeof seed, "%u", run.seed);
    std::snprintf(out, static_cast<size_t>(size), "%s %s %d %d %d %d %s", run.date, run.escaped ? "escaped" : "died",
                  run.deepest, run.doubloons, run.level, run.turns, seed);
}

bool runs_parse(const char* line, RunRecord* run) {
    char date[32];
    char result[16];
    char seed[16] = "";
    int deepest = 0, doubloons = 0, level = 0, turns = 0, used = 0;
    // Six fields, or seven with the seed: lines written before the seed was kept have none.
    const int fields = std::sscanf(line, "%31s %15s %d %d %d %d %n%15s %n", date, result, &deepest, &doubloons,
                                   &level, &turns, &used, seed, &used);
    if (fields != 6 && fields != 7) return false;
    if (line[used] != '\0') return false;  // anything after the fields
    if (!_isDate(date)) return false;
    const bool escaped = std::strcmp(result, "escaped") == 0;
    if (!escaped && std::strcmp(result, "died") != 0) return false;
    if (deepest < 10 || deepest > 200 || doubloons < 0 || doubloons > 5 || level < 1 || level > 1000 || turns < 0)
        return false;
    RunRecord r{};
    if (fields == 7 && std::strcmp(seed, "-") != 0) {
        if (!runs_parseSeed(seed, &r.seed)) return false;
        r.seedKnown = true;
    }
    // _isDate took exactly a date's characters: the copy is whole, with its end.
    static_assert(sizeof r.date > kDateLength);
    std::memcpy(r.date, date, kDateLength + 1);
    r.escaped = escaped;
    r.deepest = deepest;
    r.doubloons = doubloons;
    r.level = level;
    r.turns = turns;
    *run = r;
    return true;
}

bool runs_append(const LogTarget* log, const char* fileName, const RunRecord& run) {
    char line[kMaxLine];
    runs_format(run, line, sizeof line);
    // A regular file only, opened without blocking: a FIFO or a device there must not hang the
    // end of a run, and a link may lead only where the save's links may.
    std::string why;
    if (!file_appendLine(fileName, line, &why)) {
        LOG(log, "Could not open %s to record the run: %s.", fileName, why.c_str());
        return false;
    }
    LOG(log, "Run recorded in %s: %s", fileName, line);
    return true;
}

int runs_best(const LogTarget* log, const char* fileName, RunRecord* best, int max) {
    std::vector<unsigned char> bytes;
    std::string why;
    switch (file_readAll(fileName, kMaxFileBytes, &bytes, &why)) {
    case FILE_READ_OK: break;
    case FILE_READ_MISSING: return 0;
    case FILE_READ_REFUSED:
    case FILE_READ_TOO_LARGE:
    case FILE_READ_FAILED: LOG(log, "Could not read %s: %s; no best runs shown.", fileName, why.c_str()); return 0;
    }
    int count = 0;
    int damaged = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        RunRecord run;
        // A line with a zero byte in it or longer than any run is not one.
        if (line.size() >= static_cast<size_t>(kMaxLine) || line.find('\0') != std::string::npos ||
            !runs_parse(line.c_str(), &run)) {
            ++damaged;
            continue;
        }
        // Insertion into the sorted best list.
        int at = count;
        while (at > 0 && _better(run, best[at - 1])) --at;
        if (at >= max) continue;
        const int last = count < max ? count : max - 1;
        for (int i = last; i > at; --i) best[i] = best[i - 1];
        best[at] = run;
        if (count < max) ++count;
    }
    if (damaged > 0) LOG(log, "Skipped %d unreadable lines of %s.", damaged, fileName);
    return count;
}

void runs_now(char* out, int size) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(out, static_cast<size_t>(size), "%Y-%m-%dT%H:%M:%SZ", &utc);
}

bool runs_parseSeed(const char* text, uint32_t* seed) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    *seed = static_cast<uint32_t>(value);
    return true;
}
