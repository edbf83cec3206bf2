// What the board decides: a submission checked (name, token, size), looked up (a recording sent
// before, a name another token holds), verified by the rules, checked against the board's own
// rules (a whole game of today's or yesterday's daily sea, from its new game) and stored in one
// transaction; and the rankings read back. Every answer is JSON whose texts are escaped for any
// page (json_appendString).
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "board/board.h"
#include "sys/daily.h"
#include "sys/json.h"

namespace {

// Both bounds are included: 16 and 128 characters pass, 15 and 129 do not. The refusal text in
// board_tokenValid spells these numbers out, so change them together.
constexpr size_t kMinToken = 16;
constexpr size_t kMaxToken = 128;
// The longest page kept answered: with the cache's 256 pages, a few megabytes.
constexpr int64_t kCachedRows = 200;

// Gives a whole JSON string, its quotes included, which is why the callers below write none around
// it. Client texts and reasons go through here before they enter a body.
std::string _quoted(const std::string& text) {
    std::string out;
    json_appendString(&out, text);
    return out;
}

// The same text is stored as a run's day and answered by the rankings. Sixteen bytes hold the ten
// characters of YYYY-MM-DD and the terminating null.
std::string _dayText(SysDate date) {
    char text[16];
    daily_text(date, text, sizeof text);
    return text;
}

// Wall clock time, in milliseconds since the Unix epoch. It only stamps a run as submitted; which
// days are open is decided from the submission's own `now`.
int64_t _nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Folds ASCII letters alone, whatever the locale, and leaves other bytes as they are: "Ann" and
// "ANN" both become "ann".
std::string _lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The day's count of runs alone, for days_count.
bool _readCount(void* user, const std::string& day, int64_t* total, std::string* error) {
    // A limit of 0 asks for no rows, so the vector only fills the parameter; the count comes back
    // through `total`.
    std::vector<BoardRow> none;
    return store_day(static_cast<BoardStore*>(user), day, 0, 0, &none, total, error);
}

// A refusal that carries the verifier's verdict too.
BoardAnswer _refusedVerdict(int status, const std::string& reason, const RecordVerdict& verdict) {
    // In a body, status 0 means accepted, yet a recording can verify and still break the board's
    // own rules. Its verdict status 0 is then sent as 1, while a verifier's 3 stays 3.
    std::string body = "{\"accepted\":false,\"status\":" + std::to_string(verdict.status == 0 ? 1 : verdict.status) +
                       ",\"reason\":" + _quoted(reason) + ",\"verdict\":" + _quoted(verdict.line) + "}";
    return {status, body};
}

}  // namespace

// For refusals without a verdict to show: the checks before playback, a busy pool, a bad day and
// database failures. The body's status is fixed at 1; `status` is the HTTP one.
BoardAnswer board_refusal(int status, const std::string& reason) {
    return {status, "{\"accepted\":false,\"status\":1,\"reason\":" + _quoted(reason) + "}"};
}

bool board_nameValid(const std::string& name, std::string* why) { return daily_nameValid(name, why); }

// `why` is written only on refusal, as a phrase without a full stop, because board_submit puts
// "Refused: " before it and "." after it.
bool board_tokenValid(const std::string& token, std::string* why) {
    if (token.size() < kMinToken || token.size() > kMaxToken) {
        *why = "a token is 16 to 128 characters (sent as \"Authorization: Bearer TOKEN\")";
        return false;
    }
    for (const char c : token) {
        // Explicit ranges rather than isalnum, whose answer depends on the locale and which must
        // not be given a negative char. Bytes outside ASCII are refused.
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            *why = "a token holds only letters, digits, '-' and '_'";
            return false;
        }
    }
    return true;
}

std::string board_sha256(const void* data, size_t size) {
    // Sized for the largest digest OpenSSL makes; `length` receives what SHA-256 fills, 32 bytes,
    // so the text has 64 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lower case: the byte 0xA7 becomes "a7". These texts are compared
        // with stored ones, so a change of case or order would stop old runs from matching.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

// The threads start last, so when the store cannot be opened the function returns with none
// running and nothing to stop.
bool board_open(Board* board, const BoardConfig& config, std::string* error) {
    board->config = config;
    // hardware_concurrency may return 0 when the number is not known; at least one verifier must
    // remain, or no job would ever be done.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int verifiers = config.verifiers > 0 ? config.verifiers : cores;
    const int queue = config.queue > 0 ? config.queue : 2 * verifiers;
    // Enough for every thread that may ask at once; a PostgreSQL server's connections are dearer.
    const bool pg = config.database.rfind("postgres", 0) == 0;
    // With 8 cores and the defaults, 8 verifiers and 64 HTTP threads make 72: an SQLite file gets
    // 72 connections, a PostgreSQL server 64. A number set in the config is taken as it is, past
    // these caps too.
    const int connections = config.databaseConnections > 0 ? config.databaseConnections
                                                           : std::min(pg ? 64 : 512, verifiers + config.httpThreads);
    board->store = store_open(config.database, connections, error);
    if (!board->store) return false;
    // board_submit does not consult the limiter, so the limit per address holds only where its
    // caller asks limiter_take first.
    board->limiter.perMinute = config.submissionsPerMinute;
    board->limiter.burst = config.submissionBurst;
    pool_start(&board->pool, verifiers, queue, config.verifySeconds);
    return true;
}

// A board_submit that waits for the pool goes on to use the store afterwards, so requests must
// have ended before the store is released here.
void board_close(Board* board) {
    pool_stop(&board->pool);
    board->store.reset();
}

// Checks run from cheap to dear, and the HTTP status tells which one refused: 400 for malformed
// input, 409 for a repeat, 403 for a name held by another token, 503 for a full pool, 422 for the
// game itself, 500 for the database. The submission is taken by value so that its recording can be
// moved into the run at the end.
BoardAnswer board_submit(Board* board, BoardSubmission in) {
    std::string why;
    if (!board_nameValid(in.name, &why)) return board_refusal(400, "Refused: " + why + ".");
    if (!board_tokenValid(in.token, &why)) return board_refusal(400, "Refused: " + why + ".");
    BoardRun run;
    run.name = in.name;
    // The lowered key decides whom a name belongs to, so "Ann" and "ANN" are one player's; `name`
    // keeps the spelling to show.
    run.nameKey = _lower(in.name);
    // The store is handed the token's hash, not the token, both in the precheck and in the run.
    run.tokenHash = board_sha256(in.token.data(), in.token.size());
    // Identifies the recording by its exact bytes: the same file sent under another name is still
    // a repeat.
    run.hash = board_sha256(in.recording.data(), in.recording.size());

    // What would be refused anyway is refused before it costs a playback.
    BoardStoreOutcome outcome = STORE_ACCEPTED;
    int64_t id = 0, rank = 0;
    std::string error;
    if (!store_precheck(board->store.get(), run.hash, run.nameKey, run.tokenHash, &outcome, &id, &error)) {
        LOG(&board->log, "The database failed: %s", error.c_str());
        return board_refusal(500, "The board's database failed; nothing was stored. Try again later.");
    }
    if (outcome == STORE_DUPLICATE)
        return board_refusal(409, "Refused: this recording was submitted before (run " + std::to_string(id) + ").");
    if (outcome == STORE_NAME_TAKEN)
        return board_refusal(403, "Refused: the name \"" + in.name + "\" belongs to another player's token.");

    // The pool's queue holds plain pointers, so this job on the stack must live until it is
    // verified. pool_verify returns only then, and this request's thread waits meanwhile.
    BoardJob job;
    // Copied, not moved: the bytes are needed again below, when the run is stored.
    job.bytes = in.recording;
    if (!pool_verify(&board->pool, &job)) {
        BoardAnswer busy =
            board_refusal(503, "The board is verifying as many recordings as it can; try again in a few seconds.");
        busy.retryAfter = 5;
        return busy;
    }
    const RecordVerdict& verdict = job.verdict;
    const RecordFacts& facts = job.facts;
    if (verdict.status != 0) {
        // The time limit is looked at before the status, so a playback that ran out of time is
        // told so even if its status is 3.
        const char* reason = facts.timedOut ? "Refused: the recording took longer to verify than this board allows."
                             : verdict.status == 3
                                 ? "Refused: the recording was played by other rules than this board's."
                                 : "Refused: the recording does not verify.";
        return _refusedVerdict(422, reason, verdict);
    }
    // The board's own rules, on a game the rules have played.
    const SysDate today = daily_today(in.now);
    // Steps back by day number rather than by day of the month, so the first of a month gives the
    // last day of the one before.
    const SysDate yesterday = daily_date(daily_dayNumber(today) - 1);
    SysDate played{};
    // Turns the seed back into its date. `played` is meaningful only when this succeeds.
    if (!daily_dateOfSeed(facts.seed, &played))
        return _refusedVerdict(
            422, "Refused: the game is not of a daily sea (seed " + std::to_string(facts.seed) + ").", verdict);
    const int64_t day = daily_dayNumber(played);
    // With today the 10th, seas of the 10th and the 9th pass; the 8th is too old and the 11th has
    // not begun.
    if (day != daily_dayNumber(today) && day != daily_dayNumber(yesterday))
        return _refusedVerdict(422,
                               "Refused: the game is of the daily sea of " + _dayText(played) + "; this board takes " +
                                   _dayText(today) + "'s and " + _dayText(yesterday) + "'s.",
                               verdict);
    if (!facts.begunNew)
        return _refusedVerdict(422, "Refused: the recording does not begin with its new game.", verdict);
    // Past this line the result is one of two, which lets everything below write "died" for
    // whatever is not an escape.
    if (!facts.ended || (facts.result != GAME_DIED && facts.result != GAME_ESCAPED))
        return _refusedVerdict(422, "Refused: the game has not ended (the diver neither died nor escaped).", verdict);

    // Filed under the sea's own day, not the day of submission: yesterday's game sent today joins
    // yesterday's ranking. This and the results below come from the playback; of the client's
    // claims only the name is kept.
    run.day = _dayText(played);
    run.escaped = facts.result == GAME_ESCAPED;
    run.doubloons = facts.doubloons;
    run.deepest = facts.deepest;
    run.turns = static_cast<int64_t>(facts.turns);
    run.steps = static_cast<int64_t>(facts.steps);
    run.restores = static_cast<int64_t>(facts.restores);
    run.seed = facts.seed;
    run.verdict = verdict.line;
    run.submitted = _nowMs();
    // After this `in.recording` must not be read again; its hash was taken above.
    run.recording = std::move(in.recording);
    // The precheck's answer may be stale by now: during the playback another request can have
    // stored the same recording or claimed the name. This outcome is the one that counts, so both
    // refusals are handled again, now with the verdict.
    outcome = store_submit(board->store.get(), run, &id, &rank, &error);
    switch (outcome) {
    case STORE_ACCEPTED: break;
    case STORE_DUPLICATE:
        return _refusedVerdict(409, "Refused: this recording was submitted before (run " + std::to_string(id) + ").",
                               verdict);
    case STORE_NAME_TAKEN:
        return _refusedVerdict(403, "Refused: the name \"" + in.name + "\" belongs to another player's token.",
                               verdict);
    case STORE_FAILED:
        LOG(&board->log, "The database failed: %s", error.c_str());
        return board_refusal(500, "The board's database failed; nothing was stored. Try again later.");
    }
    // PRId64 because int64_t is a different type from one platform to another, and LOG's arguments
    // are checked against its format.
    LOG(&board->log, "Run %" PRId64 " of %s by %s from %s: %s, rank %" PRId64 ".", id, run.day.c_str(),
        run.name.c_str(), in.address.c_str(), run.escaped ? "escaped" : "died", rank);
    std::string body = "{\"accepted\":true,\"status\":0,\"id\":" + std::to_string(id) +
                       ",\"rank\":" + std::to_string(rank) + ",\"day\":" + _quoted(run.day) +
                       ",\"name\":" + _quoted(run.name) + ",\"result\":" + _quoted(run.escaped ? "escaped" : "died") +
                       ",\"restores\":" + std::to_string(run.restores) + ",\"verdict\":" + _quoted(verdict.line) +
                       ",\"recording\":" + _quoted("/api/runs/" + std::to_string(id) + ".rec") + "}";
    // 201 (Created), since a new run now exists under the path given in the body.
    return {201, body};
}

BoardAnswer board_day(Board* board, const std::string& day, int64_t offset, int64_t limit) {
    SysDate date{};
    // Past this check `day` is a real date, so the client's text can serve as it stands for the
    // cache key and the store.
    if (!daily_parse(day.c_str(), &date))
        return board_refusal(400, "Refused: a day is written YYYY-MM-DD, a real date.");
    std::vector<BoardRow> rows;
    int64_t total = 0;
    std::string error;
    // The day's count first: an answer read at this count is still the answer. A server's count
    // costs a round trip, so the requests that wait for it at once share one read; a file's is
    // read in this process, on a connection of the request's own beside the others.
    const std::string key = day + " " + std::to_string(offset) + " " + std::to_string(limit);
    BoardStore* store = board->store.get();
    if (!(store_remote(store) ? days_count(&board->days, day, _readCount, store, &total, &error)
                              : _readCount(store, day, &total, &error))) {
        LOG(&board->log, "The database failed: %s", error.c_str());
        return board_refusal(500, "The board's database failed. Try again later.");
    }
    // A page kept at 12 runs is answered while the count is 12; once a 13th is stored the counts
    // differ, and the page is read anew.
    if (const std::shared_ptr<const std::string> kept = days_find(&board->days, key, total)) return {200, *kept};
    // Overwrites `total` with the count of this read. If the count above was 12 and a run arrived
    // in between, the body says 13 and is kept under 13, where the next request finds it.
    if (!store_day(store, day, offset, limit, &rows, &total, &error)) {
        LOG(&board->log, "The database failed: %s", error.c_str());
        return board_refusal(500, "The board's database failed. Try again later.");
    }
    std::string body = "{\"day\":" + _quoted(day) + ",\"seed\":" + std::to_string(daily_seed(date)) +
                       ",\"total\":" + std::to_string(total) + ",\"offset\":" + std::to_string(offset) + ",\"rows\":[";
    // A rough 160 bytes a row, so 200 rows reserve about 32,000 at once. Longer rows only cost
    // another allocation.
    body.reserve(body.size() + rows.size() * 160);
    for (size_t i = 0; i < rows.size(); ++i) {
        const BoardRow& r = rows[i];
        if (i) body += ',';
        // The rank is the store's own, not counted from `i`, so a page that starts at an offset
        // needs no adjusting here.
        body += "{\"rank\":" + std::to_string(r.rank) + ",\"id\":" + std::to_string(r.id) +
                ",\"name\":" + _quoted(r.name) + ",\"result\":" + (r.escaped ? "\"escaped\"" : "\"died\"") +
                ",\"doubloons\":" + std::to_string(r.doubloons) + ",\"deepest\":" + std::to_string(r.deepest) +
                ",\"turns\":" + std::to_string(r.turns) + ",\"restores\":" + std::to_string(r.restores) +
                ",\"submitted\":" + std::to_string(r.submitted) + "}";
    }
    body += "]}";
    // The count kept with the answer is the one its rows were read with (in one snapshot).
    if (limit <= kCachedRows) days_keep(&board->days, key, total, std::make_shared<const std::string>(body));
    return {200, body};
}

// Nothing is cached here: each call reads the list of days from the store.
BoardAnswer board_days(Board* board, std::time_t now) {
    std::vector<std::pair<std::string, int64_t>> days;
    std::string error;
    if (!store_days(board->store.get(), 60, &days, &error)) {
        LOG(&board->log, "The database failed: %s", error.c_str());
        return board_refusal(500, "The board's database failed. Try again later.");
    }
    const SysDate today = daily_today(now);
    // The same step back as in board_submit; keep the two alike, so that the days announced are
    // the days accepted. Both are answered with their seeds even when no run is stored yet.
    const SysDate yesterday = daily_date(daily_dayNumber(today) - 1);
    std::string body = "{\"today\":" + _quoted(_dayText(today)) +
                       ",\"todaySeed\":" + std::to_string(daily_seed(today)) +
                       ",\"yesterday\":" + _quoted(_dayText(yesterday)) +
                       ",\"yesterdaySeed\":" + std::to_string(daily_seed(yesterday)) +
                       ",\"board\":" + _quoted(store_kind(board->store.get())) + ",\"days\":[";
    for (size_t i = 0; i < days.size(); ++i) {
        if (i) body += ',';
        body += "{\"day\":" + _quoted(days[i].first) + ",\"runs\":" + std::to_string(days[i].second) + "}";
    }
    body += "]}";
    return {200, body};
}
