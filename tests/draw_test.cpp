// The message log and the drawing of one frame, through a recording drawing backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/game_local.h"
#include "game/spawn.h"
#include "support/draw_recorder.h"
#include "support/fixture.h"
#include "support/log_capture.h"
#include "world/tilemap.h"

namespace {
// Tiles are stored row by row, so {5, 4} is element 5 + 4 * MAP_WIDTH. The result is a reference
// into the fathom, which lets tests set flags through it; `p` must lie on the map.
Tile& tileAt(FathomData& f, Point p) { return f.tileMap.tiles[p.x + p.y * MAP_WIDTH]; }

// Sprites drawn other than the background cells laid under glyphs that cover another.
int glyphCount(const DrawRecorder* recorder) {
    // Each true comparison adds 1. Strings are left out by the kind test, so messages and status
    // texts do not change the count.
    int n = 0;
    for (const DrawCall& c : draw_recorder_calls(recorder))
        n += c.kind == DrawCall::SPRITE && c.frame != FONT_COVER_FRAME;
    return n;
}

// True when the call just before the sprite `frame` at `pos` fills that cell with the background.
bool coveredBefore(const DrawRecorder* recorder, Point pos, Point frame) {
    // The search starts at 1 because it looks back at calls[i - 1]. The first matching sprite
    // decides the answer, and a sprite that was never drawn gives false.
    const std::vector<DrawCall>& calls = draw_recorder_calls(recorder);
    for (size_t i = 1; i < calls.size(); ++i)
        if (calls[i].kind == DrawCall::SPRITE && calls[i].pos == pos && calls[i].frame == frame)
            return calls[i - 1].kind == DrawCall::SPRITE && calls[i - 1].pos == pos &&
                   calls[i - 1].frame == FONT_COVER_FRAME;
    return false;
}
}  // namespace

// ---- the message log ------------------------------------------------------------------------

TEST(Messages, ALeadingLowerCaseLetterIsCapitalisedAndNothingElse) {
    // Just the first character is looked at: a digit or a quotation mark there leaves the text as
    // it is, even when a letter follows. The empty string still takes up a line of its own.
    const auto context = fixture_newContext();
    GameContext* ctx = context.get();
    struct Case { const char* text; const char* shown; };
    const Case cases[] = {{"you bite the turtle.", "You bite the turtle."},
                          {"zap", "Zap"},
                          {"3 bubbles pop.", "3 bubbles pop."},
                          {"\"ah\"", "\"ah\""},
                          {"Already upper.", "Already upper."},
                          {"", ""}};
    // Starting from zero makes messages[i] line up with cases[i].
    _game_interface(ctx)->numMessages = 0;
    for (const Case& c : cases) game_addGlobalMessage(ctx, "%s", c.text);
    // This must be an assertion that stops the test, since the loop below runs to numMessages and
    // would read past the end of `cases` if there were more messages than cases.
    ASSERT_EQ(_game_interface(ctx)->numMessages, static_cast<int>(std::size(cases)));
    for (int i = 0; i < _game_interface(ctx)->numMessages; ++i) EXPECT_STREQ(_game_interface(ctx)->messages[i], cases[i].shown) << cases[i].text;
}

// Formatting comes first, then capitalisation and the cut. Of 80 letters 59 remain, the first of
// them raised: one 'X' and 58 'x'.
TEST(Messages, FormatsAndCutsLongLinesAtFiftyNineCharacters) {
    const auto context = fixture_newContext();
    GameContext* ctx = context.get();
    _game_interface(ctx)->numMessages = 0;
    game_addGlobalMessage(ctx, "the %s hits %s for %d.", "kraken", "you", 12);
    EXPECT_STREQ(_game_interface(ctx)->messages[0], "The kraken hits you for 12.");
    const std::string longText(80, 'x');
    game_addGlobalMessage(ctx, "%s", longText.c_str());
    EXPECT_EQ(std::string(_game_interface(ctx)->messages[1]), "X" + std::string(58, 'x'));
}

TEST(Messages, TheTwentyFirstLineIsDroppedWithALogLine) {
    const auto context = fixture_newContext();
    GameContext* ctx = context.get();
    _game_interface(ctx)->numMessages = 0;
    for (int i = 0; i < 20; ++i) game_addGlobalMessage(ctx, "line %d", i);
    const std::string log = capture_log(&ctx->sys.log, [&] { game_addGlobalMessage(ctx, "one too many"); });
    EXPECT_NE(log.find("Not enough space for messages."), std::string::npos);
    EXPECT_EQ(_game_interface(ctx)->numMessages, 20);
    EXPECT_STREQ(_game_interface(ctx)->messages[19], "Line 19");
}

TEST(Messages, APlacedMessageIsKeptOnlyWhenTheDiverSeesThePlace) {
    const auto context = fixture_newContext();
    GameContext* ctx = context.get();
    // Static storage keeps this large struct off the stack. Its tile map is reset in the next
    // statement, after which {4, 4} is made the one visible cell.
    static FathomData fathom;
    fathom.tileMap = tilemap_null_tileMap();
    tileAt(fathom, {4, 4}).visible = true;
    _game_interface(ctx)->numMessages = 0;
    // The second position needs a bounds check of its own: {-1, 4} would index element 4 *
    // MAP_WIDTH - 1, which is the last cell of row 3 and so a real tile. All three calls run
    // inside the capture so that the two refusals can be shown to log nothing.
    const std::string log = capture_log(&ctx->sys.log, [&] {
        game_addMessage(ctx, &fathom, {5, 4}, "the turtle bites the anemone.");  // out of sight
        game_addMessage(ctx, &fathom, {-1, 4}, "off the map");
        game_addMessage(ctx, &fathom, {4, 4}, "the %s bites you.", "turtle");
    });
    EXPECT_EQ(log, "");  // dropped silently
    ASSERT_EQ(_game_interface(ctx)->numMessages, 1);
    EXPECT_STREQ(_game_interface(ctx)->messages[0], "The turtle bites you.");
}

// ---- the scene ------------------------------------------------------------------------------

namespace {
// The current fathom: open water, unseen, a diver at (5, 5) seeing the cells x 3..8 of row 5.
class SceneTest : public testing::Test {
protected:
    // The context and the recorder already exist here, as they come from the member initialisers.
    // Slots are emptied before the diver is put in slot 0; the other order would wipe the diver.
    void SetUp() override {
        game = std::make_unique<GameData>();
        // Index 19 is shown as "fathoms: 200", because the depth line prints ten times the index
        // plus one.
        game->current = 19;
        f = &game->fathoms[19];
        for (Entity& e : f->entities) e = game_null_entity();
        for (Item& item : f->items) item = game_null_item();
        f->tileMap = tilemap_null_tileMap();
        for (int x = 3; x <= 8; ++x) tileAt(*f, {x, 5}).seen = tileAt(*f, {x, 5}).visible = true;
        f->entities[0] = spawn_entity(&ctx->sys, ET_SCUBA);
        f->entities[0].active = true;
        f->entities[0].pos = {5, 5};
        _game_interface(ctx)->numMessages = 0;
        // The recorder is emptied last so that a test's counts cover its own game_draw calls and
        // nothing from the set-up.
        draw_recorder_clear(&recorder);
    }
    Entity& diver() { return f->entities[0]; }
    // The counter is raised before use, so the first creature goes into slot 1 and the diver keeps
    // slot 0. The returned reference points into the fathom's array and stays good while `game`
    // lives.
    Entity& add(EntityType type, Point pos) {
        Entity& e = f->entities[++numEntities];
        e = spawn_entity(&ctx->sys, type);
        e.active = true;
        e.pos = pos;
        return e;
    }
    // The caller chooses the slot, and using the same one twice replaces the first item. The
    // second argument, 2, must match the one in the expectations, since getFrameFromAscii makes
    // the frame from both.
    void addItem(int slot, char glyph, Point pos) {
        Item& item = f->items[slot];
        item.active = true;
        item.sprite = FONT_SPRITE;
        item.type = IT_CONCH;
        item.frame = getFrameFromAscii(glyph, 2);
        item.pos = pos;
    }
    // Index in the call list of the sprite drawn at `pos` with `frame`, or -1.
    int spriteIndex(Point pos, Point frame) const {
        // The index is the position in drawing order, so comparing two results tells which sprite
        // was painted over the other. With several matches the earliest is returned.
        const auto& calls = draw_recorder_calls(&recorder);
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == DrawCall::SPRITE && calls[i].pos == pos && calls[i].frame == frame)
                return static_cast<int>(i);
        return -1;
    }
    // The order of these members matters. `ctx` and `recorder` are initialised from `context`, so
    // it has to be declared first, and being declared first it is also destroyed after the
    // recorder that points into it.
    std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    DrawRecorder recorder{&ctx->sys};
    std::unique_ptr<GameData> game;
    FathomData* f = nullptr;
    int numEntities = 0;
};
}  // namespace

// The offset {0, 1} moves the map down by one row, so the map cell {35, 3} is looked for at {35,
// 4}. Expected positions below are screen cells, while the set-up uses map cells.
TEST_F(SceneTest, MapItemsAndCreaturesInViewAreDrawnOneRowDown) {
    // Assigning a whole tile replaces its flags too, so `seen` has to be set after the rock is
    // placed.
    tileAt(*f, {35, 3}) = tilemap_rockTile();
    tileAt(*f, {35, 3}).seen = true;                      // remembered
    tileAt(*f, {8, 5}) = tilemap_rockTile();              // in view
    // SetUp had already marked this cell as seen and visible, but the rock tile just assigned
    // overwrote both flags.
    tileAt(*f, {8, 5}).seen = tileAt(*f, {8, 5}).visible = true;
    addItem(0, '&', {6, 5});                              // under a creature
    addItem(1, '=', {7, 5});                              // in view
    addItem(2, '$', {20, 5});                             // out of view
    const Entity& turtle = add(ET_TURTLE, {6, 5});
    add(ET_KRAKEN, {20, 6});                              // out of view
    game_draw(ctx, game.get(), {0, 1});

    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {0, 1})->frame, (Point{64, 0}));   // never seen
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {35, 4})->frame, (Point{67, 1}));  // remembered rock
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {8, 6})->frame, (Point{66, 1}));   // rock in view
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {7, 6})->frame, getFrameFromAscii('=', 2));
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {5, 6})->frame, diver().frame);
    // The creature covers the item it stands on: drawn after it.
    const int itemCall = spriteIndex({6, 6}, getFrameFromAscii('&', 2));
    const int turtleCall = spriteIndex({6, 6}, turtle.frame);
    // A missing item would give -1, and any drawn turtle would then pass the comparison that
    // follows. The turtle needs no such check, as -1 can't be greater than a valid index.
    ASSERT_NE(itemCall, -1);
    EXPECT_GT(turtleCall, itemCall);
    // Out of view: only the unseen map cell is drawn there.
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {20, 6})->frame, (Point{64, 0}));
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {20, 7})->frame, (Point{64, 0}));
    // 1200 cells, 2 items and 2 entities in view, 5 inventory glyphs.
    EXPECT_EQ(glyphCount(&recorder), 1200 + 2 + 2 + 5);
    // Whatever lies on the map hides the map cell and anything drawn there before.
    EXPECT_TRUE(coveredBefore(&recorder, {6, 6}, getFrameFromAscii('&', 2)));
    EXPECT_TRUE(coveredBefore(&recorder, {6, 6}, turtle.frame));
    EXPECT_TRUE(coveredBefore(&recorder, {5, 6}, diver().frame));
}

// Message i is drawn at column 0 of row i even though the offset {3, 2} shifts the map, so here
// the messages are partly clear of the map and partly over it.
TEST_F(SceneTest, MessagesSitAtTheTopWhateverTheOffset) {
    game_addGlobalMessage(ctx, "first");
    game_addGlobalMessage(ctx, "second");
    game_draw(ctx, game.get(), {3, 2});
    for (int i = 0; i < 2; ++i) {
        const DrawCall* line = draw_recorder_stringAt(&recorder, {0, i});
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text, i == 0 ? "First" : "Second");
        EXPECT_EQ(line->colour, 1);
    }
    // Every character of a message hides the map cell beneath it, spaces included, and so does
    // the cell after it: a line once ran straight into the rock beside its last letter.
    game_addGlobalMessage(ctx, "%s", std::string(MESSAGE_LENGTH - 1, 'x').c_str());  // the longest line
    // The earlier frame covered the same cells, so without this call the counts below would come
    // out too high.
    draw_recorder_clear(&recorder);
    game_draw(ctx, game.get(), {3, 2});
    // Counting the covers, rather than looking for one, lets the test demand exactly one per cell
    // and none past the end of the line.
    const auto covers = [&](Point at) {
        int n = 0;
        for (const DrawCall& c : draw_recorder_calls(&recorder))
            n += c.kind == DrawCall::SPRITE && c.frame == FONT_COVER_FRAME && c.pos == at;
        return n;
    };
    struct Case { int row; int length; };
    for (const Case& c : {Case{0, 5}, Case{1, 6}, Case{2, MESSAGE_LENGTH - 1}}) {
        // The bound includes x == length, the blank cell after the text. For "First" with 5
        // letters, columns 0 to 5 are covered once and column 6 is not covered.
        for (int x = 0; x <= c.length && x < MESSAGE_LENGTH; ++x) EXPECT_EQ(covers({x, c.row}), 1) << c.row << "," << x;
        EXPECT_EQ(covers({c.length + 1, c.row}), 0) << c.row;
    }
}

// Inventory slot i has its label at column 40 + 4 * i and its glyph two columns further. Slot 1 is
// thus at 44 and 46, and slot 3 at 52 and 54. The worn charm in slot 3 turns its label to colour
// 4, while the unworn doubloon's label keeps colour 2.
TEST_F(SceneTest, StatusLinesShowTheDiverAtTheirColumns) {
    diver().inventory[1] = spawn_item(&ctx->sys, game.get(), IT_DOUBLOON);
    diver().inventory[1].active = true;
    Item worn = spawn_item(&ctx->sys, game.get(), IT_CHARM);
    worn.active = worn.worn = true;
    diver().inventory[3] = worn;
    game_draw(ctx, game.get(), {0, 1});

    struct Case { Point pos; const char* text; int colour; };
    const Case cases[] = {
        {{0, 21}, "  O2: 100/100", 2},
        {{14, 21}, "str: 4", 2},
        {{0, 22}, " lvl:  1       xp: 0/4", 2},
        {{48, 22}, "fathoms: 200", 2},
        {{40, 21}, "1:", 2}, {{44, 21}, "2:", 2}, {{48, 21}, "3:", 2}, {{52, 21}, "4:", 4}, {{56, 21}, "5:", 2},
    };
    for (const Case& c : cases) {
        const DrawCall* call = draw_recorder_stringAt(&recorder, c.pos);
        ASSERT_NE(call, nullptr) << c.text;
        EXPECT_EQ(call->text, c.text);
        EXPECT_EQ(call->colour, c.colour) << c.text;
    }
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {46, 21})->frame, getFrameFromAscii('$', 5));
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {54, 21})->frame, worn.frame);
    // An empty slot still produces a sprite call, one of zero size. This is why the glyph counts
    // in these tests add 5 for the inventory however many items are carried.
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {42, 21})->sprite.size, (Point{0, 0}));  // an empty slot

    // The status lines follow the offset, but the depth and the inventory keep their columns.
    game->fathoms[0] = *f;
    // The frame is now drawn from the copy in fathom 0, whose index gives (0 + 1) * 10, so the
    // line reads "fathoms: 10". `f` still points at fathom 19, and changes made through it would
    // no longer show.
    game->current = 0;
    draw_recorder_clear(&recorder);
    game_draw(ctx, game.get(), {3, 2});
    // The first status row is 20 below the offset's y and the second 21 below, so with {3, 2} they
    // are rows 22 and 23. The depth and the inventory follow this vertical shift but not the shift
    // by 3 columns.
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {3, 22})->text, "  O2: 100/100");
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {17, 22})->text, "str: 4");
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {3, 23})->text, " lvl:  1       xp: 0/4");
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {48, 23})->text, "fathoms: 10");
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {40, 22})->text, "1:");
}

// The quarter is rounded down. With a maximum of 10 it is 2, so 2/10 keeps colour 2 although it is
// only a fifth, and 1/10 turns to colour 6. At exactly the quarter, 25/100, the line does not
// change, and a value above the maximum is printed as it stands.
TEST_F(SceneTest, TheOxygenLineTurnsCoralBelowAQuarter) {
    struct Case { int o2, maxo2, colour; const char* text; };
    const Case cases[] = {{20, 100, 6, "  O2:  20/100"}, {24, 100, 6, "  O2:  24/100"},
                          {25, 100, 2, "  O2:  25/100"}, {2, 10, 2, "  O2:   2/ 10"},
                          {1, 10, 6, "  O2:   1/ 10"},   {150, 100, 2, "  O2: 150/100"}};
    for (const Case& c : cases) {
        diver().o2 = c.o2;
        diver().maxo2 = c.maxo2;
        // draw_recorder_stringAt would otherwise have lines of earlier passes at the same position
        // to choose from.
        draw_recorder_clear(&recorder);
        game_draw(ctx, game.get(), {0, 1});
        const DrawCall* line = draw_recorder_stringAt(&recorder, {0, 21});
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text, c.text);
        EXPECT_EQ(line->colour, c.colour) << c.o2 << "/" << c.maxo2;
    }
}

// The level is stored from zero, so 3 is shown as 4. The number after the slash depends on the
// level: it is 54 here and 4 for a diver at level 0.
TEST_F(SceneTest, LevelLineShowsLevelPlusOneAndTheNextThreshold) {
    diver().level = 3;
    diver().xp = 40;
    game_draw(ctx, game.get(), {0, 1});
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {0, 22})->text, " lvl:  4       xp: 40/54");
}

// Blindness removes the map, items and other creatures from the frame, even those on visible
// cells. What is left is 1 diver and 5 inventory glyphs, with the messages and status strings
// drawn as before.
TEST_F(SceneTest, ABlindDiverSeesOnlyItselfTheLogAndTheStatusLines) {
    tileAt(*f, {35, 3}).seen = true;
    addItem(0, '&', {7, 5});
    add(ET_TURTLE, {6, 5});
    diver().blindTimer = 2;
    game_addGlobalMessage(ctx, "you are blinded!");
    game_draw(ctx, game.get(), {0, 1});
    EXPECT_EQ(glyphCount(&recorder), 1 + 5);  // the diver and the inventory glyphs
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {5, 6})->frame, diver().frame);
    EXPECT_EQ(draw_recorder_spriteAt(&recorder, {6, 6}), nullptr);
    EXPECT_EQ(draw_recorder_stringAt(&recorder, {0, 0})->text, "You are blinded!");
    EXPECT_NE(draw_recorder_stringAt(&recorder, {0, 21}), nullptr);

    // Nothing else in the fathom changes, so the next frame must bring everything back: 1200
    // cells, 1 item, 2 creatures and 5 inventory glyphs, 1208 in all.
    diver().blindTimer = 0;  // sight returns
    draw_recorder_clear(&recorder);
    game_draw(ctx, game.get(), {0, 1});
    EXPECT_NE(draw_recorder_spriteAt(&recorder, {6, 6}), nullptr);
    EXPECT_EQ(glyphCount(&recorder), 1200 + 1 + 2 + 5);
}

// Clearing the active flag is enough to lose the status lines, though the record stays in slot 0.
// No strings at all are expected because SetUp also emptied the message log. The turtle is still
// drawn, as its cell keeps its visible flag.
TEST_F(SceneTest, WithoutALivingDiverThereIsNoStatusLine) {
    diver().active = false;
    add(ET_TURTLE, {6, 5});
    game_draw(ctx, game.get(), {0, 1});
    EXPECT_EQ(draw_recorder_count(&recorder, DrawCall::STRING), 0);
    EXPECT_NE(draw_recorder_spriteAt(&recorder, {6, 6}), nullptr);
}

TEST_F(SceneTest, TheDiverIsFoundByItsFlagAndDecidesBlindness) {
    EXPECT_EQ(_get_playerIndex(f), 0);
    EXPECT_FALSE(_game_isBlind(f));
    // The swap puts the diver in slot 7 and a null entity in slot 0, so a lookup that trusted slot
    // 0 would fail here.
    std::swap(f->entities[0], f->entities[7]);
    f->entities[7].blindTimer = 1;
    EXPECT_EQ(_get_playerIndex(f), 7);
    EXPECT_TRUE(_game_isBlind(f));
    // The record still has its player flag and a blindTimer of 1, so both functions have to check
    // the active flag before they count it.
    f->entities[7].active = false;  // a departed diver's record counts for nothing
    EXPECT_EQ(_get_playerIndex(f), -1);
    EXPECT_FALSE(_game_isBlind(f));
}
