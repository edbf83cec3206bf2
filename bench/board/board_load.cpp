// board_load: a bounded load run against a board on this machine: CLIENTS threads, each with a
// kept-alive connection of its own, GET the same path one request after another until REQUESTS
// requests have been made in all or SECONDS have passed, whichever comes first; then prints the
// latencies' percentiles. PAUSE_MS (default 0): each client waits so long between its requests, as
// a reader does. Only loopback addresses are taken.
//
//   board_load PORT PATH CLIENTS REQUESTS SECONDS [PAUSE_MS]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: board_load PORT PATH CLIENTS REQUESTS SECONDS [PAUSE_MS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string path = argv[2];
    const int clients = std::clamp(std::atoi(argv[3]), 1, 2000);
    const long requests = std::clamp(std::atol(argv[4]), 1L, 10000000L);
    const double seconds = std::clamp(std::atof(argv[5]), 0.1, 600.0);
    const int pauseMs = argc == 7 ? std::clamp(std::atoi(argv[6]), 0, 10000) : 0;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<long> taken{0};
    std::atomic<long> failed{0};
    std::mutex lock;
    std::vector<double> all;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_connection_timeout(5);
            client.set_read_timeout(10);
            std::vector<double> mine;
            while (Clock::now() < stop && taken.fetch_add(1) < requests) {
                const auto t0 = Clock::now();
                const httplib::Result res = client.Get(path.c_str());
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!res || res->status != 200) ++failed;
                else mine.push_back(ms);
                if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            const std::lock_guard<std::mutex> hold(lock);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
    std::printf("{\"clients\": %d, \"answered\": %zu, \"failed\": %ld, \"seconds\": %.2f, \"per_second\": %.0f, "
                "\"p50_ms\": %.3f, \"p90_ms\": %.3f, \"p99_ms\": %.3f, \"max_ms\": %.3f}\n",
                clients, all.size(), failed.load(), elapsed, all.size() / elapsed, at(0.50), at(0.90), at(0.99),
                all.empty() ? 0.0 : all.back());
    return failed.load() == 0 ? 0 : 1;
}
