// Field-of-view scans over small recorded scenes. Visibility is compared as pictures so that a
// failing case shows which cells went wrong:
//   '@' source   '*' reported open cell   '#' reported wall   '+' wall not reported   '.' not reported
#include "lib/libfov/fov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Counts heap allocations made by this process while armed, to show that a scan with a settings
// record that has seen its radius allocates nothing. The library allocates with malloc/calloc.
#if !defined(__SANITIZE_ADDRESS__)
#define FOV_TEST_COUNTS_ALLOCATIONS 1
namespace {
bool g_countAllocations = false;
int g_allocations = 0;
}  // namespace
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* malloc(size_t size) noexcept {
    if (g_countAllocations) {
        ++g_allocations;
    }
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (g_countAllocations) {
        ++g_allocations;
    }
    return __libc_calloc(count, size);
}
#endif

namespace {

using Cell = std::pair<int, int>;

// What a scan sees: walls at absolute cells, optionally a bounded map outside which everything
// is opaque (as the tile map treats off-map cells). Records every question and every report.
struct Scene {
    int sx = 20;
    int sy = 30;
    std::set<Cell> walls;  // offsets from the source
    int bound = -1;        // when >= 0, cells farther than this from the source are off the map
    std::vector<std::string> events;       // "?dx,dy" asked, "!dx,dy" reported, in call order
    std::map<Cell, int> reports;           // offset -> times reported
    std::set<Cell> asked;                  // offsets asked about
    int badCalls = 0;                      // apply calls with wrong offsets or source pointer
    void* expectedSource = nullptr;
};

std::string cellEvent(char kind, int dx, int dy) {
    std::string e(1, kind);
    e += std::to_string(dx);
    e += ',';
    e += std::to_string(dy);
    return e;
}

bool sceneOpaque(const Scene& s, int dx, int dy) {
    if (s.bound >= 0 && (std::abs(dx) > s.bound || std::abs(dy) > s.bound)) {
        return true;
    }
    return s.walls.count({dx, dy}) != 0;
}

bool recordOpaque(void* map, int x, int y) {
    Scene& s = *static_cast<Scene*>(map);
    const int dx = x - s.sx;
    const int dy = y - s.sy;
    s.events.push_back(cellEvent('?', dx, dy));
    s.asked.insert({dx, dy});
    return sceneOpaque(s, dx, dy);
}

void recordApply(void* map, int x, int y, int dx, int dy, void* src) {
    Scene& s = *static_cast<Scene*>(map);
    if (dx != x - s.sx || dy != y - s.sy || src != s.expectedSource) {
        ++s.badCalls;
    }
    s.events.push_back(cellEvent('!', dx, dy));
    ++s.reports[{dx, dy}];
}

struct Options {
    fov_shape_type shape = FOV_SHAPE_CIRCLE_PRECALCULATE;
    fov_opaque_apply_type opaqueApply = FOV_OPAQUE_APPLY;
    fov_corner_peek_type cornerPeek = FOV_CORNER_NOPEEK;
};

// Runs one scan with a fresh settings record, as the tile map does, and frees it after.
void scan(Scene& s, const Options& o,
          const std::function<void(fov_settings_type*, Scene&)>& run) {
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, recordOpaque);
    fov_settings_set_apply_lighting_function(&settings, recordApply);
    fov_settings_set_shape(&settings, o.shape);
    fov_settings_set_opaque_apply(&settings, o.opaqueApply);
    fov_settings_set_corner_peek(&settings, o.cornerPeek);
    run(&settings, s);
    fov_settings_free(&settings);
    EXPECT_EQ(s.badCalls, 0) << "apply got offsets or a source pointer that do not match";
}

Scene circle(Scene s, unsigned radius, const Options& o = {}) {
    scan(s, o, [&](fov_settings_type* settings, Scene& sc) {
        fov_circle(settings, &sc, sc.expectedSource, sc.sx, sc.sy, radius);
    });
    return s;
}

Scene beam(Scene s, unsigned radius, int direction, float angle) {
    scan(s, {}, [&](fov_settings_type* settings, Scene& sc) {
        fov_beam(settings, &sc, sc.expectedSource, sc.sx, sc.sy, radius,
                 static_cast<fov_direction_type>(direction), angle);
    });
    return s;
}

// The square of half-width `half` around the source, one text row per line (leading newline so
// the expected pictures line up in raw strings).
std::string render(const Scene& s, int half) {
    std::string out;
    for (int dy = -half; dy <= half; ++dy) {
        out += '\n';
        for (int dx = -half; dx <= half; ++dx) {
            const bool reported = s.reports.count({dx, dy}) != 0;
            const bool wall = sceneOpaque(s, dx, dy);
            if (dx == 0 && dy == 0) {
                out += '@';
            } else if (wall) {
                out += reported ? '#' : '+';
            } else {
                out += reported ? '*' : '.';
            }
        }
    }
    return out;
}

int reportedCells(const Scene& s) {
    return static_cast<int>(s.reports.size());
}

bool eachReportedOnce(const Scene& s) {
    for (const auto& [cell, times] : s.reports) {
        if (times != 1) {
            return false;
        }
    }
    return true;
}

std::set<Cell> reportedSet(const Scene& s) {
    std::set<Cell> out;
    for (const auto& [cell, times] : s.reports) {
        out.insert(cell);
    }
    return out;
}

std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& e : v) {
        if (!out.empty()) {
            out += ' ';
        }
        out += e;
    }
    return out;
}

// A scattered, irregular set of walls, so that windows split and rejoin in every octant.
Scene rubble() {
    Scene s;
    for (int dy = -12; dy <= 12; ++dy) {
        for (int dx = -12; dx <= 12; ++dx) {
            const unsigned h = static_cast<unsigned>(dx + 40) * 73856093u ^ static_cast<unsigned>(dy + 40) * 19349663u;
            if ((dx != 0 || dy != 0) && h % 5 == 0) {
                s.walls.insert({dx, dy});
            }
        }
    }
    return s;
}

// --- full circle ------------------------------------------------------------------------------

TEST(FovCircle, RadiusZeroAsksAndReportsNothing) {
    const Scene s = circle(Scene{}, 0);
    EXPECT_TRUE(s.events.empty()) << join(s.events);
}

TEST(FovCircle, RadiusOneByShape) {
    struct Case {
        const char* name;
        fov_shape_type shape;
        const char* picture;
    };
    const Case cases[] = {
        {"precalculated circle", FOV_SHAPE_CIRCLE_PRECALCULATE, "\n.*.\n.@.\n.*."},
        {"circle", FOV_SHAPE_CIRCLE, "\n.*.\n.@.\n.*."},
        {"octagon", FOV_SHAPE_OCTAGON, "\n.*.\n.@.\n.*."},
        {"square", FOV_SHAPE_SQUARE, "\n***\n*@*\n***"},
    };
    for (const Case& c : cases) {
        const Scene s = circle(Scene{}, 1, {.shape = c.shape});
        EXPECT_EQ(render(s, 1), c.picture) << c.name;
        EXPECT_TRUE(eachReportedOnce(s)) << c.name;
    }
}

TEST(FovCircle, OpenFieldRadiusNineReachesEightNotNine) {
    const Scene s = circle(Scene{}, 9);
    EXPECT_EQ(render(s, 9), R"(
...................
.....*********.....
....***********....
...*************...
..***************..
.*****************.
.*****************.
.*****************.
.*****************.
.********@********.
.*****************.
.*****************.
.*****************.
.*****************.
..***************..
...*************...
....***********....
.....*********.....
...................)");
    EXPECT_EQ(reportedCells(s), 248);
    EXPECT_TRUE(eachReportedOnce(s));
}

// Open field: exactly the cells whose larger offset c is 1..r-1 and whose smaller offset is at
// most floor(sqrt(r^2 - c^2)); both circle shapes agree on every radius.
TEST(FovCircle, OpenFieldFollowsTheCircleRuleAtEveryRadius) {
    for (const fov_shape_type shape : {FOV_SHAPE_CIRCLE_PRECALCULATE, FOV_SHAPE_CIRCLE}) {
        for (int r = 2; r <= 24; ++r) {
            std::set<Cell> expected;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const int c = std::max(std::abs(dx), std::abs(dy));
                    const int small = std::min(std::abs(dx), std::abs(dy));
                    if (c >= 1 && c <= r - 1 && small <= static_cast<int>(std::sqrt(double(r * r - c * c)))) {
                        expected.insert({dx, dy});
                    }
                }
            }
            const Scene s = circle(Scene{}, static_cast<unsigned>(r), {.shape = shape});
            EXPECT_EQ(reportedSet(s), expected) << "shape " << shape << " radius " << r;
            EXPECT_TRUE(eachReportedOnce(s)) << "shape " << shape << " radius " << r;
        }
    }
}

TEST(FovCircle, OpenFieldRadiusFourCountsByShape) {
    struct Case {
        const char* name;
        fov_shape_type shape;
        int cells;
    };
    const Case cases[] = {
        {"precalculated circle", FOV_SHAPE_CIRCLE_PRECALCULATE, 44},
        {"circle", FOV_SHAPE_CIRCLE, 44},
        {"octagon", FOV_SHAPE_OCTAGON, 44},
        {"square", FOV_SHAPE_SQUARE, 80},
        {"unnamed shape value acts as the square", static_cast<fov_shape_type>(7), 80},
    };
    for (const Case& c : cases) {
        const Scene s = circle(Scene{}, 4, {.shape = c.shape});
        EXPECT_EQ(reportedCells(s), c.cells) << c.name;
        EXPECT_TRUE(eachReportedOnce(s)) << c.name;
    }
}

TEST(FovCircle, OctagonCutsCornersOfLargerRadii) {
    const Scene s = circle(Scene{}, 5, {.shape = FOV_SHAPE_OCTAGON});
    EXPECT_EQ(render(s, 5), R"(
...........
...*****...
..*******..
.*********.
.*********.
.****@****.
.*********.
.*********.
..*******..
...*****...
...........)");
}

TEST(FovCircle, WallBesideSourceCastsAWedge) {
    Scene field;
    field.walls = {{1, 0}};
    const std::string applied = R"(
...................
.....*********.....
....***********....
...*************...
..*************....
.*************.....
.************......
.***********.......
.**********........
.********@#........
.**********........
.***********.......
.************......
.*************.....
..*************....
...*************...
....***********....
.....*********.....
...................)";
    const Scene a = circle(field, 9);
    EXPECT_EQ(render(a, 9), applied) << "with the wall reported";
    EXPECT_EQ(a.reports.count({1, 0}), 1u);

    // Not reporting walls changes nothing else.
    const Scene n = circle(field, 9, {.opaqueApply = FOV_OPAQUE_NOAPPLY});
    std::string notApplied = applied;
    notApplied[notApplied.find('#')] = '+';
    EXPECT_EQ(render(n, 9), notApplied) << "without the wall reported";
    EXPECT_EQ(a.asked, n.asked);
}

TEST(FovCircle, DiagonalWallIsShadedOnlyByTheOctantThatScansTheDiagonal) {
    Scene field;
    field.walls = {{1, 1}};
    const Scene s = circle(field, 5);
    EXPECT_EQ(render(s, 5), R"(
...........
..*******..
.*********.
.*********.
.*********.
.****@****.
.*****#***.
.******....
.*******...
..*******..
...........)");
}

TEST(FovCircle, CornerPeekChangesNothing) {
    const Scene peek = circle(rubble(), 11, {.cornerPeek = FOV_CORNER_PEEK});
    const Scene noPeek = circle(rubble(), 11, {.cornerPeek = FOV_CORNER_NOPEEK});
    EXPECT_EQ(peek.events, noPeek.events);
    EXPECT_GT(reportedCells(peek), 20);  // the rubble leaves something to see
}

TEST(FovCircle, CellsOffTheMapAreAskedAndReportedAsWalls) {
    Scene pocket;
    pocket.bound = 0;  // a one-cell map holding only the source
    const Scene a = circle(pocket, 9);
    EXPECT_EQ(render(a, 2), R"(
+++++
+###+
+#@#+
+###+
+++++)");
    // Axis cells are asked by both octants that border the axis, diagonal cells by one.
    EXPECT_EQ(a.events.size(), 12u + 8u) << join(a.events);

    const Scene n = circle(pocket, 9, {.opaqueApply = FOV_OPAQUE_NOAPPLY});
    EXPECT_TRUE(n.reports.empty());
    EXPECT_EQ(n.asked.size(), 8u);
}

// Octant order, the twice-asked axis cells, and which octant reports each border cell.
TEST(FovCircle, RadiusTwoCallsInOctantOrder) {
    Scene field;
    field.expectedSource = &field;  // any pointer: it must come back untouched
    const Scene s = circle(field, 2);
    EXPECT_EQ(join(s.events),
              "?1,0 !1,0 ?1,1 !1,1 "      // ppn: +x axis and the +x+y diagonal
              "?0,1 !0,1 "                // ppy: +y axis
              "?1,0 ?1,-1 !1,-1 "         // pmn: +x-y diagonal
              "?0,1 "                     // pmy: nothing of its own at this radius
              "?-1,0 !-1,0 ?-1,1 !-1,1 "  // mpn: -x axis and the -x+y diagonal
              "?0,-1 !0,-1 "              // mpy: -y axis
              "?-1,0 ?-1,-1 !-1,-1 "      // mmn: -x-y diagonal
              "?0,-1");                   // mmy
}

TEST(FovCircle, WallOpensTheDeeperScanBeforeTheRestOfItsColumn) {
    Scene field;
    field.walls = {{2, 1}};
    const Scene s = circle(field, 5);
    std::vector<std::string> applied;
    for (const std::string& e : s.events) {
        if (e[0] == '!' && applied.size() < 11) {
            applied.push_back(e);
        }
    }
    EXPECT_EQ(join(applied), "!1,0 !1,1 !2,0 !2,1 !3,0 !3,1 !4,0 !4,1 !2,2 !3,3 !0,1");
}

// --- height table -----------------------------------------------------------------------------

bool alwaysOpen(void*, int, int) {
    return false;
}
void ignore(void*, int, int, int, int, void*) {}

fov_settings_type openSettings() {
    fov_settings_type s;
    fov_settings_init(&s);
    fov_settings_set_opacity_test_function(&s, alwaysOpen);
    fov_settings_set_apply_lighting_function(&s, ignore);
    return s;
}

std::vector<uint32_t> row(const fov_settings_type& s, uint32_t radius) {
    const height_array_t r = s.heights[radius - 1];
    return std::vector<uint32_t>(r, r + radius + 2);
}

TEST(FovHeights, TableIsKeptGrownAndFreed) {
    fov_settings_type s = openSettings();
    fov_circle(&s, nullptr, nullptr, 0, 0, 9);
    ASSERT_EQ(s.numheights, 9u);
    ASSERT_NE(s.heights[8], nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.heights[i], nullptr) << "row " << i + 1 << " built without being used";
    }
    EXPECT_EQ(row(s, 9), (std::vector<uint32_t>{9, 8, 8, 8, 8, 7, 6, 5, 4, 0, 0}));
    const height_array_t row9 = s.heights[8];
    const height_array_t* table = s.heights;

    // A smaller radius reuses the table and adds its row.
    fov_circle(&s, nullptr, nullptr, 0, 0, 4);
    EXPECT_EQ(s.numheights, 9u);
    EXPECT_EQ(s.heights, table);
    EXPECT_EQ(s.heights[8], row9);
    ASSERT_NE(s.heights[3], nullptr);
    EXPECT_EQ(row(s, 4), (std::vector<uint32_t>{4, 3, 3, 2, 0, 0}));
    const height_array_t row4 = s.heights[3];

    // A larger radius grows the table and keeps the rows built before.
    fov_circle(&s, nullptr, nullptr, 0, 0, 12);
    ASSERT_EQ(s.numheights, 12u);
    EXPECT_EQ(s.heights[8], row9);
    EXPECT_EQ(s.heights[3], row4);
    EXPECT_NE(s.heights[11], nullptr);

    fov_settings_free(&s);
    EXPECT_EQ(s.heights, nullptr);
    EXPECT_EQ(s.numheights, 0u);
    EXPECT_EQ(s.opaque, alwaysOpen);
    EXPECT_EQ(s.apply, ignore);
    fov_settings_free(&s);  // twice in a row
    EXPECT_EQ(s.heights, nullptr);

    // A freed record scans again, rebuilding on demand.
    fov_circle(&s, nullptr, nullptr, 0, 0, 3);
    EXPECT_EQ(s.numheights, 3u);
    EXPECT_EQ(row(s, 3), (std::vector<uint32_t>{3, 2, 2, 0, 0}));
    fov_settings_free(&s);
}

TEST(FovHeights, FreeIsHarmlessOnFreshAndNullRecords) {
    fov_settings_type s;
    fov_settings_init(&s);
    fov_settings_free(&s);
    EXPECT_EQ(s.heights, nullptr);
    EXPECT_EQ(s.numheights, 0u);
    fov_settings_free(nullptr);
}

TEST(FovHeights, OnlyThePrecalculatedCircleBuildsTheTable) {
    for (const fov_shape_type shape : {FOV_SHAPE_SQUARE, FOV_SHAPE_CIRCLE, FOV_SHAPE_OCTAGON}) {
        fov_settings_type s = openSettings();
        fov_settings_set_shape(&s, shape);
        fov_circle(&s, nullptr, nullptr, 0, 0, 9);
        EXPECT_EQ(s.heights, nullptr) << "shape " << shape;
        EXPECT_EQ(s.numheights, 0u) << "shape " << shape;
    }
}

TEST(FovHeights, ScansAllocateOnlyForARadiusNotSeenBefore) {
#if defined(FOV_TEST_COUNTS_ALLOCATIONS)
    // A tool that replaces malloc itself (valgrind) bypasses the counter: check that it counts.
    void* (*volatile allocate)(size_t) = std::malloc;
    g_allocations = 0;
    g_countAllocations = true;
    std::free(allocate(16));
    g_countAllocations = false;
    if (g_allocations != 1) {
        GTEST_SKIP() << "allocations cannot be counted here (malloc is replaced)";
    }

    fov_settings_type s = openSettings();
    const auto allocationsOf = [&](unsigned radius) {
        g_allocations = 0;
        g_countAllocations = true;
        fov_circle(&s, nullptr, nullptr, 5, 5, radius);
        g_countAllocations = false;
        return g_allocations;
    };
    EXPECT_EQ(allocationsOf(9), 2) << "the table and the row for radius 9";
    EXPECT_EQ(allocationsOf(4), 1) << "the row for radius 4 only";
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(allocationsOf(9), 0);
        ASSERT_EQ(allocationsOf(4), 0);
    }
    fov_settings_free(&s);
#else
    GTEST_SKIP() << "allocation counting is off under the address sanitizer";
#endif
}

// --- beam -------------------------------------------------------------------------------------

TEST(FovBeam, ScansNothingWithoutWidthOrValidDirection) {
    struct Case {
        const char* name;
        int direction;
        float angle;
    };
    const Case cases[] = {
        {"angle 0", FOV_EAST, 0.0f},
        {"negative angle", FOV_NORTH, -45.0f},
        {"NaN angle", FOV_SOUTH, std::numeric_limits<float>::quiet_NaN()},
        {"direction 8", 8, 90.0f},
        {"direction 8, just under a full turn", 8, 359.5f},
        {"negative direction", -1, 180.0f},
    };
    for (const Case& c : cases) {
        const Scene s = beam(Scene{}, 6, c.direction, c.angle);
        EXPECT_TRUE(s.events.empty()) << c.name << ": " << join(s.events);
    }
}

TEST(FovBeam, FullTurnIsTheCircleWhateverTheDirection) {
    const Scene full = circle(rubble(), 10);
    struct Case {
        int direction;
        float angle;
    };
    const Case cases[] = {{FOV_EAST, 360.0f}, {FOV_SOUTHWEST, 720.0f}, {8, 360.0f}, {-2, 400.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(beam(rubble(), 10, c.direction, c.angle).events, full.events)
            << "direction " << c.direction << " angle " << c.angle;
    }
}

// Pairs run outward from the direction's ray, first then second instance of each pair.
TEST(FovBeam, NorthEastHalfCallsItsPairsInOrder) {
    const Scene s = beam(Scene{}, 2, FOV_NORTHEAST, 180.0f);
    EXPECT_EQ(join(s.events),
              "?1,0 ?1,-1 !1,-1 "     // pair 1: pmn
              "?0,-1 !0,-1 "          //         mpy
              "?0,-1 "                // pair 2: mmy
              "?1,0 !1,0 ?1,1 !1,1");  //         ppn
}

TEST(FovBeam, ConesByDirectionAndAngle) {
    struct Case {
        const char* name;
        int direction;
        float angle;
        int cells;
        const char* picture;
    };
    const Case cases[] = {
        {"east 90: both octants beside +x, with the axis", FOV_EAST, 90.0f, 31, R"(
.............
.............
..........*..
.........***.
........****.
.......*****.
......@*****.
.......*****.
........****.
.........***.
..........*..
.............
.............)"},
        {"east 45: edge slope 0.5 on each side", FOV_EAST, 45.0f, 23, R"(
.............
.............
.............
...........*.
.........***.
.......*****.
......@*****.
.......*****.
.........***.
...........*.
.............
.............
.............)"},
        {"north-east 90: with the -y axis, without the +x axis", FOV_NORTHEAST, 90.0f, 27, R"(
.............
......****...
......*****..
......******.
......******.
......******.
......@......
.............
.............
.............
.............
.............
.............)"},
        {"north-east 135: half-octant windows beside the full quarter", FOV_NORTHEAST, 135.0f, 49, R"(
.............
...*******...
....*******..
....********.
.....*******.
......******.
......@*****.
.......*****.
.........***.
...........*.
.............
.............
.............)"},
        {"east 5: a narrow beam reaches the radius on its axis", FOV_EAST, 5.0f, 6, R"(
.............
.............
.............
.............
.............
.............
......@******
.............
.............
.............
.............
.............
.............)"},
    };
    for (const Case& c : cases) {
        const Scene s = beam(Scene{}, 6, c.direction, c.angle);
        EXPECT_EQ(render(s, 6), c.picture) << c.name;
        EXPECT_EQ(reportedCells(s), c.cells) << c.name;
        EXPECT_TRUE(eachReportedOnce(s)) << c.name;
    }
}

// Wide beams are the circle cut by the octants they run; which border cells survive follows
// from the instances' flags.
TEST(FovBeam, WideBeamsAreTheCircleCutAlongOctantBorders) {
    struct Case {
        const char* name;
        int direction;
        float angle;
        bool (*keeps)(int dx, int dy);
    };
    const Case cases[] = {
        {"east 180: x >= 0, both halves of the y axis", FOV_EAST, 180.0f, [](int dx, int) { return dx >= 0; }},
        {"south 180: y >= 0, both halves of the x axis", FOV_SOUTH, 180.0f, [](int, int dy) { return dy >= 0; }},
        {"north 180: y < 0, not the x axis", FOV_NORTH, 180.0f, [](int, int dy) { return dy < 0; }},
        {"west 180: x < 0, not the y axis", FOV_WEST, 180.0f, [](int dx, int) { return dx < 0; }},
        {"east 270: three pairs, not the -x octants", FOV_EAST, 270.0f,
         [](int dx, int dy) { return !(dx < 0 && std::abs(dy) <= -dx); }},
        // Both instances of pair 2 trim the diagonal, and a window starting at 0.5 leaves their
        // first column no row: they end at once, so 135 degrees sees what 90 degrees sees.
        {"east 135: the second pair's windows die in their first column", FOV_EAST, 135.0f,
         [](int dx, int dy) { return dx > 0 && std::abs(dy) <= dx; }},
        {"east 225: the third pair closes at slope 0.5", FOV_EAST, 225.0f,
         [](int dx, int dy) { return dx >= 0 || (std::abs(dy) > -dx && -dx <= int(std::abs(dy) * 0.5 + 0.5)); }},
        {"north-east 225: the third pair opens from slope 0.5", FOV_NORTHEAST, 225.0f,
         [](int dx, int dy) {
             if (dy < 0) {
                 return dx >= 0 || -dy > -dx || -dy >= int(-dx * 0.5 + 0.5);
             }
             if (dy == 0) {
                 return dx > 0;
             }
             // ppy's window [0.5, 1] leaves its first column no row once the diagonal is trimmed,
             // so that instance ends at once: only ppn's side of the +x+y diagonal is seen.
             return dx > 0 && dy <= dx;
         }},
        {"east 315: the last pair opens from slope 0.5", FOV_EAST, 315.0f,
         [](int dx, int dy) { return !(dx < 0 && std::abs(dy) <= -dx && std::abs(dy) < int(-dx * 0.5 + 0.5)); }},
        {"north-east 315: the last pair closes at slope 0.5", FOV_NORTHEAST, 315.0f,
         [](int dx, int dy) {
             if (dx >= 0 || dy < 0) {
                 return true;
             }
             return dy <= -dx ? dy <= int(-dx * 0.5 + 0.5) : -dx <= int(dy * 0.5 + 0.5);
         }},
        {"north-east 180: four octants from the +x-y diagonal", FOV_NORTHEAST, 180.0f,
         [](int dx, int dy) { return dy < 0 ? (dx >= 0 || -dx < -dy) : (dx > 0 && dy <= dx); }},
    };
    std::set<Cell> full = reportedSet(circle(Scene{}, 7));
    for (const Case& c : cases) {
        std::set<Cell> expected;
        for (const Cell& cell : full) {
            if (c.keeps(cell.first, cell.second)) {
                expected.insert(cell);
            }
        }
        const Scene s = beam(Scene{}, 7, c.direction, c.angle);
        EXPECT_EQ(reportedSet(s), expected) << c.name << render(s, 7);
        EXPECT_TRUE(eachReportedOnce(s)) << c.name;
    }
}

// Over every direction and width: no cell twice, nothing outside the circle, and a wider beam
// sees everything a narrower one does. The one exception is the column at the radius, where a
// window narrow enough to round to row 0 still reports the axis cell.
TEST(FovBeam, EveryWidthStaysInsideTheCircleAndGrowsWithTheAngle) {
    constexpr int r = 8;
    const std::set<Cell> full = reportedSet(circle(Scene{}, r));
    for (int direction = FOV_EAST; direction <= FOV_SOUTHEAST; ++direction) {
        std::set<Cell> narrower;
        for (float angle = 5.0f; angle < 360.0f; angle += 5.0f) {
            const Scene s = beam(Scene{}, r, direction, angle);
            const std::string where = "direction " + std::to_string(direction) + " angle " + std::to_string(angle);
            ASSERT_TRUE(eachReportedOnce(s)) << where << render(s, r);
            std::set<Cell> inside;
            for (const Cell& c : reportedSet(s)) {
                if (std::max(std::abs(c.first), std::abs(c.second)) < r) {
                    inside.insert(c);
                } else {
                    ASSERT_TRUE(c.first == 0 || c.second == 0) << where << render(s, r);
                }
            }
            ASSERT_TRUE(std::includes(full.begin(), full.end(), inside.begin(), inside.end())) << where << render(s, r);
            ASSERT_TRUE(std::includes(inside.begin(), inside.end(), narrower.begin(), narrower.end()))
                << where << render(s, r);
            narrower = inside;
        }
    }
}

TEST(FovBeam, East270LeavesTheFourthPairUnscanned) {
    const Scene s = beam(Scene{}, 7, FOV_EAST, 270.0f);
    for (const Cell& cell : s.asked) {
        EXPECT_FALSE(cell.first < 0 && std::abs(cell.second) <= -cell.first)
            << "asked about (" << cell.first << ", " << cell.second << ") in an octant of pair 4";
    }
}

// --- pinned call sequences ---------------------------------------------------------------------

// A 48 x 48 field of random walls (about one cell in `density`); cells off it are walls. Every
// question and report goes into a 64-bit FNV-1a hash, in call order.
struct Field {
    static constexpr int kSize = 48;
    bool wall[kSize][kSize];
    uint64_t hash = 1469598103934665603ull;
    void add(long long v) {
        for (int i = 0; i < 8; ++i) {
            hash ^= static_cast<unsigned long long>(v >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
};

bool fieldOpaque(void* map, int x, int y) {
    Field& f = *static_cast<Field*>(map);
    f.add('?');
    f.add(x);
    f.add(y);
    return x < 0 || y < 0 || x >= Field::kSize || y >= Field::kSize || f.wall[y][x];
}

void fieldApply(void* map, int x, int y, int dx, int dy, void* src) {
    Field& f = *static_cast<Field*>(map);
    f.add('!');
    f.add(x);
    f.add(y);
    f.add(dx);
    f.add(dy);
    f.add(src == &f ? 1 : 0);
}

struct PinnedScan {
    const char* name;
    fov_shape_type shape;
    fov_opaque_apply_type opaqueApply;
    bool beams;  // fov_beam over every direction and a set of widths, instead of fov_circle
    uint64_t expected;
};

const PinnedScan kPinnedScans[] = {
    {"precalculated_circle", FOV_SHAPE_CIRCLE_PRECALCULATE, FOV_OPAQUE_APPLY, false, 6652477628649223304ull},
    {"precalculated_circle_noapply", FOV_SHAPE_CIRCLE_PRECALCULATE, FOV_OPAQUE_NOAPPLY, false, 9507633808466111472ull},
    {"circle", FOV_SHAPE_CIRCLE, FOV_OPAQUE_APPLY, false, 6652477628649223304ull},
    {"octagon", FOV_SHAPE_OCTAGON, FOV_OPAQUE_APPLY, false, 13168484031149610820ull},
    {"square", FOV_SHAPE_SQUARE, FOV_OPAQUE_APPLY, false, 11080768503012459087ull},
    {"unnamed_shape_and_apply", static_cast<fov_shape_type>(9), static_cast<fov_opaque_apply_type>(5), false, 180353944512441256ull},
    {"beams", FOV_SHAPE_CIRCLE_PRECALCULATE, FOV_OPAQUE_APPLY, true, 12438216499551821314ull},
    {"beams_octagon_noapply", FOV_SHAPE_OCTAGON, FOV_OPAQUE_NOAPPLY, true, 11308291719388867941ull},
};

class FovPinned : public testing::TestWithParam<PinnedScan> {};

// Guards a rewrite of the scan against any change of behaviour: the exact sequence of questions
// and reports over many random fields, sources and radii hashes to the figure the scan gave when
// this test was written. One settings record serves all scans, so its table grows as it goes.
TEST_P(FovPinned, CallSequencesKeepTheirHash) {
    const PinnedScan& c = GetParam();
    Field field;
    unsigned state = 12345;
    const auto next = [&state](unsigned max) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % max;
    };
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, fieldOpaque);
    fov_settings_set_apply_lighting_function(&settings, fieldApply);
    fov_settings_set_shape(&settings, c.shape);
    fov_settings_set_opaque_apply(&settings, c.opaqueApply);
    const float kAngles[] = {-5.0f, 0.0f, 1.0f, 30.0f, 45.0f, 89.9f, 90.0f, 120.0f,
                             180.0f, 225.0f, 270.0f, 300.0f, 359.0f, 360.0f, 400.0f};
    for (int round = 0; round < (c.beams ? 20 : 60); ++round) {
        const unsigned density = 2 + next(8);
        for (auto& row : field.wall) {
            for (bool& w : row) {
                w = next(density) == 0;
            }
        }
        const int sx = static_cast<int>(next(Field::kSize));
        const int sy = static_cast<int>(next(Field::kSize));
        for (const unsigned radius : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 15u, 20u, 33u}) {
            if (!c.beams) {
                fov_circle(&settings, &field, &field, sx, sy, radius);
                continue;
            }
            for (int direction = 0; direction <= 8; ++direction) {
                for (const float angle : kAngles) {
                    fov_beam(&settings, &field, &field, sx, sy, radius, static_cast<fov_direction_type>(direction), angle);
                }
            }
        }
    }
    fov_settings_free(&settings);
    EXPECT_EQ(field.hash, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Fov, FovPinned, testing::ValuesIn(kPinnedScans),
                         [](const testing::TestParamInfo<PinnedScan>& info) { return std::string(info.param.name); });

// The template scan with the caller's functions inlined makes the same calls in the same order as
// fov_circle with the default settings, radius by radius over random fields.
TEST(FovCircleWith, MatchesTheDefaultCircleCallForCall) {
    Field viaSettings;
    Field viaTemplate;
    unsigned state = 777;
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, fieldOpaque);
    fov_settings_set_apply_lighting_function(&settings, fieldApply);
    for (int round = 0; round < 40; ++round) {
        for (int y = 0; y < Field::kSize; ++y) {
            for (int x = 0; x < Field::kSize; ++x) {
                state = state * 1103515245u + 12345u;
                viaSettings.wall[y][x] = viaTemplate.wall[y][x] = (state >> 8) % (2 + round % 7) == 0;
            }
        }
        const int sx = round * 7 % Field::kSize;
        const int sy = round * 13 % Field::kSize;
        for (unsigned radius = 0; radius <= 20; ++radius) {
            fov_circle(&settings, &viaSettings, &viaSettings, sx, sy, radius);
            std::vector<uint32_t> heights(radius + 2);
            fov_heights_fill(heights.data(), radius);
            Field* f = &viaTemplate;
            fov_circle_with([f](int x, int y) { return fieldOpaque(f, x, y); },
                            [f](int x, int y, int dx, int dy) { fieldApply(f, x, y, dx, dy, f); }, sx, sy, radius,
                            heights.data());
            ASSERT_EQ(viaTemplate.hash, viaSettings.hash) << "round " << round << " radius " << radius;
            if (radius >= 1) {
                EXPECT_EQ(heights, row(settings, radius)) << "radius " << radius;
            }
        }
    }
    fov_settings_free(&settings);
}

}  // namespace
