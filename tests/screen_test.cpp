// The platform layer's window-free arithmetic: letter-box, bars, sprite corners, cursor mapping,
// image coverage and the fixed-step accumulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "sys/sys.h"

namespace {

constexpr Point kResolution = {480, 345};
// The frame loop's step: one sixtieth in single precision, widened.
constexpr double kStep = static_cast<double>(1.0f / 60.0f);

std::string str(Rectangle r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", r.a.x, r.a.y, r.b.x, r.b.y);
    return text;
}

struct LetterboxCase {
    const char* name;
    Point window;
    int scale;     // of the frame's operations: the scale shown, or the whole one above it
    bool reduced;  // shown between whole scales
    Rectangle drawRect;
};

const LetterboxCase kLetterboxCases[] = {
    {"start_size_fills_window", {960, 690}, 2, false, {{0, 0}, {960, 690}}},
    {"full_hd_fills_the_height_between_3_and_4", {1920, 1080}, 4, true, {{209, 0}, {1711, 1080}}},
    {"three_screens_high_is_whole", {1920, 1035}, 3, false, {{240, 0}, {1680, 1035}}},
    {"a_laptop_browser_between_1_and_2", {1366, 657}, 2, true, {{226, 0}, {1140, 657}}},
    {"ultra_hd_between_6_and_7", {3840, 2160}, 7, true, {{417, 0}, {3422, 2160}}},
    {"too_small_collapses_to_centre", {400, 300}, 0, false, {{200, 150}, {200, 150}}},
    {"one_pixel_short_of_2_fills_the_width", {959, 690}, 2, true, {{0, 0}, {959, 689}}},
    {"a_glyph_pixel_more_than_2_stays_whole", {962, 692}, 2, false, {{1, 1}, {961, 691}}},
    {"a_glyph_pixel_more_than_1_stays_whole", {481, 346}, 1, false, {{0, 0}, {480, 345}}},
    {"more_than_a_glyph_pixel_over_2_fills_the_width", {963, 700}, 3, true, {{0, 4}, {963, 696}}},
    {"tall_window_fills_the_width", {600, 2000}, 2, true, {{0, 784}, {600, 1215}}},
    {"exactly_one_scale", {480, 345}, 1, false, {{0, 0}, {480, 345}}},
};

class LetterboxTest : public testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, AsLargeAsFitsCentred) {
    const LetterboxCase& c = GetParam();
    const SysLetterbox box = sys_letterbox(c.window, kResolution);
    EXPECT_EQ(box.scale, c.scale);
    EXPECT_EQ(box.reduced, c.reduced);
    EXPECT_EQ(str(box.drawRect), str(c.drawRect));
    if (box.scale == 0) return;
    // The picture fills the window's width or its height to within one of its glyph pixels, and
    // keeps the screen's shape to within one window pixel.
    const Point size = {box.drawRect.b.x - box.drawRect.a.x, box.drawRect.b.y - box.drawRect.a.y};
    const int glyphPixel = (size.x + kResolution.x - 1) / kResolution.x;
    EXPECT_TRUE(c.window.x - size.x <= glyphPixel || c.window.y - size.y <= glyphPixel) << c.name;
    EXPECT_LE(std::abs(size.x * kResolution.y - size.y * kResolution.x), kResolution.x) << c.name;
    // A reduced picture is drawn at the whole scale just above the one shown, never more.
    if (box.reduced) {
        EXPECT_GT(box.scale * kResolution.x, size.x) << c.name;
        EXPECT_LT((box.scale - 1) * kResolution.x, size.x) << c.name;
        EXPECT_EQ(sys_letterboxPicture(box), pointMultiply(kResolution, box.scale)) << c.name;
    }
}

// Where a window cannot reduce a picture, it keeps to the largest whole scale, as windows did.
TEST(LetterboxWhole, LargestWholeScaleCentred) {
    const struct {
        Point window;
        int scale;
        Rectangle drawRect;
    } cases[] = {
        {{1920, 1080}, 3, {{240, 22}, {1680, 1057}}},
        {{959, 690}, 1, {{239, 172}, {719, 517}}},
        {{961, 691}, 2, {{0, 0}, {960, 690}}},
        {{400, 300}, 0, {{200, 150}, {200, 150}}},
    };
    for (const auto& c : cases) {
        const SysLetterbox box = sys_letterboxWhole(c.window, kResolution);
        EXPECT_EQ(box.scale, c.scale);
        EXPECT_FALSE(box.reduced);
        EXPECT_EQ(str(box.drawRect), str(c.drawRect));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, LetterboxTest, testing::ValuesIn(kLetterboxCases),
                         [](const testing::TestParamInfo<LetterboxCase>& info) { return info.param.name; });

TEST(LetterboxBars, FullHdBarsHaveTheMarginSizes) {
    const Point window = {1920, 1080};
    Rectangle bars[4];
    sys_letterboxBars(window, sys_letterboxWhole(window, kResolution).drawRect, bars);
    EXPECT_EQ(str(bars[0]), "(0,0)-(1920,22)");       // top: 22 rows
    EXPECT_EQ(str(bars[1]), "(1680,0)-(1920,1080)");  // right: 240 columns
    EXPECT_EQ(str(bars[2]), "(0,1057)-(1920,1080)");  // bottom: 23 rows
    EXPECT_EQ(str(bars[3]), "(0,0)-(240,1080)");      // left: 240 columns
}

TEST(LetterboxBars, ExactFitHasNoBarArea) {
    const Point window = {960, 690};
    Rectangle bars[4];
    sys_letterboxBars(window, sys_letterbox(window, kResolution).drawRect, bars);
    for (const Rectangle& bar : bars)
        EXPECT_TRUE(bar.a.x == bar.b.x || bar.a.y == bar.b.y) << str(bar);
}

TEST(LetterboxBars, TooSmallWindowIsCoveredEverywhere) {
    const Point window = {400, 300};
    Rectangle bars[4];
    sys_letterboxBars(window, sys_letterbox(window, kResolution).drawRect, bars);
    for (int y = 0; y < window.y; y += 7) {
        for (int x = 0; x < window.x; x += 7) {
            bool covered = false;
            for (const Rectangle& bar : bars) covered = covered || pointInRectangle({x, y}, bar);
            ASSERT_TRUE(covered) << "pixel " << x << "," << y;
        }
    }
}

// A window made smaller than one screen asks back for the least size that holds it, once for
// each size it is given: a window system that keeps it small is not asked again and again.
TEST(WindowMinimum, AsksOnceForEachTooSmallSizeAndNeverForOneThatFits) {
    struct Case { const char* what; Point window; bool asks; Point ask; };
    const Case cases[] = {
        {"both sides short", {400, 300}, true, {480, 345}},
        {"given back the same: left alone", {400, 300}, false, {}},
        {"another short size", {479, 900}, true, {480, 900}},
        {"height short by one", {1000, 344}, true, {1000, 345}},
        {"exactly one screen", {480, 345}, false, {}},
        {"short again after fitting", {1000, 344}, true, {1000, 345}},
        {"large", {1920, 1080}, false, {}},
    };
    Point lastAsked = {0, 0};
    for (const Case& c : cases) {
        Point ask = {-1, -1};
        EXPECT_EQ(sys_windowFitRequest(c.window, kResolution, &lastAsked, &ask), c.asks) << c.what;
        if (c.asks) {
            EXPECT_EQ(ask, c.ask) << c.what;
        }
    }
}

TEST(SpriteQuad, FontCellAtScaleTwo) {
    const SysLetterbox box = sys_letterbox({960, 690}, kResolution);
    const SysSpriteQuad quad = sys_spriteQuad(FONT_SPRITE, {3, 3}, {2, 7}, box, {520, 315});
    EXPECT_EQ(str(quad.screen), "(32,210)-(48,240)");
    EXPECT_EQ(str(quad.source), "(24,45)-(32,60)");
    EXPECT_FLOAT_EQ(quad.texture.a.x, 24.0f / 520.0f);
    EXPECT_FLOAT_EQ(quad.texture.a.y, 45.0f / 315.0f);
    EXPECT_FLOAT_EQ(quad.texture.b.x, 32.0f / 520.0f);
    EXPECT_FLOAT_EQ(quad.texture.b.y, 60.0f / 315.0f);
}

TEST(SpriteQuad, FollowsTheLetterboxOffsetAndTheSheetOrigin) {
    const SysLetterbox box = sys_letterboxWhole({1920, 1080}, kResolution);
    const SpriteData offsetSheet = {{4, 2}, {8, 15}, IMAGE_FONT};
    const SysSpriteQuad quad = sys_spriteQuad(offsetSheet, {1, 0}, {0, 0}, box, {520, 315});
    EXPECT_EQ(str(quad.screen), "(240,22)-(264,67)");
    EXPECT_EQ(str(quad.source), "(12,2)-(20,17)");
}

// A reduced frame's sprites are drawn into the picture of its own, at its whole scale from its
// corner; the letter-box's offset is the reduction's.
TEST(SpriteQuad, OfAReducedFrameIsInItsOwnPicture) {
    const SysLetterbox box = sys_letterbox({1920, 1080}, kResolution);
    ASSERT_TRUE(box.reduced);
    const SysSpriteQuad quad = sys_spriteQuad(FONT_SPRITE, {3, 3}, {2, 7}, box, {520, 315});
    EXPECT_EQ(str(quad.screen), "(64,420)-(96,480)");
    EXPECT_EQ(sys_virtualToFrame({479, 344}, box), (Point{1916, 1376}));
}

TEST(SpriteQuad, CollapsesAtScaleZero) {
    const SysLetterbox box = sys_letterbox({400, 300}, kResolution);
    const SysSpriteQuad quad = sys_spriteQuad(FONT_SPRITE, {5, 1}, {30, 11}, box, {520, 315});
    EXPECT_EQ(str(quad.screen), "(200,150)-(200,150)");
}

// Regression: an image that failed to load has size (0, 0); its texture corners must not be NaN.
TEST(SpriteQuad, UnloadedImageGivesZeroTextureCorners) {
    const SysSpriteQuad quad = sys_spriteQuad(FONT_SPRITE, {3, 3}, {0, 0}, sys_letterbox({960, 690}, kResolution), {0, 0});
    EXPECT_EQ(quad.texture.a.x, 0.0f);
    EXPECT_EQ(quad.texture.b.y, 0.0f);
}

TEST(CursorMapping, WindowPixelsToVirtualPixels) {
    const SysLetterbox full = sys_letterboxWhole({1920, 1080}, kResolution);
    EXPECT_EQ(sys_windowToVirtual({240, 22}, full), (Point{0, 0}));
    EXPECT_EQ(sys_windowToVirtual({1679, 1056}, full), (Point{479, 344}));
    EXPECT_EQ(sys_windowToVirtual({0, 0}, full), (Point{-80, -8}));  // over the bars, rounded down
    EXPECT_EQ(sys_windowToVirtual({239, 21}, full), (Point{-1, -1}));  // just off the picture
    EXPECT_EQ(sys_virtualToFrame({479, 344}, full), (Point{1677, 1054}));
}

// Between whole scales the pointer maps through the picture as shown: each window pixel to the
// virtual pixel under its centre, the picture's edges to the screen's.
TEST(CursorMapping, BetweenWholeScalesThroughThePictureAsShown) {
    const SysLetterbox box = sys_letterbox({1366, 657}, kResolution);  // 914 x 657 from (226, 0)
    ASSERT_TRUE(box.reduced);
    const struct {
        Point window;
        Point virtualPixel;
    } cases[] = {
        {{226, 0}, {0, 0}},        {{1139, 656}, {479, 344}}, {{225, 0}, {-1, 0}},
        {{1140, 657}, {480, 345}}, {{227, 1}, {0, 0}},        {{228, 2}, {1, 1}},
        // The middle of virtual pixel (244, 172), and the pixel before it, whose centre lies just
        // short of where the virtual one begins (at 464.6 of the picture's 914).
        {{226 + (2 * 244 + 1) * 914 / 960, (2 * 172 + 1) * 657 / 690}, {244, 172}},
        {{226 + 464, 0}, {243, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(sys_windowToVirtual(c.window, box), c.virtualPixel) << c.window.x << "," << c.window.y;
    // Every column of the picture maps to one virtual pixel, in order, each virtual pixel to one
    // or two columns at 1.9 window pixels to a virtual one.
    int last = -1;
    for (int x = 226; x < 1140; ++x) {
        const int v = sys_windowToVirtual({x, 300}, box).x;
        EXPECT_TRUE(v == last || v == last + 1) << x;
        last = v;
    }
    EXPECT_EQ(last, 479);
}

// Regression: the cursor was divided by a scale of 0 while the window was too small.
TEST(CursorMapping, TooSmallWindowDoesNotDivideByZero) {
    const SysLetterbox tiny = sys_letterbox({400, 300}, kResolution);
    EXPECT_EQ(sys_windowToVirtual({210, 140}, tiny), (Point{10, -10}));
}

TEST(Coverage, FindsTheOnlyOpaquePixel) {
    // A 4 x 3 image, transparent but for pixel (2, 1).
    const Point size = {4, 3};
    std::vector<uint8_t> rgba(4 * 3 * 4, 0);
    rgba[(1 * 4 + 2) * 4 + 3] = 255;
    std::vector<int32_t> table((4 + 1) * (3 + 1));
    sys_buildCoverage(rgba.data(), size, table.data());

    EXPECT_FALSE(sys_coverageEmpty(table.data(), size, {{0, 0}, {4, 3}}));
    EXPECT_FALSE(sys_coverageEmpty(table.data(), size, {{2, 1}, {3, 2}}));
    EXPECT_TRUE(sys_coverageEmpty(table.data(), size, {{0, 0}, {2, 3}}));  // left of it
    EXPECT_TRUE(sys_coverageEmpty(table.data(), size, {{3, 0}, {4, 3}}));  // right of it
    EXPECT_TRUE(sys_coverageEmpty(table.data(), size, {{0, 2}, {4, 3}}));  // below it
    // Reaching outside the image is never called empty: the renderer decides what shows.
    EXPECT_FALSE(sys_coverageEmpty(table.data(), size, {{3, 2}, {5, 3}}));
    EXPECT_FALSE(sys_coverageEmpty(table.data(), size, {{-1, 0}, {1, 1}}));
}

struct StepCase {
    const char* name;
    double elapsed;
    int steps;
    double left;
};

const StepCase kStepCases[] = {
    {"a_frame_of_40ms_runs_two", 0.04, 2, 0.04 - 2 * kStep},
    {"exactly_one_step_runs_none", kStep, 0, kStep},
    {"exactly_three_steps_run_two", 3 * kStep, 2, kStep},
    {"nothing_elapsed", 0.0, 0, 0.0},
    {"a_stall_is_caught_up_at_once", 1.0, 59, 1.0 - 59 * kStep},
};

class StepTest : public testing::TestWithParam<StepCase> {};

TEST_P(StepTest, ConsumesWholeStepsStrictlyAboveOne) {
    const StepCase& c = GetParam();
    double elapsed = c.elapsed;
    EXPECT_EQ(sys_consumeSteps(&elapsed, kStep), c.steps);
    EXPECT_NEAR(elapsed, c.left, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Frames, StepTest, testing::ValuesIn(kStepCases),
                         [](const testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST(Steps, FortyMillisecondsKeepAboutTwoThirdsOfAStep) {
    double elapsed = 0.04;
    sys_consumeSteps(&elapsed, kStep);
    EXPECT_NEAR(elapsed, 0.00667, 0.00001);
}

TEST(Idle, WaitsPastTheNextStepAndNeverWhenOneIsDue) {
    EXPECT_EQ(sys_idleSeconds(kStep * 1.5, kStep), 0.0);
    for (double elapsed : {0.0, kStep / 3, kStep}) {
        const double idle = sys_idleSeconds(elapsed, kStep);
        EXPECT_GT(idle, 0.0) << elapsed;
        EXPECT_LT(idle, kStep + 0.002) << elapsed;
        // After the wait the frame has a step to run, so an idle loop draws no faster than it updates.
        double after = elapsed + idle;
        EXPECT_GE(sys_consumeSteps(&after, kStep), 1) << elapsed;
    }
}

}  // namespace
