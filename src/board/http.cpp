// The board over HTTP (cpp-httplib): the routes, and the limits every connection is held to.
//
// httplib gives each connection a thread of its pool and reads a request with a time limit per
// read only, so that a client trickling a byte at a time could hold a thread for hours. The board
// serves each connection itself (process_and_close_socket) on a stream whose reads share one
// deadline per request (head and body together), counts the connections of each address, and
// answers at once, without reading, when every thread and waiting place is taken (503) or the
// address has too many open (429).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "board/board.h"
#include "record/recording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveRequests = 100;
constexpr double kWriteSeconds = 10;
constexpr int64_t kMaxRows = 1000;
constexpr int64_t kDefaultRows = 100;

double _seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Waits for the socket to be ready for `events` for at most `ms`; true when it is.
bool _wait(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, ms < 0 ? 0 : ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// A connection's stream: every read of one request shares its deadline. httplib reads a request's
// head one byte at a time, so the stream reads what the socket holds into a buffer of its own and
// hands it out from there: a system call per read of the socket, not per byte. A socket call is
// tried first and waited on (poll) only when the socket has nothing or no room.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, std::string ip, int port) : fd_(fd), ip_(std::move(ip)), port_(port) {}
    void startRequest(double seconds) {
        deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        timedOut_ = false;
        written_ = 0;
    }
    bool timedOut() const { return timedOut_; }
    size_t written() const { return written_; }
    // Bytes already read from the socket that no request has taken yet (a request sent behind the
    // one being answered).
    bool buffered() const { return begin_ < end_; }

    bool is_readable() const override { return buffered() || _wait(fd_, POLLIN, left()); }
    bool is_writable() const override { return _wait(fd_, POLLOUT, static_cast<int>(kWriteSeconds * 1000)); }
    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            // A read as large as the buffer goes straight to the caller.
            if (size >= sizeof buffer_) return receive(ptr, size);
            const ssize_t n = receive(buffer_, sizeof buffer_);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        // Past the deadline, what httplib would answer (a 400 for a head cut short) is dropped:
        // the board answers 408 itself.
        if (timedOut_) return static_cast<ssize_t>(size);
        for (;;) {
            const ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written_ += static_cast<size_t>(n);
                return n;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && is_writable()) continue;
            return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ip_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = -1;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (addr.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        ip = text;
    }
    socket_t socket() const override { return fd_; }

private:
    // Reads what the socket holds, waiting for it until the request's deadline.
    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = recv(fd_, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            while (!_wait(fd_, POLLIN, left())) {
                if (Clock::now() >= deadline_) {
                    timedOut_ = true;
                    return -1;
                }
            }
        }
    }
    // Milliseconds to the deadline, rounded up: a wait never ends before it.
    int left() const {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
        return us <= 0 ? 0 : static_cast<int>((us + 999) / 1000);
    }
    int fd_;
    std::string ip_;
    int port_;
    Clock::time_point deadline_{};
    bool timedOut_ = false;
    size_t written_ = 0;
    char buffer_[4096];
    size_t begin_ = 0;  // what is left of the buffer: [begin_, end_)
    size_t end_ = 0;
};

// One open connection, as its requests' handlers see it.
struct Connection {
    DeadlineStream* stream;
    bool closeAfter = false;  // the request's body was left unread: no request may follow on it
    // Behind a load balancer (--trust-forwarded-for): the client the request being served came
    // from, counted among its address's open requests until it is answered ("": not counted).
    std::string client;
};

// The pool of connection threads, with a bound on the connections waiting for one. A connection
// beyond it runs at once on the accepting thread, which answers it busy without reading.
class BoundedQueue final : public httplib::TaskQueue {
public:
    BoundedQueue(int threads, size_t waiting) : limit_(waiting) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    }
    void enqueue(std::function<void()> fn) override {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (jobs_.size() < limit_ && !stopping_) {
                jobs_.push_back(std::move(fn));
                ready_.notify_one();
                return;
            }
        }
        fn();
    }
    void shutdown() override {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
            ready_.notify_all();
        }
        for (std::thread& t : threads_) t.join();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> hold(lock_);
                ready_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
        }
    }
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t limit_;
    bool stopping_ = false;
};

std::string _peer(int fd, int* port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    *port = -1;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        *port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        *port = ntohs(a->sin6_port);
    }
    return text;
}

// The client's address as the load balancer in front of the board saw it: the last entry of the
// last X-Forwarded-For header, the one the balancer appended (entries before it are whatever the
// client sent). A request without the header came to the board itself (the balancer's own
// checks): its peer is the client. False (the reason in `why`) when that entry is no address.
bool _forwardedFor(const httplib::Request& req, std::string* address, std::string* why) {
    const size_t headers = req.get_header_value_count("X-Forwarded-For");
    if (headers == 0) {
        *address = req.remote_addr;
        return true;
    }
    const std::string value = req.get_header_value("X-Forwarded-For", headers - 1);
    const size_t comma = value.rfind(',');
    std::string entry = comma == std::string::npos ? value : value.substr(comma + 1);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? "" : entry.substr(first, last - first + 1);
    // Written again as inet_ntop writes it, so that one address is one bucket however it was spelt.
    unsigned char bytes[sizeof(in6_addr)];
    char text[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, entry.c_str(), bytes) == 1)
        inet_ntop(AF_INET, bytes, text, sizeof text);
    else if (inet_pton(AF_INET6, entry.c_str(), bytes) == 1)
        inet_ntop(AF_INET6, bytes, text, sizeof text);
    else {
        *why = "the last entry of X-Forwarded-For is not an IP address";
        return false;
    }
    *address = text;
    return true;
}

// An answer written straight to a socket that is not read (busy, too many connections), without
// waiting for the client.
void _answerRaw(int fd, int status, const char* title, const BoardAnswer& answer) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + title +
                       "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(answer.body.size()) + "\r\n";
    if (answer.retryAfter > 0) head += "Retry-After: " + std::to_string(answer.retryAfter) + "\r\n";
    head += "\r\n" + answer.body;
    (void)send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void _close(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// Closes a connection whose client may still be sending a body the board did not read: the
// answer is let go first and a little of what follows is read and dropped (a bounded amount, for
// a bounded time), so that the close does not reset the connection before the client reads it.
void _closeUnread(int fd) {
    shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    char scratch[16384];
    for (size_t dropped = 0; dropped < (1u << 20) && Clock::now() < until;) {
        if (!_wait(fd, POLLIN, 100)) break;
        const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
        if (n <= 0) break;
        dropped += static_cast<size_t>(n);
    }
    close(fd);
}

void _json(httplib::Response& res, const BoardAnswer& answer) {
    res.status = answer.status;
    res.set_header("Cache-Control", "no-store");
    if (answer.retryAfter > 0) res.set_header("Retry-After", std::to_string(answer.retryAfter));
    res.set_content(answer.body, "application/json; charset=utf-8");
}

// A whole number of 1 to 18 digits.
bool _digits(const std::string& text, int64_t* out) {
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// The parameter as a whole number, or `fallback` when absent; false for anything else.
bool _count(const httplib::Request& req, const char* key, int64_t fallback, int64_t* out) {
    if (!req.has_param(key)) {
        *out = fallback;
        return true;
    }
    return _digits(req.get_param_value(key), out);
}

}  // namespace

struct BoardHttp final : httplib::Server {
    explicit BoardHttp(Board* b) : board(b) {}
    Board* board;
    std::atomic<std::thread::id> acceptThread{};
    std::mutex lock;
    std::map<std::string, int> perAddress;           // open connections by address
    std::map<std::string, Connection*> connections;  // by "address port"

    // httplib listens with a backlog of 5: a crowd of clients connecting at once would wait for
    // the kernel's retries of their handshakes (a second, three...).
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    Connection* connectionOf(const httplib::Request& req) {
        const std::lock_guard<std::mutex> hold(lock);
        return connectionLocked(req);
    }

    // The address the request's limits are counted on: the socket's peer, or behind a load
    // balancer the client it names.
    std::string clientOf(const httplib::Request& req) {
        if (!board->config.trustForwardedFor) return req.remote_addr;
        const Connection* connection = connectionOf(req);
        return connection && !connection->client.empty() ? connection->client : req.remote_addr;
    }

    // Behind a load balancer every connection is the balancer's: a request counts as one of its
    // client's open connections while it is served, and is refused beyond the limit of them.
    // Handled (answered) when the request goes no further.
    HandlerResponse countForwarded(const httplib::Request& req, httplib::Response& res) {
        std::string client, why;
        const bool named = _forwardedFor(req, &client, &why);
        const std::lock_guard<std::mutex> hold(lock);
        Connection* connection = connectionLocked(req);
        if (connection == nullptr) return HandlerResponse::Unhandled;
        BoardAnswer refused;
        if (!named) {
            refused = board_refusal(400, "Refused: " + why + ".");
        } else if (int& open = perAddress[client]; open >= board->config.connectionsPerAddress) {
            refused = board_refusal(429, "Too many requests from your address at once.");
            refused.retryAfter = 2;
        } else {
            ++open;
            connection->client = client;
            return HandlerResponse::Unhandled;
        }
        // Its body, if any, is left unread.
        connection->closeAfter = true;
        res.set_header("Connection", "close");
        _json(res, refused);
        return HandlerResponse::Handled;
    }

    // The request is answered: its client has one open request fewer.
    void uncount(Connection* connection) {
        if (connection->client.empty()) return;
        const std::lock_guard<std::mutex> hold(lock);
        if (--perAddress[connection->client] <= 0) perAddress.erase(connection->client);
        connection->client.clear();
    }

private:
    Connection* connectionLocked(const httplib::Request& req) {
        const auto it = connections.find(req.remote_addr + " " + std::to_string(req.remote_port));
        return it == connections.end() ? nullptr : it->second;
    }

    bool process_and_close_socket(socket_t fd) override {
        if (std::this_thread::get_id() == acceptThread.load()) {
            BoardAnswer busy =
                board_refusal(503, "The board is serving as many connections as it can; try again in a moment.");
            busy.retryAfter = 2;
            _answerRaw(fd, 503, "Service Unavailable", busy);
            _close(fd);
            return true;
        }
        // An answer is written as its head and then its body: with Nagle's algorithm the body
        // would wait for the client's delayed acknowledgement of the head (some 40 ms).
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int port = -1;
        const std::string ip = _peer(fd, &port);
        const std::string key = ip + " " + std::to_string(port);
        DeadlineStream stream(fd, ip, port);
        Connection connection{&stream, false, {}};
        // Behind a load balancer the peer is the balancer: each request is counted on its client
        // instead (countForwarded).
        const bool counted = !board->config.trustForwardedFor;
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (counted && perAddress[ip] >= board->config.connectionsPerAddress) {
                BoardAnswer many = board_refusal(429, "Too many connections from your address at once.");
                many.retryAfter = 2;
                _answerRaw(fd, 429, "Too Many Requests", many);
                _close(fd);
                return true;
            }
            if (counted) ++perAddress[ip];
            connections[key] = &connection;
        }
        for (int count = 0; count < kKeepAliveRequests && is_running(); ++count) {
            if (count > 0 && !stream.buffered() &&
                !_wait(fd, POLLIN, static_cast<int>(board->config.idleSeconds * 1000)))
                break;
            stream.startRequest(board->config.requestSeconds);
            bool closed = false;
            const bool ok = process_request(stream, count + 1 == kKeepAliveRequests, closed, nullptr);
            uncount(&connection);
            if (stream.timedOut()) {
                if (stream.written() == 0)
                    _answerRaw(fd, 408, "Request Timeout",
                               board_refusal(408, "The request was not sent whole in time."));
                break;
            }
            if (!ok || closed || connection.closeAfter) break;
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            connections.erase(key);
            if (counted && --perAddress[ip] <= 0) perAddress.erase(ip);
        }
        if (connection.closeAfter)
            _closeUnread(fd);
        else
            _close(fd);
        return true;
    }
};

namespace {

void _submitRoute(BoardHttp* http, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& read) {
    Board* board = http->board;
    Connection* connection = http->connectionOf(req);
    // Anything refused before the body is read leaves it unread on the connection.
    auto refuse = [&](const BoardAnswer& answer) {
        if (connection) connection->closeAfter = true;
        res.set_header("Connection", "close");
        _json(res, answer);
    };
    const std::string client = http->clientOf(req);
    const int wait = limiter_take(&board->limiter, client, _seconds());
    if (wait > 0) {
        BoardAnswer limited =
            board_refusal(429, "Too many submissions from your address; try again in " + std::to_string(wait) + " s.");
        limited.retryAfter = wait;
        return refuse(limited);
    }
    if (!req.has_header("Content-Length"))
        return refuse(board_refusal(411, "Refused: a submission gives its Content-Length."));
    const std::string auth = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    BoardSubmission in;
    in.address = client;
    in.name = req.get_header_value("X-Player-Name");
    in.token = auth.rfind(bearer, 0) == 0 ? auth.substr(bearer.size()) : "";
    in.now = std::time(nullptr);
    std::string why;
    if (!board_nameValid(in.name, &why)) return refuse(board_refusal(400, "Refused: X-Player-Name: " + why + "."));
    if (!board_tokenValid(in.token, &why)) return refuse(board_refusal(400, "Refused: " + why + "."));
    int64_t length = 0;
    if (!_digits(req.get_header_value("Content-Length"), &length) || length > static_cast<int64_t>(RECORD_MAX_BYTES))
        return refuse(
            board_refusal(413, "Refused: a recording is at most " + std::to_string(RECORD_MAX_BYTES) + " bytes."));
    bool tooLong = false;
    const bool whole = read([&](const char* data, size_t size) {
        if (in.recording.size() + size > RECORD_MAX_BYTES) {
            tooLong = true;
            return false;
        }
        in.recording.insert(in.recording.end(), data, data + size);
        return true;
    });
    if (!whole) {
        if (tooLong)
            return refuse(
                board_refusal(413, "Refused: a recording is at most " + std::to_string(RECORD_MAX_BYTES) + " bytes."));
        if (connection && connection->stream->timedOut())
            return refuse(board_refusal(408, "Refused: the recording was not sent whole in time."));
        return refuse(board_refusal(400, "Refused: the recording ended before its Content-Length."));
    }
    _json(res, board_submit(board, std::move(in)));
}

// The page's own files and nothing else of its folder: the folder given is often the build's,
// which holds its cache, makefiles and archives besides. Each is read when asked for, so that a
// page built again is served at once.
struct PageFile {
    const char* name;
    const char* type;
};
constexpr PageFile kPageFiles[] = {{"index.html", "text/html; charset=utf-8"},
                                   {"murkshoal.js", "text/javascript; charset=utf-8"},
                                   {"murkshoal.wasm", "application/wasm"},
                                   {"font.png", "image/png"},
                                   {"board.js", "text/javascript; charset=utf-8"}};

void _pageRoutes(BoardHttp* http, const std::string& folder) {
    for (const PageFile& file : kPageFiles) {
        const std::string path = folder + "/" + file.name;
        const auto serve = [path, type = file.type](const httplib::Request&, httplib::Response& res) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream body;
            if (!in || !(body << in.rdbuf())) {
                res.status = 404;
                return;
            }
            res.set_content(body.str(), type);
        };
        http->Get(std::string("/") + file.name, serve);
        if (std::string(file.name) == "index.html") http->Get("/", serve);
    }
}

void _routes(BoardHttp* http) {
    Board* board = http->board;
    http->set_payload_max_length(RECORD_MAX_BYTES);
    http->set_default_headers(
        {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}});
    http->Post("/api/runs", [http](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& read) { _submitRoute(http, req, res, read); });
    http->Get("/api/days", [board](const httplib::Request&, httplib::Response& res) {
        _json(res, board_days(board, std::time(nullptr)));
    });
    http->Get(
        R"(/api/days/([0-9]{4}-[0-9]{2}-[0-9]{2}))", [board](const httplib::Request& req, httplib::Response& res) {
            int64_t offset = 0, limit = 0;
            if (!_count(req, "offset", 0, &offset) || !_count(req, "limit", kDefaultRows, &limit) || limit < 1 ||
                limit > kMaxRows)
                return _json(res, board_refusal(400, "Refused: offset is a whole number, limit one from 1 to 1000."));
            _json(res, board_day(board, req.matches[1], offset, limit));
        });
    http->Get(R"(/api/runs/([0-9]{1,18})\.rec)", [board](const httplib::Request& req, httplib::Response& res) {
        const std::string text = req.matches[1];
        std::vector<uint8_t> bytes;
        bool found = false;
        std::string error;
        if (!store_recording(board->store.get(), std::stoll(text), &bytes, &found, &error)) {
            LOG(&board->log, "The database failed: %s", error.c_str());
            return _json(res, board_refusal(500, "The board's database failed. Try again later."));
        }
        if (!found) return _json(res, board_refusal(404, "No run " + text + " on this board."));
        res.set_header("Content-Disposition", "attachment; filename=\"run-" + text + ".rec\"");
        res.set_header("Cache-Control", "public, max-age=86400, immutable");
        res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    });
    if (board->config.trustForwardedFor)
        http->set_pre_routing_handler(
            [http](const httplib::Request& req, httplib::Response& res) { return http->countForwarded(req, res); });
    if (!board->config.page.empty()) _pageRoutes(http, board->config.page);
    http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        _json(res, board_refusal(res.status, res.status == 404 ? "Nothing here." : "Refused."));
    });
    http->set_exception_handler([board](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            LOG(&board->log, "A request failed: %s", ex.what());
        } catch (...) {
            LOG(&board->log, "A request failed.");
        }
        _json(res, board_refusal(500, "The board failed on this request."));
    });
}

}  // namespace

BoardHttp* board_httpNew(Board* board) {
    auto* http = new BoardHttp(board);
    const int threads = std::max(1, board->config.httpThreads);
    http->new_task_queue = [threads] { return new BoundedQueue(threads, static_cast<size_t>(threads) * 2); };
    http->set_read_timeout(static_cast<time_t>(board->config.requestSeconds));
    http->set_write_timeout(static_cast<time_t>(kWriteSeconds));
    // As the board serves them (the headers of its answers say so).
    http->set_keep_alive_max_count(kKeepAliveRequests);
    http->set_keep_alive_timeout(static_cast<time_t>(board->config.idleSeconds));
    _routes(http);
    return http;
}

bool board_httpListen(BoardHttp* http, void (*ready)(void* user, int port), void* user, std::string* error) {
    Board* board = http->board;
    int port = board->config.port;
    if (port == 0) {
        port = http->bind_to_any_port(board->config.host);
        if (port < 0) port = 0;
    } else if (!http->bind_to_port(board->config.host, port)) {
        port = 0;
    }
    if (port <= 0) {
        *error = "cannot listen on " + board->config.host + " port " + std::to_string(board->config.port);
        return false;
    }
    http->widenBacklog();
    http->acceptThread = std::this_thread::get_id();
    if (ready) ready(user, port);
    return http->listen_after_bind();
}

void board_httpStop(BoardHttp* http) { http->stop(); }

void board_httpDelete(BoardHttp* http) { delete http; }
