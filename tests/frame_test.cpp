// The double-buffered frame both drawing platforms share: which operations a frame records, and
// which frames reach the screen (a frame equal to the one on screen is neither drawn nor shown).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sys/frame.h"

namespace {

// What the output was handed: each draw with its operations, and the number of shows.
struct Draw {
    Point window;
    Color clear;
    bool clearFirst;
    std::vector<SysDrawOp> ops;
};
struct OutputLog {
    std::vector<Draw> draws;
    int shows = 0;
};
void _logDraw(void* user, const SysFrame* frame, bool clearFirst) {
    static_cast<OutputLog*>(user)->draws.push_back(
        {frame->window, frame->clear, clearFirst, std::vector<SysDrawOp>(frame->ops, frame->ops + frame->count)});
}
void _logShow(void* user, const SysFrame*) { ++static_cast<OutputLog*>(user)->shows; }
constexpr SysFrameOutput kLogOutput = {_logDraw, _logShow};

// A 4 x 3 sheet of 2 x 1 cells, transparent but for pixels (1, 0) and (0, 1): cells (0, 0) and
// (0, 1) show, cell (1, 0) (pixels 2 and 3 of row 0) is empty.
struct Sheet {
    Point size = {4, 3};
    std::vector<int32_t> coverage = std::vector<int32_t>(5 * 4);
    Sheet() {
        std::vector<uint8_t> rgba(4 * 3 * 4, 0);
        rgba[(0 * 4 + 1) * 4 + 3] = 255;
        rgba[(1 * 4 + 0) * 4 + 3] = 255;
        sys_buildCoverage(rgba.data(), size, coverage.data());
    }
};

// The virtual screen shown over `drawRect` at scale 1, straight into the window.
SysLetterbox _box(Rectangle drawRect) {
    SysLetterbox box{};
    box.scale = 1;
    box.drawRect = drawRect;
    box.resolution = {drawRect.b.x - drawRect.a.x, drawRect.b.y - drawRect.a.y};
    return box;
}

SysSpriteQuad _quad(Rectangle screen, Rectangle source) {
    SysSpriteQuad quad{};
    quad.screen = screen;
    quad.source = source;
    return quad;
}

// One frame as a platform's drawing calls give it.
struct Scene {
    Point window = {40, 30};
    Color clear = {0, 0, 0, 255};
    struct Rect {
        Rectangle at;
        Color colour;
    };
    std::vector<Rect> rects = {{{{0, 0}, {10, 10}}, {255, 0, 0, 255}}, {{{5, 5}, {20, 20}}, {0, 255, 0, 128}}};
    Rectangle spriteSource = {{0, 0}, {2, 1}};
    bool sprite = true;  // drawn last
};

class FrameTest : public testing::Test {
protected:
    void SetUp() override { sys_framesInit(frames.get(), &kLogOutput, &out); }
    // Value-initialised, as a platform's record is: zeroed. On the heap: it is large.
    std::unique_ptr<SysFrames> frames = std::make_unique<SysFrames>();
    OutputLog out;
    Sheet sheet;

    // Records `scene` with the virtual screen over the whole window (no bars) and ends it.
    bool play(const Scene& scene) {
        sys_frameStart(frames.get(), scene.window, scene.clear, _box({{0, 0}, scene.window}));
        for (const Scene::Rect& r : scene.rects) sys_frameRectangle(frames.get(), r.at, r.colour);
        if (scene.sprite)
            sys_frameSprite(frames.get(), IMAGE_FONT, _quad({{20, 0}, {24, 2}}, scene.spriteSource),
                            sheet.coverage.data(), sheet.size);
        return sys_frameFinish(frames.get());
    }
    // A frame of small rectangles, the ones numbered `from` to `to` (excluded).
    bool playMany(int from, int to) {
        sys_frameStart(frames.get(), {40, 30}, {0, 0, 0, 255}, _box({{0, 0}, {40, 30}}));
        for (int i = from; i < to; ++i) sys_frameRectangle(frames.get(), {{0, 0}, {1 + i % 7, 1}}, {i % 256, 0, 0, 255});
        return sys_frameFinish(frames.get());
    }
    bool playMany(int count) { return playMany(0, count); }
};

TEST_F(FrameTest, TheFirstFrameIsDrawnWholeAndShown) {
    EXPECT_TRUE(play(Scene{}));
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_TRUE(out.draws[0].clearFirst);
    EXPECT_EQ(out.draws[0].window, (Point{40, 30}));
    EXPECT_EQ(out.draws[0].ops.size(), 3u);  // two rectangles and the sprite
    EXPECT_EQ(out.draws[0].ops[0].image, -1);
    EXPECT_EQ(out.draws[0].ops[1].colour.a, 128);
    EXPECT_EQ(out.draws[0].ops[2].image, IMAGE_FONT);
    EXPECT_EQ(out.draws[0].ops[2].source.b, (Point{2, 1}));
    EXPECT_EQ(out.shows, 1);
}

// A frame after a first one: drawn and shown unless it would put the very same pixels there.
struct ChangeCase {
    const char* what;
    void (*change)(Scene* scene);
    bool drawn;
};
const ChangeCase kChangeCases[] = {
    {"the same frame", [](Scene*) {}, false},
    {"a rectangle of another colour", [](Scene* s) { s->rects[1].colour.g = 254; }, true},
    {"a rectangle of another transparency", [](Scene* s) { s->rects[1].colour.a = 129; }, true},
    {"a rectangle moved by a pixel", [](Scene* s) { s->rects[0].at.b.x = 11; }, true},
    {"one operation more", [](Scene* s) { s->rects.push_back({{{1, 1}, {2, 2}}, {1, 1, 1, 255}}); }, true},
    {"one operation fewer", [](Scene* s) { s->rects.pop_back(); }, true},
    {"all but the last operation", [](Scene* s) { s->sprite = false; }, true},
    {"the same operations in another order", [](Scene* s) { std::swap(s->rects[0], s->rects[1]); }, true},
    {"a sprite of another cell", [](Scene* s) { s->spriteSource = {{0, 1}, {2, 2}}; }, true},
    {"another clear colour", [](Scene* s) { s->clear.b = 1; }, true},
    {"a wider window", [](Scene* s) { s->window.x = 41; }, true},
    {"a taller window", [](Scene* s) { s->window.y = 31; }, true},
};

TEST_F(FrameTest, AFrameIsSkippedOnlyWhenItEqualsTheOneOnScreen) {
    for (const ChangeCase& c : kChangeCases) {
        SetUp();
        out = {};
        ASSERT_TRUE(play(Scene{})) << c.what;
        Scene next;
        c.change(&next);
        EXPECT_EQ(play(next), c.drawn) << c.what;
        EXPECT_EQ(out.draws.size(), c.drawn ? 2u : 1u) << c.what;
        EXPECT_EQ(out.shows, c.drawn ? 2 : 1) << c.what;
    }
}

// Regression: a skipped frame must be compared with the frame on screen, not with the frame
// recorded before it, and must not take the screen's place.
TEST_F(FrameTest, EachFrameIsComparedWithTheOneOnScreen) {
    Scene a;
    Scene b;
    b.clear = {9, 9, 9, 255};
    struct Step {
        const Scene* scene;
        bool drawn;
    };
    const Step steps[] = {{&a, true}, {&a, false}, {&a, false}, {&b, true}, {&b, false}, {&a, true}, {&b, true}};
    int i = 0;
    for (const Step& step : steps) EXPECT_EQ(play(*step.scene), step.drawn) << "frame " << i++;
    EXPECT_EQ(out.shows, 4);
    EXPECT_EQ(out.draws.back().clear.r, 9);
}

TEST_F(FrameTest, AScreenThatWasLostIsDrawnAgain) {
    ASSERT_TRUE(play(Scene{}));
    sys_frameLost(frames.get());
    EXPECT_TRUE(play(Scene{}));
    EXPECT_FALSE(play(Scene{})) << "drawn again, the screen holds it once more";
    EXPECT_EQ(out.shows, 2);
}

TEST_F(FrameTest, AFullListIsNotAnOverflow) {
    ASSERT_TRUE(playMany(SYS_FRAME_OPS));
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_EQ(out.draws[0].ops.size(), static_cast<size_t>(SYS_FRAME_OPS));
    EXPECT_FALSE(playMany(SYS_FRAME_OPS));
}

TEST_F(FrameTest, AnOverflowingListIsDrawnInPartsAndNeverSkipped) {
    ASSERT_TRUE(playMany(SYS_FRAME_OPS + 1));
    // The full list as it overflowed, clearing first; the rest over it at the end, then one show.
    ASSERT_EQ(out.draws.size(), 2u);
    EXPECT_TRUE(out.draws[0].clearFirst);
    EXPECT_EQ(out.draws[0].ops.size(), static_cast<size_t>(SYS_FRAME_OPS));
    EXPECT_FALSE(out.draws[1].clearFirst);
    ASSERT_EQ(out.draws[1].ops.size(), 1u);
    EXPECT_EQ(out.draws[1].ops[0].colour.r, SYS_FRAME_OPS % 256);
    EXPECT_EQ(out.shows, 1);

    // The same overflowing frame again: its list no longer holds all of it, so it is drawn.
    EXPECT_TRUE(playMany(SYS_FRAME_OPS + 1));
    EXPECT_EQ(out.shows, 2);
    // Nor is the screen it left behind taken for a frame that fits.
    EXPECT_TRUE(play(Scene{}));
    EXPECT_FALSE(play(Scene{}));
    EXPECT_EQ(out.shows, 3);
}

// Regression: the last part of an overflowing list is not the whole frame, even where it equals
// the frame on screen; nor is it on screen afterwards.
TEST_F(FrameTest, AnOverflowingListIsNeverTakenForItsLastPart) {
    const int last = SYS_FRAME_OPS;
    ASSERT_TRUE(playMany(last, last + 1));
    EXPECT_TRUE(playMany(0, last + 1));
    EXPECT_TRUE(playMany(last, last + 1));
    EXPECT_FALSE(playMany(last, last + 1));
}

TEST_F(FrameTest, BarsCoverTheMarginsAroundTheVirtualScreen) {
    sys_frameStart(frames.get(), {10, 6}, {0, 0, 0, 255}, _box({{2, 0}, {8, 6}}));
    sys_frameRectangle(frames.get(), {{2, 0}, {8, 6}}, {1, 2, 3, 255});
    ASSERT_TRUE(sys_frameFinish(frames.get()));
    ASSERT_EQ(out.draws.size(), 1u);
    const std::vector<SysDrawOp>& ops = out.draws[0].ops;
    // The top and bottom margins have no height: only the right and left bars, drawn last.
    ASSERT_EQ(ops.size(), 3u);
    const Rectangle right = {{8, 0}, {10, 6}};
    const Rectangle left = {{0, 0}, {2, 6}};
    EXPECT_EQ(std::memcmp(&ops[1].screen, &right, sizeof right), 0);
    EXPECT_EQ(std::memcmp(&ops[2].screen, &left, sizeof left), 0);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(ops[i].image, -1);
        EXPECT_EQ(std::memcmp(&ops[i].colour, &SYS_BAR_COLOUR, sizeof(Color)), 0);
    }
}

// A reduced frame's operations draw the picture of its own, which the output puts into the window
// over the bars' colour: no bar is drawn into the picture.
TEST_F(FrameTest, AReducedFrameHasNoBarsOfItsOwn) {
    SysLetterbox box = _box({{3, 0}, {7, 6}});
    box.reduced = true;
    box.scale = 2;
    sys_frameStart(frames.get(), {10, 6}, {0, 0, 0, 255}, box);
    sys_frameRectangle(frames.get(), {{0, 0}, {2, 2}}, {1, 2, 3, 255});
    ASSERT_TRUE(sys_frameFinish(frames.get()));
    ASSERT_EQ(out.draws.size(), 1u);
    EXPECT_EQ(out.draws[0].ops.size(), 1u);
}

// Regression: a window resized between two scales that draw the same picture showed the old
// size's picture: the same operations shown elsewhere are a new frame.
TEST_F(FrameTest, TheSameOperationsShownElsewhereAreDrawnAgain) {
    const auto frame = [this](Rectangle shown, bool reduced) {
        SysLetterbox box = _box(shown);
        box.reduced = reduced;
        box.scale = 2;
        sys_frameStart(frames.get(), {40, 30}, {0, 0, 0, 255}, box);
        sys_frameRectangle(frames.get(), {{0, 0}, {2, 2}}, {1, 2, 3, 255});
        return sys_frameFinish(frames.get());
    };
    EXPECT_TRUE(frame({{1, 0}, {39, 30}}, true));
    EXPECT_FALSE(frame({{1, 0}, {39, 30}}, true));
    EXPECT_TRUE(frame({{0, 0}, {40, 30}}, true));
    EXPECT_TRUE(frame({{0, 0}, {40, 30}}, false));
}

TEST_F(FrameTest, OperationsThatChangeNothingOnScreenAreNotRecorded) {
    struct Case {
        const char* what;
        bool sprite;
        Rectangle screen;
        Rectangle source;
        bool useCoverage;
        bool recorded;
    };
    const Case cases[] = {
        {"a rectangle of no width", false, {{3, 3}, {3, 9}}, {}, false, false},
        {"a rectangle of no height", false, {{3, 3}, {9, 3}}, {}, false, false},
        {"a rectangle", false, {{3, 3}, {4, 4}}, {}, false, true},
        {"a sprite at scale 0", true, {{5, 5}, {5, 5}}, {{0, 0}, {2, 1}}, true, false},
        {"a sprite of an empty cell", true, {{0, 0}, {2, 1}}, {{2, 0}, {4, 1}}, true, false},
        {"a sprite of a cell with an opaque pixel", true, {{0, 0}, {2, 1}}, {{0, 0}, {2, 1}}, true, true},
        {"a sprite of an empty cell of an image with no coverage", true, {{0, 0}, {2, 1}}, {{2, 0}, {4, 1}}, false, true},
    };
    for (const Case& c : cases) {
        out = {};
        sys_frameLost(frames.get());
        sys_frameStart(frames.get(), {10, 6}, {0, 0, 0, 255}, _box({{0, 0}, {10, 6}}));
        if (c.sprite)
            sys_frameSprite(frames.get(), IMAGE_FONT, _quad(c.screen, c.source),
                            c.useCoverage ? sheet.coverage.data() : nullptr, sheet.size);
        else
            sys_frameRectangle(frames.get(), c.screen, {1, 2, 3, 255});
        sys_frameFinish(frames.get());
        ASSERT_EQ(out.draws.size(), 1u) << c.what;
        EXPECT_EQ(out.draws[0].ops.size(), c.recorded ? 1u : 0u) << c.what;
    }
}

}  // namespace
