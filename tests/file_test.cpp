#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <sys/stat.h>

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
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const Record first = _pattern(1);
    ASSERT_TRUE(file_save("keep.sav", sizeof first, &first));
    const std::string before = read_file("keep.sav");
    // Every write to the temporary file fails as on a full disk.
    ASSERT_EQ(symlink("/dev/full", "keep.sav.tmp"), 0);
    const Record second = _pattern(2);
    bool ok = true;
    const std::string log = _captured(&ok, [&] { return file_save("keep.sav", sizeof second, &second); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("keep.sav"), std::string::npos) << log;
    EXPECT_EQ(read_file("keep.sav"), before);
}

}  // namespace
