// Small hand-built fathoms for tests of the rules, and scripts for the two inputs the rules read:
// the random source and the keys of one update step.
//
// A fixture fathom is an open room: rock on the map's outer ring, open water inside, every cell
// seen and visible (so that every message at a place is shown), no creatures and no items.
// Creatures and items are placed by hand, so that a test names the exact draws that lead to its
// outcome. Depends on the game module only; never draws a random number itself. Every rule runs
// on the context a test makes (fixture_newContext), which no other test sees.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "game/spawn.h"

// ---- contexts, fathoms and games ---------------------------------------------------------------

// A fresh rules context (game_newContext) on the heap: headless, keys up, the default hooks.
std::unique_ptr<GameContext> fixture_newContext();

// Empty tables and an open room (see the banner); `visible` false leaves every cell unseen.
void fixture_openRoom(FathomData* fathom, bool visible = true);
// A whole game (1.4 MB, so on the heap): magic and version set, fathom 0 current, every fathom an
// open room, appearances dealt in kind order (charm or conch kind k looks like subtype k).
std::unique_ptr<GameData> fixture_newGame();
// Sets one cell's type, keeping its seen and visible flags.
void fixture_setTile(FathomData* fathom, Point p, TileType type);
// Shows or hides one cell from the diver.
void fixture_setVisible(FathomData* fathom, Point p, bool visible);

// ---- creatures and items ------------------------------------------------------------------------

// Stores `e` in `slot`, active, on `pos`, with turn = slot so that the table stays in slot order.
// Returns the slot's record. Nothing is re-sorted.
Entity* fixture_put(FathomData* fathom, int slot, Entity e, Point pos);
// A creature from its template; the mermaid's name draw is answered with "mermaid".
Entity fixture_creature(EntityType type);
// Items made without draws, active, not worn unless asked.
Item fixture_charm(CharmSubType kind, ItemSubtype look, bool worn = false);
Item fixture_conch(ConchSubType kind, ItemSubtype look);
Item fixture_doubloon();
// Active floor items lying on `p`, in floor slot order.
std::vector<Item> fixture_itemsAt(const FathomData* fathom, Point p);
// Active entities in the table.
int fixture_countActive(const FathomData* fathom);

// ---- the interface state ------------------------------------------------------------------------

// Empties the message log and every prompt.
void fixture_resetInterface(GameContext* ctx);
// The message log as it stands.
std::vector<std::string> fixture_messages(const GameContext* ctx);

// ---- scripted draws -----------------------------------------------------------------------------

// While alive, every sys_randint(max) of the context's generator takes the next scripted draw,
// which must name that same max: a draw with another max, or one past the end of the script,
// fails the test (and answers 0). Draws left over when it dies fail the test too. A script made
// while another is alive takes over until it dies, then hands back: an empty script held for a
// whole test therefore fails any draw that no inner script names.
class ScriptedDraws {
public:
    struct Draw {
        int max;
        int value;
    };
    explicit ScriptedDraws(GameContext* ctx, std::initializer_list<Draw> draws = {});
    ~ScriptedDraws();
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;
    // Appends more draws, for scripts built in steps.
    void add(std::initializer_list<Draw> draws);
    // Draws not yet taken.
    int remaining() const { return static_cast<int>(draws_.size() - next_); }
    // The next scripted draw, checked against `max` (the random source calls this).
    int take(int max);

private:
    static int source(void* self, int max);
    std::vector<Draw> draws_;
    size_t next_ = 0;
    SysState* sys_;
    SysRandomSource previous_;
};

// ---- scripted keys ------------------------------------------------------------------------------

// Runs one update step in which exactly `keys` go down (after a step with every key up), so that
// each of them, and INPUT_ANY when any is given, reads as pressed.
void fixture_press(GameContext* ctx, const std::vector<Input>& keys);
// Stops scripting keys: every key reads as up.
void fixture_releaseKeys(GameContext* ctx);

// ---- a base for rule tests ----------------------------------------------------------------------

// A fresh context and fixture game with fathom 0 current, an empty log, no prompts, and an empty
// draw script held for the whole test, so that any draw the test does not script fails it.
class FixtureTest : public ::testing::Test {
protected:
    std::unique_ptr<GameContext> context = fixture_newContext();
    GameContext* ctx = context.get();
    std::unique_ptr<GameData> game = fixture_newGame();
    FathomData* fathom = &game->fathoms[0];
    ScriptedDraws noDraws{ctx};
};
