// Field-of-view speed: fov_circle at radius 9 over generated caves of 60 x 20, with callbacks
// shaped like the tile map's, beside libtcod's shadow casting on the same caves and viewers.
//
// The caves are made here by the same recipe as the game's (one long random walk of open water,
// then seaweed walkers), from a fixed seed, so this file needs nothing of the game's world code.
#include "lib/libfov/fov.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "world/tilemap.h"

#if defined(MURKSHOAL_HAVE_LIBTCOD)
#include <libtcod.h>
#endif

namespace {

constexpr int kWidth = 60;
constexpr int kHeight = 20;
constexpr int kCells = kWidth * kHeight;
constexpr unsigned kRadius = 9;
constexpr int kCaves = 8;
constexpr int kViewersPerCave = 16;

enum BenchTile : uint8_t { BT_ROCK, BT_WATER, BT_WEED };

struct BenchCell {
    BenchTile type;
    bool seen;
    bool visible;
};

struct BenchCave {
    BenchCell cells[kCells];
};

struct BenchViewer {
    int cave;
    int x;
    int y;
};

// Small fixed-seed generator, so that every run measures the same caves.
struct BenchRng {
    uint64_t state;
    int below(int max) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<uint64_t>(max));
    }
};

bool onCave(int x, int y) {
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

// Random walk painting `tile`; it never enters a cell of type `blocked` (none when noBlock).
void walk(BenchCave& cave, BenchRng& rng, int length, BenchTile tile, bool noBlock, BenchTile blocked) {
    int x = rng.below(kWidth);
    int y = rng.below(kHeight);
    if (!noBlock && cave.cells[x + y * kWidth].type == blocked) {
        return;
    }
    constexpr int kSteps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int i = 0; i < length; ++i) {
        cave.cells[x + y * kWidth].type = tile;
        const int d = rng.below(4);
        const int nx = x + kSteps[d][0];
        const int ny = y + kSteps[d][1];
        if (onCave(nx, ny) && (noBlock || cave.cells[nx + ny * kWidth].type != blocked)) {
            x = nx;
            y = ny;
        }
    }
}

BenchCave makeCave(BenchRng& rng) {
    BenchCave cave;
    for (BenchCell& c : cave.cells) {
        c = {BT_ROCK, false, false};
    }
    walk(cave, rng, 4 * kCells, BT_WATER, true, BT_ROCK);
    for (int i = 0; i < 8; ++i) {
        walk(cave, rng, rng.below(kCells / 10), BT_WEED, false, BT_ROCK);
    }
    return cave;
}

// The tile map's callbacks: off the map, rock and seaweed block sight; a seen cell on the map is
// marked seen and visible.
bool caveOpaque(void* map, int x, int y) {
    const BenchCave& cave = *static_cast<const BenchCave*>(map);
    return !onCave(x, y) || cave.cells[x + y * kWidth].type != BT_WATER;
}

void caveApply(void* map, int x, int y, int, int, void*) {
    if (onCave(x, y)) {
        BenchCell& c = static_cast<BenchCave*>(map)->cells[x + y * kWidth];
        c.seen = true;
        c.visible = true;
    }
}

void clearVisible(BenchCave& cave) {
    for (BenchCell& c : cave.cells) {
        c.visible = false;
    }
}

struct BenchWorld {
    std::vector<BenchCave> caves;
    std::vector<BenchViewer> viewers;
};

const BenchWorld& world() {
    static const BenchWorld w = [] {
        BenchWorld out;
        BenchRng rng{0x5EAF100Du};
        for (int i = 0; i < kCaves; ++i) {
            out.caves.push_back(makeCave(rng));
            for (int v = 0; v < kViewersPerCave;) {
                const int x = rng.below(kWidth);
                const int y = rng.below(kHeight);
                if (out.caves.back().cells[x + y * kWidth].type == BT_WATER) {
                    out.viewers.push_back({i, x, y});
                    ++v;
                }
            }
        }
        return out;
    }();
    return w;
}

int countVisible(const BenchCave& cave) {
    int n = 0;
    for (const BenchCell& c : cave.cells) {
        n += c.visible ? 1 : 0;
    }
    return n;
}

// Cells seen per scan over all viewers, for comparing the work with the baseline's. Every
// benchmark reports it (the CSV reporter wants the same counters on every row).
double cellsPerScan() {
    std::vector<BenchCave> caves = world().caves;
    const std::vector<BenchViewer>& viewers = world().viewers;
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, caveOpaque);
    fov_settings_set_apply_lighting_function(&settings, caveApply);
    long long cells = 0;
    for (const BenchViewer& v : viewers) {
        clearVisible(caves[v.cave]);
        fov_circle(&settings, &caves[v.cave], nullptr, v.x, v.y, kRadius);
        cells += countVisible(caves[v.cave]);
    }
    fov_settings_free(&settings);
    return static_cast<double>(cells) / static_cast<double>(viewers.size());
}

// One settings record for the whole run, as a caller that keeps it would: after the first scan
// the height row for radius 9 exists and no scan allocates again (checked below).
void BM_fov_circle_keptSettings(benchmark::State& state) {
    std::vector<BenchCave> caves = world().caves;
    const std::vector<BenchViewer>& viewers = world().viewers;
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, caveOpaque);
    fov_settings_set_apply_lighting_function(&settings, caveApply);
    fov_circle(&settings, &caves[0], nullptr, viewers[0].x, viewers[0].y, kRadius);
    const height_array_t* const table = settings.heights;
    const height_array_t row = settings.heights[kRadius - 1];

    size_t i = 0;
    for (auto _ : state) {
        const BenchViewer& v = viewers[i];
        fov_circle(&settings, &caves[v.cave], nullptr, v.x, v.y, kRadius);
        benchmark::ClobberMemory();
        i = (i + 1 == viewers.size()) ? 0 : i + 1;
    }
    if (settings.heights != table || settings.numheights != kRadius || settings.heights[kRadius - 1] != row) {
        state.SkipWithError("the height table changed during the run: a scan allocated");
    }
    state.counters["cells_per_scan"] = cellsPerScan();
    fov_settings_free(&settings);
}
BENCHMARK(BM_fov_circle_keptSettings);

// As above, clearing the 1200 visible flags before each scan (libtcod clears its own flags
// inside every computation, so this is the like-for-like figure).
void BM_fov_circle_keptSettingsWithClear(benchmark::State& state) {
    std::vector<BenchCave> caves = world().caves;
    const std::vector<BenchViewer>& viewers = world().viewers;
    fov_settings_type settings;
    fov_settings_init(&settings);
    fov_settings_set_opacity_test_function(&settings, caveOpaque);
    fov_settings_set_apply_lighting_function(&settings, caveApply);

    size_t i = 0;
    for (auto _ : state) {
        const BenchViewer& v = viewers[i];
        BenchCave& cave = caves[v.cave];
        clearVisible(cave);
        fov_circle(&settings, &cave, nullptr, v.x, v.y, kRadius);
        benchmark::ClobberMemory();
        i = (i + 1 == viewers.size()) ? 0 : i + 1;
    }
    state.counters["cells_per_scan"] = cellsPerScan();
    fov_settings_free(&settings);
}
BENCHMARK(BM_fov_circle_keptSettingsWithClear);

// A caller of the C entry points that scans as the tile map once did per turn: clear, fresh
// settings on the stack, scan, free (so the table and the row are allocated and released every
// time).
void BM_fov_circle_tilemapStyle(benchmark::State& state) {
    std::vector<BenchCave> caves = world().caves;
    const std::vector<BenchViewer>& viewers = world().viewers;
    size_t i = 0;
    for (auto _ : state) {
        const BenchViewer& v = viewers[i];
        BenchCave& cave = caves[v.cave];
        clearVisible(cave);
        fov_settings_type settings;
        fov_settings_init(&settings);
        fov_settings_set_apply_lighting_function(&settings, caveApply);
        fov_settings_set_opacity_test_function(&settings, caveOpaque);
        fov_circle(&settings, &cave, nullptr, v.x, v.y, kRadius);
        fov_settings_free(&settings);
        caveApply(&cave, v.x, v.y, 0, 0, nullptr);
        benchmark::ClobberMemory();
        i = (i + 1 == viewers.size()) ? 0 : i + 1;
    }
    state.counters["cells_per_scan"] = cellsPerScan();
}
BENCHMARK(BM_fov_circle_tilemapStyle);

// The tile map itself, as the game calls it after every turn (clear, heights, scan with its own
// functions inlined, the viewer's own cell), on the same caves and viewers.
void BM_tilemap_recalcFov(benchmark::State& state) {
    const BenchWorld& w = world();
    std::vector<TileMap> maps;
    for (const BenchCave& cave : w.caves) {
        TileMap map = tilemap_null_tileMap();
        for (int i = 0; i < kCells; ++i) {
            const BenchTile t = cave.cells[i].type;
            map.tiles[i] = t == BT_ROCK ? tilemap_rockTile() : t == BT_WEED ? tilemap_seaweedTile() : tilemap_waterTile();
        }
        maps.push_back(map);
    }
    size_t i = 0;
    for (auto _ : state) {
        const BenchViewer& v = w.viewers[i];
        tilemap_recalcFov(&maps[v.cave], {v.x, v.y}, static_cast<int>(kRadius));
        benchmark::ClobberMemory();
        i = (i + 1 == w.viewers.size()) ? 0 : i + 1;
    }
    long long cells = 0;
    for (const BenchViewer& v : w.viewers) {
        TileMap& map = maps[v.cave];
        tilemap_recalcFov(&map, {v.x, v.y}, static_cast<int>(kRadius));
        for (const Tile& t : map.tiles) {
            cells += t.visible ? 1 : 0;
        }
    }
    state.counters["cells_per_scan"] = static_cast<double>(cells) / static_cast<double>(w.viewers.size());
}
BENCHMARK(BM_tilemap_recalcFov);

#if defined(MURKSHOAL_HAVE_LIBTCOD)
// The baseline: libtcod's shadow casting, walls lit, same radius, caves and viewers.
void BM_fov_libtcodShadow(benchmark::State& state) {
    const BenchWorld& w = world();
    std::vector<TCOD_Map*> maps;
    for (const BenchCave& cave : w.caves) {
        TCOD_Map* map = TCOD_map_new(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const BenchTile t = cave.cells[x + y * kWidth].type;
                TCOD_map_set_properties(map, x, y, t == BT_WATER, t != BT_ROCK);
            }
        }
        maps.push_back(map);
    }

    size_t i = 0;
    for (auto _ : state) {
        const BenchViewer& v = w.viewers[i];
        TCOD_map_compute_fov(maps[v.cave], v.x, v.y, kRadius, true, FOV_SHADOW);
        benchmark::ClobberMemory();
        i = (i + 1 == w.viewers.size()) ? 0 : i + 1;
    }

    long long cells = 0;
    for (const BenchViewer& v : w.viewers) {
        TCOD_map_compute_fov(maps[v.cave], v.x, v.y, kRadius, true, FOV_SHADOW);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                cells += TCOD_map_is_in_fov(maps[v.cave], x, y) ? 1 : 0;
            }
        }
    }
    state.counters["cells_per_scan"] = static_cast<double>(cells) / static_cast<double>(w.viewers.size());
    for (TCOD_Map* map : maps) {
        TCOD_map_delete(map);
    }
}
BENCHMARK(BM_fov_libtcodShadow);
#else
// Without the baseline the other benchmarks still run; say why the comparison is missing.
const bool kNoBaselineNote = [] {
    std::fprintf(stderr, "note: libtcod was not found at build time; the libtcod baseline benchmark is absent\n");
    return true;
}();
#endif

}  // namespace
