// --verify on threads: the threads take the largest files first, and whatever order the files
// are played in, and whichever thread runs out of memory, every file gets its line in the order
// given, as one thread alone tells them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "playback/playback.h"
#include "support/live_run.h"
#include "support/temp_dir.h"

// Blocks of operator new from this size on are a game's record or larger (a session, the copy
// kept for a restore); the recordings' own buffers here are far smaller.
constexpr size_t kLargeBlock = 1 << 20;

// The one writable state of this test program, a fault injector: while `failures` is above zero,
// each large block asked for on a thread that may fail is refused (std::bad_alloc) and counts one
// down; `refused` counts them up. `spared`, when set, is the thread whose blocks are never refused.
namespace shortage {
std::atomic<int> failures{0};
std::atomic<int> refused{0};
std::atomic<std::thread::id> spared{};
}  // namespace shortage

void* operator new(size_t size) {
    if (size >= kLargeBlock && std::this_thread::get_id() != shortage::spared.load()) {
        for (int left = shortage::failures.load(); left > 0;)
            if (shortage::failures.compare_exchange_weak(left, left - 1)) {
                ++shortage::refused;
                throw std::bad_alloc();
            }
    }
    if (void* block = std::malloc(size > 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// The forms that return null (std::stable_sort's buffer asks for one) come from malloc too, so that
// every block given here goes back through the deletes below.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size > 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size > 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The verdict lines without their times, which differ from run to run.
std::vector<std::string> _untimed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(0, line.rfind(", ")));
    return out;
}

TEST(VerifyThreaded, TheThreadsTakeTheLargestFilesFirstAndWhatIsNoFileLast) {
    TempWorkingDir dir;
    write_file("small.rec", std::string(10, 'x'));
    write_file("large.rec", std::string(5000, 'x'));
    write_file("middle-a.rec", std::string(300, 'x'));
    write_file("middle-b.rec", std::string(300, 'x'));
    write_file("empty.rec", "");
    ASSERT_EQ(mkdir("folder.rec", 0700), 0);
    struct Case {
        std::vector<const char*> files;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        // Files of one size keep the order given; so do the names with no file behind them.
        {{"small.rec", "missing.rec", "middle-a.rec", "folder.rec", "large.rec", "middle-b.rec", "empty.rec"},
         {4, 2, 5, 0, 6, 1, 3}},
        {{"middle-b.rec", "middle-a.rec"}, {0, 1}},
        {{"missing.rec", "small.rec"}, {1, 0}},
        {{"large.rec", "large.rec", "small.rec"}, {0, 1, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(record_verifyOrder(c.files), c.order) << c.files.size() << " files";
}

TEST(VerifyThreaded, ThreadsThatRunOutOfMemoryGiveTheirFilesBackAndEveryFileGetsItsLine) {
    TempWorkingDir dir;
    write_file("garbage.rec", "not a recording at all");
    const std::string tree = recordings_inTree().string();
    const std::string death = tree + "/death-drowned.rec", escape = tree + "/escape-with-doubloons.rec",
                      restores = tree + "/restores-many.rec";
    // The smallest first: taken largest first, the files are played in another order than told.
    std::vector<const char*> files;
    for (int i = 0; i < 4; ++i)
        for (const char* f : {"missing.rec", "garbage.rec", death.c_str(), restores.c_str(), escape.c_str()})
            files.push_back(f);
    int status = -1;
    const std::vector<std::string> alone =
        _untimed(live_lines(live_standardOutput([&] { status = record_verifyFiles(files, 1); })));
    EXPECT_EQ(status, 1);
    ASSERT_EQ(alone.size(), files.size());
    struct Case {
        const char* what;
        int failures;
        bool callerSpared;
        int refused;  // blocks refused in all
    };
    // (The calling thread may meet a shortage too, when it takes a file given back before the
    // shortage is over: it waits for the threads to finish, and tries again.)
    const Case cases[] = {
        {"one thread out of memory, the others go on", 1, false, 1},
        {"three threads out of memory, the others go on", 3, false, 3},
        // Each of the eight threads gives its first file back and stops.
        {"every thread but the calling one, always: it plays every file itself", 1 << 30, true, 8},
    };
    for (const Case& c : cases) {
        shortage::spared = c.callerSpared ? std::this_thread::get_id() : std::thread::id{};
        shortage::failures = c.failures;
        shortage::refused = 0;
        status = -1;
        const std::string text = live_standardOutput([&] { status = record_verifyFiles(files, 8); });
        shortage::failures = 0;
        shortage::spared = std::thread::id{};
        EXPECT_EQ(shortage::refused, c.refused) << c.what;
        EXPECT_EQ(status, 1) << c.what << ":\n" << text;
        EXPECT_EQ(_untimed(live_lines(text)), alone) << c.what << ": told otherwise than one thread";
    }
}

}  // namespace
