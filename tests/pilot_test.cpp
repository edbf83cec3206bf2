// The pilot: routes over what the diver knows, explore's choice of the unknown, travel through the
// real keys, the stop rules, the danger line, and proof that none of it changes the game or draws
// a random number.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interface/pilot.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "world/tilemap.h"

namespace {

// Names each row of a table of cases by its `name`.
struct {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
} _caseName;

// ---- fathoms drawn as text ----------------------------------------------------------------------

// Draws rows from the top of fathom 0; everything beyond the drawing is seen rock. '#' rock,
// '.' open water, '~' seaweed, '?' open water never seen, '@' the diver, 'T' travel's target
// (open water), 'c' a whitebait in view, 'C' a whitebait in view that is also the target, 'h' a
// whitebait on a remembered cell out of view. Seen cells are in view, but for 'h'.
Point _drawFathom(GameData* game, const std::vector<std::string>& rows) {
    FathomData* fathom = &game->fathoms[0];
    fixture_openRoom(fathom);
    Point target{-1, -1};
    int slot = 1;
    for (int y = 0; y < MAP_HEIGHT; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x) {
            const bool drawn = y < static_cast<int>(rows.size()) && x < static_cast<int>(rows[y].size());
            const char c = drawn ? rows[y][x] : '#';
            Tile& t = fathom->tileMap.tiles[y * MAP_WIDTH + x];
            t = c == '#' ? tilemap_rockTile() : c == '~' ? tilemap_seaweedTile() : tilemap_waterTile();
            t.seen = c != '?';
            t.visible = t.seen && c != 'h';
            if (c == '@') fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {x, y});
            if (c == 'c' || c == 'C' || c == 'h') fixture_put(fathom, slot++, fixture_creature(ET_WHITEBAIT), {x, y});
            if (c == 'T' || c == 'C') target = {x, y};
        }
    return target;
}

// The drawn part of fathom 0 as the diver knows it now: '?' never seen, '#', '.', '~', 'c' for a
// creature, '*' on every cell the diver entered and '@' where it began.
std::string _picture(const GameData* game, const std::vector<std::string>& rows, const std::vector<Point>& path,
                     Point start) {
    const FathomData& fathom = game->fathoms[0];
    std::vector<std::string> out;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        std::string line;
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
            const Tile& t = fathom.tileMap.tiles[y * MAP_WIDTH + x];
            line += !t.seen ? '?' : t.type == TILE_WALL ? '#' : t.type == TILE_HIDE ? '~' : '.';
        }
        out.push_back(line);
    }
    for (const Entity& e : fathom.entities)
        if (e.active && !e.player) out[e.pos.y][e.pos.x] = 'c';
    for (Point p : path) out[p.y][p.x] = '*';
    out[start.y][start.x] = '@';
    std::string joined;
    for (const std::string& line : out) joined += line + "\n";
    return joined;
}

struct Walk {
    std::string picture;
    PilotStop stop;  // PILOT_STOP_NONE when the steps ran out first
};

// Follows the pilot for at most `steps` steps, moving the diver by hand (no rules, no turns) and
// showing it the four cells around each cell it enters, the least that any view shows.
Walk _walk(GameData* game, const std::vector<std::string>& rows, Pilot pilot, int steps) {
    FathomData* fathom = &game->fathoms[0];
    Entity* diver = &fathom->entities[0];
    const Point start = diver->pos;
    std::vector<Point> path;
    PilotStop stop = PILOT_STOP_NONE;
    for (int i = 0; i < steps; ++i) {
        const PilotStep step = pilot_next(&pilot, game);
        if (step.stop != PILOT_STOP_NONE) {
            stop = step.stop;
            break;
        }
        diver->pos = pointAddPoint(diver->pos, directionToPoint(step.direction));
        path.push_back(diver->pos);
        for (int d = DIR_UP; d <= DIR_LEFT; ++d) {
            const int index = tilemap_indexFromTilePosition(
                &fathom->tileMap, pointAddPoint(diver->pos, directionToPoint(static_cast<Direction>(d))));
            if (index >= 0) fathom->tileMap.tiles[index].seen = fathom->tileMap.tiles[index].visible = true;
        }
    }
    return {_picture(game, rows, path, start), stop};
}

std::string _joined(const std::vector<std::string>& rows) {
    std::string joined;
    for (const std::string& line : rows) joined += line + "\n";
    return joined;
}

// ---- routes, explore and travel on drawn fathoms ------------------------------------------------

struct RouteCase {
    const char* name;
    bool explore;  // else travel to the drawn target
    int steps;
    std::vector<std::string> map;
    std::vector<std::string> picture;  // after the walk
    PilotStop stop;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Route : public FixtureTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(Route, FollowsTheCheapestKnownWay) {
    const RouteCase& c = GetParam();
    Pilot pilot = pilot_new();
    const Point target = _drawFathom(game.get(), c.map);
    if (c.explore)
        pilot_explore(&pilot);
    else
        pilot_travel(&pilot, target);
    const Walk walk = _walk(game.get(), c.map, pilot, c.steps);
    EXPECT_EQ(walk.picture, _joined(c.picture));
    EXPECT_EQ(walk.stop, c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Travel, Route,
    testing::Values(
        RouteCase{"RoundTheRock", false, 20,
                  {"#########",
                   "#@.#..T.#",
                   "#.##.####",
                   "#....####",
                   "#########"},
                  {"#########",
                   "#@.#***.#",
                   "#*##*####",
                   "#****####",
                   "#########"},
                  PILOT_STOP_ARRIVED},
        // Three seaweed cells cost as much as nine of water: the eight-cell way round is cheaper.
        RouteCase{"RoundThickSeaweed", false, 20,
                  {"#######",
                   "#@~~~T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@~~~*#",
                   "#*###*#",
                   "#*****#",
                   "#######"},
                  PILOT_STOP_ARRIVED},
        RouteCase{"ThroughThinSeaweed", false, 20,
                  {"#######",
                   "#@.~.T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@****#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  PILOT_STOP_ARRIVED},
        RouteCase{"NeverSeenIsNoWay", false, 20,
                  {"#######",
                   "#@???T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@??.*#",
                   "#*###*#",
                   "#*****#",
                   "#######"},
                  PILOT_STOP_ARRIVED},
        RouteCase{"OnlyThroughTheUnknown", false, 20, {"#@?T#"}, {"#@?.#"}, PILOT_STOP_BLOCKED},
        RouteCase{"RoundACreatureInView", false, 20,
                  {"#######",
                   "#@.c.T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@.c.*#",
                   "#*###*#",
                   "#*****#",
                   "#######"},
                  PILOT_STOP_ARRIVED},
        // The diver does not know of a creature it cannot see: the route leads over its cell
        // until the creature comes into view, and then there is no way.
        RouteCase{"OverACreatureUntilItIsSeen", false, 20, {"#@.h.T#"}, {"#@*c..#"}, PILOT_STOP_BLOCKED},
        // The target is passable under a creature, so the route leads there; the last step would
        // be an attack, so the pilot stops beside it.
        RouteCase{"BesideACreatureOnTheTarget", false, 20, {"#@...C#"}, {"#@***c#"}, PILOT_STOP_BLOCKED}),
    _caseName);

INSTANTIATE_TEST_SUITE_P(
    Explore, Route,
    testing::Values(
        // Two cells from the unknown on the left in a straight line, but six by the way round;
        // five along the open row to the right.
        RouteCase{"NearestByRouteNotByLine", true, 5,
                  {"############",
                   "#?.#@.....?#",
                   "#..#.#######",
                   "#....#######",
                   "############"},
                  {"############",
                   "#?.#@*****.#",
                   "#..#.#######",
                   "#....#######",
                   "############"},
                  PILOT_STOP_NONE},
        // Seaweed makes the right side cost seven: the left, at six, is nearer now. Of its two
        // cells at six, the first in row order.
        RouteCase{"SeaweedMakesTheOtherSideNearer", true, 6,
                  {"############",
                   "#?.#@~....?#",
                   "#..#.#######",
                   "#....#######",
                   "############"},
                  {"############",
                   "#.*#@~....?#",
                   "#.*#*#######",
                   "#.***#######",
                   "############"},
                  PILOT_STOP_NONE},
        // An unseen pocket sealed by rock is nothing left to explore.
        RouteCase{"NothingLeft", true, 5, {"#@..#?#"}, {"#@..#?#"}, PILOT_STOP_EXPLORED},
        RouteCase{"ACreatureInTheOnlyWay", true, 5, {"#@.c.?#"}, {"#@.c.?#"}, PILOT_STOP_BLOCKED}),
    _caseName);

// Explore to the end on generated caves with the real view: it stops only when every open cell
// has been seen, never steps into rock, and never wanders for ever.
TEST(PilotExplore, SeesEveryOpenCellOfGeneratedCaves) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const std::unique_ptr<GameContext> ctx = fixture_newContext();  // draws from its generator
        sys_seedRandom(&ctx->sys, seed);
        auto game = fixture_newGame();
        FathomData* fathom = &game->fathoms[0];
        fathom->tileMap = tilemap_generate(&ctx->sys);
        int first = 0;
        while (fathom->tileMap.tiles[first].type == TILE_WALL) ++first;
        Entity* diver =
            fixture_put(fathom, 0, fixture_creature(ET_SCUBA), tilemap_tilePositionFromIndex(&fathom->tileMap, first));
        tilemap_recalcFov(&fathom->tileMap, diver->pos, 9);

        Pilot pilot = pilot_new();
        pilot_explore(&pilot);
        PilotStep step{};
        int steps = 0;
        while ((step = pilot_next(&pilot, game.get())).stop == PILOT_STOP_NONE && steps < 5 * MAP_TILES) {
            diver->pos = pointAddPoint(diver->pos, directionToPoint(step.direction));
            ASSERT_FALSE(tilemap_collides(&fathom->tileMap, diver->pos));
            tilemap_recalcFov(&fathom->tileMap, diver->pos, 9);
            ++steps;
        }
        EXPECT_EQ(step.stop, PILOT_STOP_EXPLORED);
        EXPECT_STREQ(pilot_stopText(step.stop), "Nothing left to explore.");
        int unseen = 0;
        for (const Tile& t : fathom->tileMap.tiles) unseen += t.type != TILE_WALL && !t.seen;
        EXPECT_EQ(unseen, 0);
    }
}

// Travel through the real keys and rules: each decision pressed as a key is one diver turn, the
// stop rules stay quiet on the way (a cleared welcome line is no message), and it stops on the
// target. Each turn draws only its own cost: any draw of the pilot's would break the script.
using Piloting = FixtureTest;

TEST_F(Piloting, TravelPressesTheKeysAndArrives) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {3, 3});
    for (int y = 1; y <= 4; ++y) fixture_setTile(fathom, {4, y}, TILE_WALL);
    game_addGlobalMessage(ctx, "Welcome to Murk Shoal.");
    Pilot pilot = pilot_new();
    pilot_travel(&pilot, {6, 3});
    int presses = 0;
    for (;;) {
        const PilotStep step = pilot_next(&pilot, game.get());
        if (step.stop != PILOT_STOP_NONE) {
            EXPECT_EQ(step.stop, PILOT_STOP_ARRIVED);
            break;
        }
        ASSERT_LT(presses, 20);
        const PilotWatch before = pilot_watch(ctx, game.get());
        ScriptedDraws cost{ctx, {{diver->speed, 0}}};
        fixture_press(ctx, {pilot_key(step.direction)});
        while (!game_update(ctx, game.get())) {
        }
        ++presses;
        EXPECT_EQ(pilot_check(before, pilot_watch(ctx, game.get()), false), PILOT_STOP_NONE);
    }
    EXPECT_EQ(diver->pos, (Point{6, 3}));
    EXPECT_EQ(presses, 7) << "the shortest way round the rock";
}

// Regression: before a new game's first action nothing is seen (the view is computed after each
// action), and explore said at once that nothing was left. A new seeded game explored as a player would (explore, and again after
// each stop) is nothing but its key presses: the same seed and keys played without the pilot give
// the same record, byte for byte, and the same number of draws. Each game has a context of its
// own, drawing from its generator.
TEST(PilotInPlay, AGameExploredIsItsKeyPresses) {
    TempWorkingDir dir;  // a death deletes the save by name
    const auto newGame = [](GameContext* ctx) {
        auto game = std::make_unique<GameData>();
        std::memset(game.get(), 0, sizeof(GameData));
        sys_seedRandom(&ctx->sys, 8128);
        game_reset_interface(ctx);
        game_reset_gamedata(ctx, game.get());
        return game;
    };
    const auto seen = [](const GameData* game) {
        int count = 0;
        for (const Tile& t : game->fathoms[game->current].tileMap.tiles) count += t.seen;
        return count;
    };
    const auto play = [](GameContext* ctx, GameData* game, Input key) {
        fixture_press(ctx, {key});
        int calls = 0;
        while (!game_update(ctx, game) && ++calls < 1000000) {
        }
    };

    const std::unique_ptr<GameContext> pilotedCtx = fixture_newContext();
    auto piloted = newGame(pilotedCtx.get());
    const int seenAtStart = seen(piloted.get());
    ASSERT_EQ(seenAtStart, 0) << "a new game has seen nothing before its first action";
    std::vector<Input> keys;
    std::vector<PilotStop> stops;
    Pilot pilot = pilot_new();
    pilot_explore(&pilot);
    for (int step = 0; step < 300 && game_anyPlayer(piloted.get()); ++step) {
        const PilotStep next = pilot_next(&pilot, piloted.get());
        PilotStop stop = next.stop;
        if (stop == PILOT_STOP_NONE) {
            const PilotWatch before = pilot_watch(pilotedCtx.get(), piloted.get());
            keys.push_back(pilot_key(next.direction));
            play(pilotedCtx.get(), piloted.get(), keys.back());
            stop = pilot_check(before, pilot_watch(pilotedCtx.get(), piloted.get()), false);
        }
        if (stop == PILOT_STOP_NONE) continue;
        stops.push_back(stop);
        if (stop == PILOT_STOP_EXPLORED) break;
        pilot_explore(&pilot);
    }
    fixture_releaseKeys(pilotedCtx.get());
    const uint64_t draws = sys_randomDraws(&pilotedCtx->sys);
    EXPECT_GT(seen(piloted.get()), seenAtStart + 100) << "it explored";
    EXPECT_FALSE(stops.empty());

    const std::unique_ptr<GameContext> replayedCtx = fixture_newContext();
    auto replayed = newGame(replayedCtx.get());
    for (Input key : keys) play(replayedCtx.get(), replayed.get(), key);
    fixture_releaseKeys(replayedCtx.get());
    EXPECT_EQ(sys_randomDraws(&replayedCtx->sys), draws);
    EXPECT_EQ(std::memcmp(piloted.get(), replayed.get(), sizeof(GameData)), 0);
}

// ---- stop rules ---------------------------------------------------------------------------------

struct StopCase {
    const char* name;
    void (*setup)(GameContext* ctx, GameData* game);   // before the first look
    void (*change)(GameContext* ctx, GameData* game);  // after the diver's step right, before the second look
    bool playerInput;
    PilotStop expected;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public FixtureTest, public testing::WithParamInterface<StopCase> {};

Entity* _diver(GameData* game) { return &game->fathoms[0].entities[0]; }
void _none(GameContext*, GameData*) {}
void _whitebaitAt(GameData* game, int slot, Point p) {
    fixture_put(&game->fathoms[0], slot, fixture_creature(ET_WHITEBAIT), p);
}

TEST_P(Stop, ComparesBeforeAndAfterAStep) {
    const StopCase& c = GetParam();
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    game_addGlobalMessage(ctx, "Welcome to Murk Shoal.");
    c.setup(ctx, game.get());
    const PilotWatch before = pilot_watch(ctx, game.get());
    // What every pilot step does: the command clears the log and the diver moves.
    _game_clearLog(ctx);
    diver->pos.x += 1;
    c.change(ctx, game.get());
    EXPECT_EQ(pilot_check(before, pilot_watch(ctx, game.get()), c.playerInput), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stop,
    testing::Values(
        StopCase{"AQuietStep", _none, _none, false, PILOT_STOP_NONE},
        StopCase{"ACreatureComesIntoView", _none,
                 [](GameContext*, GameData* g) { _whitebaitAt(g, 1, {15, 10}); }, false, PILOT_STOP_CREATURE},
        StopCase{"ASecondOfAKindComesIntoView", [](GameContext*, GameData* g) { _whitebaitAt(g, 1, {15, 10}); },
                 [](GameContext*, GameData* g) { _whitebaitAt(g, 2, {15, 12}); }, false, PILOT_STOP_CREATURE},
        StopCase{"ACreatureInViewMoves", [](GameContext*, GameData* g) { _whitebaitAt(g, 1, {15, 10}); },
                 [](GameContext*, GameData* g) { g->fathoms[0].entities[1].pos = {14, 10}; }, false,
                 PILOT_STOP_NONE},
        StopCase{"ACreatureOutOfView", _none,
                 [](GameContext*, GameData* g) {
                     _whitebaitAt(g, 1, {15, 10});
                     fixture_setVisible(&g->fathoms[0], {15, 10}, false);
                 },
                 false, PILOT_STOP_NONE},
        StopCase{"ACreatureWhileBlind", _none,
                 [](GameContext*, GameData* g) {
                     _diver(g)->blindTimer = 3;
                     _whitebaitAt(g, 1, {15, 10});
                 },
                 false, PILOT_STOP_NONE},
        StopCase{"AMessage", _none,
                 [](GameContext* ctx, GameData*) { game_addGlobalMessage(ctx, "Whitebait missed you."); }, false,
                 PILOT_STOP_MESSAGE},
        // Only the history tells this one from a log left as it was.
        StopCase{"TheSameMessageAgain",
                 [](GameContext* ctx, GameData*) {
                     _game_clearLog(ctx);
                     game_addGlobalMessage(ctx, "Whitebait missed you.");
                 },
                 [](GameContext* ctx, GameData*) { game_addGlobalMessage(ctx, "Whitebait missed you."); }, false,
                 PILOT_STOP_MESSAGE},
        // 100 / 3 is 33: 33 is a third, 32 below it.
        StopCase{"O2DownToAThird", _none, [](GameContext*, GameData* g) { _diver(g)->o2 = 33; }, false,
                 PILOT_STOP_NONE},
        StopCase{"O2BelowAThird", _none, [](GameContext*, GameData* g) { _diver(g)->o2 = 32; }, false,
                 PILOT_STOP_LOW_O2},
        StopCase{"O2AlreadyLow", [](GameContext*, GameData* g) { _diver(g)->o2 = 32; },
                 [](GameContext*, GameData* g) { _diver(g)->o2 = 30; }, false, PILOT_STOP_NONE},
        StopCase{"AnItemUnderTheDiver", _none,
                 [](GameContext* ctx, GameData* g) {
                     game_placeAt(ctx, &g->fathoms[0], fixture_doubloon(), _diver(g)->pos);
                 },
                 false, PILOT_STOP_ITEM},
        StopCase{"TheStepWentNowhere", _none, [](GameContext*, GameData* g) { _diver(g)->pos.x -= 1; }, false,
                 PILOT_STOP_BLOCKED},
        StopCase{"TheDiverDied", _none, [](GameContext*, GameData* g) { *_diver(g) = game_null_entity(); }, false,
                 PILOT_STOP_NO_DIVER},
        StopCase{"AKeyOrClick", _none, _none, true, PILOT_STOP_INTERRUPTED},
        // Several at once: the player's own key first, then the most telling reason.
        StopCase{"AKeyBeatsACreature", _none, [](GameContext*, GameData* g) { _whitebaitAt(g, 1, {15, 10}); },
                 true, PILOT_STOP_INTERRUPTED},
        StopCase{"ACreatureBeatsItsMessage", _none,
                 [](GameContext* ctx, GameData* g) {
                     _whitebaitAt(g, 1, {15, 10});
                     game_addGlobalMessage(ctx, "Whitebait missed you.");
                 },
                 false, PILOT_STOP_CREATURE},
        StopCase{"AnItemBeatsItsMessage", _none,
                 [](GameContext* ctx, GameData* g) {
                     game_placeAt(ctx, &g->fathoms[0], fixture_doubloon(), _diver(g)->pos);
                     game_addGlobalMessage(ctx, "You see a golden doubloon.");
                 },
                 false, PILOT_STOP_ITEM}),
    _caseName);

// Exploring as a new game's first action: nothing is seen before it, and the creatures its first
// look shows were there all along, so they are not news (or every start would stop at once).
TEST(PilotStopRules, BeforeTheFirstActionWhatItWillShowCountsAsSeen) {
    auto game = fixture_newGame();
    FathomData* fathom = &game->fathoms[0];
    fixture_openRoom(fathom, false);
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    fixture_put(fathom, 1, fixture_creature(ET_WHITEBAIT), {12, 10});
    const std::unique_ptr<GameContext> ctx = fixture_newContext();
    fixture_resetInterface(ctx.get());
    const PilotWatch before = pilot_watch(ctx.get(), game.get());
    EXPECT_EQ(before.inView[fathom->entities[1].name], 1);
    _game_recalcFov(fathom);
    EXPECT_FALSE(pilot_creatureCameIntoView(before, pilot_watch(ctx.get(), game.get())));
}

TEST(PilotStopText, FitsTheStatusLine) {
    for (int reason = 0; reason < PILOT_STOP_MAX; ++reason)
        EXPECT_LE(std::strlen(pilot_stopText(static_cast<PilotStop>(reason))), 27u) << reason;
    EXPECT_STREQ(pilot_stopText(PILOT_STOP_MAX), "");
}

// A pilot that is off, sent to rock or off the map, or meets a blind or absent diver, goes
// nowhere.
TEST_F(Piloting, RefusesWhatItCannotDo) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    Pilot pilot = pilot_new();
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_INTERRUPTED);
    pilot_travel(&pilot, {0, 10});
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_BLOCKED) << "rock";
    pilot_travel(&pilot, {-1, 10});
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_BLOCKED) << "off the map";
    pilot_travel(&pilot, {12, 10});
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_NONE);
    diver->blindTimer = 2;
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_BLIND);
    *diver = game_null_entity();
    EXPECT_EQ(pilot_next(&pilot, game.get()).stop, PILOT_STOP_NO_DIVER);
    pilot_stop(&pilot, PILOT_STOP_NO_DIVER);
    EXPECT_FALSE(pilot_active(&pilot));
    EXPECT_EQ(pilot.stopped, PILOT_STOP_NO_DIVER);
}

// ---- the danger line ----------------------------------------------------------------------------

struct DangerCase {
    const char* name;
    EntityType type;
    bool hunting, scared, brute;
    int diverO2;
    const char* text;
    bool warn;
};
void PrintTo(const DangerCase& c, std::ostream* os) { *os << c.name; }

class Danger : public FixtureTest, public testing::WithParamInterface<DangerCase> {};

TEST_P(Danger, NamesWhatTheDiverSees) {
    const DangerCase& c = GetParam();
    Entity creature = fixture_creature(c.type);
    creature.hunting = c.hunting;
    creature.scared = c.scared;
    if (c.brute) creature.inventory[2] = fixture_charm(CHARM_BRUTE, IST_AZURE, true);
    Entity diver = fixture_creature(ET_SCUBA);
    diver.o2 = c.diverO2;
    const PilotDanger danger = pilot_danger(creature, diver);
    EXPECT_STREQ(danger.text, c.text);
    EXPECT_EQ(danger.warn, c.warn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Danger,
    testing::Values(
        DangerCase{"HuntingKraken", ET_KRAKEN, true, false, false, 100, "a kraken: O2 500, str 12, hunting you", true},
        DangerCase{"FleeingWhitebait", ET_WHITEBAIT, true, true, false, 100, "a whitebait: O2 40, str 2, fleeing",
                   false},
        DangerCase{"IdleAnemone", ET_ANEMONE, false, false, false, 100, "an anemone: O2 100, str 3", false},
        // A turtle's hardest blow takes 30: a quarter of 120 exactly, more than a quarter of 119.
        DangerCase{"TurtleAtAQuarter", ET_TURTLE, true, false, false, 120, "a turtle: O2 100, str 4, hunting you",
                   false},
        DangerCase{"TurtlePastAQuarter", ET_TURTLE, true, false, false, 119, "a turtle: O2 100, str 4, hunting you",
                   true},
        // Without sight a bubble neither hunts nor flees, and its roll is always 0.
        DangerCase{"BubbleNeverHurts", ET_BUBBLE, true, true, false, 1, "a bubble: O2 1, str 1", false},
        DangerCase{"BruteWhitebait", ET_WHITEBAIT, false, false, true, 100, "a whitebait: O2 40, str 2", true}),
    _caseName);

// The warning's hardest blow is the rules' own: each creature's largest roll, played through
// melee against the diver, takes exactly the O2 at which the warning turns on.
using DangerLine = FixtureTest;

TEST_F(DangerLine, HardestBlowIsMeleesLargestRoll) {
    for (EntityType type : {ET_BUBBLE, ET_WHITEBAIT, ET_TURTLE, ET_HYDRA, ET_KRAKEN})
        for (bool brute : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (brute ? " brute" : ""));
            fixture_openRoom(fathom);
            Entity* diver = fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {10, 10});
            diver->o2 = diver->maxo2 = 1000;
            Entity* creature = fixture_put(fathom, 0, fixture_creature(type), {9, 10});
            if (brute) creature->inventory[0] = fixture_charm(CHARM_BRUTE, IST_AZURE, true);
            const Entity attacker = *creature;
            const int bound = attacker.strength + (brute ? 4 : 0);
            {
                ScriptedDraws largestRoll{ctx, {{bound, bound - 1}}};
                _do_move(ctx, fathom, 0, {1, 0});
            }
            const int lost = 1000 - diver->o2;
            Entity target = *diver;
            target.o2 = 4 * lost;
            EXPECT_FALSE(pilot_danger(attacker, target).warn) << "a quarter exactly";
            target.o2 = lost > 0 ? 4 * lost - 1 : 1;
            EXPECT_EQ(pilot_danger(attacker, target).warn, lost > 0) << "just more than a quarter";
        }
}

TEST_F(DangerLine, OnlyForWhatTheDiverSees) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    fixture_put(fathom, 1, fixture_creature(ET_KRAKEN), {12, 10});
    fixture_put(fathom, 2, fixture_creature(ET_TURTLE), {14, 10});
    fixture_setVisible(fathom, {14, 10}, false);
    PilotDanger danger{};
    ASSERT_TRUE(pilot_dangerAt(game.get(), {12, 10}, &danger));
    EXPECT_STREQ(danger.text, "a kraken: O2 500, str 12");
    EXPECT_TRUE(danger.warn);
    EXPECT_FALSE(pilot_dangerAt(game.get(), {14, 10}, &danger)) << "out of view";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {10, 10}, &danger)) << "the diver itself";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {11, 10}, &danger)) << "open water";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {-1, 10}, &danger)) << "off the map";
    diver->blindTimer = 1;
    EXPECT_FALSE(pilot_dangerAt(game.get(), {12, 10}, &danger)) << "blind";
}

// ---- purity -------------------------------------------------------------------------------------

// On a generated game, with creatures about: every decision, look and danger line leaves the
// record and the interface state byte for byte as they were and draws no random number. First
// as the new game stands, nothing seen yet (the pilot looks around on a copy), then with
// everything seen, so that travel searches far and the danger line finds every creature.
TEST(PilotPurity, ChangesNothingAndDrawsNothing) {
    const std::unique_ptr<GameContext> ctx = fixture_newContext();  // draws from its generator
    sys_seedRandom(&ctx->sys, 20261215);
    auto game = std::make_unique<GameData>();
    std::memset(game.get(), 0, sizeof(GameData));
    game_reset_interface(ctx.get());
    game_reset_gamedata(ctx.get(), game.get());

    for (bool everythingSeen : {false, true}) {
        SCOPED_TRACE(everythingSeen ? "everything seen" : "nothing seen");
        if (everythingSeen)
            for (Tile& t : game->fathoms[game->current].tileMap.tiles) t.seen = t.visible = true;
        std::vector<unsigned char> record(sizeof(GameData));
        std::memcpy(record.data(), game.get(), sizeof(GameData));
        GameInterface ui;
        std::memcpy(&ui, game_interface(ctx.get()), sizeof ui);
        const uint64_t draws = sys_randomDraws(&ctx->sys);

        Pilot pilot = pilot_new();
        pilot_explore(&pilot);
        EXPECT_EQ(pilot_next(&pilot, game.get()).stop, everythingSeen ? PILOT_STOP_EXPLORED : PILOT_STOP_NONE);
        int dangers = 0;
        for (int i = 0; i < MAP_TILES; ++i) {
            const Point cell = tilemap_tilePositionFromIndex(&game->fathoms[0].tileMap, i);
            pilot_travel(&pilot, cell);
            pilot_next(&pilot, game.get());
            PilotDanger danger;
            dangers += pilot_dangerAt(game.get(), cell, &danger);
        }
        pilot_watch(ctx.get(), game.get());

        EXPECT_EQ(dangers > 0, everythingSeen) << "the new game has creatures, seen only when in view";
        EXPECT_EQ(sys_randomDraws(&ctx->sys), draws);
        EXPECT_EQ(std::memcmp(record.data(), game.get(), sizeof(GameData)), 0);
        EXPECT_EQ(std::memcmp(&ui, game_interface(ctx.get()), sizeof ui), 0);
    }
}

}  // namespace
