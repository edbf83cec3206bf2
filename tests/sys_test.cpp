// The platform layer's input tables (press detection over scripted key states and over the
// keyboard's samples), its random source and the routing of the drawing calls to the installed
// backend.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/draw_recorder.h"
#include "support/sources.h"
#include "sys/sys.h"

namespace {

// Every `user` the calls of a seam or platform record of this file were given, so that a test
// can check that each call receives the pointer its source was installed with.
std::set<const void*> _users;

// Scripted logical key states for sys_update, one set of held inputs per update step: the
// source reads the set it was installed with.
bool _scriptedDown(void* user, Input input) {
    _users.insert(user);
    return static_cast<const std::set<int>*>(user)->count(input) > 0;
}

class InputTest : public testing::Test {
protected:
    void SetUp() override {
        _users.clear();
        step({});  // every table starts from "nothing held"
    }
    SysState state = sys_newState();
    SysState* sys = &state;
    std::set<int> held;
    ScopedInputSource source{sys, _scriptedDown, &held};
    void step(std::set<int> keys) {
        held = std::move(keys);
        sys_update(sys);
    }
};

TEST_F(InputTest, HeldKeyIsPressedInTheFirstStepOnly) {
    for (int i = 0; i < 5; ++i) {
        step({INPUT_UP});
        EXPECT_EQ(sys_inputPressed(sys, INPUT_UP), i == 0) << "step " << i;
        EXPECT_TRUE(sys_inputDown(sys, INPUT_UP)) << "step " << i;
        EXPECT_EQ(sys_inputPressed(sys, INPUT_ANY), i == 0) << "step " << i;
    }
    step({});
    EXPECT_FALSE(sys_inputDown(sys, INPUT_UP));
    step({INPUT_UP});
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_UP)) << "a new press after a release";
    // Every sample asked the script the source was installed with, and nothing else.
    EXPECT_EQ(_users, (std::set<const void*>{&held}));
}

TEST_F(InputTest, AnyMappedInputGivesAPressOfAnyInTheSameStep) {
    for (int input = INPUT_UP; input < INPUT_ANY; ++input) {
        step({});
        step({input});
        EXPECT_TRUE(sys_inputPressed(sys, static_cast<Input>(input))) << input;
        EXPECT_TRUE(sys_inputPressed(sys, INPUT_ANY)) << input;
    }
}

TEST_F(InputTest, NothingDownPressesNothing) {
    step({});
    for (int input = 0; input < INPUT_MAX; ++input) {
        EXPECT_FALSE(sys_inputDown(sys, static_cast<Input>(input))) << input;
        EXPECT_FALSE(sys_inputPressed(sys, static_cast<Input>(input))) << input;
    }
}

TEST_F(InputTest, SecondKeyWhileAnotherIsHeldPressesItButNotAny) {
    step({INPUT_3});
    step({INPUT_3, INPUT_DIVE});
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_DIVE));
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_3));
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_ANY)) << "ANY was already down";
}

TEST_F(InputTest, TapSeenForOneStepIsUpInTheNext) {
    // What sticky keys report for a key pressed and released between two samples.
    step({INPUT_PICKUP});
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_PICKUP));
    step({});
    EXPECT_FALSE(sys_inputDown(sys, INPUT_PICKUP));
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_PICKUP));
}

// A key pressed by the program reads as the keyboard's would: pressed when it was up, in the
// mask the recording samples, and up again at the next sample unless pressed anew.
TEST_F(InputTest, AProgramsPressReadsAsTheKeyboardsWould) {
    step({});
    sys_pressInput(sys, INPUT_LEFT);
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_LEFT));
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_ANY));
    EXPECT_EQ(sys_inputMask(sys), 1u << INPUT_LEFT);
    step({});
    EXPECT_FALSE(sys_inputDown(sys, INPUT_LEFT));
    EXPECT_FALSE(sys_inputDown(sys, INPUT_ANY));
    // Over a key the player holds: no fresh press of either, as two held keys would read.
    step({INPUT_UP});
    step({INPUT_UP});
    sys_pressInput(sys, INPUT_UP);
    sys_pressInput(sys, INPUT_RIGHT);
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_UP));
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_RIGHT));
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_ANY));
    EXPECT_EQ(sys_inputMask(sys), (1u << INPUT_UP) | (1u << INPUT_RIGHT));
    // Pressed in every sample, it is a held key, pressed once.
    step({});
    sys_pressInput(sys, INPUT_DOWN);
    step({});
    sys_pressInput(sys, INPUT_DOWN);
    EXPECT_FALSE(sys_inputPressed(sys, INPUT_DOWN));
}

TEST_F(InputTest, ClearingTheSourceFallsBackToTheKeyboard) {
    step({INPUT_USE});
    sys_setInputSource(sys, nullptr, nullptr);  // no window in tests: the keyboard source is unset
    sys_update(sys);
    EXPECT_FALSE(sys_inputDown(sys, INPUT_USE));
}

// ---- random source ----

// Counts its draws in the int given as `user`.
int _countingSource(void* user, int max) {
    ++*static_cast<int*>(user);
    return max - 1;
}

TEST(Random, NonPositiveMaxIsReturnedWithoutADraw) {
    SysState sys = sys_newState();
    int scriptedDraws = 0;
    ScopedRandomSource counting(&sys, _countingSource, &scriptedDraws);
    EXPECT_EQ(sys_randint(&sys, 0), 0);
    EXPECT_EQ(sys_randint(&sys, -5), -5);
    EXPECT_EQ(scriptedDraws, 0);
    EXPECT_EQ(sys_randint(&sys, 7), 6);
    EXPECT_EQ(scriptedDraws, 1);
}

TEST(Random, DefaultSourceCoversTheRange) {
    SysState sys = sys_newState();
    ScopedRandomSource standard(&sys, nullptr);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int v = sys_randint(&sys, 4);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 4);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 4u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sys_randint(&sys, 1), 0);
}

// ---- interface keys -------------------------------------------------------------------------------

// The interface keys held are the set given as `user`.
bool _scriptedUi(void* user, UiKey key) {
    _users.insert(user);
    return static_cast<const std::set<int>*>(user)->count(key) > 0;
}

// A viewer's keys (a replay's pause, its speed) have their own presses and never reach the game.
TEST_F(InputTest, InterfaceKeysArePressedOnceAndStayOutOfTheGameTables) {
    std::set<int> uiHeld = {UIKEY_PAUSE, UIKEY_STOP};
    sys_setUiKeySource(sys, _scriptedUi, &uiHeld);
    for (int i = 0; i < 3; ++i) {
        sys_updateUi(sys);
        step({});
        EXPECT_EQ(sys_uiPressed(sys, UIKEY_PAUSE), i == 0) << "step " << i;
        EXPECT_EQ(sys_uiPressed(sys, UIKEY_STOP), i == 0) << "step " << i;
        EXPECT_FALSE(sys_uiPressed(sys, UIKEY_FASTER));
        EXPECT_FALSE(sys_inputDown(sys, INPUT_ANY)) << "an interface key reached the game";
        EXPECT_FALSE(sys_inputDown(sys, INPUT_ESC));
        EXPECT_EQ(sys_inputMask(sys), 0u);
    }
    uiHeld = {};
    sys_updateUi(sys);
    uiHeld = {UIKEY_PAUSE};
    sys_updateUi(sys);
    EXPECT_TRUE(sys_uiPressed(sys, UIKEY_PAUSE)) << "a new press after a release";
    // The interface keys were asked of the set installed, the game's keys of their own script.
    EXPECT_EQ(_users, (std::set<const void*>{&held, &uiHeld}));
    sys_setUiKeySource(sys, nullptr, nullptr);
    sys_updateUi(sys);
    EXPECT_FALSE(sys_uiPressed(sys, UIKEY_PAUSE));
}

TEST_F(InputTest, InputMaskHoldsTheHeldGameKeys) {
    step({INPUT_UP, INPUT_9, INPUT_DIVE});
    EXPECT_EQ(sys_inputMask(sys), (1u << INPUT_UP) | (1u << INPUT_9) | (1u << INPUT_DIVE));
}

// ---- drawing backends ----

TEST(DrawBackend, HeadlessDrawsNothingAndLoadsEveryImageIntoSlotZero) {
    SysState state = sys_newState();
    SysState* sys = &state;
    ASSERT_EQ(sys_drawBackend(sys), sys_drawBackend(sys));  // never null, stable
    const SysDrawBackend* headless = sys_drawBackend(sys);
    sys_drawInit(sys, {1, 2, 3, 255});
    sys_drawSprite(sys, FONT_SPRITE, {1, 1}, {2, 2});
    sys_drawString(sys, {0, 0}, "text", 60, 0);
    sys_drawRectangle(sys, {{0, 0}, {4, 4}}, {0, 0, 0, 255});
    sys_drawFinish(sys);
    // No file is read, so a missing one is no failure, and no image has a size.
    EXPECT_EQ(sys_loadImage(sys, "no/such/file.png"), 0);
    EXPECT_EQ(sys_loadImage(sys, "data/font.png"), 0);
    EXPECT_EQ(sys_imageSize(sys, IMAGE_FONT), (Point{0, 0}));
    EXPECT_EQ(sys_drawBackend(sys), headless);
}

TEST(DrawBackend, InstalledBackendGetsTheCallsUntilItIsTakenBack) {
    SysState state = sys_newState();
    SysState* sys = &state;
    const SysDrawBackend* headless = sys_drawBackend(sys);
    {
        DrawRecorder recorder(sys);
        EXPECT_NE(sys_drawBackend(sys), headless);
        sys_drawSprite(sys, FONT_SPRITE, {3, 3}, {2, 7});
        sys_drawString(sys, {1, 0}, "abcdef", 3, 4);
        EXPECT_EQ(sys_imageSize(sys, IMAGE_FONT), (Point{520, 315}));
        ASSERT_EQ(draw_recorder_calls(&recorder).size(), 2u);
        EXPECT_EQ(draw_recorder_spriteAt(&recorder, {2, 7})->frame, (Point{3, 3}));
        EXPECT_EQ(draw_recorder_stringAt(&recorder, {1, 0})->text, "abc");
        {
            DrawRecorder inner(sys);  // nested: starts empty, hands back to the outer one
            EXPECT_TRUE(draw_recorder_calls(&inner).empty());
            // Each call goes to the user installed with the backend: the inner recorder only.
            sys_drawSprite(sys, FONT_SPRITE, {4, 4}, {0, 0});
            EXPECT_EQ(draw_recorder_calls(&inner).size(), 1u);
            EXPECT_EQ(draw_recorder_calls(&recorder).size(), 2u);
        }
        EXPECT_NE(sys_drawBackend(sys), headless);
        sys_drawSprite(sys, FONT_SPRITE, {5, 5}, {0, 0});
        EXPECT_EQ(draw_recorder_calls(&recorder).size(), 3u);
    }
    EXPECT_EQ(sys_drawBackend(sys), headless);
    sys_setDrawBackend(sys, nullptr, nullptr);  // null is the headless backend
    EXPECT_EQ(sys_drawBackend(sys), headless);
}

// ---- the platform record ----

namespace platform_fake {
// What the fake keeps between calls, given to each of them as `user`.
struct State {
    int clicks = 0;  // waiting to be read
    double slept = 0.0;
    int sprites = 0;
    int place = -1;  // the repeat place the keyboard's last sample was given
};
State* state(void* user) {
    _users.insert(user);
    return static_cast<State*>(user);
}
// Each sample presses v and m, in the place the last sample was asked for (kept in the state).
SysKeySet keyStep(void* user, int place) {
    state(user)->place = place;
    return {1u << INPUT_DIVE, 1u << UIKEY_HISTORY | 1u << UIKEY_ANYKEY};
}
Point mousePos(void* user) {
    state(user);
    return {12, 34};
}
bool mouseClicked(void* user, Point* at) {
    State* s = state(user);
    if (s->clicks == 0) return false;
    --s->clicks;
    *at = {56, 78};
    return true;
}
double getTime(void* user) {
    state(user);
    return 42.5;
}
void sleep(void* user, double seconds) { state(user)->slept += seconds; }
bool shouldClose(void* user) {
    state(user);
    return true;
}
void drawSprite(void* user, SpriteData, Point, Point) { ++state(user)->sprites; }
}  // namespace platform_fake

TEST(Platform, HeadlessUntilARecordIsInstalledWhichThenGetsEveryCallUntilTakenBack) {
    // A state of its own: its input tables start with nothing held, whatever ran before.
    SysState own = sys_newState();
    SysState* sys = &own;
    ASSERT_EQ(sys_platform(sys), sys_headlessPlatform());
    EXPECT_EQ(sys_mousePos(sys), (Point{-1, -1}));
    Point at{-5, -5};
    sys_updateUi(sys);
    EXPECT_FALSE(sys_clicked(sys, &at));
    EXPECT_EQ(at, (Point{-5, -5}));
    EXPECT_FALSE(sys_shouldClose(sys));
    const double before = sys_getTime(sys);
    sys_sleep(sys, 0.002);
    EXPECT_GE(sys_getTime(sys) - before, 0.002) << "the headless clock is the real one and sleep waits";

    SysPlatform fake = *sys_headlessPlatform();
    fake.draw.drawSprite = platform_fake::drawSprite;
    fake.keyStep = platform_fake::keyStep;
    fake.mousePos = platform_fake::mousePos;
    fake.mouseClicked = platform_fake::mouseClicked;
    fake.getTime = platform_fake::getTime;
    fake.sleep = platform_fake::sleep;
    fake.shouldClose = platform_fake::shouldClose;
    platform_fake::State faked;
    _users.clear();
    sys_setPlatform(sys, &fake, &faked);
    sys_setInputSource(sys, nullptr, nullptr);  // the keyboard: the platform's
    sys_setRepeatPlace(sys, 7);
    sys_update(sys);
    sys_updateUi(sys);
    EXPECT_TRUE(sys_inputPressed(sys, INPUT_DIVE));
    EXPECT_TRUE(sys_uiPressed(sys, UIKEY_HISTORY));
    EXPECT_EQ(faked.place, 7) << "the keyboard is told where its presses go";
    EXPECT_FALSE(sys_clicked(sys, &at));
    faked.clicks = 1;
    sys_updateUi(sys);
    EXPECT_TRUE(sys_clicked(sys, &at));
    EXPECT_TRUE(sys_clicked(sys, &at)) << "read as often as asked within the sample";
    EXPECT_EQ(at, (Point{56, 78}));
    sys_updateUi(sys);
    EXPECT_FALSE(sys_clicked(sys, &at)) << "one click, one sample";
    sys_drawSprite(sys, FONT_SPRITE, {1, 1}, {2, 2});
    EXPECT_EQ(faked.sprites, 1);
    EXPECT_EQ(sys_mousePos(sys), (Point{12, 34}));
    EXPECT_EQ(sys_getTime(sys), 42.5);
    sys_sleep(sys, 0.5);
    EXPECT_EQ(faked.slept, 0.5);
    EXPECT_TRUE(sys_shouldClose(sys));
    // Every call of the record, the drawing's among them, was given the user it was installed with.
    EXPECT_EQ(_users, (std::set<const void*>{&faked}));

    sys_setPlatform(sys, nullptr, nullptr);
    EXPECT_EQ(sys_platform(sys), sys_headlessPlatform());
    sys_update(sys);
    sys_updateUi(sys);
    EXPECT_FALSE(sys_inputDown(sys, INPUT_DIVE));
    EXPECT_FALSE(sys_uiPressed(sys, UIKEY_HISTORY));
    EXPECT_FALSE(sys_shouldClose(sys));
}

}  // namespace
