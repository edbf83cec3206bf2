#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "sys/file.h"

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

std::string _captured(bool* result, const std::function<bool()>& call) {
    LogCapture capture;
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
};

TEST_F(RecordFile, SaveThenLoadGivesBackTheSameBytes) {
    const Record out = _pattern(3);
    LogCapture capture;
    ASSERT_TRUE(file_save("r.sav", sizeof out, &out));
    EXPECT_NE(capture.text().find("Saved data to r.sav"), std::string::npos);

    const std::string bytes = read_file("r.sav");
    ASSERT_EQ(bytes.size(), sizeof out + 4);
    EXPECT_EQ(bytes.substr(0, 4), _sizeField(sizeof out));
    EXPECT_FALSE(file_exists("r.sav.tmp"));

    Record in{};
    ASSERT_TRUE(file_load("r.sav", sizeof in, &in));
    EXPECT_NE(capture.text().find("Loaded data from r.sav"), std::string::npos);
    EXPECT_EQ(in.bytes, out.bytes);
}

TEST_F(RecordFile, SizeFieldIsLittleEndian) {
    static unsigned char big[1393344];
    ASSERT_TRUE(file_save("big.sav", sizeof big, big));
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
};

TEST_P(RecordFileLoad, ReportsWhatItFound) {
    const BadFile& c = GetParam();
    write_file("f.sav", c.content);
    Record in{};
    bool loaded = false;
    const std::string log = _captured(&loaded, [&] { return file_load("f.sav", sizeof in, &in); });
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
    std::string log = _captured(&ok, [&] { return file_load("none.sav", sizeof in, &in); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open none.sav for load."), std::string::npos);

    log = _captured(&ok, [] { return file_delete("none.sav"); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to delete none.sav"), std::string::npos);

    write_file("there.sav", "x");
    EXPECT_TRUE(file_delete("there.sav"));
    EXPECT_FALSE(file_exists("there.sav"));
}

// Regression: a save that fails part-way must not destroy the previous save.
TEST_F(RecordFile, FailedSaveLeavesTheOldFileWhole) {
    const Record first = _pattern(1);
    ASSERT_TRUE(file_save("keep.sav", sizeof first, &first));
    const std::string before = read_file("keep.sav");

    // The temporary file cannot be created: a directory stands in its place.
    ASSERT_EQ(mkdir("keep.sav.tmp", 0700), 0);
    const Record second = _pattern(2);
    bool ok = true;
    const std::string log = _captured(&ok, [&] { return file_save("keep.sav", sizeof second, &second); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open keep.sav for save."), std::string::npos);
    EXPECT_EQ(read_file("keep.sav"), before);
}

TEST_F(RecordFile, FullDiskLeavesTheOldFileWhole) {
    static unsigned char big[1393344];
    ASSERT_TRUE(file_save("keep.sav", sizeof big, big));
    const std::string before = read_file("keep.sav");
    // Every write past the first 64 KB fails as on a full disk (EFBIG instead of ENOSPC).
    const FileSizeLimit limit(64 * 1024);
    big[0] = 1;
    bool ok = true;
    const std::string log = _captured(&ok, [&] { return file_save("keep.sav", sizeof big, big); });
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
    ASSERT_TRUE(file_save("r.sav", sizeof out, &out));
    ASSERT_TRUE(file_save("s.sav", sizeof out, &out));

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
    ASSERT_TRUE(file_save("synced/r.sav", sizeof first, &first));
    ASSERT_EQ(chmod("synced/r.sav", 0640), 0);
    ASSERT_EQ(symlink("synced/r.sav", "r.sav"), 0);
    ASSERT_EQ(symlink("r.sav", "chain.sav"), 0);         // a link to the link
    ASSERT_EQ(symlink("r.sav", "synced/inner.sav"), 0);  // relative to its own folder: synced/r.sav

    const Record second = _pattern(2);
    ASSERT_TRUE(file_save("r.sav", sizeof second, &second));
    EXPECT_EQ(_kind("r.sav"), "link");
    Record in{};
    ASSERT_TRUE(file_load("synced/r.sav", sizeof in, &in));
    EXPECT_EQ(in.bytes, second.bytes);
    struct stat st {};
    ASSERT_EQ(stat("synced/r.sav", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the target keeps its permissions
    EXPECT_EQ(_kind("synced/r.sav.tmp"), "missing");
    EXPECT_EQ(_kind("r.sav.tmp"), "missing");

    for (const char* link : {"chain.sav", "synced/inner.sav"}) {
        SCOPED_TRACE(link);
        const Record next = _pattern(static_cast<unsigned char>(link[0]));
        ASSERT_TRUE(file_save(link, sizeof next, &next));
        EXPECT_EQ(_kind(link), "link");
        EXPECT_EQ(_kind("r.sav"), "link");
        ASSERT_TRUE(file_load("synced/r.sav", sizeof in, &in));
        EXPECT_EQ(in.bytes, next.bytes);
    }

    // Deleting the save removes the game the link names and keeps the link, so that the next
    // save lands in the linked folder again.
    EXPECT_TRUE(file_delete("r.sav"));
    EXPECT_EQ(_kind("synced/r.sav"), "missing");
    EXPECT_EQ(_kind("r.sav"), "link");
    ASSERT_TRUE(file_save("r.sav", sizeof first, &first));
    EXPECT_EQ(_kind("r.sav"), "link");
    EXPECT_EQ(_kind("synced/r.sav"), "file");
}

TEST_F(RecordFile, LinkLoopFailsWithoutWritingAnything) {
    ASSERT_EQ(symlink("b.sav", "a.sav"), 0);
    ASSERT_EQ(symlink("a.sav", "b.sav"), 0);
    const Record out = _pattern(1);
    bool ok = true;
    const std::string log = _captured(&ok, [&] { return file_save("a.sav", sizeof out, &out); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open a.sav for save."), std::string::npos) << log;
    EXPECT_EQ(_kind("a.sav"), "link");
    EXPECT_EQ(_kind("a.sav.tmp"), "missing");
    EXPECT_EQ(_kind("b.sav.tmp"), "missing");
}

// Regression: a FIFO at the save name blocked the game at start forever.
TEST_F(RecordFile, LoadOpensOnlyARegularFileAndNeverBlocks) {
    ASSERT_EQ(mkfifo("fifo.sav", 0600), 0);
    ASSERT_EQ(mkdir("dir.sav", 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.sav"), 0);
    for (const char* name : {"fifo.sav", "dir.sav", "zero.sav"}) {
        SCOPED_TRACE(name);
        auto load = std::async(std::launch::async, [name] {
            Record in{};
            bool ok = true;
            std::string log = _captured(&ok, [&] { return file_load(name, sizeof in, &in); });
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
        EXPECT_NE(log.find(std::string("Failed to open ") + name + " for load: not a regular file."),
                  std::string::npos)
            << log;
    }
}

}  // namespace
