// libfov: recursive shadow casting. One octant routine, instantiated eight times, walks columns
// outward from the source and narrows a window of slopes (row / column) as walls cut it.
#include "input/libfov/fov.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// Everything one scan needs, built on the scanning function's stack and shared by every octant.
struct fov_private_data_type {
    fov_settings_type* settings;
    void* map;
    void* source;
    int source_x;
    int source_y;
    uint32_t radius;
};

// Row for radius r: entry i is the integer half-width of column i of the circle, entry r + 1 is 0
// (the column past the radius is closed). Null when the allocation fails.
height_array_t precalculate_heights(uint32_t maxdist) {
    height_array_t row = static_cast<height_array_t>(std::malloc((maxdist + 2) * sizeof(uint32_t)));
    if (row == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i <= maxdist; ++i) {
        row[i] = static_cast<uint32_t>(std::sqrt(static_cast<double>(maxdist * maxdist - i * i)));
    }
    row[maxdist + 1] = 0;
    return row;
}

// Column height for column x at radius maxdist, growing the table on demand. A failed allocation
// gives 0 (which closes the window) and leaves the record consistent; the next lookup retries.
uint32_t height(fov_settings_type* settings, int x, uint32_t maxdist) {
    if (settings->numheights < maxdist) {
        height_array_t* grown = static_cast<height_array_t*>(std::calloc(maxdist, sizeof(height_array_t)));
        if (grown != nullptr) {
            for (uint32_t i = 0; i < settings->numheights; ++i) {
                grown[i] = settings->heights[i];
            }
            std::free(settings->heights);
            settings->heights = grown;
            settings->numheights = maxdist;
        }
    }
    if (settings->heights == nullptr || settings->numheights < maxdist) {
        return 0;
    }
    height_array_t& row = settings->heights[maxdist - 1];
    if (row == nullptr) {
        row = precalculate_heights(maxdist);
        if (row == nullptr) {
            return 0;
        }
    }
    return row[x < 0 ? -x : x];
}

// dy / dx in single precision; 0 for a column too close to the source's axis to divide by.
float fov_slope(float dx, float dy) {
    if (dx <= -FLT_EPSILON || dx >= FLT_EPSILON) {
        return dy / dx;
    }
    return 0.0f;
}

// Visible half-width of column dx (dx <= radius) for the record's shape.
uint32_t column_height(fov_settings_type* settings, uint32_t dx, uint32_t radius) {
    switch (settings->shape) {
    case FOV_SHAPE_CIRCLE_PRECALCULATE:
        return height(settings, static_cast<int>(dx), radius);
    case FOV_SHAPE_CIRCLE:
        return static_cast<uint32_t>(std::sqrt(static_cast<float>(radius * radius - dx * dx)));
    case FOV_SHAPE_OCTAGON:
        return (radius - dx) * 2;
    default:  // FOV_SHAPE_SQUARE and any value not named: the square
        return radius;
    }
}

// What one octant's recursion reads on every column and cell, copied once when the octant starts
// so that the hot loop does not chase the settings record after every call into the caller.
struct fov_octant_context {
    fov_settings_type* settings;
    fov_opaque_function_type opaque;
    fov_apply_function_type apply;
    void* map;
    void* source;
    int source_x;
    int source_y;
    uint32_t radius;
    bool apply_opaque;
    const uint32_t* row;  // the precalculated circle's row for this radius; null: ask per column
};

// The octant scan. Column dx runs along the octant's main axis, row dy (>= 0) across it; the cell
// of (dx, dy) is source + dx * (CX, CY) + dy * (RX, RY). kReportsRow0: this instance owns the axis
// cells (each axis is shared by two octants, only one may report it). kTrimsDiagonal: the diagonal
// belongs to the neighbouring octant, so this one never scans it.
//
// Walls met while the previous row was open spawn a deeper scan at once (depth first) with the
// window closed at the wall; the column's own continuation into dx + 1 runs last, as a loop.
template <int CX, int CY, int RX, int RY, bool kReportsRow0, bool kTrimsDiagonal>
void fov_octant_columns(const fov_octant_context* c, uint32_t dx, float start_slope, float end_slope) {
    const int sx = c->source_x;
    const int sy = c->source_y;
    for (;; ++dx) {
        if (dx > c->radius) {
            return;
        }
        // Row bounds in double precision from the single-precision slopes, rounded to nearest.
        int dy0 = static_cast<int>(static_cast<double>(dx) * static_cast<double>(start_slope) + 0.5);
        int dy1 = static_cast<int>(static_cast<double>(dx) * static_cast<double>(end_slope) + 0.5);
        if (kTrimsDiagonal && dy1 == static_cast<int>(dx)) {
            --dy1;
        }
        const uint32_t h = c->row != nullptr ? c->row[dx] : column_height(c->settings, dx, c->radius);
        if (static_cast<uint32_t>(dy1) > h) {
            if (h == 0) {
                return;  // the shape is closed in this column: nothing here or beyond
            }
            dy1 = static_cast<int>(h);
        }

        const int col = static_cast<int>(dx);
        int prev_blocked = -1;  // -1 no row yet, 0 last row open, 1 last row a wall
        for (int dy = dy0; dy <= dy1; ++dy) {
            const int x = sx + col * CX + dy * RX;
            const int y = sy + col * CY + dy * RY;
            const bool reportable = kReportsRow0 || dy > 0;
            if (c->opaque(c->map, x, y)) {
                if (c->apply_opaque && reportable) {
                    c->apply(c->map, x, y, x - sx, y - sy, c->source);
                }
                if (prev_blocked == 0) {
                    // The open run above this wall continues outward, closed at the wall's corner.
                    const float end_slope_next = fov_slope(static_cast<float>(dx) + 0.5f, static_cast<float>(dy) - 0.5f);
                    fov_octant_columns<CX, CY, RX, RY, kReportsRow0, kTrimsDiagonal>(c, dx + 1, start_slope, end_slope_next);
                }
                prev_blocked = 1;
            } else {
                if (reportable) {
                    c->apply(c->map, x, y, x - sx, y - sy, c->source);
                }
                if (prev_blocked == 1) {
                    // Past a wall: the window now starts at the wall's far corner.
                    start_slope = fov_slope(static_cast<float>(dx) - 0.5f, static_cast<float>(dy) - 0.5f);
                }
                prev_blocked = 0;
            }
        }
        if (prev_blocked != 0) {
            return;  // the column ended on a wall, or had no rows: this window is closed
        }
    }
}

// One octant from column dx (0 meaning 1) with the window [start_slope, end_slope].
template <int CX, int CY, int RX, int RY, bool kReportsRow0, bool kTrimsDiagonal>
void fov_octant(const fov_private_data_type* data, uint32_t dx, float start_slope, float end_slope) {
    if (dx == 0) {
        dx = 1;  // the source's own column holds nothing to see; the window starts one further out
    }
    if (dx > data->radius) {
        return;
    }
    fov_settings_type* const settings = data->settings;
    fov_octant_context c = {settings, settings->opaque, settings->apply, data->map, data->source,
                            data->source_x, data->source_y, data->radius,
                            settings->opaque_apply == FOV_OPAQUE_APPLY, nullptr};
    if (settings->shape == FOV_SHAPE_CIRCLE_PRECALCULATE) {
        // This is the first column's lookup, made where the scan would make it, before any call
        // into the caller. When the row exists, every later column reads it directly; when its
        // allocation failed, each column looks up (and retries) on its own.
        height(settings, static_cast<int>(dx), data->radius);
        if (settings->heights != nullptr && settings->numheights >= data->radius) {
            c.row = settings->heights[data->radius - 1];
        }
    }
    fov_octant_columns<CX, CY, RX, RY, kReportsRow0, kTrimsDiagonal>(&c, dx, start_slope, end_slope);
}

typedef void (*fov_octant_function)(const fov_private_data_type* data, uint32_t dx, float start_slope,
                                    float end_slope);

// The eight instances: cell mapping and the two flags per octant.
constexpr fov_octant_function fov_octant_ppn = &fov_octant<+1, 0, 0, +1, true, false>;   // (sx+dx, sy+dy)
constexpr fov_octant_function fov_octant_ppy = &fov_octant<0, +1, +1, 0, true, true>;    // (sx+dy, sy+dx)
constexpr fov_octant_function fov_octant_pmn = &fov_octant<+1, 0, 0, -1, false, false>;  // (sx+dx, sy-dy)
constexpr fov_octant_function fov_octant_pmy = &fov_octant<0, +1, -1, 0, false, true>;   // (sx-dy, sy+dx)
constexpr fov_octant_function fov_octant_mpn = &fov_octant<-1, 0, 0, +1, true, false>;   // (sx-dx, sy+dy)
constexpr fov_octant_function fov_octant_mpy = &fov_octant<0, -1, +1, 0, true, true>;    // (sx+dy, sy-dx)
constexpr fov_octant_function fov_octant_mmn = &fov_octant<-1, 0, 0, -1, false, false>;  // (sx-dx, sy-dy)
constexpr fov_octant_function fov_octant_mmy = &fov_octant<0, -1, -1, 0, false, true>;   // (sx-dy, sy-dx)

// Full circle order; callers see the cells in this order of octants.
constexpr fov_octant_function kCircleOctants[] = {
    fov_octant_ppn, fov_octant_ppy, fov_octant_pmn, fov_octant_pmy,
    fov_octant_mpn, fov_octant_mpy, fov_octant_mmn, fov_octant_mmy,
};
static_assert(std::size(kCircleOctants) == 8);

void _fov_circle(const fov_private_data_type* data) {
    for (const fov_octant_function octant : kCircleOctants) {
        octant(data, 1, 0.0f, 1.0f);
    }
}

// Beam octants per direction: pairs grow outward from the direction's ray, pair k being
// {first[k], second[k]}; written as first, second of pair 1, then pair 2, and so on.
constexpr fov_octant_function kBeamOctants[][8] = {
    /* FOV_EAST      */ {fov_octant_ppn, fov_octant_pmn, fov_octant_ppy, fov_octant_mpy,
                         fov_octant_pmy, fov_octant_mmy, fov_octant_mpn, fov_octant_mmn},
    /* FOV_NORTHEAST */ {fov_octant_pmn, fov_octant_mpy, fov_octant_mmy, fov_octant_ppn,
                         fov_octant_mmn, fov_octant_ppy, fov_octant_mpn, fov_octant_pmy},
    /* FOV_NORTH     */ {fov_octant_mpy, fov_octant_mmy, fov_octant_mmn, fov_octant_pmn,
                         fov_octant_mpn, fov_octant_ppn, fov_octant_pmy, fov_octant_ppy},
    /* FOV_NORTHWEST */ {fov_octant_mmn, fov_octant_mmy, fov_octant_mpn, fov_octant_mpy,
                         fov_octant_pmy, fov_octant_pmn, fov_octant_ppy, fov_octant_ppn},
    /* FOV_WEST      */ {fov_octant_mpn, fov_octant_mmn, fov_octant_pmy, fov_octant_mmy,
                         fov_octant_ppy, fov_octant_mpy, fov_octant_ppn, fov_octant_pmn},
    /* FOV_SOUTHWEST */ {fov_octant_pmy, fov_octant_mpn, fov_octant_ppy, fov_octant_mmn,
                         fov_octant_ppn, fov_octant_mmy, fov_octant_pmn, fov_octant_mpy},
    /* FOV_SOUTH     */ {fov_octant_pmy, fov_octant_ppy, fov_octant_mpn, fov_octant_ppn,
                         fov_octant_mmn, fov_octant_pmn, fov_octant_mmy, fov_octant_mpy},
    /* FOV_SOUTHEAST */ {fov_octant_ppn, fov_octant_ppy, fov_octant_pmy, fov_octant_pmn,
                         fov_octant_mpn, fov_octant_mpy, fov_octant_mmn, fov_octant_mmy},
};
static_assert(std::size(kBeamOctants) == FOV_SOUTHEAST + 1);

// x snapped to a when within single-precision epsilon above it (or below), to b when more than
// epsilon above b; otherwise x unchanged.
float betweenf(float x, float a, float b) {
    if (x - a < FLT_EPSILON) {
        return a;
    }
    if (x - b > FLT_EPSILON) {
        return b;
    }
    return x;
}

float clamp01(float x) {
    return betweenf(x, 0.0f, 1.0f);
}

}  // namespace

void fov_settings_init(fov_settings_type* settings) {
    settings->shape = FOV_SHAPE_CIRCLE_PRECALCULATE;
    settings->corner_peek = FOV_CORNER_NOPEEK;
    settings->opaque_apply = FOV_OPAQUE_APPLY;
    settings->opaque = nullptr;
    settings->apply = nullptr;
    settings->heights = nullptr;
    settings->numheights = 0;
}

void fov_settings_set_shape(fov_settings_type* settings, fov_shape_type value) {
    settings->shape = value;
}

void fov_settings_set_corner_peek(fov_settings_type* settings, fov_corner_peek_type value) {
    settings->corner_peek = value;
}

void fov_settings_set_opaque_apply(fov_settings_type* settings, fov_opaque_apply_type value) {
    settings->opaque_apply = value;
}

void fov_settings_set_opacity_test_function(fov_settings_type* settings, fov_opaque_function_type f) {
    settings->opaque = f;
}

void fov_settings_set_apply_lighting_function(fov_settings_type* settings, fov_apply_function_type f) {
    settings->apply = f;
}

void fov_settings_free(fov_settings_type* settings) {
    if (settings == nullptr || settings->heights == nullptr || settings->numheights == 0) {
        return;
    }
    for (uint32_t i = 0; i < settings->numheights; ++i) {
        std::free(settings->heights[i]);
        settings->heights[i] = nullptr;
    }
    std::free(settings->heights);
    settings->heights = nullptr;
    settings->numheights = 0;
}

void fov_circle(fov_settings_type* settings, void* map, void* source, int source_x, int source_y,
                unsigned radius) {
    const fov_private_data_type data = {settings, map, source, source_x, source_y, radius};
    _fov_circle(&data);
}

void fov_beam(fov_settings_type* settings, void* map, void* source, int source_x, int source_y,
              unsigned radius, fov_direction_type direction, float angle) {
    const fov_private_data_type data = {settings, map, source, source_x, source_y, radius};
    if (!(angle > 0.0f)) {
        return;  // no width (a NaN angle counts as none: it would give no usable window)
    }
    if (angle >= 360.0f) {
        _fov_circle(&data);  // the whole circle, whatever the direction
        return;
    }
    if (direction < FOV_EAST || direction > FOV_SOUTHEAST) {
        return;
    }

    // Each 90 degrees of width adds one octant on each side of the ray; within an octant the
    // window's edge slope moves linearly with a.
    const float a = angle / 90.0f;
    const bool diagonal = (direction % 2) != 0;
    // Pair k's window: axis directions alternate [0, s] / [s, 1] starting at the axis; diagonal
    // ones start from the shared diagonal, so they alternate [s, 1] / [0, s].
    const float axis_windows[4][2] = {
        {0.0f, clamp01(a)}, {clamp01(2.0f - a), 1.0f}, {0.0f, clamp01(a - 2.0f)}, {clamp01(4.0f - a), 1.0f}};
    const float diagonal_windows[4][2] = {
        {clamp01(1.0f - a), 1.0f}, {0.0f, clamp01(a - 1.0f)}, {clamp01(3.0f - a), 1.0f}, {0.0f, clamp01(a - 3.0f)}};
    const float (*windows)[2] = diagonal ? diagonal_windows : axis_windows;
    const fov_octant_function* octants = kBeamOctants[direction];

    for (int pair = 0; pair < 4; ++pair) {
        if (pair > 0 && !(a - static_cast<float>(pair) > FLT_EPSILON)) {
            break;
        }
        octants[2 * pair](&data, 1, windows[pair][0], windows[pair][1]);
        octants[2 * pair + 1](&data, 1, windows[pair][0], windows[pair][1]);
    }
}
