// The file of finished runs: appended one line at a time, read back leniently.
#include "interface/runs.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "sys/file.h"

namespace {
constexpr int kMaxLine = 256;
// The title reads the whole file at every start: a file far beyond any player's runs is refused.
constexpr size_t kMaxFileBytes = 16u << 20;
// "YYYY-MM-DDTHH:MM:SSZ"
constexpr size_t kDateLength = 20;

constexpr const char* kResultNames[RUN_RESULT_MAX] = {"died", "escaped", "abandoned"};

// How a result ranks among runs of as many doubloons: an escape first, a run given up last.
int _rank(RunResult result) { return result == RUN_ESCAPED ? 0 : result == RUN_DIED ? 1 : 2; }

// True when `a` is a better run than `b`.
bool _better(const RunRecord& a, const RunRecord& b) {
    if (a.doubloons != b.doubloons) return a.doubloons > b.doubloons;
    if (a.result != b.result) return _rank(a.result) < _rank(b.result);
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

// The line's fields, split at white space; false when it has more than `max`.
bool _fields(const char* line, std::string_view* fields, int max, int* count) {
    *count = 0;
    const char* at = line;
    for (;;) {
        while (*at != '\0' && std::isspace(static_cast<unsigned char>(*at))) ++at;
        if (*at == '\0') return true;
        const char* start = at;
        while (*at != '\0' && !std::isspace(static_cast<unsigned char>(*at))) ++at;
        if (*count == max) return false;
        fields[(*count)++] = std::string_view(start, static_cast<size_t>(at - start));
    }
}

// A whole number of decimal digits only, from `low` to `high`: nothing that wraps, no sign.
bool _number(std::string_view text, int low, int high, int* value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
    *value = static_cast<int>(n);
    return true;
}
}  // namespace

void runs_format(const RunRecord& run, char* out, int size) {
    char seed[16] = "-";
    if (run.seedKnown) std::snprintf(seed, sizeof seed, "%u", run.seed);
    std::snprintf(out, static_cast<size_t>(size), "%s %s %d %d %d %d %s", run.date, runs_resultName(run.result),
                  run.deepest, run.doubloons, run.level, run.turns, seed);
}

bool runs_parse(const char* line, RunRecord* run) {
    // Six fields, or seven with the seed: lines written before the seed was kept have none.
    std::string_view field[7];
    int fields = 0;
    if (!_fields(line, field, 7, &fields) || (fields != 6 && fields != 7)) return false;
    const std::string date(field[0]);
    if (!_isDate(date.c_str())) return false;
    // Any of the words: lines written before a game could be given up are "died" or "escaped".
    int result = 0;
    while (result < RUN_RESULT_MAX && field[1] != kResultNames[result]) ++result;
    if (result == RUN_RESULT_MAX) return false;
    RunRecord r{};
    if (!_number(field[2], 10, 200, &r.deepest) || !_number(field[3], 0, 5, &r.doubloons) ||
        !_number(field[4], 1, 1000, &r.level) || !_number(field[5], 0, std::numeric_limits<int>::max(), &r.turns))
        return false;
    if (fields == 7 && field[6] != "-") {
        const std::string seed(field[6]);
        if (!runs_parseSeed(seed.c_str(), &r.seed)) return false;
        r.seedKnown = true;
    }
    // _isDate took exactly a date's characters: the copy is whole, with its end.
    static_assert(sizeof r.date > kDateLength);
    std::memcpy(r.date, date.c_str(), kDateLength + 1);
    r.result = static_cast<RunResult>(result);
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
        std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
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

const char* runs_resultName(RunResult result) {
    return result >= 0 && result < RUN_RESULT_MAX ? kResultNames[result] : "unknown";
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
