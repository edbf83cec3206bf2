/*
 * Checks the lookup of glyphs on the sprite sheet, the point and rectangle helpers, and the layout
 * and destination of log lines. The glyph cases run as a table through one parameterised test. The
 * geometry helpers have no log target, so their complaints are read from captured standard output.
 * Most log tests instead put a LogCapture on a local LogTarget, which takes over the target's sink
 * for as long as the capture lives; nested captures therefore have to end innermost first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/datatypes.h"
#include "support/log_capture.h"
#include "base/logging.h"

namespace {

struct FrameCase {
    const char* name;
    char c;
    int colour;
    // Column and row on the sheet, counted in glyphs from the top left.
    Point expected;
};

class GlyphFrame : public testing::TestWithParam<FrameCase> {};

// The sheet starts at the space, with 32 glyphs to a row and three rows to a colour. For '~' in
// colour 3, 126 - 32 = 94, which is column 30 of row 2; the colour adds 3 * 3 rows, giving {30,
// 11}.
TEST_P(GlyphFrame, LandsOnItsSheetCell) {
    const FrameCase& c = GetParam();
    const Point frame = getFrameFromAscii(c.c, c.colour);
    EXPECT_EQ(frame.x, c.expected.x);
    EXPECT_EQ(frame.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(Cells, GlyphFrame,
                         testing::Values(FrameCase{"space", ' ', 0, {0, 0}},
                                         FrameCase{"rock", '#', 1, {3, 3}},
                                         FrameCase{"seaweed", '~', 3, {30, 11}},
                                         FrameCase{"hydra", 'H', 6, {8, 19}},
                                         FrameCase{"letterA", 'A', 2, {1, 7}},
                                         FrameCase{"delete", '\x7f', 0, {31, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, ClampsAndLogsAnInvertedRange) {
    EXPECT_EQ(minmax(0, 10, 15), 10);
    EXPECT_EQ(minmax(0, 10, -3), 0);
    EXPECT_EQ(minmax(0, 10, 4), 4);

    // The geometry helpers belong to no game: their lines go to standard output.
    testing::internal::CaptureStdout();
    // With the bounds the wrong way round the upper one wins: the result is 1, although 3 lies
    // between them.
    EXPECT_EQ(minmax(5, 1, 3), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lower > than upper!"), std::string::npos);
    // One newline means that the bad range is reported once per call.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(Geometry, DirectionsStepUpTowardSmallerY) {
    EXPECT_EQ(directionToPoint(DIR_UP), (Point{0, -1}));
    EXPECT_EQ(directionToPoint(DIR_RIGHT), (Point{1, 0}));
    EXPECT_EQ(directionToPoint(DIR_DOWN), (Point{0, 1}));
    EXPECT_EQ(directionToPoint(DIR_LEFT), (Point{-1, 0}));

    testing::internal::CaptureStdout();
    // The value 4 is one past the last direction. It yields a zero step, so a caller that adds it
    // stays where it is, and the bad value is logged.
    EXPECT_EQ(directionToPoint(static_cast<Direction>(4)), (Point{0, 0}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid direction: 4"), std::string::npos);
}

TEST(Geometry, ConversionsTruncateTowardZero) {
    const Point p = fpointToPoint({-2.7f, 2.7f});
    EXPECT_EQ(p, (Point{-2, 2}));
    const Rectangle r = frectangleToRectangle({{-0.5f, 1.9f}, {3.2f, -3.9f}});
    EXPECT_EQ(r.a, (Point{0, 1}));
    EXPECT_EQ(r.b, (Point{3, -3}));
}

// Corner a belongs to the rectangle and corner b does not, so {{0, 0}, {3, 3}} covers cells 0 to 2
// each way. Rectangles that only share an edge, like the pair meeting at x = 2, do not intersect.
TEST(Geometry, RectanglesAreHalfOpen) {
    const Rectangle r{{0, 0}, {3, 3}};
    EXPECT_TRUE(pointInRectangle({0, 0}, r));
    EXPECT_TRUE(pointInRectangle({2, 2}, r));
    EXPECT_FALSE(pointInRectangle({3, 1}, r));
    EXPECT_FALSE(pointInRectangle({1, 3}, r));
    EXPECT_FALSE(rectangleIntersect({{0, 0}, {2, 2}}, {{2, 0}, {4, 2}}));
    EXPECT_TRUE(rectangleIntersect({{0, 0}, {2, 2}}, {{1, 1}, {3, 3}}));
    EXPECT_FALSE(frectangleIntersect({{0, 0}, {2, 2}}, {{0, 2}, {2, 4}}));
    EXPECT_TRUE(fpointInFRectangle({2.5f, 0.f}, {{0, 0}, {3, 3}}));
}

TEST(Geometry, ArithmeticMovesBothCorners) {
    const Rectangle moved = rectangleAddPoint({{1, 2}, {3, 4}}, {10, -1});
    EXPECT_EQ(moved.a, (Point{11, 1}));
    EXPECT_EQ(moved.b, (Point{13, 3}));
    // Scaling multiplies the corners themselves, so the rectangle moves away from the origin as
    // well as growing: {3, 4} times 3 is {9, 12}.
    const Rectangle scaled = rectangleMultiply({{1, 2}, {3, 4}}, 3);
    EXPECT_EQ(scaled.b, (Point{9, 12}));
    EXPECT_EQ(pointInverse({4, -5}), (Point{-4, 5}));
    // The sum is taken before the scaling: (1 + 0.5) * 2 = 3 and (2 + 0.5) * 2 = 5.
    const FPoint f = fpointMultiply(fpointAddFPoint({1.f, 2.f}, {0.5f, 0.5f}), 2.f);
    EXPECT_FLOAT_EQ(f.x, 3.f);
    EXPECT_FLOAT_EQ(f.y, 5.f);
}

// ---- the log line ----

std::string _logged(const char* file, int line, const char* message) {
    LogTarget target{nullptr, nullptr};
    LogCapture capture(&target);
    // The message goes in as an argument to "%s", so a percent sign in it is printed and not read
    // as a format.
    logit(&target, file, line, "%s", message);
    return capture.text();
}

// The path is right-aligned in 24 columns: "src/main.cpp" has 12 characters and gets 12 spaces.
// The line number is padded with zeros to three digits, and a longer one is printed in full.
TEST(Logit, PadsThePathAndTheLineNumber) {
    EXPECT_EQ(_logged("src/main.cpp", 51, "Starting game."),
              "            src/main.cpp:051  Starting game.\n");
    EXPECT_EQ(_logged("src/main.cpp", 7, "x"), "            src/main.cpp:007  x\n");
    EXPECT_EQ(_logged("src/main.cpp", 1234, "x"), "            src/main.cpp:1234  x\n");
    // A path longer than the field is printed whole.
    EXPECT_EQ(_logged("src/input/libastar/astar_heap.cpp", 3, "x"),
              "src/input/libastar/astar_heap.cpp:003  x\n");
}

// The limit applies to the message alone. The place before it is not counted, and the newline is
// still added after the cut.
TEST(Logit, CutsTheMessageAt255Characters) {
    const std::string longMessage(300, 'm');
    const std::string out = _logged("f", 1, longMessage.c_str());
    // The one-letter path "f" needs 23 spaces to fill the 24 columns.
    const std::string prefix = std::string(23, ' ') + "f:001  ";
    EXPECT_EQ(out, prefix + std::string(255, 'm') + "\n");
}

TEST(Logit, ACaptureTakesTheLinesUntilItEndsAndPutsTheSinkBack) {
    LogTarget target{nullptr, nullptr};
    ASSERT_EQ(target.sink, nullptr);  // standard output
    {
        LogCapture outer(&target);
        logit(&target, "f", 1, "a");
        {
            // The inner capture replaces the outer one instead of adding to it, so "b" never
            // reaches the outer.
            LogCapture inner(&target);
            logit(&target, "f", 2, "b");
            EXPECT_EQ(inner.lines(), std::vector<std::string>{std::string(23, ' ') + "f:002  b"});
        }
        logit(&target, "f", 3, "c");
        // The two lines are "a" and "c", which shows that the outer capture is back in place once
        // the inner one has ended.
        ASSERT_EQ(outer.lines().size(), 2u);
        EXPECT_NE(outer.lines()[1].find("c"), std::string::npos);
    }
    EXPECT_EQ(target.sink, nullptr);
}

TEST(Logit, ATargetWithoutSinkOrNoTargetWritesToStandardOutput) {
    const LogTarget noSink{nullptr, nullptr};
    // The cast gives both list elements the same pointer type; a bare nullptr would leave the
    // list's type undeducible.
    for (const LogTarget* target : {&noSink, static_cast<const LogTarget*>(nullptr)}) {
        testing::internal::CaptureStdout();
        logit(target, "f", 4, "%s", "out");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(23, ' ') + "f:004  out\n");
    }
}

TEST(Logit, MacroNamesTheSourceRelativeToTheRepository) {
    LogTarget target{nullptr, nullptr};
    LogCapture capture(&target);
    LOG(&target, "here");
    const std::string out = capture.text();
    EXPECT_NE(out.find("tests/datatypes_test.cpp:"), std::string::npos) << out;
    // The search above would also succeed on an absolute path, so this checks separately that no
    // directory outside the repository comes before it.
    EXPECT_EQ(out.find("/work"), std::string::npos) << out;
}

// Regression: a LOG call over several lines was placed at its first line by GCC and at its last
// by Clang, so the verifier built with Emscripten printed other places than the desktop game.
TEST(Logit, ACallOverSeveralLinesIsPlacedAtItsFirstLine) {
    LogTarget target{nullptr, nullptr};
    LogCapture capture(&target);
    // The LOG call has to begin on the very next line; anything put between the two makes the
    // expected number wrong. The path fills the 24 columns exactly, so the expected text has no
    // spaces in front.
    const int first = __LINE__ + 1;
    LOG(&target, "%s %d",
        "spans",
        3);
    EXPECT_EQ(capture.text(), "tests/datatypes_test.cpp:" + std::to_string(first) + "  spans 3\n");
}

}  // namespace
