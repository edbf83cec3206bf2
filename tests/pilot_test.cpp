// The pilot: eight-way routes over what the diver knows, explore's choice of items and the unknown,
// the refusals (a creature coming at the diver, low O2, darkness, blindness), creatures followed
// by themselves rather than by kind, items remembered, the guarantee that exploring never goes
// round in circles, the stop rules, the danger line, the facts of the rules it reads, and proof
// that none of it changes the game or draws a random number. The seas are drawn as text, and so
// are the maps a failure shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interface/pilot.h"
#include "support/fixture.h"
#include "support/temp_dir.h"
#include "world/tilemap.h"

void PrintTo(PilotStop stop, std::ostream* os) { *os << static_cast<int>(stop) << " \"" << pilot_stopText(stop) << "\""; }

namespace {

// Names each row of a table of cases by its `name`.
struct {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
} _caseName;

std::unique_ptr<Pilot> _newPilot() {
    auto pilot = std::make_unique<Pilot>();
    pilot_init(pilot.get());
    return pilot;
}

std::string _joined(const std::vector<std::string>& rows) {
    std::string joined;
    for (const std::string& line : rows) joined += line + "\n";
    return joined;
}

// ---- fathoms drawn as text ----------------------------------------------------------------------

// Draws rows from the top of fathom 0; everything beyond the drawing is seen rock. Cells:
//   '#' rock, '.' open water, '~' seaweed, '?' open water never seen, '%' rock never seen,
//   '@' the diver, 'T' travel's target (open water), '$' a doubloon lying there,
//   'w' a blinded whitebait (it can harm, and is not coming at the diver), 'C' one on the target,
//   'o' an oxygen bubble (it cannot harm), 'a' an anemone (rooted), 't' a turtle (it hunts),
//   'h' a blinded whitebait on a remembered cell out of view.
// Seen cells are in view, but for 'h'. Returns the target, or (-1, -1).
Point _drawFathom(GameContext* ctx, GameData* game, const std::vector<std::string>& rows) {
    FathomData* fathom = &game->fathoms[0];
    fixture_openRoom(fathom);
    Point target{-1, -1};
    int slot = 1;
    for (int y = 0; y < MAP_HEIGHT; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x) {
            const bool drawn = y < static_cast<int>(rows.size()) && x < static_cast<int>(rows[y].size());
            const char c = drawn ? rows[y][x] : '#';
            Tile& t = fathom->tileMap.tiles[y * MAP_WIDTH + x];
            t = c == '#' || c == '%' ? tilemap_rockTile() : c == '~' ? tilemap_seaweedTile() : tilemap_waterTile();
            t.seen = c != '?' && c != '%';
            t.visible = t.seen && c != 'h';
            const Point p{x, y};
            if (c == '@') fixture_put(fathom, 0, fixture_creature(ET_SCUBA), p);
            if (c == 'w' || c == 'C' || c == 'h') fixture_put(fathom, slot++, fixture_creature(ET_WHITEBAIT), p)->blindTimer = 50;
            if (c == 'o') fixture_put(fathom, slot++, fixture_creature(ET_BUBBLE), p);
            if (c == 'a') fixture_put(fathom, slot++, fixture_creature(ET_ANEMONE), p);
            if (c == 't') fixture_put(fathom, slot++, fixture_creature(ET_TURTLE), p);
            if (c == '$') game_placeAt(ctx, fathom, fixture_doubloon(), p);
            if (c == 'T' || c == 'C') target = p;
        }
    return target;
}

// The drawn part of fathom 0 as the diver knows it now: '?' never seen, '#', '.', '~', a creature
// by its glyph, '$' an item, '*' on every cell the diver entered and '@' where it began.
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
    const auto put = [&](Point p, char c) {
        if (p.y < static_cast<int>(out.size()) && p.x < static_cast<int>(out[p.y].size())) out[p.y][p.x] = c;
    };
    for (const Item& item : fathom.items)
        if (item.active) put(item.pos, '$');
    for (const Entity& e : fathom.entities)
        if (e.active && !e.player) put(e.pos, e.character ? e.character : 'o');
    for (Point p : path) put(p, '*');
    put(start, '@');
    return _joined(out);
}

struct Walk {
    std::string picture;
    PilotStop stop;  // PILOT_STOP_NONE when the steps ran out first
    int steps;
};

// Follows the pilot for at most `steps` steps, moving the diver by hand (no rules, no turns, the
// creatures still) and showing it the eight cells around each cell it enters, the least that any
// view shows; the pilot looks after each step and its stop rules are asked, as in play.
Walk _walk(GameContext* ctx, GameData* game, const std::vector<std::string>& rows, Pilot* pilot, int steps) {
    FathomData* fathom = &game->fathoms[0];
    Entity* diver = &fathom->entities[0];
    const Point start = diver->pos;
    std::vector<Point> path;
    PilotStop stop = PILOT_STOP_NONE;
    int taken = 0;
    for (; taken < steps; ++taken) {
        const PilotStep step = pilot_next(pilot, game);
        if (step.stop != PILOT_STOP_NONE) {
            stop = step.stop;
            break;
        }
        EXPECT_TRUE(game_stepEnters(fathom, diver, diver->pos, pointAddPoint(diver->pos, step.move)));
        const PilotWatch before = pilot_watch(ctx, game);
        diver->pos = pointAddPoint(diver->pos, step.move);
        path.push_back(diver->pos);
        for (Tile& t : fathom->tileMap.tiles) t.visible = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int index = tilemap_indexFromTilePosition(&fathom->tileMap, {diver->pos.x + dx, diver->pos.y + dy});
                if (index >= 0) fathom->tileMap.tiles[index].seen = fathom->tileMap.tiles[index].visible = true;
            }
        const PilotLook look = pilot_look(pilot, game, true);
        stop = pilot_check(before, pilot_watch(ctx, game), false, look);
        if (stop != PILOT_STOP_NONE) {
            ++taken;
            break;
        }
    }
    return {_picture(game, rows, path, start), stop, taken};
}

// ---- routes, explore and travel on drawn fathoms ------------------------------------------------

struct RouteCase {
    const char* name;
    bool explore;  // else travel to the drawn target
    int steps;
    std::vector<std::string> map;
    std::vector<std::string> picture;  // after the walk
    PilotStop stop;
    int taken;  // steps the walk took
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Route : public FixtureTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(Route, FollowsTheShortestKnownWay) {
    const RouteCase& c = GetParam();
    const auto pilot = _newPilot();
    const Point target = _drawFathom(ctx, game.get(), c.map);
    pilot_look(pilot.get(), game.get(), false);  // what the diver sees before it starts
    if (c.explore)
        pilot_explore(pilot.get(), game.get());
    else
        pilot_travel(pilot.get(), game.get(), target);
    const Walk walk = _walk(ctx, game.get(), c.map, pilot.get(), c.steps);
    EXPECT_EQ(walk.picture, _joined(c.picture)) << "the sea:\n" << _joined(c.map);
    EXPECT_EQ(walk.stop, c.stop) << pilot_stopText(walk.stop) << "\n" << walk.picture;
    EXPECT_EQ(walk.steps, c.taken) << walk.picture;
}

INSTANTIATE_TEST_SUITE_P(
    Travel, Route,
    testing::Values(
        // As many steps as the larger of the two distances: the diagonal is one step.
        RouteCase{"ADiagonalLine", false, 20,
                  {"########",
                   "#@.....#",
                   "#......#",
                   "#......#",
                   "#....T.#",
                   "########"},
                  {"########",
                   "#@*....#",
                   "#..*...#",
                   "#...*..#",
                   "#....*.#",
                   "########"},
                  PILOT_STOP_ARRIVED, 4},
        // Between two rocks that touch at a corner, the diagonal step is the rules' to take.
        RouteCase{"SqueezesBetweenTwoRocks", false, 20,
                  {"#####",
                   "#@#.#",
                   "##T##",
                   "#####"},
                  {"#####",
                   "#@#.#",
                   "##*##",
                   "#####"},
                  PILOT_STOP_ARRIVED, 1},
        RouteCase{"RoundTheRock", false, 20,
                  {"#########",
                   "#@.#..T.#",
                   "#.##.####",
                   "#....####",
                   "#########"},
                  {"#########",
                   "#@.#.**.#",
                   "#*##*####",
                   "#.**.####",
                   "#########"},
                  PILOT_STOP_ARRIVED, 6},
        // A step through seaweed costs the turn a step through water does: the fewest steps win.
        RouteCase{"ThroughSeaweedWhenShorter", false, 20,
                  {"#######",
                   "#@~~~T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@****#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  PILOT_STOP_ARRIVED, 4},
        // ... and of routes as short, the one through less seaweed, which hides what lies behind it.
        RouteCase{"RoundSeaweedWhenAsShort", false, 20,
                  {"#######",
                   "#@~~~T#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@~~~*#",
                   "#.***.#",
                   "#######"},
                  PILOT_STOP_ARRIVED, 4},
        RouteCase{"NeverSeenIsNoWay", false, 20,
                  {"#######",
                   "#@???T#",
                   "#.###.#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@.?.*#",
                   "#*###*#",
                   "#.***.#",
                   "#######"},
                  PILOT_STOP_ARRIVED, 6},
        RouteCase{"OnlyThroughTheUnknown", false, 20, {"#@?T#"}, {"#@?.#"}, PILOT_STOP_BLOCKED, 0},
        RouteCase{"RoundACreatureInTheWay", false, 20,
                  {"#######",
                   "#@o..T#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@o***#",
                   "#.*...#",
                   "#######"},
                  PILOT_STOP_ARRIVED, 4},
        // The diver does not know of a creature it cannot see: the route leads over its cell
        // until the creature comes into view, and then there is no way.
        RouteCase{"OverACreatureUntilItIsSeen", false, 20, {"#@.h.T#"}, {"#@*w..#"}, PILOT_STOP_CREATURE, 1},
        // The target is passable under a creature, so the route leads there; the last step would
        // be an attack, so the pilot stops beside it.
        RouteCase{"BesideACreatureOnTheTarget", false, 20, {"#@...C#"}, {"#@***w#"}, PILOT_STOP_BLOCKED, 3},
        // An anemone is rooted, but strikes the four cells around it: the route keeps out of them.
        RouteCase{"OutOfAnAnemonesReach", false, 20,
                  {"#######",
                   "#@...T#",
                   "#..a..#",
                   "#.....#",
                   "#.....#",
                   "#######"},
                  {"#######",
                   "#@...*#",
                   "#*.a.*#",
                   "#.*.*.#",
                   "#..*..#",
                   "#######"},
                  PILOT_STOP_ARRIVED, 6},
        RouteCase{"AnAnemoneGuardsTheOnlyWay", false, 20,
                  {"#######",
                   "#@...T#",
                   "###a###",
                   "#######"},
                  {"#######",
                   "#@....#",
                   "###a###",
                   "#######"},
                  PILOT_STOP_GUARDED, 0}),
    _caseName);

INSTANTIATE_TEST_SUITE_P(
    Explore, Route,
    testing::Values(
        // Two steps from the unknown on the left in a straight line, but four by the way round
        // (the corner is cut diagonally); six along the row to the right.
        RouteCase{"NearestByRouteNotByLine", true, 4,
                  {"############",
                   "#?.#@......#",
                   "#..#.###.#?#",
                   "#....#######",
                   "############"},
                  {"############",
                   "#..#@......#",
                   "#.*#*###.#?#",
                   "#..*.#######",
                   "############"},
                  PILOT_STOP_NONE, 4},
        // A pocket whose only way in is a diagonal step between two rocks is explored too.
        RouteCase{"IntoAPocketThroughASqueeze", true, 20,
                  {"#########",
                   "#@..#%%%#",
                   "#...#???#",
                   "#..#????#",
                   "#..#%%%%#",
                   "#########"},
                  {"#########",
                   "#@*.#####",
                   "#..*#**.#",
                   "#..#***.#",
                   "#..######",
                   "#########"},
                  PILOT_STOP_EXPLORED, 7},
        // An unseen pocket sealed by rock is nothing left to explore.
        RouteCase{"NothingLeft", true, 5, {"#@..#?#"}, {"#@..#?#"}, PILOT_STOP_EXPLORED, 0},
        RouteCase{"ACreatureInTheOnlyWay", true, 5, {"#@.w.?#"}, {"#@.w.?#"}, PILOT_STOP_BLOCKED, 0},
        // A rooted creature stays: the way past it is guarded, for good.
        RouteCase{"AnAnemoneGuardsAnItem", true, 5,
                  {"#######",
                   "#@..a$#",
                   "#######"},
                  {"#######",
                   "#@..a$#",
                   "#######"},
                  PILOT_STOP_GUARDED, 0},
        // An item it sees comes before the unknown, however near that is; it stops on it.
        RouteCase{"AnItemFirst", true, 20,
                  {"##########",
                   "#?.@....$#",
                   "##########"},
                  {"##########",
                   "#?.@*****#",
                   "##########"},
                  PILOT_STOP_ITEM, 5}),
    _caseName);

// ---- refusals: what the pilot will not start (or go on) with ---------------------------------------

struct RefusalCase {
    const char* name;
    bool explore;
    std::vector<std::string> map;  // as _drawFathom draws it
    void (*setup)(GameData* game);  // after the drawing
    PilotStop stop;
    const char* line;  // the status line's text of the stop
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public FixtureTest, public testing::WithParamInterface<RefusalCase> {};

Entity* _diverOf(GameData* game) { return &game->fathoms[0].entities[0]; }
Entity* _creatureOf(GameData* game) { return &game->fathoms[0].entities[1]; }
void _nothing(GameData*) {}

TEST_P(Refusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    const auto pilot = _newPilot();
    const Point target = _drawFathom(ctx, game.get(), c.map);
    c.setup(game.get());
    if (c.explore)
        pilot_explore(pilot.get(), game.get());
    else
        pilot_travel(pilot.get(), game.get(), target);
    const PilotStep step = pilot_next(pilot.get(), game.get());
    EXPECT_EQ(step.stop, c.stop) << pilot_stopText(step.stop) << "\n" << _joined(c.map);
    pilot_stop(pilot.get(), step.stop, step.name);
    EXPECT_STREQ(pilot_stopLine(pilot.get()).text, c.line);
}

const std::vector<std::string> kOpenSea = {"#########", "#.......?", "#.@...t.?", "#......T?", "#########"};
const std::vector<std::string> kQuietSea = {"#########", "#.......?", "#.@.....?", "#......T?", "#########"};
const std::vector<std::string> kFrontier = {"#########", "#.......?", "#.@.....?", "#......T?", "#########"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"ATurtleInView", true, kOpenSea, _nothing, PILOT_STOP_HUNTED, "A turtle is hunting you."},
        RefusalCase{"ATurtleInViewStopsTravel", false, kOpenSea, _nothing, PILOT_STOP_HUNTED, "A turtle is hunting you."},
        RefusalCase{"ATurtleOutOfView", true, kOpenSea,
                    [](GameData* g) { fixture_setVisible(&g->fathoms[0], _creatureOf(g)->pos, false); }, PILOT_STOP_NONE,
                    ""},
        RefusalCase{"ABlindedTurtle", true, kOpenSea, [](GameData* g) { _creatureOf(g)->blindTimer = 3; }, PILOT_STOP_NONE,
                    ""},
        RefusalCase{"AFrightenedTurtle", true, kOpenSea, [](GameData* g) { _creatureOf(g)->scared = true; },
                    PILOT_STOP_NONE, ""},
        RefusalCase{"AnAnemoneBeside", true, {"######", "#.@a.?", "######"}, _nothing, PILOT_STOP_IN_REACH,
                    "An anemone can reach you."},
        RefusalCase{"AnAnemoneTwoCellsOff", true, {"#######", "#@.a..?", "#.....?", "#.....?", "#######"}, _nothing,
                    PILOT_STOP_NONE, ""},
        RefusalCase{"ADiagonalAnemoneCannotStrike", true, {"#######", "#.@...?", "#..a..?", "#.....?", "#.....?", "#######"},
                    _nothing, PILOT_STOP_NONE, ""},
        RefusalCase{"ABubbleBesideCannotHarm", true, {"######", "#.@o.?", "#....?", "######"}, _nothing, PILOT_STOP_NONE,
                    ""},
        // 110 / 3 is 36: 36 is a third, 35 below it; and the next turn's breath may take one.
        RefusalCase{"O2AtAThird", true, kFrontier,
                    [](GameData* g) {
                        _diverOf(g)->maxo2 = 110;
                        _diverOf(g)->o2 = 36;
                    },
                    PILOT_STOP_NONE, ""},
        RefusalCase{"O2BelowAThird", true, kFrontier,
                    [](GameData* g) {
                        _diverOf(g)->maxo2 = 110;
                        _diverOf(g)->o2 = 35;
                    },
                    PILOT_STOP_LOW_O2, "O2 is low: swim on by hand."},
        RefusalCase{"O2LowStopsTravel", false, kQuietSea, [](GameData* g) { _diverOf(g)->o2 = 6; }, PILOT_STOP_LOW_O2,
                    "O2 is low: swim on by hand."},
        RefusalCase{"TheNextBreathTakesItBelow", true, kFrontier,
                    [](GameData* g) {
                        _diverOf(g)->o2 = 33;
                        _diverOf(g)->o2timer = 4;
                    },
                    PILOT_STOP_LOW_O2, "O2 is low: swim on by hand."},
        // Water breathing holds the air at a third and takes none.
        RefusalCase{"WaterBreathingAtAThird", true, kFrontier,
                    [](GameData* g) {
                        _diverOf(g)->o2 = 33;
                        _diverOf(g)->o2timer = 4;
                        _diverOf(g)->inventory[0] = fixture_charm(CHARM_WATERBREATH, IST_AZURE, true);
                    },
                    PILOT_STOP_NONE, ""},
        RefusalCase{"Darkness", true, kFrontier,
                    [](GameData* g) { _diverOf(g)->inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true); },
                    PILOT_STOP_DARK, "You cannot remember the way in this darkness."},
        // Darkness worn by anyone in the fathom darkens the diver's memory.
        RefusalCase{"DarknessWornByAnother", true, {"#######", "#@...t?", "#######"},
                    [](GameData* g) {
                        _creatureOf(g)->inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true);
                        _creatureOf(g)->blindTimer = 9;
                    },
                    PILOT_STOP_DARK, "You cannot remember the way in this darkness."},
        // Travel goes by what is in view, which darkness leaves.
        RefusalCase{"DarknessLetsTravelGo", false, kQuietSea,
                    [](GameData* g) { _diverOf(g)->inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true); },
                    PILOT_STOP_NONE, ""},
        RefusalCase{"Blind", true, kFrontier, [](GameData* g) { _diverOf(g)->blindTimer = 2; }, PILOT_STOP_BLIND,
                    "You can't see."}),
    _caseName);

// A pilot that is off, sent to rock, off the map or to a cell never seen, or meets a rooted,
// blind or absent diver, goes nowhere.
using Piloting = FixtureTest;

TEST_F(Piloting, RefusesWhatItCannotDo) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    fixture_setVisible(fathom, {15, 15}, false);
    fathom->tileMap.tiles[15 * MAP_WIDTH + 15].seen = false;
    const auto pilot = _newPilot();
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_INTERRUPTED);
    pilot_travel(pilot.get(), game.get(), {0, 10});
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLOCKED) << "rock";
    pilot_travel(pilot.get(), game.get(), {-1, 10});
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLOCKED) << "off the map";
    pilot_travel(pilot.get(), game.get(), {15, 15});
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_UNSEEN) << "never seen";
    EXPECT_STREQ(pilot_stopText(PILOT_STOP_UNSEEN), "You have not seen that place.");
    pilot_travel(pilot.get(), game.get(), {12, 10});
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_NONE);
    diver->flags |= EF_STATIONARY;
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLOCKED) << "turned into an anemone";
    diver->flags &= ~EF_STATIONARY;
    diver->blindTimer = 2;
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLIND);
    *diver = game_null_entity();
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_NO_DIVER);
    pilot_stop(pilot.get(), PILOT_STOP_NO_DIVER);
    EXPECT_FALSE(pilot_active(pilot.get()));
    EXPECT_EQ(pilot->stopped, PILOT_STOP_NO_DIVER);
}

// Regression: a bubble in a narrow way stopped exploring for good ("The way is blocked." at every
// press, the bubble never moving while no turn passed). A creature that cannot harm the diver is
// gone round when there is a way round, and struck when there is none.
TEST_F(Piloting, AHarmlessCreatureInTheOnlyWayIsStruckAndOtherwiseGoneRound) {
    struct Case {
        const char* name;
        bool explore;
        std::vector<std::string> map;
        Point move;  // the first step
    };
    const Case cases[] = {
        {"ExploringStrikesIt", true, {"#######", "#@o..?#", "#######"}, {1, 0}},
        {"ExploringGoesRound", true, {"#######", "#@o..?#", "#....##", "#######"}, {1, 1}},
        {"TravelStrikesIt", false, {"#######", "#@o..T#", "#######"}, {1, 0}},
        {"TravelGoesRound", false, {"#######", "#@o..T#", "#....##", "#######"}, {1, 1}},
        // One that can harm the diver is never struck by the pilot.
        {"NotAWhitebait", true, {"#######", "#@w..?#", "#######"}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pilot = _newPilot();
        const Point target = _drawFathom(ctx, game.get(), c.map);
        if (c.explore)
            pilot_explore(pilot.get(), game.get());
        else
            pilot_travel(pilot.get(), game.get(), target);
        const PilotStep step = pilot_next(pilot.get(), game.get());
        const bool none = c.move == Point{0, 0};
        EXPECT_EQ(step.stop, none ? PILOT_STOP_BLOCKED : PILOT_STOP_NONE) << pilot_stopText(step.stop);
        EXPECT_EQ(step.move, c.move);
    }
}

TEST(PilotStopText, FitsTheStatusLine) {
    for (int reason = 0; reason < PILOT_STOP_MAX; ++reason)
        EXPECT_LE(std::strlen(pilot_stopText(static_cast<PilotStop>(reason))), size_t{PILOT_LINE_LENGTH}) << reason;
    EXPECT_STREQ(pilot_stopText(PILOT_STOP_MAX), "");
    // The longest name a hunter has.
    Pilot pilot;
    pilot_init(&pilot);
    for (int name = 0; name < NAME_COUNT; ++name) {
        pilot_stop(&pilot, PILOT_STOP_HUNTED, static_cast<Name>(name));
        EXPECT_LE(std::strlen(pilot_stopLine(&pilot).text), size_t{PILOT_LINE_LENGTH});
    }
    pilot_stop(&pilot, PILOT_STOP_HUNTED, NAME_MERMADAME);
    EXPECT_STREQ(pilot_stopLine(&pilot).text, "A mermadame is hunting you.");
    pilot_stop(&pilot, PILOT_STOP_GUARDED, NAME_ANEMONE);
    EXPECT_STREQ(pilot_stopLine(&pilot).text, "An anemone guards the way.");
}

// Each of the eight steps is the keys of its two directions, pressed in the same update step;
// through the rules, a diagonal so pressed is one step of the diver, one turn.
TEST_F(Piloting, ADiagonalIsItsTwoDirectionKeysAtOnce) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            SCOPED_TRACE(testing::Message() << dx << "," << dy);
            fixture_openRoom(fathom);
            Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
            Input keys[2];
            const int count = pilot_keys({dx, dy}, keys);
            EXPECT_EQ(count, (dx != 0) + (dy != 0));
            const uint64_t turns = game_diverTurnsPlayed(ctx);
            ScriptedDraws cost{ctx, {{diver->speed, 0}}};
            fixture_press(ctx, std::vector<Input>(keys, keys + count));
            while (!game_update(ctx, game.get())) {
            }
            EXPECT_EQ(diver->pos, (Point{10 + dx, 10 + dy}));
            EXPECT_EQ(game_diverTurnsPlayed(ctx) - turns, 1u);
            fixture_releaseKeys(ctx);
        }
}

// Travel through the real keys and rules: each decision pressed as keys is one diver turn, the
// stop rules stay quiet on the way (a cleared welcome line is no message), and it stops on the
// target in as many turns as the larger of the two distances. Each turn draws only its own cost:
// any draw of the pilot's would break the script.
TEST_F(Piloting, TravelPressesTheKeysAndArrivesInTheFewestTurns) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {3, 3});
    for (int y = 1; y <= 6; ++y) fixture_setTile(fathom, {6, y}, TILE_WALL);
    game_addGlobalMessage(ctx, "Welcome to Murk Shoal.");
    const auto pilot = _newPilot();
    pilot_travel(pilot.get(), game.get(), {9, 5});
    int presses = 0;
    for (;;) {
        const PilotStep step = pilot_next(pilot.get(), game.get());
        if (step.stop != PILOT_STOP_NONE) {
            EXPECT_EQ(step.stop, PILOT_STOP_ARRIVED);
            break;
        }
        ASSERT_LT(presses, 20);
        const PilotWatch before = pilot_watch(ctx, game.get());
        ScriptedDraws cost{ctx, {{diver->speed, 0}}};
        Input keys[2];
        const int count = pilot_keys(step.move, keys);
        fixture_press(ctx, std::vector<Input>(keys, keys + count));
        while (!game_update(ctx, game.get())) {
        }
        ++presses;
        const PilotLook look = pilot_look(pilot.get(), game.get(), false);
        EXPECT_EQ(pilot_check(before, pilot_watch(ctx, game.get()), false, look), PILOT_STOP_NONE);
    }
    EXPECT_EQ(diver->pos, (Point{9, 5}));
    // Round the wall's end at (6, 7): four steps down-right to it and three up-right from it.
    EXPECT_EQ(presses, 7) << "the shortest way round the rock";
}

// Where exploring has stood since it last learnt something is no way for it: not to go back
// through, nor to go to.
TEST_F(Piloting, ExploringNeverGoesBackWhereItHasBeenSinceItsLastNews) {
    _drawFathom(ctx, game.get(), {"#######", "#?...@#", "#######"});
    const auto pilot = _newPilot();
    pilot_look(pilot.get(), game.get(), false);
    pilot_explore(pilot.get(), game.get());
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).move, (Point{-1, 0}));
    pilot->sinceNews[1 * MAP_WIDTH + 3] = true;
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLOCKED);
}

// Those cells are kept from one `x` to the next, through waits and blows (the diver stays where it
// is); a step the diver takes by another way forgets them, and so does news.
TEST_F(Piloting, ExploringsCellsLastUntilTheDiverGoesAnotherWay) {
    _drawFathom(ctx, game.get(), {"##########", "#.@......?", "##########"});
    Entity* diver = &fathom->entities[0];
    const auto pilot = _newPilot();
    pilot_look(pilot.get(), game.get(), false);
    pilot_explore(pilot.get(), game.get());
    diver->pos = {3, 1};
    pilot_look(pilot.get(), game.get(), true);
    pilot_stop(pilot.get(), PILOT_STOP_MESSAGE);
    const auto left = [&](int x) { return pilot->sinceNews[1 * MAP_WIDTH + x]; };
    EXPECT_TRUE(left(2) && left(3));
    pilot_look(pilot.get(), game.get(), false);  // a wait
    pilot_explore(pilot.get(), game.get());
    EXPECT_TRUE(left(2) && left(3)) << "kept through a wait and the next x";
    diver->pos = {4, 1};
    fathom->tileMap.tiles[1 * MAP_WIDTH + 9].seen = true;
    pilot_look(pilot.get(), game.get(), true);
    EXPECT_TRUE(!left(2) && !left(3) && left(4)) << "forgotten at news";
    diver->pos = {5, 1};
    pilot_look(pilot.get(), game.get(), false);
    EXPECT_FALSE(left(4)) << "forgotten at a step of the player's";
}

// ---- creatures followed by themselves ---------------------------------------------------------------

// A creature stops the pilot when it comes into view and has not been in view since the pilot
// started: the creature itself, followed through the table's re-sorts, not its kind. One that
// cannot harm the diver never does.
struct NoticeCase {
    const char* name;
    void (*setup)(FathomData* fathom);  // before the pilot starts
    void (*change)(FathomData* fathom);  // after each of the diver's steps, `step` counting from 0
    int steps;
    PilotStop expected;  // of the look after the last step
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class Notice : public FixtureTest, public testing::WithParamInterface<NoticeCase> {};

Entity* _blindWhitebait(FathomData* fathom, int slot, Point p) {
    Entity* e = fixture_put(fathom, slot, fixture_creature(ET_WHITEBAIT), p);
    e->blindTimer = 50;  // it can harm, and it does not come at the diver
    return e;
}
void _hide(FathomData* fathom, Point p, bool hidden) { fixture_setVisible(fathom, p, !hidden); }

TEST_P(Notice, FollowsTheCreatureItself) {
    const NoticeCase& c = GetParam();
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    c.setup(fathom);
    const auto pilot = _newPilot();
    pilot_look(pilot.get(), game.get(), false);
    pilot_explore(pilot.get(), game.get());
    PilotLook look{};
    for (int step = 0; step < c.steps; ++step) {
        c.change(fathom);
        look = pilot_look(pilot.get(), game.get(), true);
        if (step + 1 < c.steps) {
            ASSERT_FALSE(look.noticed) << "step " << step;
        }
    }
    const PilotWatch quiet = pilot_watch(ctx, game.get());
    PilotWatch moved = quiet;
    moved.diverPos.x += 1;
    EXPECT_EQ(pilot_check(quiet, moved, false, look), c.expected);
}

void _none(FathomData*) {}
// A whitebait at (15, 10), in view; out of view on odd calls.
void _flicker(FathomData* fathom) {
    Entity* e = &fathom->entities[1];
    _hide(fathom, e->pos, fathom->tileMap.tiles[e->pos.y * MAP_WIDTH + e->pos.x].visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Notice,
    testing::Values(
        NoticeCase{"AQuietStep", _none, _none, 1, PILOT_STOP_NONE},
        NoticeCase{"ACreatureComesIntoView", _none, [](FathomData* f) { _blindWhitebait(f, 1, {15, 10}); }, 1,
                   PILOT_STOP_CREATURE},
        NoticeCase{"AHunterComesIntoView", _none,
                   [](FathomData* f) { fixture_put(f, 1, fixture_creature(ET_TURTLE), {15, 10}); }, 1, PILOT_STOP_HUNTED},
        NoticeCase{"ABubbleComesIntoView", _none, [](FathomData* f) { fixture_put(f, 1, fixture_creature(ET_BUBBLE), {15, 10}); },
                   1, PILOT_STOP_NONE},
        NoticeCase{"ACreatureInViewMoves", [](FathomData* f) { _blindWhitebait(f, 1, {15, 10}); },
                   [](FathomData* f) { f->entities[1].pos.x -= 1; }, 3, PILOT_STOP_NONE},
        // In and out of sight behind seaweed, step after step: it was in view when it started.
        NoticeCase{"ACreatureFlickersInAndOutOfView", [](FathomData* f) { _blindWhitebait(f, 1, {15, 10}); }, _flicker, 8,
                   PILOT_STOP_NONE},
        // The table re-sorted: the creatures swap slots, each the same creature.
        NoticeCase{"TheTableReSorted",
                   [](FathomData* f) {
                       _blindWhitebait(f, 1, {15, 10});
                       fixture_put(f, 2, fixture_creature(ET_TURTLE), {30, 10})->blindTimer = 50;
                       _hide(f, {30, 10}, true);
                   },
                   [](FathomData* f) { std::swap(f->entities[1], f->entities[2]); }, 2, PILOT_STOP_NONE},
        // The same kind, another creature: one leaves as the other arrives.
        NoticeCase{"AnotherOfItsKindAsTheFirstLeaves",
                   [](FathomData* f) {
                       _blindWhitebait(f, 1, {15, 10});
                       _blindWhitebait(f, 2, {40, 10});
                       _hide(f, {40, 10}, true);
                   },
                   [](FathomData* f) {
                       _hide(f, {15, 10}, true);
                       _hide(f, {40, 10}, false);
                   },
                   1, PILOT_STOP_CREATURE},
        NoticeCase{"ACreatureOutOfView", _none,
                   [](FathomData* f) {
                       _blindWhitebait(f, 1, {15, 10});
                       _hide(f, {15, 10}, true);
                   },
                   1, PILOT_STOP_NONE},
        NoticeCase{"ACreatureWhileBlind", _none,
                   [](FathomData* f) {
                       f->entities[0].blindTimer = 3;
                       _blindWhitebait(f, 1, {15, 10});
                   },
                   1, PILOT_STOP_NONE}),
    _caseName);

// Out of view when the pilot started, seen once: it stops the pilot then, and never again, in and
// out of sight as it may swim.
TEST_F(Piloting, ACreatureSeenOnceIsNoNewsAgain) {
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    _blindWhitebait(fathom, 1, {15, 10});
    _hide(fathom, {15, 10}, true);
    const auto pilot = _newPilot();
    pilot_explore(pilot.get(), game.get());
    _flicker(fathom);
    const PilotLook first = pilot_look(pilot.get(), game.get(), true);
    EXPECT_TRUE(first.noticed);
    EXPECT_EQ(first.name, NAME_WHITEBAIT);
    for (int step = 0; step < 8; ++step) {
        _flicker(fathom);
        fathom->entities[1].pos.y += step % 2 == 0 ? 1 : -1;
        EXPECT_FALSE(pilot_look(pilot.get(), game.get(), true).noticed) << step;
    }
}

// What it noticed stays noticed from one start to the next, through waits and blows, and out of
// view; a step the diver takes by its own way starts it afresh.
TEST_F(Piloting, WhatItNoticedLastsUntilTheDiverGoesItsOwnWay) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    _blindWhitebait(fathom, 1, {15, 10});
    const auto pilot = _newPilot();
    pilot_look(pilot.get(), game.get(), false);
    pilot_explore(pilot.get(), game.get());
    diver->pos.x -= 1;
    pilot_look(pilot.get(), game.get(), true);
    pilot_stop(pilot.get(), PILOT_STOP_MESSAGE);
    _hide(fathom, {15, 10}, true);
    pilot_look(pilot.get(), game.get(), false);  // a wait, out of view
    pilot_explore(pilot.get(), game.get());
    _hide(fathom, {15, 10}, false);
    EXPECT_FALSE(pilot_look(pilot.get(), game.get(), true).noticed) << "noticed before this start";
    pilot_stop(pilot.get(), PILOT_STOP_MESSAGE);
    _hide(fathom, {15, 10}, true);
    diver->pos.x -= 1;
    pilot_look(pilot.get(), game.get(), false);  // the player's own step
    pilot_explore(pilot.get(), game.get());
    _hide(fathom, {15, 10}, false);
    EXPECT_TRUE(pilot_look(pilot.get(), game.get(), true).noticed) << "afresh after the diver's own step";
}

// ---- items remembered -------------------------------------------------------------------------------

// Items once seen stay where the diver last saw them, out of view too; the diver seeing their cell
// without them forgets them; one stood on is no longer a goal of exploring. The look tells of each
// change as news.
TEST_F(Piloting, ItemsSeenAreRememberedWhereTheyLay) {
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    game_placeAt(ctx, fathom, fixture_charm(CHARM_HASTE, IST_CORAL), {14, 10});
    const auto pilot = _newPilot();
    EXPECT_TRUE(pilot_look(pilot.get(), game.get(), false).news) << "seen for the first time";
    ASSERT_NE(pilot_itemAt(pilot.get(), game.get(), {14, 10}), nullptr);
    EXPECT_FALSE(pilot_look(pilot.get(), game.get(), false).news) << "seen again";
    fixture_setVisible(fathom, {14, 10}, false);
    EXPECT_FALSE(pilot_look(pilot.get(), game.get(), false).news);
    const Item* remembered = pilot_itemAt(pilot.get(), game.get(), {14, 10});
    ASSERT_NE(remembered, nullptr) << "out of view, still remembered";
    EXPECT_EQ(remembered->subtype, IST_CORAL);
    EXPECT_FALSE(pilot_items(pilot.get(), game.get())->items[0].stoodOn);
    // Stood on.
    fathom->entities[0].pos = {14, 10};
    fixture_setVisible(fathom, {14, 10}, true);
    EXPECT_TRUE(pilot_look(pilot.get(), game.get(), false).news);
    EXPECT_TRUE(pilot_items(pilot.get(), game.get())->items[0].stoodOn);
    // Picked up out of view: still remembered; its cell seen without it: forgotten.
    fathom->entities[0].pos = {10, 10};
    fixture_setVisible(fathom, {14, 10}, false);
    pilot_look(pilot.get(), game.get(), false);
    fathom->items[0] = game_null_item();
    EXPECT_FALSE(pilot_look(pilot.get(), game.get(), false).news);
    EXPECT_NE(pilot_itemAt(pilot.get(), game.get(), {14, 10}), nullptr);
    fixture_setVisible(fathom, {14, 10}, true);
    EXPECT_TRUE(pilot_look(pilot.get(), game.get(), false).news);
    EXPECT_EQ(pilot_itemAt(pilot.get(), game.get(), {14, 10}), nullptr);
    // Each fathom remembers its own.
    game_placeAt(ctx, fathom, fixture_doubloon(), {12, 10});
    pilot_look(pilot.get(), game.get(), false);
    game->current = 1;
    fixture_put(&game->fathoms[1], 0, fixture_creature(ET_SCUBA), {10, 10});
    pilot_look(pilot.get(), game.get(), false);
    EXPECT_EQ(pilot_itemAt(pilot.get(), game.get(), {12, 10}), nullptr);
    game->current = 0;
    EXPECT_NE(pilot_itemAt(pilot.get(), game.get(), {12, 10}), nullptr);
}

// ---- the guarantee of progress ------------------------------------------------------------------------

// Explores with `x` pressed again after every stop, through the real rules and keys, until it
// says there is nothing left or a press takes no turn twice running. Checks on the way: never back
// on a cell it left with nothing learnt between (a cell seen for the first time, an item seen,
// gone or stood on, a creature noticed); never a press while O2 is below a third; and no more
// steps than the bound.
struct Exploration {
    int steps = 0;
    PilotStop last = PILOT_STOP_NONE;
    std::string failure;
};

Exploration _exploreToTheEnd(GameContext* ctx, GameData* game, int bound) {
    Exploration out;
    const auto pilot = _newPilot();
    std::set<int> left;
    int idle = 0;
    const auto fail = [&](const std::string& why) {
        if (!out.failure.empty()) return;
        const FathomData& f = game->fathoms[game->current];
        std::string map;
        for (int i = 0; i < MAP_TILES; ++i) {
            const Tile& t = f.tileMap.tiles[i];
            char c = !t.seen ? '?' : t.type == TILE_WALL ? '#' : t.type == TILE_HIDE ? '~' : '.';
            if (left.count(i)) c = '*';
            map += c;
            if (i % MAP_WIDTH == MAP_WIDTH - 1) map += '\n';
        }
        const int d = game_playerIndex(&f);
        if (d >= 0) map[f.entities[d].pos.y * (MAP_WIDTH + 1) + f.entities[d].pos.x] = '@';
        out.failure = why + " (after " + std::to_string(out.steps) + " steps; '*' left since the last news)\n" + map;
    };
    pilot_look(pilot.get(), game, false);
    while (out.steps <= bound && game_anyPlayer(game)) {
        const uint64_t turns = game_diverTurnsPlayed(ctx);
        pilot_explore(pilot.get(), game);
        PilotStop stop = PILOT_STOP_NONE;
        while (stop == PILOT_STOP_NONE) {
            const FathomData* f = &game->fathoms[game->current];
            const Entity& diver = f->entities[game_playerIndex(f)];
            const PilotStep step = pilot_next(pilot.get(), game);
            if ((stop = step.stop) != PILOT_STOP_NONE) break;
            if (diver.o2 < diver.maxo2 / 3) fail("pressed with O2 below a third");
            const Point from = diver.pos;
            const PilotWatch before = pilot_watch(ctx, game);
            Input keys[2];
            const int count = pilot_keys(step.move, keys);
            fixture_press(ctx, std::vector<Input>(keys, keys + count));
            for (int calls = 0; !game_update(ctx, game) && calls < 100000; ++calls) {
            }
            ++out.steps;
            const PilotLook look = pilot_look(pilot.get(), game, true);
            stop = pilot_check(before, pilot_watch(ctx, game), false, look);
            if (!game_anyPlayer(game)) break;
            const FathomData* now = &game->fathoms[game->current];
            const Point to = now->entities[game_playerIndex(now)].pos;
            if (to != from) {
                left.insert(from.y * MAP_WIDTH + from.x);
                if (left.count(to.y * MAP_WIDTH + to.x)) fail("went back to a cell it left without news");
            }
            if (look.news) left.clear();
            if (out.steps > bound) fail("more steps than the bound");
        }
        pilot_stop(pilot.get(), stop);
        out.last = stop;
        if (stop == PILOT_STOP_EXPLORED || stop == PILOT_STOP_NO_DIVER || out.steps > bound) break;
        idle = game_diverTurnsPlayed(ctx) == turns ? idle + 1 : 0;
        if (idle >= 2) break;
    }
    fixture_releaseKeys(ctx);
    return out;
}

// The open cells of the current fathom that a flood of the diver's own steps reaches.
std::set<int> _reachable(const GameData* game) {
    const FathomData& fathom = game->fathoms[game->current];
    const Entity& diver = fathom.entities[game_playerIndex(&fathom)];
    std::set<int> reached{diver.pos.y * MAP_WIDTH + diver.pos.x};
    std::vector<Point> queue{diver.pos};
    for (size_t head = 0; head < queue.size(); ++head)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Point n = {queue[head].x + dx, queue[head].y + dy};
                if (game_stepEnters(&fathom, &diver, queue[head], n) && reached.insert(n.y * MAP_WIDTH + n.x).second)
                    queue.push_back(n);
            }
    return reached;
}

int _openCells(const FathomData& fathom) {
    int open = 0;
    for (const Tile& t : fathom.tileMap.tiles) open += t.type != TILE_WALL;
    return open;
}

// A new seeded game, the first fathom's creatures taken away or not.
std::unique_ptr<GameData> _seededGame(GameContext* ctx, uint32_t seed, bool creatures) {
    auto game = std::make_unique<GameData>();
    std::memset(game.get(), 0, sizeof(GameData));
    sys_seedRandom(&ctx->sys, seed);
    game_reset_interface(ctx);
    game_reset_gamedata(ctx, game.get());
    if (!creatures) {
        FathomData* fathom = &game->fathoms[0];
        const Entity diver = fathom->entities[game_playerIndex(fathom)];
        for (Entity& e : fathom->entities) e = game_null_entity();
        fathom->entities[0] = diver;
    }
    return game;
}

// On many generated seas, alone: it explores every cell the diver can reach, within a bound of
// steps proportional to the fathom's cells, and never goes round in circles. With the creatures
// of the sea, it may stop for good short of the end (a creature coming at the diver, low O2), but
// never goes round in circles either and never flies with O2 below a third.
TEST(PilotProgress, GeneratedSeasEndWithinABound) {
    TempWorkingDir dir;  // a death deletes the save by name
    for (uint32_t seed = 1; seed <= 40; ++seed)
        for (const bool creatures : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (creatures ? " with creatures" : " alone"));
            const std::unique_ptr<GameContext> ctx = fixture_newContext();
            ctx->sys.log = {[](const char*, void*) {}, nullptr};
            auto game = _seededGame(ctx.get(), seed, creatures);
            const int bound = 2 * _openCells(game->fathoms[0]);
            const Exploration e = _exploreToTheEnd(ctx.get(), game.get(), bound);
            ASSERT_EQ(e.failure, "");
            ASSERT_LE(e.steps, bound);
            if (creatures) continue;
            ASSERT_EQ(e.last, PILOT_STOP_EXPLORED) << pilot_stopText(e.last);
            int unseen = 0;
            for (int c : _reachable(game.get())) unseen += !game->fathoms[0].tileMap.tiles[c].seen;
            EXPECT_EQ(unseen, 0) << "reachable cells never seen";
        }
}

// Crafted seas: creatures that swim in and out of sight among seaweed, all seaweed (the view goes
// no farther than the next cell), a diver boxed in, and darkness.
struct CraftedSea {
    const char* name;
    void (*make)(GameContext* ctx, GameData* game);
    PilotStop last;
};
void PrintTo(const CraftedSea& c, std::ostream* os) { *os << c.name; }

class Crafted : public testing::TestWithParam<CraftedSea> {};

TEST_P(Crafted, ExploringEndsWithinABound) {
    const CraftedSea& c = GetParam();
    TempWorkingDir dir;
    const std::unique_ptr<GameContext> ctx = fixture_newContext();
    ctx->sys.log = {[](const char*, void*) {}, nullptr};
    sys_seedRandom(&ctx->sys, 99);
    auto game = fixture_newGame();
    fixture_openRoom(&game->fathoms[0], false);
    c.make(ctx.get(), game.get());
    _game_sortEntities(ctx.get(), &game->fathoms[0]);
    const int bound = 2 * _openCells(game->fathoms[0]);
    const Exploration e = _exploreToTheEnd(ctx.get(), game.get(), bound);
    EXPECT_EQ(e.failure, "");
    EXPECT_LE(e.steps, bound);
    EXPECT_EQ(e.last, c.last) << pilot_stopText(e.last);
}

void _diverAt(GameData* game, Point p) {
    Entity diver = fixture_creature(ET_SCUBA);
    diver.o2 = diver.maxo2 = 5000;  // air enough for the whole sea
    fixture_put(&game->fathoms[0], 0, diver, p);
}

INSTANTIATE_TEST_SUITE_P(
    Seas, Crafted,
    testing::Values(
        CraftedSea{"BubblesAmongSeaweed",
                   [](GameContext*, GameData* game) {
                       FathomData* f = &game->fathoms[0];
                       for (int y = 2; y < MAP_HEIGHT - 2; y += 3)
                           for (int x = 3; x < MAP_WIDTH - 3; x += 4) fixture_setTile(f, {x, y}, TILE_HIDE);
                       _diverAt(game, {1, 1});
                       int slot = 1;
                       for (int x = 6; x < MAP_WIDTH - 2; x += 7) fixture_put(f, slot++, fixture_creature(ET_BUBBLE), {x, 9});
                   },
                   PILOT_STOP_EXPLORED},
        CraftedSea{"AllSeaweed",
                   [](GameContext*, GameData* game) {
                       FathomData* f = &game->fathoms[0];
                       for (int y = 1; y < MAP_HEIGHT - 1; ++y)
                           for (int x = 1; x < MAP_WIDTH - 1; ++x) fixture_setTile(f, {x, y}, TILE_HIDE);
                       _diverAt(game, {30, 10});
                   },
                   PILOT_STOP_EXPLORED},
        CraftedSea{"BoxedIn",
                   [](GameContext*, GameData* game) {
                       FathomData* f = &game->fathoms[0];
                       for (int dy = -1; dy <= 1; ++dy)
                           for (int dx = -1; dx <= 1; ++dx) fixture_setTile(f, {30 + dx, 10 + dy}, TILE_WALL);
                       fixture_setTile(f, {30, 10}, TILE_NONE);
                       _diverAt(game, {30, 10});
                   },
                   PILOT_STOP_EXPLORED},
        CraftedSea{"Darkness",
                   [](GameContext*, GameData* game) {
                       _diverAt(game, {30, 10});
                       game->fathoms[0].entities[0].inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true);
                   },
                   PILOT_STOP_DARK},
        CraftedSea{"DarknessWithWaterBreathing",
                   [](GameContext*, GameData* game) {
                       _diverAt(game, {30, 10});
                       Entity* diver = &game->fathoms[0].entities[0];
                       diver->inventory[0] = fixture_charm(CHARM_DARKNESS, IST_INKY, true);
                       diver->inventory[1] = fixture_charm(CHARM_WATERBREATH, IST_AZURE, true);
                   },
                   PILOT_STOP_DARK},
        // With O2 at 30 of 100 it does not start, and so cannot drown the diver.
        CraftedSea{"LowO2",
                   [](GameContext*, GameData* game) {
                       _diverAt(game, {30, 10});
                       game->fathoms[0].entities[0].o2 = 30;
                       game->fathoms[0].entities[0].maxo2 = 100;
                   },
                   PILOT_STOP_LOW_O2}),
    _caseName);

// Regression: before a new game's first action nothing is seen (the view is computed after each
// action), and explore said at once that nothing was left. A new seeded game explored as a player
// would (explore, and again after each stop) is nothing but its key presses: the same seed and
// keys played without the pilot give the same record, byte for byte, and the same number of
// draws. Each game has a context of its own, drawing from its generator.
TEST(PilotInPlay, AGameExploredIsItsKeyPresses) {
    TempWorkingDir dir;  // a death deletes the save by name
    const auto play = [](GameContext* ctx, GameData* game, const std::vector<Input>& keys) {
        fixture_press(ctx, keys);
        int calls = 0;
        while (!game_update(ctx, game) && ++calls < 1000000) {
        }
    };
    const auto seen = [](const GameData* game) {
        int count = 0;
        for (const Tile& t : game->fathoms[game->current].tileMap.tiles) count += t.seen;
        return count;
    };

    const std::unique_ptr<GameContext> pilotedCtx = fixture_newContext();
    auto piloted = _seededGame(pilotedCtx.get(), 8128, true);
    ASSERT_EQ(seen(piloted.get()), 0) << "a new game has seen nothing before its first action";
    std::vector<std::vector<Input>> presses;
    int diagonals = 0;
    const auto pilot = _newPilot();
    pilot_explore(pilot.get(), piloted.get());
    for (int step = 0; step < 300 && game_anyPlayer(piloted.get()); ++step) {
        const PilotStep next = pilot_next(pilot.get(), piloted.get());
        PilotStop stop = next.stop;
        if (stop == PILOT_STOP_NONE) {
            const PilotWatch before = pilot_watch(pilotedCtx.get(), piloted.get());
            Input keys[2];
            const int count = pilot_keys(next.move, keys);
            presses.emplace_back(keys, keys + count);
            diagonals += count == 2;
            play(pilotedCtx.get(), piloted.get(), presses.back());
            const PilotLook look = pilot_look(pilot.get(), piloted.get(), true);
            stop = pilot_check(before, pilot_watch(pilotedCtx.get(), piloted.get()), false, look);
        }
        if (stop == PILOT_STOP_NONE) continue;
        if (stop == PILOT_STOP_EXPLORED) break;
        // As a player would: past a creature that comes at the diver, by a blow or a wait.
        if (stop == PILOT_STOP_HUNTED) {
            presses.push_back({INPUT_WAIT});
            play(pilotedCtx.get(), piloted.get(), presses.back());
            pilot_look(pilot.get(), piloted.get(), false);
        }
        pilot_explore(pilot.get(), piloted.get());
    }
    fixture_releaseKeys(pilotedCtx.get());
    const uint64_t draws = sys_randomDraws(&pilotedCtx->sys);
    EXPECT_GT(seen(piloted.get()), 100) << "it explored";
    EXPECT_GT(diagonals, 0) << "it stepped diagonally";

    const std::unique_ptr<GameContext> replayedCtx = fixture_newContext();
    auto replayed = _seededGame(replayedCtx.get(), 8128, true);
    for (const std::vector<Input>& keys : presses) play(replayedCtx.get(), replayed.get(), keys);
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
    bool noticed, hunts;  // the look's
    PilotStop expected;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public FixtureTest, public testing::WithParamInterface<StopCase> {};

Entity* _diver(GameData* game) { return &game->fathoms[0].entities[0]; }
void _same(GameContext*, GameData*) {}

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
    const PilotLook look{c.noticed, c.noticed, c.hunts, NAME_TURTLE};
    EXPECT_EQ(pilot_check(before, pilot_watch(ctx, game.get()), c.playerInput, look), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stop,
    testing::Values(
        StopCase{"AQuietStep", _same, _same, false, false, false, PILOT_STOP_NONE},
        StopCase{"ACreatureNoticed", _same, _same, false, true, false, PILOT_STOP_CREATURE},
        StopCase{"ACreatureNoticedComingAtTheDiver", _same, _same, false, true, true, PILOT_STOP_HUNTED},
        StopCase{"AMessage", _same, [](GameContext* ctx, GameData*) { game_addGlobalMessage(ctx, "Whitebait missed you."); },
                 false, false, false, PILOT_STOP_MESSAGE},
        // Only the history tells this one from a log left as it was.
        StopCase{"TheSameMessageAgain",
                 [](GameContext* ctx, GameData*) {
                     _game_clearLog(ctx);
                     game_addGlobalMessage(ctx, "Whitebait missed you.");
                 },
                 [](GameContext* ctx, GameData*) { game_addGlobalMessage(ctx, "Whitebait missed you."); }, false, false,
                 false, PILOT_STOP_MESSAGE},
        // 100 / 3 is 33: 33 is a third, 32 below it.
        StopCase{"O2DownToAThird", _same, [](GameContext*, GameData* g) { _diver(g)->o2 = 33; }, false, false, false,
                 PILOT_STOP_NONE},
        StopCase{"O2BelowAThird", _same, [](GameContext*, GameData* g) { _diver(g)->o2 = 32; }, false, false, false,
                 PILOT_STOP_LOW_O2},
        // However it got there: low before the step, low after it.
        StopCase{"O2AlreadyLow", [](GameContext*, GameData* g) { _diver(g)->o2 = 6; },
                 [](GameContext*, GameData* g) { _diver(g)->o2 = 6; }, false, false, false, PILOT_STOP_LOW_O2},
        StopCase{"AnItemUnderTheDiver", _same,
                 [](GameContext* ctx, GameData* g) {
                     game_placeAt(ctx, &g->fathoms[0], fixture_doubloon(), _diver(g)->pos);
                 },
                 false, false, false, PILOT_STOP_ITEM},
        StopCase{"TheStepWentNowhere", _same, [](GameContext*, GameData* g) { _diver(g)->pos.x -= 1; }, false, false,
                 false, PILOT_STOP_BLOCKED},
        StopCase{"TheDiverDied", _same, [](GameContext*, GameData* g) { *_diver(g) = game_null_entity(); }, false, false,
                 false, PILOT_STOP_NO_DIVER},
        StopCase{"AKeyOrClick", _same, _same, true, false, false, PILOT_STOP_INTERRUPTED},
        // Several at once: the player's own key first, then the most telling reason.
        StopCase{"AKeyBeatsACreature", _same, _same, true, true, true, PILOT_STOP_INTERRUPTED},
        StopCase{"ACreatureBeatsItsMessage", _same,
                 [](GameContext* ctx, GameData*) { game_addGlobalMessage(ctx, "Whitebait missed you."); }, false, true,
                 false, PILOT_STOP_CREATURE},
        StopCase{"AnItemBeatsItsMessage", _same,
                 [](GameContext* ctx, GameData* g) {
                     game_placeAt(ctx, &g->fathoms[0], fixture_doubloon(), _diver(g)->pos);
                     game_addGlobalMessage(ctx, "You see a golden doubloon.");
                 },
                 false, false, false, PILOT_STOP_ITEM}),
    _caseName);

// Exploring as a new game's first action: nothing is seen before it, and the creatures its first
// look shows were there all along, so they are not news (or every start would stop at once).
TEST(PilotStopRules, BeforeTheFirstActionWhatItWillShowCountsAsSeen) {
    auto game = fixture_newGame();
    FathomData* fathom = &game->fathoms[0];
    fixture_openRoom(fathom, false);
    fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    fixture_put(fathom, 1, fixture_creature(ET_WHITEBAIT), {12, 10})->blindTimer = 50;
    const auto pilot = _newPilot();
    pilot_explore(pilot.get(), game.get());
    EXPECT_TRUE(pilot->creatures[0].noticed);
    _game_recalcFov(fathom);
    EXPECT_FALSE(pilot_look(pilot.get(), game.get(), true).noticed);
}

// ---- the danger line ----------------------------------------------------------------------------

struct DangerCase {
    const char* name;
    EntityType type;
    bool hunting, scared, brute, inView;
    int blind;
    int diverO2;
    const char* text;
    bool warn;
};
void PrintTo(const DangerCase& c, std::ostream* os) { *os << c.name; }

class Danger : public FixtureTest, public testing::WithParamInterface<DangerCase> {};

TEST_P(Danger, NamesWhatTheRulesWillDo) {
    const DangerCase& c = GetParam();
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    diver->o2 = c.diverO2;
    Entity* creature = fixture_put(fathom, 1, fixture_creature(c.type), {14, 10});
    creature->hunting = c.hunting;
    creature->scared = c.scared;
    creature->blindTimer = c.blind;
    if (c.brute) creature->inventory[2] = fixture_charm(CHARM_BRUTE, IST_AZURE, true);
    fixture_setVisible(fathom, creature->pos, c.inView);
    const PilotDanger danger = pilot_danger(fathom, *creature, *diver);
    EXPECT_STREQ(danger.text, c.text);
    EXPECT_EQ(danger.warn, c.warn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Danger,
    testing::Values(
        DangerCase{"HuntingKraken", ET_KRAKEN, true, false, false, true, 0, 100, "a kraken: O2 500, str 12, hunting you", true},
        // In view, it will hunt at its next action, whatever its flag says now.
        DangerCase{"ADolphinInViewHunts", ET_DOLPHIN, false, false, false, true, 0, 100,
                   "a dolphin: O2 90, str 4, hunting you", true},
        // Frightened, it runs from the diver, and goes along down a dive all the same.
        DangerCase{"FleeingWhitebait", ET_WHITEBAIT, true, true, false, true, 0, 100,
                   "a whitebait: O2 40, str 2, fleeing, follows", false},
        // Blinded, it cannot hunt, but it goes along down a dive.
        DangerCase{"BlindedTurtle", ET_TURTLE, false, false, false, true, 5, 100, "a turtle: O2 100, str 4, following you",
                   true},
        // Out of view, a hunter hunts still.
        DangerCase{"HuntingOutOfView", ET_TURTLE, true, false, false, false, 0, 200, "a turtle: O2 100, str 4, hunting you",
                   false},
        DangerCase{"IdleOutOfView", ET_TURTLE, false, false, false, false, 0, 200, "a turtle: O2 100, str 4", false},
        // Rooted, it neither follows nor comes: out of its reach it is no more than its figures.
        DangerCase{"AnemoneInView", ET_ANEMONE, false, false, false, true, 0, 100, "an anemone: O2 100, str 3", false},
        DangerCase{"BlindedAnemone", ET_ANEMONE, false, false, false, true, 3, 100, "an anemone: O2 100, str 3", false},
        // A turtle's hardest blow takes 30: a quarter of 120 exactly, more than a quarter of 119,
        // whether it hunts or not.
        DangerCase{"TurtleAtAQuarter", ET_TURTLE, true, false, false, true, 0, 120, "a turtle: O2 100, str 4, hunting you",
                   false},
        DangerCase{"TurtlePastAQuarter", ET_TURTLE, true, false, false, true, 0, 119, "a turtle: O2 100, str 4, hunting you",
                   true},
        DangerCase{"BlindedTurtlePastAQuarter", ET_TURTLE, false, false, false, true, 5, 119,
                   "a turtle: O2 100, str 4, following you", true},
        // Without sight a bubble neither hunts nor flees, and its roll is always 0.
        DangerCase{"BubbleNeverHurts", ET_BUBBLE, true, true, false, true, 0, 1, "a bubble: O2 1, str 1", false},
        DangerCase{"BruteWhitebait", ET_WHITEBAIT, false, false, true, true, 0, 100, "a whitebait: O2 40, str 2, hunting you",
                   true}),
    _caseName);

// Regression: a hunter that dropped out of sight was forgotten at once: exploring walked the diver
// straight back to it, again and again, and once into its reach. It is remembered where it was
// last seen: no start near there, no route through there, until the diver sees it again not
// hunting, or some turns pass without it.
TEST_F(Piloting, AHunterOutOfSightIsRememberedWhereItWasLastSeen) {
    const std::vector<std::string> sea = {"###############", "#.............?", "#.@....t......?", "#.............?",
                                          "###############"};
    const auto pilot = _newPilot();
    _drawFathom(ctx, game.get(), sea);
    Entity* turtle = _creatureOf(game.get());
    pilot_look(pilot.get(), game.get(), false);  // seen, coming at the diver
    pilot_explore(pilot.get(), game.get());
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_HUNTED);
    // Out of sight, where it was seen and beyond: still too near to go on.
    for (int y = 1; y <= 3; ++y)
        for (int x = 4; x < 15; ++x) fixture_setVisible(fathom, {x, y}, false);
    turtle->pos = {10, 1};
    pilot_look(pilot.get(), game.get(), false);
    PilotStep step = pilot_next(pilot.get(), game.get());
    EXPECT_EQ(step.stop, PILOT_STOP_HUNTED);
    pilot_stop(pilot.get(), step.stop, step.name);
    EXPECT_STREQ(pilot_stopLine(pilot.get()).text, "A turtle is hunting you.");
    // Farther off, the route keeps out of where it was: the way past it is blocked for now.
    Entity* diver = _diverOf(game.get());
    pilot_explore(pilot.get(), game.get());
    diver->pos = {1, 2};
    for (const Point p : {Point{1, 1}, Point{1, 2}, Point{1, 3}, Point{2, 1}, Point{2, 2}, Point{2, 3}})
        fixture_setVisible(fathom, p, true);
    pilot_look(pilot.get(), game.get(), false);
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_BLOCKED) << "six steps off";
    // Regression: a hunter one step out of sight left its cell in view, empty, and was forgotten
    // at once: exploring stepped the diver beside it. Its cell seen empty is no news of it.
    diver->pos = {2, 2};
    for (int y = 1; y <= 3; ++y)
        for (int x = 0; x < 9; ++x) fixture_setVisible(fathom, {x, y}, true);
    pilot_look(pilot.get(), game.get(), false);
    EXPECT_TRUE(pilot->creatures[0].hunting);
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_HUNTED);
    // Seen again and not coming at the diver (blinded): forgotten.
    turtle->blindTimer = 5;
    fixture_setVisible(fathom, turtle->pos, true);
    pilot_look(pilot.get(), game.get(), false);
    EXPECT_FALSE(pilot->creatures[0].hunting);
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_NONE);
    turtle->blindTimer = 0;
    // Seen hunting again and gone out of sight: one that does not come back within some of the
    // diver's turns gave up the chase, and is forgotten all the same.
    turtle->pos = {7, 2};
    pilot_look(pilot.get(), game.get(), false);
    ASSERT_TRUE(pilot->creatures[0].hunting);
    for (int y = 1; y <= 3; ++y)
        for (int x = 4; x < 15; ++x) fixture_setVisible(fathom, {x, y}, false);
    pilot_look(pilot.get(), game.get(), false);
    for (int turn = 1; turn < PILOT_HUNTER_TURNS; ++turn) pilot_diverActed(pilot.get());
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_HUNTED);
    pilot_diverActed(pilot.get());
    EXPECT_EQ(pilot_next(pilot.get(), game.get()).stop, PILOT_STOP_NONE);
}

// Regression: after a mapping conch had drawn the whole fathom, exploring said "Nothing left to
// explore." at once, though most of the fathom had never been in view, nor the items there. A
// cell remembered without being looked at is still to explore.
TEST_F(Piloting, AMappedFathomIsStillExploredWhereTheDiverNeverLooked) {
    const std::vector<std::string> sea = {"##########", "#@..#????#", "#...#????#", "#...?????#", "##########"};
    const auto pilot = _newPilot();
    _drawFathom(ctx, game.get(), sea);
    pilot_look(pilot.get(), game.get(), false);
    for (Tile& t : fathom->tileMap.tiles) t.seen = true;  // what a mapping conch does
    pilot_look(pilot.get(), game.get(), false);
    pilot_explore(pilot.get(), game.get());
    const Walk walk = _walk(ctx, game.get(), sea, pilot.get(), 40);
    EXPECT_EQ(walk.stop, PILOT_STOP_EXPLORED) << walk.picture;
    EXPECT_GE(walk.steps, 4) << walk.picture;
    for (int y = 1; y <= 3; ++y)
        for (int x = 5; x <= 8; ++x)
            EXPECT_EQ(pilot->mapped[0][(y * MAP_WIDTH + x) / 8] >> ((y * MAP_WIDTH + x) % 8) & 1u, 0u)
                << "(" << x << "," << y << ") never looked at\n"
                << walk.picture;
}

// Regression: an anemone seen and then out of view was forgotten once the diver had taken a step
// of its own, and exploring walked the diver into its reach. A rooted creature stays where it
// was seen.
TEST_F(Piloting, ARootedCreatureSeenOnceIsRememberedOutOfView) {
    const std::vector<std::string> sea = {"#######", "#@...T#", "#..a..#", "#.....#", "#.....#", "#######"};
    const auto pilot = _newPilot();
    const Point target = _drawFathom(ctx, game.get(), sea);
    pilot_look(pilot.get(), game.get(), false);
    // Out of view, and the diver goes its own way (what the pilot noticed starts afresh).
    fixture_setVisible(fathom, {3, 2}, false);
    for (Point p : {Point{2, 1}, Point{1, 1}}) {
        _diverOf(game.get())->pos = p;
        pilot_look(pilot.get(), game.get(), false);
    }
    pilot_travel(pilot.get(), game.get(), target);
    // Along the top row is the shortest way, but (3, 1) is in its reach: the route goes round below.
    const PilotStep step = pilot_next(pilot.get(), game.get());
    EXPECT_EQ(step.stop, PILOT_STOP_NONE);
    EXPECT_EQ(step.move, (Point{0, 1}));
}

// Regression: an anemone beside the diver was "hunting you", though it never moves: it can
// reach the diver where it stands, and the line says so.
TEST_F(Piloting, ARootedCreatureInReachCanReachTheDiver) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    Entity* anemone = fixture_put(fathom, 1, fixture_creature(ET_ANEMONE), {11, 10});
    fixture_setVisible(fathom, anemone->pos, true);
    EXPECT_STREQ(pilot_danger(fathom, *anemone, *diver).text, "an anemone: O2 100, str 3, can reach you");
    anemone->pos = {11, 11};  // a diagonal: out of its four cells' reach
    EXPECT_STREQ(pilot_danger(fathom, *anemone, *diver).text, "an anemone: O2 100, str 3");
}

// The longest danger line of any creature, at its largest, fits the status line.
TEST_F(Piloting, EveryDangerLineFitsTheStatusLine) {
    const Entity diver = fixture_creature(ET_SCUBA);
    for (int type = 0; type < ET_MAX; ++type) {
        if (type == ET_MAX_ENEMY || type == ET_SCUBA) continue;
        Entity creature = fixture_creature(static_cast<EntityType>(type));
        creature.o2 = 999;
        creature.strength = 99;
        creature.scared = true;
        fixture_put(fathom, 1, creature, {12, 10});
        const PilotDanger danger = pilot_danger(fathom, fathom->entities[1], diver);
        EXPECT_LE(std::strlen(danger.text), size_t{PILOT_LINE_LENGTH}) << danger.text;
    }
}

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
            EXPECT_FALSE(pilot_danger(fathom, attacker, target).warn) << "a quarter exactly";
            target.o2 = lost > 0 ? 4 * lost - 1 : 1;
            EXPECT_EQ(pilot_danger(fathom, attacker, target).warn, lost > 0) << "just more than a quarter";
        }
}

TEST_F(DangerLine, OnlyForWhatTheDiverSees) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    fixture_put(fathom, 1, fixture_creature(ET_KRAKEN), {12, 10});
    fixture_put(fathom, 2, fixture_creature(ET_TURTLE), {14, 10});
    fixture_setVisible(fathom, {14, 10}, false);
    PilotDanger danger{};
    ASSERT_TRUE(pilot_dangerAt(game.get(), {12, 10}, &danger));
    EXPECT_STREQ(danger.text, "a kraken: O2 500, str 12, hunting you");
    EXPECT_TRUE(danger.warn);
    EXPECT_FALSE(pilot_dangerAt(game.get(), {14, 10}, &danger)) << "out of view";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {10, 10}, &danger)) << "the diver itself";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {11, 10}, &danger)) << "open water";
    EXPECT_FALSE(pilot_dangerAt(game.get(), {-1, 10}, &danger)) << "off the map";
    diver->blindTimer = 1;
    EXPECT_FALSE(pilot_dangerAt(game.get(), {12, 10}, &danger)) << "blind";
}

// ---- the facts of the rules the pilot reads ------------------------------------------------------

using RuleFacts = FixtureTest;

// What game_stepEnters says of each of the eight steps is what the diver's step does: into any
// cell but rock, also diagonally between two rocks; nowhere when it is rooted.
TEST_F(RuleFacts, AStepEntersWhereTheDiversStepGoes) {
    for (const bool rooted : {false, true})
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                SCOPED_TRACE(testing::Message() << dx << "," << dy << (rooted ? " rooted" : ""));
                fixture_openRoom(fathom);
                // Rock up and right, and down-left: up-right squeezes between two rocks.
                fixture_setTile(fathom, {10, 9}, TILE_WALL);
                fixture_setTile(fathom, {11, 10}, TILE_WALL);
                fixture_setTile(fathom, {9, 11}, TILE_WALL);
                fixture_setTile(fathom, {9, 9}, TILE_HIDE);
                Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
                if (rooted) diver->flags |= EF_STATIONARY;
                const Point to = {10 + dx, 10 + dy};
                const bool enters = game_stepEnters(fathom, diver, diver->pos, to);
                {
                    ScriptedDraws cost{ctx, {{diver->speed, 0}}};
                    Input keys[2];
                    const int count = pilot_keys({dx, dy}, keys);
                    fixture_press(ctx, std::vector<Input>(keys, keys + count));
                    while (!game_update(ctx, game.get())) {
                    }
                }
                EXPECT_EQ(diver->pos == to, enters);
                fixture_releaseKeys(ctx);
            }
    fixture_openRoom(fathom);
    const Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    EXPECT_FALSE(game_stepEnters(fathom, diver, {10, 10}, {12, 10})) << "two cells is no step";
    EXPECT_FALSE(game_stepEnters(fathom, diver, {10, 10}, {10, 10})) << "nor is none";
    EXPECT_FALSE(game_stepEnters(fathom, diver, {1, 1}, {0, 0})) << "the rock round the room";
}

// What game_huntsDiver says is what the creature's next action does: it steps toward the diver,
// or (the draws made to send it the other way) away.
struct HuntCase {
    const char* name;
    bool inView, hunting, scared;
    int blind;
    bool boxed;  // rock all round it: no route to take
    bool hunts;
};
void PrintTo(const HuntCase& c, std::ostream* os) { *os << c.name; }
class Hunt : public FixtureTest, public testing::WithParamInterface<HuntCase> {};

TEST_P(Hunt, AsTheCreaturesTurnGoes) {
    const HuntCase& c = GetParam();
    fixture_put(fathom, 1, fixture_creature(ET_SCUBA), {10, 10});
    Entity* turtle = fixture_put(fathom, 0, fixture_creature(ET_TURTLE), {14, 10});
    turtle->hunting = c.hunting;
    turtle->scared = c.scared;
    turtle->blindTimer = c.blind;
    turtle->lastKnownPlayerPos = {10, 10};
    fixture_setVisible(fathom, turtle->pos, c.inView);
    if (c.boxed)
        for (const Point p : {Point{14, 9}, Point{15, 10}, Point{14, 11}, Point{13, 10}}) fixture_setTile(fathom, p, TILE_WALL);
    EXPECT_EQ(game_huntsDiver(fathom, turtle), c.hunts);
    EXPECT_EQ(pilot_comesAt(fathom, *turtle, {10, 10}), c.hunts);
    // Its route's step, then whether it keeps hunting and stays frightened; or a random step, right.
    const bool senses = c.blind == 0;
    ScriptedDraws draws{ctx};
    if (senses && (c.hunting || c.scared || c.inView)) {
        if (c.scared) draws.add({{3, 1}});
        draws.add({{10, 1}, {30, 1}});
    }
    // A random step goes right, away from the diver (boxed, into rock: it stays).
    if (!senses || !(c.hunting || c.scared || c.inView) || c.boxed) draws.add({{4, DIR_RIGHT}});
    _game_ai(ctx, game.get(), 0);
    EXPECT_EQ(fathom->entities[0].pos == (Point{13, 10}), c.hunts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hunt,
    testing::Values(HuntCase{"InView", true, false, false, 0, false, true},
                    HuntCase{"HuntingOutOfView", false, true, false, 0, false, true},
                    HuntCase{"IdleOutOfView", false, false, false, 0, false, false},
                    HuntCase{"Frightened", true, true, true, 0, false, false},
                    HuntCase{"Blinded", true, true, false, 4, false, false},
                    HuntCase{"NoWayToTheDiver", true, true, false, 0, true, false}),
    _caseName);

// What game_followsDive says is whether the creature arrives with the diver in the next fathom.
TEST_F(RuleFacts, ACreatureFollowsADiveAsTheDiveTakesIt) {
    TempWorkingDir dir;  // the dive saves
    struct Case {
        const char* name;
        EntityType type;
        bool inView;
        int blind;
    };
    for (const Case& c : {Case{"a turtle in view", ET_TURTLE, true, 0}, Case{"out of view", ET_TURTLE, false, 0},
                          Case{"blinded", ET_TURTLE, true, 4}, Case{"an anemone", ET_ANEMONE, true, 0},
                          Case{"a bubble", ET_BUBBLE, true, 0}}) {
        SCOPED_TRACE(c.name);
        for (FathomData& f : game->fathoms) fixture_openRoom(&f);
        game->current = 0;
        fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
        Entity* creature = fixture_put(fathom, 1, fixture_creature(c.type), {12, 10});
        creature->blindTimer = c.blind;
        fixture_setVisible(fathom, creature->pos, c.inView);
        const bool follows = game_followsDive(fathom, creature);
        _game_dive(ctx, game.get(), 0, 1);
        EXPECT_EQ(fixture_countActive(&game->fathoms[1]) == 2, follows);
    }
}

// game_breathLoss is what the diver's next turn takes for breath; game_darkened is whether the
// view after an action forgets the map.
TEST_F(RuleFacts, TheNextBreathAndTheDarkness) {
    Entity* diver = fixture_put(fathom, 0, fixture_creature(ET_SCUBA), {10, 10});
    for (const int timer : {0, 3, 4})
        for (const bool waterBreath : {false, true}) {
            SCOPED_TRACE(testing::Message() << "timer " << timer << (waterBreath ? " water breathing" : ""));
            diver->o2 = 30;
            diver->o2timer = timer;
            diver->inventory[0] = waterBreath ? fixture_charm(CHARM_WATERBREATH, IST_AZURE, true) : game_null_item();
            const int loss = game_breathLoss(diver);
            ScriptedDraws cost{ctx, {{diver->speed, 0}}};
            _do_turn(ctx, fathom, 0);
            EXPECT_EQ(30 - diver->o2, loss);
            EXPECT_EQ(loss, !waterBreath && timer == 4 ? 1 : 0);
        }
    EXPECT_EQ(game_breathLoss(&fathom->entities[5]), 0) << "an empty slot breathes nothing";
    diver->inventory[0] = game_null_item();
    EXPECT_FALSE(game_darkened(fathom));
    fixture_put(fathom, 1, fixture_creature(ET_MERMAID), {30, 10})->inventory[0] =
        fixture_charm(CHARM_DARKNESS, IST_INKY, true);
    EXPECT_TRUE(game_darkened(fathom));
    _game_recalcFov(fathom);
    EXPECT_FALSE(fathom->tileMap.tiles[1 * MAP_WIDTH + 1].seen) << "the memory is wiped";
}

// ---- purity -------------------------------------------------------------------------------------

// On a generated game, with creatures about: every decision, look of the stop rules and danger line
// leaves the record and the interface state byte for byte as they were and draws no random
// number. First as the new game stands, nothing seen yet (the pilot looks around on a copy), then
// with everything seen, so that travel searches far and the danger line finds every creature.
TEST(PilotPurity, ChangesNothingAndDrawsNothing) {
    const std::unique_ptr<GameContext> ctx = fixture_newContext();  // draws from its generator
    auto game = _seededGame(ctx.get(), 20261215, true);

    for (bool everythingSeen : {false, true}) {
        SCOPED_TRACE(everythingSeen ? "everything seen" : "nothing seen");
        if (everythingSeen)
            for (Tile& t : game->fathoms[game->current].tileMap.tiles) t.seen = t.visible = true;
        std::vector<unsigned char> record(sizeof(GameData));
        std::memcpy(record.data(), game.get(), sizeof(GameData));
        GameInterface ui;
        std::memcpy(&ui, game_interface(ctx.get()), sizeof ui);
        const uint64_t draws = sys_randomDraws(&ctx->sys);

        const auto pilot = _newPilot();
        pilot_look(pilot.get(), game.get(), false);
        pilot_explore(pilot.get(), game.get());
        const PilotStop first = pilot_next(pilot.get(), game.get()).stop;
        EXPECT_TRUE(everythingSeen ? first == PILOT_STOP_HUNTED || first == PILOT_STOP_EXPLORED : first != PILOT_STOP_EXPLORED)
            << pilot_stopText(first);
        int dangers = 0;
        for (int i = 0; i < MAP_TILES; ++i) {
            const Point cell = tilemap_tilePositionFromIndex(&game->fathoms[0].tileMap, i);
            pilot_travel(pilot.get(), game.get(), cell);
            pilot_next(pilot.get(), game.get());
            PilotDanger danger;
            dangers += pilot_dangerAt(game.get(), cell, &danger);
        }
        pilot_look(pilot.get(), game.get(), true);
        pilot_watch(ctx.get(), game.get());

        EXPECT_EQ(dangers > 0, everythingSeen) << "the new game has creatures, seen only when in view";
        EXPECT_EQ(sys_randomDraws(&ctx->sys), draws);
        EXPECT_EQ(std::memcmp(record.data(), game.get(), sizeof(GameData)), 0);
        EXPECT_EQ(std::memcmp(&ui, game_interface(ctx.get()), sizeof ui), 0);
    }
}

}  // namespace
