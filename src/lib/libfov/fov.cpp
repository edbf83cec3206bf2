// libfov: the settings record, its height table, and the C entry points, which run the scan
// template of fov.h with the record's function pointers.
#include "lib/libfov/fov.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// Row for radius r: entry i is the integer half-width of column i of the circle, entry r + 1 is 0
// (the column past the radius is closed). Null when the allocation fails.
height_array_t precalculate_heights(uint32_t maxdist) {
    height_array_t row = static_cast<height_array_t>(std::malloc((maxdist + 2) * sizeof(uint32_t)));
    if (row != nullptr) {
        fov_heights_fill(row, maxdist);
    }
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

// The caller's functions from a settings record, as the scan template calls them.
struct CallerOpaque {
    fov_opaque_function_type f;
    void* map;
    bool operator()(int x, int y) const { return f(map, x, y); }
};

struct CallerApply {
    fov_apply_function_type f;
    void* map;
    void* source;
    void operator()(int x, int y, int dx, int dy) const { f(map, x, y, dx, dy, source); }
};

using CallerScan = fov_detail::Scan<CallerOpaque, CallerApply>;

// The scan of a settings record. With the precalculated circle the radius's row is looked up (and
// built, on the record's first scan at that radius) before any call into the caller; should that
// allocation fail, every column looks the height up again on its own, retrying.
CallerScan caller_scan(fov_settings_type* settings, void* map, void* source, int source_x, int source_y,
                       uint32_t radius) {
    CallerScan s = {{settings->opaque, map},
                    {settings->apply, map, source},
                    source_x,
                    source_y,
                    radius,
                    settings->opaque_apply == FOV_OPAQUE_APPLY,
                    nullptr,
                    settings};
    if (settings->shape == FOV_SHAPE_CIRCLE_PRECALCULATE && radius >= 1) {
        height(settings, 1, radius);
        if (settings->heights != nullptr && settings->numheights >= radius) {
            s.heights = settings->heights[radius - 1];
        }
    }
    return s;
}

typedef void (*fov_octant_function)(const CallerScan& s, uint32_t dx, float start_slope, float end_slope);

constexpr fov_octant_function fov_octant_ppn = &fov_detail::octant_ppn<CallerScan>;
constexpr fov_octant_function fov_octant_ppy = &fov_detail::octant_ppy<CallerScan>;
constexpr fov_octant_function fov_octant_pmn = &fov_detail::octant_pmn<CallerScan>;
constexpr fov_octant_function fov_octant_pmy = &fov_detail::octant_pmy<CallerScan>;
constexpr fov_octant_function fov_octant_mpn = &fov_detail::octant_mpn<CallerScan>;
constexpr fov_octant_function fov_octant_mpy = &fov_detail::octant_mpy<CallerScan>;
constexpr fov_octant_function fov_octant_mmn = &fov_detail::octant_mmn<CallerScan>;
constexpr fov_octant_function fov_octant_mmy = &fov_detail::octant_mmy<CallerScan>;

// Beam octants per direction: pairs grow outward from the direction's ray, pair k being
// {first[k], second[k]}; written as first, second of pair 1, then pair 2, and so on.
constexpr fov_octant_function kBeamOctants[][8] = {
    /* FOV_EAST      */ {fov_octant_ppn, fov_octant_pmn, fov_octant_ppy, fov_octant_mpy, fov_octant_pmy, fov_octant_mmy,
                         fov_octant_mpn, fov_octant_mmn},
    /* FOV_NORTHEAST */
    {fov_octant_pmn, fov_octant_mpy, fov_octant_mmy, fov_octant_ppn, fov_octant_mmn, fov_octant_ppy, fov_octant_mpn,
     fov_octant_pmy},
    /* FOV_NORTH     */
    {fov_octant_mpy, fov_octant_mmy, fov_octant_mmn, fov_octant_pmn, fov_octant_mpn, fov_octant_ppn, fov_octant_pmy,
     fov_octant_ppy},
    /* FOV_NORTHWEST */
    {fov_octant_mmn, fov_octant_mmy, fov_octant_mpn, fov_octant_mpy, fov_octant_pmy, fov_octant_pmn, fov_octant_ppy,
     fov_octant_ppn},
    /* FOV_WEST      */
    {fov_octant_mpn, fov_octant_mmn, fov_octant_pmy, fov_octant_mmy, fov_octant_ppy, fov_octant_mpy, fov_octant_ppn,
     fov_octant_pmn},
    /* FOV_SOUTHWEST */
    {fov_octant_pmy, fov_octant_mpn, fov_octant_ppy, fov_octant_mmn, fov_octant_ppn, fov_octant_mmy, fov_octant_pmn,
     fov_octant_mpy},
    /* FOV_SOUTH     */
    {fov_octant_pmy, fov_octant_ppy, fov_octant_mpn, fov_octant_ppn, fov_octant_mmn, fov_octant_pmn, fov_octant_mmy,
     fov_octant_mpy},
    /* FOV_SOUTHEAST */
    {fov_octant_ppn, fov_octant_ppy, fov_octant_pmy, fov_octant_pmn, fov_octant_mpn, fov_octant_mpy, fov_octant_mmn,
     fov_octant_mmy},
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

float clamp01(float x) { return betweenf(x, 0.0f, 1.0f); }

}  // namespace

void fov_heights_fill(uint32_t* row, uint32_t radius) {
    for (uint32_t i = 0; i <= radius; ++i) {
        row[i] = static_cast<uint32_t>(std::sqrt(static_cast<double>(radius * radius - i * i)));
    }
    row[radius + 1] = 0;
}

uint32_t fov_detail::fov_column_height(fov_settings_type* settings, uint32_t dx, uint32_t radius) {
    switch (settings->shape) {
    case FOV_SHAPE_CIRCLE_PRECALCULATE: return height(settings, static_cast<int>(dx), radius);
    case FOV_SHAPE_CIRCLE: return static_cast<uint32_t>(std::sqrt(static_cast<float>(radius * radius - dx * dx)));
    case FOV_SHAPE_OCTAGON: return (radius - dx) * 2;
    default:  // FOV_SHAPE_SQUARE and any value not named: the square
        return radius;
    }
}

void fov_settings_init(fov_settings_type* settings) {
    settings->shape = FOV_SHAPE_CIRCLE_PRECALCULATE;
    settings->corner_peek = FOV_CORNER_NOPEEK;
    settings->opaque_apply = FOV_OPAQUE_APPLY;
    settings->opaque = nullptr;
    settings->apply = nullptr;
    settings->heights = nullptr;
    settings->numheights = 0;
}

void fov_settings_set_shape(fov_settings_type* settings, fov_shape_type value) { settings->shape = value; }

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

void fov_circle(fov_settings_type* settings, void* map, void* source, int source_x, int source_y, unsigned radius) {
    fov_detail::circle(caller_scan(settings, map, source, source_x, source_y, radius));
}

void fov_beam(fov_settings_type* settings, void* map, void* source, int source_x, int source_y, unsigned radius,
              fov_direction_type direction, float angle) {
    if (!(angle > 0.0f)) {
        return;  // no width (a NaN angle counts as none: it would give no usable window)
    }
    if (angle >= 360.0f) {
        fov_circle(settings, map, source, source_x, source_y, radius);  // whatever the direction
        return;
    }
    if (direction < FOV_EAST || direction > FOV_SOUTHEAST) {
        return;
    }
    const CallerScan s = caller_scan(settings, map, source, source_x, source_y, radius);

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
    const float(*windows)[2] = diagonal ? diagonal_windows : axis_windows;
    const fov_octant_function* octants = kBeamOctants[direction];

    for (int pair = 0; pair < 4; ++pair) {
        if (pair > 0 && !(a - static_cast<float>(pair) > FLT_EPSILON)) {
            break;
        }
        octants[2 * static_cast<size_t>(pair)](s, 1, windows[pair][0], windows[pair][1]);
        octants[2 * static_cast<size_t>(pair) + 1](s, 1, windows[pair][0], windows[pair][1]);
    }
}
