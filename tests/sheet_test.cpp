// Sprite sheet files: the PNG header check that refuses an oversized image before decoding, and
// reading a sheet only from a regular file, without blocking.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"
#include "sys/sys.h"

namespace {

void _bigEndian(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

// A PNG's signature and header chunk announcing `width` x `height` (8-bit RGBA, CRC not checked
// here), followed by `rest`.
std::string _png(uint32_t width, uint32_t height, const std::string& rest = "") {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    _bigEndian(&s, 13);
    s += "IHDR";
    _bigEndian(&s, width);
    _bigEndian(&s, height);
    s += std::string("\x08\x06\x00\x00\x00", 5);
    _bigEndian(&s, 0);  // CRC
    return s + rest;
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    bool accepted;
    Point size;          // when accepted
    const char* reason;  // when refused
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class SheetHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(SheetHeader, AcceptsOnlyAPngOfASensibleSize) {
    const HeaderCase& c = GetParam();
    Point size = {-1, -1};
    char reason[128] = "";
    const bool accepted = sys_checkSheetHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                               &size, reason, sizeof reason);
    EXPECT_EQ(accepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    } else {
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(size.x, 0);
        EXPECT_EQ(size.y, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetHeader,
    testing::Values(
        HeaderCase{"FontSheet", _png(520, 315), true, {520, 315}, ""},
        HeaderCase{"LargestAccepted", _png(4096, 4096), true, {4096, 4096}, ""},
        HeaderCase{"OnePixel", _png(1, 1), true, {1, 1}, ""},
        HeaderCase{"TooWide", _png(4097, 15), false, {}, "4097 x 15 pixels, larger than a sheet may be (4096 x 4096)"},
        HeaderCase{"TooHigh", _png(8, 4097), false, {}, "8 x 4097 pixels, larger than a sheet may be (4096 x 4096)"},
        HeaderCase{"Huge", _png(20000, 20000), false, {},
                   "20000 x 20000 pixels, larger than a sheet may be (4096 x 4096)"},
        HeaderCase{"SidesPastInt", _png(0xFFFFFFFFu, 0x80000000u), false, {},
                   "4294967295 x 2147483648 pixels, larger than a sheet may be (4096 x 4096)"},
        HeaderCase{"NoWidth", _png(0, 15), false, {}, "an image of 0 x 15 pixels has nothing to draw"},
        HeaderCase{"ShortHeader", _png(520, 315).substr(0, 23), false, {}, "not a PNG image"},
        HeaderCase{"Empty", "", false, {}, "not a PNG image"},
        HeaderCase{"NotPng", "GIF89a" + _png(520, 315).substr(6), false, {}, "not a PNG image"},
        HeaderCase{"OtherFirstChunk", _png(520, 315).replace(12, 4, "IDAT"), false, {},
                   "a PNG image without a header chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

class SheetFile : public testing::Test {
protected:
    // sys_readSheetFile on another thread, so that a read that blocks fails the test instead of
    // hanging it.
    bool read(const char* name, std::vector<uint8_t>* bytes, Point* size, std::string* reason) {
        auto call = std::async(std::launch::async, [&] {
            char text[128] = "";
            const bool ok = sys_readSheetFile(name, bytes, size, text, sizeof text);
            *reason = text;
            return ok;
        });
        if (call.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            close(open(name, O_WRONLY));  // a writer that closes at once releases a blocked reader
            call.wait();
            ADD_FAILURE() << "reading " << name << " blocked";
        }
        return call.get();
    }
    TempWorkingDir dir;
};

TEST_F(SheetFile, ReadsASheetWhole) {
    const std::string content = _png(520, 315, std::string(100000, 'x'));  // longer than one read
    write_file("font.png", content);
    std::vector<uint8_t> bytes;
    Point size{};
    std::string reason;
    ASSERT_TRUE(read("font.png", &bytes, &size, &reason)) << reason;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    EXPECT_EQ(size.x, 520);
    EXPECT_EQ(size.y, 315);
}

// Regression: a 389 KB file announcing 20000 x 20000 pixels was decoded (3.2 GB, 31 s), and at
// 24000 x 24000 the pixel index overflowed; a FIFO would have blocked the start for ever.
TEST_F(SheetFile, RefusesWhatIsNoSheetBeforeDecodingOrBlocking) {
    write_file("huge.png", _png(20000, 20000, std::string(1000, '\0')));
    ASSERT_EQ(mkfifo("fifo.png", 0600), 0);
    ASSERT_EQ(mkdir("folder.png", 0700), 0);
    {
        // A sparse file one byte over the limit, so nothing of it is ever written to the disk.
        write_file("long.png", _png(520, 315));
        ASSERT_EQ(truncate("long.png", SYS_MAX_SHEET_FILE_BYTES + 1), 0);
    }
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"huge.png", "20000 x 20000 pixels, larger than a sheet may be (4096 x 4096)"},
        {"fifo.png", "not a regular file"},
        {"folder.png", "not a regular file"},
        {"missing.png", "No such file or directory"},
        {"long.png", "a file of 67108865 bytes, larger than a sheet may be (67108864)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = {1, 2, 3};
        Point size = {-1, -1};
        std::string reason;
        EXPECT_FALSE(read(c.name, &bytes, &size, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(size.x, 0);
    }
}

}  // namespace
