#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/file.h"
#include "base/logging.h"

namespace {

struct Record {
    std::array<unsigned char, 64> bytes;
};

Record _pattern(unsigned char seed) {
    Record r;
    for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return r;
}

std::string _sizeField(int32_t size) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &size, 4);  // the test machine is little-endian, like the file
    return s;
}

// The lines `call` logs to `log`, with its result in `*result`.
std::string _captured(LogTarget* log, bool* result, const std::function<bool()>& call) {
    LogCapture capture(log);
    *result = call();
    return capture.text();
}

// What lies at a name, without following a link there: "file", "link", "missing" or "other".
std::string _kind(const char* name) {
    struct stat st {};
    if (lstat(name, &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    return S_ISREG(st.st_mode) ? "file" : "other";
}

// While alive, files of this process cannot grow past `bytes`: a write beyond fails with EFBIG,
// as one fails on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

class RecordFile : public testing::Test {
protected:
    TempWorkingDir dir;
    LogTarget target{nullptr, nullptr};  // standard output unless captured
};

TEST_F(RecordFile, SaveThenLoadGivesBackTheSameBytes) {
    const Record out = _pattern(3);
    LogCapture capture(&target);
    ASSERT_TRUE(file_save(&target, "r.sav", sizeof out, &out));
    EXPECT_NE(capture.text().find("Saved data to r.sav"), std::string::npos);

    const std::string bytes = read_file("r.sav");
    ASSERT_EQ(bytes.size(), sizeof out + 4);
    EXPECT_EQ(bytes.substr(0, 4), _sizeField(sizeof out));
    EXPECT_FALSE(file_exists("r.sav.tmp"));

    Record in{};
    ASSERT_TRUE(file_load(&target, "r.sav", sizeof in, &in));
    EXPECT_NE(capture.text().find("Loaded data from r.sav"), std::string::npos);
    EXPECT_EQ(in.bytes, out.bytes);
}

TEST_F(RecordFile, SizeFieldIsLittleEndian) {
    static unsigned char big[1393344];
    ASSERT_TRUE(file_save(&target, "big.sav", sizeof big, big));
    const std::string bytes = read_file("big.sav");
    ASSERT_EQ(bytes.size(), 1393348u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xC0\x42\x15\x00", 4));
}

struct BadFile {
    const char* name;
    std::string content;      // what lies in the file
    bool loads;               // the expected result
    const char* logLine;      // a line that must be logged
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RecordFileLoad : public testing::TestWithParam<BadFile> {
protected:
    TempWorkingDir dir;
    LogTarget target{nullptr, nullptr};
};

TEST_P(RecordFileLoad, ReportsWhatItFound) {
    const BadFile& c = GetParam();
    write_file("f.sav", c.content);
    Record in{};
    bool loaded = false;
    const std::string log = _captured(&target, &loaded, [&] { return file_load(&target, "f.sav", sizeof in, &in); });
    EXPECT_EQ(loaded, c.loads);
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    if (c.loads) {
        EXPECT_EQ(in.bytes, _pattern(9).bytes);
    }
}

const std::string kBody(reinterpret_cast<const char*>(_pattern(9).bytes.data()), 64);

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileLoad,
    testing::Values(
        BadFile{"Empty", "", false, "Failed to read size from f.sav"},
        BadFile{"ShortSize", std::string("\x40\x00", 2), false, "Failed to read size from f.sav"},
        BadFile{"TruncatedRecord", _sizeField(64) + kBody.substr(0, 63), false,
                "Failed to read object from f.sav"},
        BadFile{"SizeMismatch", _sizeField(100) + kBody, true,
                "Read size (100) does not equal data structure size (64)"},
        BadFile{"TrailingBytesIgnored", _sizeField(64) + kBody + "extra", true, "Loaded data from f.sav"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFile, MissingFilesAreReported) {
    Record in{};
    bool ok = true;
    std::string log = _captured(&target, &ok, [&] { return file_load(&target, "none.sav", sizeof in, &in); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open none.sav for load."), std::string::npos);

    log = _captured(&target, &ok, [&] { return file_delete(&target, "none.sav"); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to delete none.sav"), std::string::npos);

    write_file("there.sav", "x");
    EXPECT_TRUE(file_delete(&target, "there.sav"));
    EXPECT_FALSE(file_exists("there.sav"));
}

// Regression: a save that fails part-way must not destroy the previous save.
TEST_F(RecordFile, FailedSaveLeavesTheOldFileWhole) {
    const Record first = _pattern(1);
    ASSERT_TRUE(file_save(&target, "keep.sav", sizeof first, &first));
    const std::string before = read_file("keep.sav");

    // The temporary file cannot be created: a directory stands in its place.
    ASSERT_EQ(mkdir("keep.sav.tmp", 0700), 0);
    const Record second = _pattern(2);
    bool ok = true;
    const std::string log =
        _captured(&target, &ok, [&] { return file_save(&target, "keep.sav", sizeof second, &second); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open keep.sav for save: Is a directory."), std::string::npos) << log;
    EXPECT_EQ(read_file("keep.sav"), before);
}

TEST_F(RecordFile, FullDiskLeavesTheOldFileWhole) {
    static unsigned char big[1393344];
    ASSERT_TRUE(file_save(&target, "keep.sav", sizeof big, big));
    const std::string before = read_file("keep.sav");
    // Every write past the first 64 KB fails as on a full disk (EFBIG instead of ENOSPC).
    const FileSizeLimit limit(64 * 1024);
    big[0] = 1;
    bool ok = true;
    const std::string log = _captured(&target, &ok, [&] { return file_save(&target, "keep.sav", sizeof big, big); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to write object to keep.sav"), std::string::npos) << log;
    EXPECT_EQ(read_file("keep.sav"), before);
    EXPECT_FALSE(file_exists("keep.sav.tmp"));
}

// Regression: a link planted at the temporary name made the save overwrite the file it named.
TEST_F(RecordFile, LinkAtTheTemporaryNameIsNeverFollowed) {
    write_file("victim", "not a save");
    ASSERT_EQ(symlink("victim", "r.sav.tmp"), 0);
    ASSERT_EQ(symlink("created-by-save", "s.sav.tmp"), 0);  // dangling: must not be created
    const Record out = _pattern(5);
    ASSERT_TRUE(file_save(&target, "r.sav", sizeof out, &out));
    ASSERT_TRUE(file_save(&target, "s.sav", sizeof out, &out));

    EXPECT_EQ(read_file("victim"), "not a save");
    EXPECT_FALSE(file_exists("created-by-save"));
    EXPECT_EQ(_kind("r.sav"), "file");
    EXPECT_EQ(read_file("r.sav").size(), sizeof out + 4);
    EXPECT_EQ(_kind("r.sav.tmp"), "missing");
    EXPECT_EQ(_kind("s.sav.tmp"), "missing");
}

// Regression: saving replaced a linked save file by a regular one and left the old game in the
// file the link named.
TEST_F(RecordFile, SavingThroughALinkUpdatesItsTarget) {
    ASSERT_EQ(mkdir("synced", 0700), 0);
    const Record first = _pattern(1);
    ASSERT_TRUE(file_save(&target, "synced/r.sav", sizeof first, &first));
    ASSERT_EQ(chmod("synced/r.sav", 0640), 0);
    ASSERT_EQ(symlink("synced/r.sav", "r.sav"), 0);
    ASSERT_EQ(symlink("r.sav", "chain.sav"), 0);         // a link to the link
    ASSERT_EQ(symlink("r.sav", "synced/inner.sav"), 0);  // relative to its own folder: synced/r.sav

    const Record second = _pattern(2);
    ASSERT_TRUE(file_save(&target, "r.sav", sizeof second, &second));
    EXPECT_EQ(_kind("r.sav"), "link");
    Record in{};
    ASSERT_TRUE(file_load(&target, "synced/r.sav", sizeof in, &in));
    EXPECT_EQ(in.bytes, second.bytes);
    struct stat st {};
    ASSERT_EQ(stat("synced/r.sav", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the target keeps its permissions
    EXPECT_EQ(_kind("synced/r.sav.tmp"), "missing");
    EXPECT_EQ(_kind("r.sav.tmp"), "missing");

    for (const char* link : {"chain.sav", "synced/inner.sav"}) {
        SCOPED_TRACE(link);
        const Record next = _pattern(static_cast<unsigned char>(link[0]));
        ASSERT_TRUE(file_save(&target, link, sizeof next, &next));
        EXPECT_EQ(_kind(link), "link");
        EXPECT_EQ(_kind("r.sav"), "link");
        ASSERT_TRUE(file_load(&target, "synced/r.sav", sizeof in, &in));
        EXPECT_EQ(in.bytes, next.bytes);
    }

    // Deleting the save removes the game the link names and keeps the link, so that the next
    // save lands in the linked folder again.
    EXPECT_TRUE(file_delete(&target, "r.sav"));
    EXPECT_EQ(_kind("synced/r.sav"), "missing");
    EXPECT_EQ(_kind("r.sav"), "link");
    ASSERT_TRUE(file_save(&target, "r.sav", sizeof first, &first));
    EXPECT_EQ(_kind("r.sav"), "link");
    EXPECT_EQ(_kind("synced/r.sav"), "file");
}

TEST_F(RecordFile, LinkLoopFailsWithoutWritingAnything) {
    ASSERT_EQ(symlink("b.sav", "a.sav"), 0);
    ASSERT_EQ(symlink("a.sav", "b.sav"), 0);
    const Record out = _pattern(1);
    bool ok = true;
    const std::string log = _captured(&target, &ok, [&] { return file_save(&target, "a.sav", sizeof out, &out); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open a.sav for save: a loop of links."), std::string::npos) << log;
    EXPECT_EQ(_kind("a.sav"), "link");
    EXPECT_EQ(_kind("a.sav.tmp"), "missing");
    EXPECT_EQ(_kind("b.sav.tmp"), "missing");
}

// Regression: a FIFO at the save name blocked the game at start forever.
TEST_F(RecordFile, LoadOpensOnlyARegularFileAndNeverBlocks) {
    ASSERT_EQ(mkfifo("fifo.sav", 0600), 0);
    ASSERT_EQ(mkdir("dir.sav", 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.sav"), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"fifo.sav", "it is a FIFO"}, {"dir.sav", "it is a folder"}, {"zero.sav", "it leads to a character device"}};
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        auto load = std::async(std::launch::async, [name = name] {
            Record in{};
            bool ok = true;
            LogTarget target{nullptr, nullptr};  // the reader's own, on its own thread
            std::string log = _captured(&target, &ok, [&] { return file_load(&target, name, sizeof in, &in); });
            return std::make_pair(ok, log);
        });
        if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Release the blocked reader (a writer that closes at once gives it an end of file).
            close(open(name, O_WRONLY));
            load.wait();
            FAIL() << "file_load blocked";
        }
        const auto [ok, log] = load.get();
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(std::string("Failed to open ") + name + " for load: " + reason + "."), std::string::npos)
            << log;
    }
}

// ---- the one rule for links, for every file the game writes ---------------------------------

// A user that is neither the player nor root, to own planted links and folders.
constexpr uid_t kOtherUser = 12345;

// What lies at `name` (no link followed): its kind and, for a device, its device number.
std::string _identity(const char* name) {
    struct stat st {};
    if (lstat(name, &st) != 0) return "missing";
    return std::to_string(st.st_mode) + ":" + std::to_string(st.st_rdev) + ":" + std::to_string(st.st_size);
}

struct Writer {
    const char* name;
    std::function<bool(const char*)> write;
};

// Regression: a save, recording or turn count linked to a device was replaced by a regular file
// (run as root, /dev/zero became a 33-byte recording); the runs file followed other users' links
// and grew a file it should never touch, and logged "No such file or directory" for a device.
TEST_F(RecordFile, EveryWriterFollowsOnlyThePlayersLinksAndOnlyToARegularFileOrNothing) {
    ASSERT_EQ(mknod("zero", S_IFCHR | 0600, makedev(1, 5)), 0);  // a private /dev/zero
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(mkdir("folder", 0700), 0);
    write_file("victim", "another user's file");
    const Record record = _pattern(4);
    const Writer writers[] = {
        {"save", [&](const char* n) { return file_save(&target, n, sizeof record, &record); }},
        {"save in place", [&](const char* n) { return file_saveInPlace(&target, n, sizeof record, &record); }},
        {"append", [&](const char* n) {
             std::string why;
             const bool ok = file_appendLine(n, "a run", &why);
             if (!ok) LOG(&target, "refused: %s.", why.c_str());
             return ok;
         }},
        {"delete", [&](const char* n) { return file_delete(&target, n); }},
    };
    struct Case {
        const char* link;    // made here
        const char* target;  // where it points
        bool otherUser;      // the link belongs to another user
        const char* reason;
    };
    const Case cases[] = {
        {"to-device", "zero", false, "it leads to a character device"},
        {"to-fifo", "fifo", false, "it leads to a FIFO"},
        {"to-folder", "folder", false, "it leads to a folder"},
        {"planted", "victim", true, "planted is a link made by another user"},
        {"through-planted/x", "victim", true, "through-planted is a link made by another user"},
    };
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + " through " + c.link);
            const std::string linkName = std::string(c.link).substr(0, std::string(c.link).find('/'));
            ASSERT_EQ(symlink(c.target, linkName.c_str()), 0);
            if (c.otherUser) {
                ASSERT_EQ(lchown(linkName.c_str(), kOtherUser, kOtherUser), 0);
            }
            const std::string before = _identity(c.target);
            bool ok = true;
            const std::string log = _captured(&target, &ok, [&] { return w.write(c.link); });
            EXPECT_FALSE(ok);
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            EXPECT_EQ(log.find("No such file"), std::string::npos) << log;
            EXPECT_EQ(_identity(c.target), before);
            EXPECT_EQ(_kind(linkName.c_str()), "link");
            EXPECT_EQ(read_file("victim"), "another user's file");
            unlink(linkName.c_str());
        }
    }
    // A link of the player's (or root's) own to a regular file or to nothing yet is followed.
    ASSERT_EQ(symlink("folder/game.sav", "mine.sav"), 0);
    EXPECT_TRUE(file_save(&target, "mine.sav", sizeof record, &record));
    EXPECT_EQ(_kind("folder/game.sav"), "file");
    EXPECT_EQ(_kind("mine.sav"), "link");
}

// The runs file is appended to one line at a time; a last line that lost its newline (a write cut
// short, an editor) must not swallow the next run.
TEST_F(RecordFile, AppendedLinesStartOnALineOfTheirOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "run\n"}, {"old\n", "old\nrun\n"}, {"old", "old\nrun\n"}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        std::remove("runs");
        if (!before.empty()) write_file("runs", before);
        std::string why;
        ASSERT_TRUE(file_appendLine("runs", "run", &why)) << why;
        EXPECT_EQ(read_file("runs"), after);
    }
}

// A folder made read-only keeps its files writable: the in-place rewrite changes the file itself
// (same inode), length and size field included, and refuses a name where nothing lies.
TEST_F(RecordFile, SaveInPlaceRewritesTheFileItself) {
    const Record first = _pattern(1);
    ASSERT_TRUE(file_save(&target, "r.rec", sizeof first, &first));
    write_file("r.rec", read_file("r.rec") + "a longer old file");
    struct stat before {};
    ASSERT_EQ(stat("r.rec", &before), 0);
    const Record second = _pattern(2);
    ASSERT_TRUE(file_saveInPlace(&target, "r.rec", sizeof second, &second));
    struct stat after {};
    ASSERT_EQ(stat("r.rec", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    Record in{};
    ASSERT_TRUE(file_load(&target, "r.rec", sizeof in, &in));
    EXPECT_EQ(in.bytes, second.bytes);
    EXPECT_EQ(read_file("r.rec").size(), sizeof second + 4);
    bool ok = true;
    const std::string log =
        _captured(&target, &ok, [&] { return file_saveInPlace(&target, "none.rec", sizeof second, &second); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open none.rec for save: it does not exist."), std::string::npos) << log;
}

}  // namespace
