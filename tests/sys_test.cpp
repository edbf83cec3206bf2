// The platform layer's input tables (press detection over scripted key states), its key groups,
// its random source and the routing of the drawing calls to the installed backend.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "session/session.h"
#include "support/draw_recorder.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {

// Scripted logical key states for sys_update, one set of held inputs per update step.
std::set<int> _held;
bool _scriptedDown(Input input) { return _held.count(input) > 0; }

class InputTest : public testing::Test {
protected:
    void SetUp() override { step({}); }  // every table starts from "nothing held"
    ScopedInputSource source{_scriptedDown};
    static void step(std::set<int> held) {
        _held = std::move(held);
        sys_update();
    }
};

TEST_F(InputTest, HeldKeyIsPressedInTheFirstStepOnly) {
    for (int i = 0; i < 5; ++i) {
        step({INPUT_UP});
        EXPECT_EQ(sys_inputPressed(INPUT_UP), i == 0) << "step " << i;
        EXPECT_TRUE(sys_inputDown(INPUT_UP)) << "step " << i;
        EXPECT_EQ(sys_inputPressed(INPUT_ANY), i == 0) << "step " << i;
    }
    step({});
    EXPECT_FALSE(sys_inputDown(INPUT_UP));
    step({INPUT_UP});
    EXPECT_TRUE(sys_inputPressed(INPUT_UP)) << "a new press after a release";
}

TEST_F(InputTest, AnyMappedInputGivesAPressOfAnyInTheSameStep) {
    for (int input = INPUT_UP; input < INPUT_ANY; ++input) {
        step({});
        step({input});
        EXPECT_TRUE(sys_inputPressed(static_cast<Input>(input))) << input;
        EXPECT_TRUE(sys_inputPressed(INPUT_ANY)) << input;
    }
}

TEST_F(InputTest, NothingDownPressesNothing) {
    step({});
    for (int input = 0; input < INPUT_MAX; ++input) {
        EXPECT_FALSE(sys_inputDown(static_cast<Input>(input))) << input;
        EXPECT_FALSE(sys_inputPressed(static_cast<Input>(input))) << input;
    }
}

TEST_F(InputTest, SecondKeyWhileAnotherIsHeldPressesItButNotAny) {
    step({INPUT_3});
    step({INPUT_3, INPUT_DIVE});
    EXPECT_TRUE(sys_inputPressed(INPUT_DIVE));
    EXPECT_FALSE(sys_inputPressed(INPUT_3));
    EXPECT_FALSE(sys_inputPressed(INPUT_ANY)) << "ANY was already down";
}

TEST_F(InputTest, TapSeenForOneStepIsUpInTheNext) {
    // What sticky keys report for a key pressed and released between two samples.
    step({INPUT_PICKUP});
    EXPECT_TRUE(sys_inputPressed(INPUT_PICKUP));
    step({});
    EXPECT_FALSE(sys_inputDown(INPUT_PICKUP));
    EXPECT_FALSE(sys_inputPressed(INPUT_PICKUP));
}

// A key pressed by the program reads as the keyboard's would: pressed when it was up, in the
// mask the recording samples, and up again at the next sample unless pressed anew.
TEST_F(InputTest, AProgramsPressReadsAsTheKeyboardsWould) {
    step({});
    sys_pressInput(INPUT_LEFT);
    EXPECT_TRUE(sys_inputPressed(INPUT_LEFT));
    EXPECT_TRUE(sys_inputPressed(INPUT_ANY));
    EXPECT_EQ(sys_inputMask(), 1u << INPUT_LEFT);
    step({});
    EXPECT_FALSE(sys_inputDown(INPUT_LEFT));
    EXPECT_FALSE(sys_inputDown(INPUT_ANY));
    // Over a key the player holds: no fresh press of either, as two held keys would read.
    step({INPUT_UP});
    step({INPUT_UP});
    sys_pressInput(INPUT_UP);
    sys_pressInput(INPUT_RIGHT);
    EXPECT_FALSE(sys_inputPressed(INPUT_UP));
    EXPECT_TRUE(sys_inputPressed(INPUT_RIGHT));
    EXPECT_FALSE(sys_inputPressed(INPUT_ANY));
    EXPECT_EQ(sys_inputMask(), (1u << INPUT_UP) | (1u << INPUT_RIGHT));
    // Pressed in every sample, it is a held key, pressed once.
    step({});
    sys_pressInput(INPUT_DOWN);
    step({});
    sys_pressInput(INPUT_DOWN);
    EXPECT_FALSE(sys_inputPressed(INPUT_DOWN));
}

TEST_F(InputTest, ClearingTheSourceFallsBackToTheKeyboard) {
    step({INPUT_USE});
    sys_setInputSource(nullptr);  // no window in tests: the keyboard source is unset
    sys_update();
    EXPECT_FALSE(sys_inputDown(INPUT_USE));
}

// ---- key groups ----

std::vector<int> _asked;
std::set<int> _keysDown;
bool _recordingKeyDown(int key) {
    _asked.push_back(key);
    return _keysDown.count(key) > 0;
}

TEST(KeyGroup, AsksInOrderAndStopsAtTheFirstKeyDown) {
    const int keys[] = {265, 75, 87, 328};  // up arrow, K, W, keypad 8
    struct Case {
        std::set<int> down;
        bool result;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {{}, false, {265, 75, 87, 328}},
        {{75}, true, {265, 75}},
        {{75, 87}, true, {265, 75}},  // W keeps its sticky press for the next sample
        {{328}, true, {265, 75, 87, 328}},
    };
    for (const Case& c : cases) {
        _keysDown = c.down;
        _asked.clear();
        EXPECT_EQ(sys_anyKeyDown(keys, 4, _recordingKeyDown), c.result);
        EXPECT_EQ(_asked, c.asked);
    }
}

// A key tapped between two samples, as sticky keys report it: down when first asked, then up.
std::set<int> _tapped;
bool _stickyKeyDown(int key) { return _tapped.erase(key) > 0; }

TEST(KeyGroup, ATappedDiagonalKeyPressesBothItsInputsInOneSampleOnly) {
    const int diagonals[SYS_DIAGONALS][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    bool diagonalDown[SYS_DIAGONALS] = {};
    const int none[] = {0};
    const auto sample = [&] {
        std::set<Input> down;
        for (Input input : {INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT})  // INPUT_UP first, as sys_update asks
            if (sys_keyboardDown(input, none, 1, diagonals, diagonalDown, _stickyKeyDown)) down.insert(input);
        return down;
    };
    _tapped = {4};  // the second key of the up-right diagonal
    EXPECT_EQ(sample(), (std::set<Input>{INPUT_UP, INPUT_RIGHT}));
    EXPECT_EQ(sample(), std::set<Input>{});
    _tapped = {5, 0};  // down-left, and the key every input names: asked by INPUT_UP, its tap is spent there
    EXPECT_EQ(sample(), (std::set<Input>{INPUT_UP, INPUT_DOWN, INPUT_LEFT}));
}

// ---- random source ----

int _scriptedDraws;
int _countingSource(int max) {
    ++_scriptedDraws;
    return max - 1;
}

TEST(Random, NonPositiveMaxIsReturnedWithoutADraw) {
    ScopedRandomSource counting(_countingSource);
    _scriptedDraws = 0;
    EXPECT_EQ(sys_randint(0), 0);
    EXPECT_EQ(sys_randint(-5), -5);
    EXPECT_EQ(_scriptedDraws, 0);
    EXPECT_EQ(sys_randint(7), 6);
    EXPECT_EQ(_scriptedDraws, 1);
}

TEST(Random, DefaultSourceCoversTheRange) {
    ScopedRandomSource standard(nullptr);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int v = sys_randint(4);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 4);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 4u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sys_randint(1), 0);
}

// ---- interface keys -------------------------------------------------------------------------------

std::set<int> _uiHeld;
bool _scriptedUi(UiKey key) { return _uiHeld.count(key) > 0; }

// A viewer's keys (a replay's pause, its speed) have their own presses and never reach the game.
TEST_F(InputTest, InterfaceKeysArePressedOnceAndStayOutOfTheGameTables) {
    sys_setUiKeySource(_scriptedUi);
    _uiHeld = {UIKEY_PAUSE, UIKEY_STOP};
    for (int i = 0; i < 3; ++i) {
        sys_updateUi();
        step({});
        EXPECT_EQ(sys_uiPressed(UIKEY_PAUSE), i == 0) << "step " << i;
        EXPECT_EQ(sys_uiPressed(UIKEY_STOP), i == 0) << "step " << i;
        EXPECT_FALSE(sys_uiPressed(UIKEY_FASTER));
        EXPECT_FALSE(sys_inputDown(INPUT_ANY)) << "an interface key reached the game";
        EXPECT_FALSE(sys_inputDown(INPUT_ESC));
        EXPECT_EQ(sys_inputMask(), 0u);
    }
    _uiHeld = {};
    sys_updateUi();
    _uiHeld = {UIKEY_PAUSE};
    sys_updateUi();
    EXPECT_TRUE(sys_uiPressed(UIKEY_PAUSE)) << "a new press after a release";
    sys_setUiKeySource(nullptr);
    sys_updateUi();
    EXPECT_FALSE(sys_uiPressed(UIKEY_PAUSE));
}

TEST_F(InputTest, InputMaskHoldsTheHeldGameKeys) {
    step({INPUT_UP, INPUT_9, INPUT_DIVE});
    EXPECT_EQ(sys_inputMask(), (1u << INPUT_UP) | (1u << INPUT_9) | (1u << INPUT_DIVE));
}

// ---- drawing backends ----

TEST(DrawBackend, HeadlessDrawsNothingAndLoadsEveryImageIntoSlotZero) {
    ASSERT_EQ(sys_drawBackend(), sys_drawBackend());  // never null, stable
    const SysDrawBackend* headless = sys_drawBackend();
    sys_drawInit({1, 2, 3, 255});
    sys_drawSprite(FONT_SPRITE, {1, 1}, {2, 2});
    sys_drawString({0, 0}, "text", 60, 0);
    sys_drawRectangle({{0, 0}, {4, 4}}, {0, 0, 0, 255});
    sys_drawFinish();
    // No file is read, so a missing one is no failure, and no image has a size.
    EXPECT_EQ(sys_loadImage("no/such/file.png"), 0);
    EXPECT_EQ(sys_loadImage("data/font.png"), 0);
    EXPECT_EQ(sys_imageSize(IMAGE_FONT), (Point{0, 0}));
    EXPECT_EQ(sys_drawBackend(), headless);
}

TEST(DrawBackend, InstalledBackendGetsTheCallsUntilItIsTakenBack) {
    const SysDrawBackend* headless = sys_drawBackend();
    {
        DrawRecorder recorder;
        EXPECT_NE(sys_drawBackend(), headless);
        sys_drawSprite(FONT_SPRITE, {3, 3}, {2, 7});
        sys_drawString({1, 0}, "abcdef", 3, 4);
        EXPECT_EQ(sys_imageSize(IMAGE_FONT), (Point{520, 315}));
        ASSERT_EQ(draw_recorder_calls().size(), 2u);
        EXPECT_EQ(draw_recorder_spriteAt({2, 7})->frame, (Point{3, 3}));
        EXPECT_EQ(draw_recorder_stringAt({1, 0})->text, "abc");
        {
            DrawRecorder inner;  // nested: starts empty, hands back to the outer one
            EXPECT_TRUE(draw_recorder_calls().empty());
        }
        EXPECT_NE(sys_drawBackend(), headless);
    }
    EXPECT_EQ(sys_drawBackend(), headless);
    sys_setDrawBackend(nullptr);  // null is the headless backend
    EXPECT_EQ(sys_drawBackend(), headless);
}

// ---- the platform record ----

namespace platform_fake {
bool keyDown(Input input) { return input == INPUT_DIVE; }
bool uiKeyDown(UiKey key) { return key == UIKEY_HISTORY; }
Point mousePos() { return {12, 34}; }
int clicks = 0;  // waiting to be read
bool mouseClicked(Point* at) {
    if (clicks == 0) return false;
    --clicks;
    *at = {56, 78};
    return true;
}
double getTime() { return 42.5; }
double slept = 0.0;
void sleep(double seconds) { slept += seconds; }
bool shouldClose() { return true; }
int sprites = 0;
void drawSprite(SpriteData, Point, Point) { ++sprites; }
}  // namespace platform_fake

TEST(Platform, HeadlessUntilARecordIsInstalledWhichThenGetsEveryCallUntilTakenBack) {
    // A session of its own: its input tables start with nothing held, whatever ran before.
    const std::unique_ptr<Session> session = session_new();
    const SessionBinding bind(session.get());
    ASSERT_EQ(sys_platform(), sys_headlessPlatform());
    EXPECT_EQ(sys_mousePos(), (Point{-1, -1}));
    Point at{-5, -5};
    sys_updateUi();
    EXPECT_FALSE(sys_clicked(&at));
    EXPECT_EQ(at, (Point{-5, -5}));
    EXPECT_FALSE(sys_shouldClose());
    const double before = sys_getTime();
    sys_sleep(0.002);
    EXPECT_GE(sys_getTime() - before, 0.002) << "the headless clock is the real one and sleep waits";

    SysPlatform fake = *sys_headlessPlatform();
    fake.draw.drawSprite = platform_fake::drawSprite;
    fake.keyDown = platform_fake::keyDown;
    fake.uiKeyDown = platform_fake::uiKeyDown;
    fake.mousePos = platform_fake::mousePos;
    fake.mouseClicked = platform_fake::mouseClicked;
    fake.getTime = platform_fake::getTime;
    fake.sleep = platform_fake::sleep;
    fake.shouldClose = platform_fake::shouldClose;
    sys_setPlatform(&fake);
    sys_setInputSource(nullptr);  // the keyboard: the platform's
    sys_update();
    sys_updateUi();
    EXPECT_TRUE(sys_inputPressed(INPUT_DIVE));
    EXPECT_TRUE(sys_uiPressed(UIKEY_HISTORY));
    EXPECT_FALSE(sys_clicked(&at));
    platform_fake::clicks = 1;
    sys_updateUi();
    EXPECT_TRUE(sys_clicked(&at));
    EXPECT_TRUE(sys_clicked(&at)) << "read as often as asked within the sample";
    EXPECT_EQ(at, (Point{56, 78}));
    sys_updateUi();
    EXPECT_FALSE(sys_clicked(&at)) << "one click, one sample";
    sys_drawSprite(FONT_SPRITE, {1, 1}, {2, 2});
    EXPECT_EQ(platform_fake::sprites, 1);
    EXPECT_EQ(sys_mousePos(), (Point{12, 34}));
    EXPECT_EQ(sys_getTime(), 42.5);
    sys_sleep(0.5);
    EXPECT_EQ(platform_fake::slept, 0.5);
    EXPECT_TRUE(sys_shouldClose());

    sys_setPlatform(nullptr);
    EXPECT_EQ(sys_platform(), sys_headlessPlatform());
    sys_update();
    sys_updateUi();
    EXPECT_FALSE(sys_inputDown(INPUT_DIVE));
    EXPECT_FALSE(sys_uiPressed(UIKEY_HISTORY));
    EXPECT_FALSE(sys_shouldClose());
}

}  // namespace
