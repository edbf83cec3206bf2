// The platform layer's window-free arithmetic: letter-box, bars, sprite corners, cursor mapping,
// image coverage and the fixed-step accumulator.
#include <gtest/gtest.h>

#include <cstdint>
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
    int scale;
    Rectangle drawRect;
};

const LetterboxCase kLetterboxCases[] = {
    {"start_size_fills_window", {960, 690}, 2, {{0, 0}, {960, 690}}},
    {"full_hd_height_limits_to_3", {1920, 1080}, 3, {{240, 22}, {1680, 1057}}},
    {"too_small_collapses_to_centre", {400, 300}, 0, {{200, 150}, {200, 150}}},
    {"one_pixel_short_drops_a_scale", {959, 690}, 1, {{239, 172}, {719, 517}}},
    {"odd_margins_truncate", {961, 691}, 2, {{0, 0}, {960, 690}}},
    {"exactly_one_scale", {480, 345}, 1, {{0, 0}, {480, 345}}},
};

class LetterboxTest : public testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, LargestWholeScaleCentred) {
    const LetterboxCase& c = GetParam();
    const SysLetterbox box = sys_letterbox(c.window, kResolution);
    EXPECT_EQ(box.scale, c.scale);
    EXPECT_EQ(str(box.drawRect), str(c.drawRect));
}

INSTANTIATE_TEST_SUITE_P(Windows, LetterboxTest, testing::ValuesIn(kLetterboxCases),
                         [](const testing::TestParamInfo<LetterboxCase>& info) { return info.param.name; });

TEST(LetterboxBars, FullHdBarsHaveTheMarginSizes) {
    const Point window = {1920, 1080};
    Rectangle bars[4];
    sys_letterboxBars(window, sys_letterbox(window, kResolution).drawRect, bars);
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
    const SysLetterbox box = sys_letterbox({1920, 1080}, kResolution);
    const SpriteData offsetSheet = {{4, 2}, {8, 15}, IMAGE_FONT};
    const SysSpriteQuad quad = sys_spriteQuad(offsetSheet, {1, 0}, {0, 0}, box, {520, 315});
    EXPECT_EQ(str(quad.screen), "(240,22)-(264,67)");
    EXPECT_EQ(str(quad.source), "(12,2)-(20,17)");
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
    const SysLetterbox full = sys_letterbox({1920, 1080}, kResolution);
    EXPECT_EQ(sys_windowToVirtual({240, 22}, full), (Point{0, 0}));
    EXPECT_EQ(sys_windowToVirtual({1679, 1056}, full), (Point{479, 344}));
    EXPECT_EQ(sys_windowToVirtual({0, 0}, full), (Point{-80, -7}));  // over the bars; truncated
    EXPECT_EQ(sys_virtualToWindow({479, 344}, full), (Point{1677, 1054}));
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
