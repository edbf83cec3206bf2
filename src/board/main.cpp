// murkshoal-board: the daily sea's board as a program. Opens its database (creating or updating
// the schema), starts its verifying threads and serves HTTP until SIGINT or SIGTERM, which a
// thread of its own waits for (the signals are blocked everywhere else), so that the board keeps
// no state outside the records it hands round.
//
//   murkshoal-board [--database FILE | --database postgresql://...] [--host ADDRESS] [--port N]
//                   [--page FOLDER] [--verifiers N] [--queue N] [--verify-seconds S]
//                   [--request-seconds S] [--http-threads N] [--connections-per-address N]
//                   [--submissions-per-minute N] [--submission-burst N] [--trust-forwarded-for]
//
// --trust-forwarded-for: behind a load balancer, the per-address limits count the client the
// balancer names last in X-Forwarded-For, each of its requests as one open connection while it is
// served; only for a board that nothing but the balancer reaches (a client can write the header).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "board/board.h"

namespace {

constexpr const char* kUsage =
    "Usage: murkshoal-board [--database FILE|postgresql://...] [--host ADDRESS] [--port N] [--page FOLDER] "
    "[--verifiers N] [--queue N] [--verify-seconds S] [--request-seconds S] [--http-threads N] "
    "[--connections-per-address N] [--submissions-per-minute N] [--submission-burst N]"
    " [--trust-forwarded-for]";

bool _number(const char* text, double low, double high, double* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= low && value <= high)) return false;
    *out = value;
    return true;
}

bool _whole(const char* text, int low, int high, int* out) {
    double value = 0;
    if (!_number(text, low, high, &value) || value != static_cast<int>(value)) return false;
    *out = static_cast<int>(value);
    return true;
}

bool _parse(int argc, char** argv, BoardConfig* c) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--trust-forwarded-for") {  // the one option without a value
            c->trustForwardedFor = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (arg == "--database" && ok)
            c->database = value;
        else if (arg == "--host" && ok)
            c->host = value;
        else if (arg == "--page" && ok)
            c->page = value;
        else if (arg == "--port")
            ok = ok && _whole(value, 0, 65535, &c->port);
        else if (arg == "--verifiers")
            ok = ok && _whole(value, 1, 1024, &c->verifiers);
        else if (arg == "--queue")
            ok = ok && _whole(value, 0, 100000, &c->queue);
        else if (arg == "--verify-seconds")
            ok = ok && _number(value, 0.1, 3600, &c->verifySeconds);
        else if (arg == "--request-seconds")
            ok = ok && _number(value, 0.1, 3600, &c->requestSeconds);
        else if (arg == "--http-threads")
            ok = ok && _whole(value, 1, 4096, &c->httpThreads);
        else if (arg == "--connections-per-address")
            ok = ok && _whole(value, 1, 100000, &c->connectionsPerAddress);
        else if (arg == "--submissions-per-minute")
            ok = ok && _number(value, 0, 1e6, &c->submissionsPerMinute);
        else if (arg == "--submission-burst")
            ok = ok && _whole(value, 1, 1000000, &c->submissionBurst);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "Bad argument %s%s%s. %s\n", arg.c_str(), value ? " " : "", value ? value : "",
                         kUsage);
            return false;
        }
        ++i;
    }
    return true;
}

struct Listening {
    const Board* board;
};

void _ready(void* user, int port) {
    const auto* listening = static_cast<const Listening*>(user);
    const BoardConfig& c = listening->board->config;
    const bool v6 = c.host.find(':') != std::string::npos;
    // The address a client uses, then what serves it: scripts read the first line.
    std::printf("Board listening on http://%s%s%s:%d/ (database: %s%s)\n", v6 ? "[" : "", c.host.c_str(), v6 ? "]" : "",
                port, store_kind(listening->board->store.get()), c.page.empty() ? ", no page" : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    BoardConfig config;
    if (!_parse(argc, argv, &config)) return 2;
    // The stop signals go to the one thread that waits for them: blocked here, before any thread
    // starts, they are blocked in every thread after.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    Board board;
    board.log = LogTarget{};
    std::string error;
    if (!board_open(&board, config, &error)) {
        std::fprintf(stderr, "The board cannot open its database: %s\n", error.c_str());
        return 1;
    }
    BoardHttp* http = board_httpNew(&board);
    std::thread waiter([http, stops] {
        int sig = 0;
        sigwait(&stops, &sig);
        board_httpStop(http);
    });
    Listening listening{&board};
    const bool served = board_httpListen(http, _ready, &listening, &error);
    if (!served) {
        std::fprintf(stderr, "The board cannot serve: %s\n", error.c_str());
        // The waiting thread sleeps in sigwait for the stop signals: this one wakes it to end.
        pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    }
    waiter.join();
    board_httpDelete(http);
    board_close(&board);
    return served ? 0 : 1;
}
