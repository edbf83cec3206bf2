// libfov: recursive shadow-casting field of view over any grid.
//
// Given a source cell, a radius and two caller functions (one says whether a cell blocks sight,
// one is told about each cell seen), the library walks the eight octants around the source and
// reports every visible cell; fov_beam limits the scan to a cone around one of eight directions.
//
// Depends on: the C runtime only (allocation for the height table, the square root).
// Never: reads the map itself (the map pointer is only handed back to the caller's functions),
// checks bounds, logs, or stops the program. Cells off the caller's map are asked about like any
// other; the caller's functions must answer for them.
//
// The scan is one template over the caller's two functions (fov_circle_with, at the end of this
// header). The C functions below instantiate it with the function pointers of a settings record; a
// caller that scans often and knows its functions at compile time calls the template directly, so
// that its functions fold into the scan.
#pragma once

#include <cfloat>
#include <cstdint>

// Compass directions for fov_beam. +y is south, so a map whose rows grow downwards has north up.
enum fov_direction_type : int {
    FOV_EAST = 0,       // +x
    FOV_NORTHEAST = 1,  // +x, -y
    FOV_NORTH = 2,      // -y
    FOV_NORTHWEST = 3,  // -x, -y
    FOV_WEST = 4,       // -x
    FOV_SOUTHWEST = 5,  // -x, +y
    FOV_SOUTH = 6,      // +y
    FOV_SOUTHEAST = 7,  // +x, +y
};

// Shape of the lit area. Any value other than the two circles and the octagon acts as the square.
enum fov_shape_type : int {
    FOV_SHAPE_CIRCLE_PRECALCULATE = 0,  // circle, column heights from the cached height table
    FOV_SHAPE_SQUARE = 1,               // square of side 2 * radius + 1
    FOV_SHAPE_CIRCLE = 2,               // circle, column heights computed on every column
    FOV_SHAPE_OCTAGON = 3,              // octagon
};

// Kept for callers that set it; no scan consults it, both values give the same result.
enum fov_corner_peek_type : int {
    FOV_CORNER_NOPEEK = 0,
    FOV_CORNER_PEEK = 1,
};

// Whether opaque cells that are seen are reported. Any value but FOV_OPAQUE_APPLY acts as NOAPPLY.
enum fov_opaque_apply_type : int {
    FOV_OPAQUE_APPLY = 0,    // seen walls are reported too
    FOV_OPAQUE_NOAPPLY = 1,  // only transparent cells are reported
};

// Caller's opacity test: true when absolute cell (x, y) blocks sight.
typedef bool (*fov_opaque_function_type)(void* map, int x, int y);
// Caller's apply function: cell (x, y) is seen; (dx, dy) is its offset from the source, src the
// source pointer given to the scan, passed through untouched.
typedef void (*fov_apply_function_type)(void* map, int x, int y, int dx, int dy, void* src);

// One row of column heights: entry i is the visible half-width of column i for one radius.
typedef uint32_t* height_array_t;

// Scan settings, owned by the caller (usually a local record). heights is null exactly when
// numheights is 0; entry r - 1 is the row for radius r (or null until a scan needs it).
struct fov_settings_type {
    fov_opaque_function_type opaque;
    fov_apply_function_type apply;
    fov_shape_type shape;
    fov_corner_peek_type corner_peek;
    fov_opaque_apply_type opaque_apply;
    height_array_t* heights;
    uint32_t numheights;
};

// --- settings lifecycle -------------------------------------------------------------------------

// Defaults: precalculated circle, no corner peek, seen walls reported, no functions, no table.
void fov_settings_init(fov_settings_type* settings);
// Stores the shape, unchecked.
void fov_settings_set_shape(fov_settings_type* settings, fov_shape_type value);
// Stores the corner-peek value, unchecked (no scan reads it).
void fov_settings_set_corner_peek(fov_settings_type* settings, fov_corner_peek_type value);
// Stores whether seen opaque cells are reported, unchecked.
void fov_settings_set_opaque_apply(fov_settings_type* settings, fov_opaque_apply_type value);
// Installs the opacity test; it must be set before any scan.
void fov_settings_set_opacity_test_function(fov_settings_type* settings, fov_opaque_function_type f);
// Installs the apply function; it must be set before any scan.
void fov_settings_set_apply_lighting_function(fov_settings_type* settings, fov_apply_function_type f);
// Releases the height table (safe on a null record, a fresh record, or twice in a row); leaves
// heights null and numheights 0. The functions and enumerated settings stay as they are. The
// record may be scanned with again afterwards: the table is rebuilt on demand.
void fov_settings_free(fov_settings_type* settings);

// --- scans --------------------------------------------------------------------------------------

// Reports every cell visible from (source_x, source_y) within radius through settings->apply,
// octant by octant. The source cell itself is neither asked about nor reported. Radius 0 scans
// nothing. With the precalculated circle the first scan at a radius the record has not seen
// allocates that radius's height row; later scans with the same record allocate nothing.
// Preconditions: both functions set; radius below 65536.
void fov_circle(fov_settings_type* settings, void* map, void* source, int source_x, int source_y, unsigned radius);

// As fov_circle, limited to a cone of full width angle (degrees) centred on direction. An angle of
// 0 or less scans nothing; 360 or more scans the full circle, in fov_circle's order, whatever the
// direction; otherwise a direction outside 0..7 scans nothing.
void fov_beam(fov_settings_type* settings, void* map, void* source, int source_x, int source_y, unsigned radius,
              fov_direction_type direction, float angle);

// Fills row[0 .. radius + 1] with the precalculated circle's column heights for `radius`: entry i
// is the integer part of sqrt(radius^2 - i^2), entry radius + 1 is 0. The rows that
// FOV_SHAPE_CIRCLE_PRECALCULATE keeps in a settings record hold exactly these values.
void fov_heights_fill(uint32_t* row, uint32_t radius);

// --- the scan with the caller's functions inlined ------------------------------------------------

namespace fov_detail {

// Everything one scan reads: the caller's functions, the source, the radius, whether seen walls are
// reported, and the column heights (a row as from fov_heights_fill, or null to ask
// fov_column_height with `settings` on every column).
template <class Opaque, class Apply>
struct Scan {
    Opaque opaque;  // bool(int x, int y): the cell blocks sight
    Apply apply;    // void(int x, int y, int dx, int dy): the cell is seen; (dx, dy) from the source
    int source_x;
    int source_y;
    uint32_t radius;
    bool apply_opaque;
    const uint32_t* heights;
    fov_settings_type* settings;
};

// Visible half-width of column dx (dx <= radius) for the settings record's shape; the
// precalculated circle looks it up in the record's table, growing it on demand (0 when that fails).
uint32_t fov_column_height(fov_settings_type* settings, uint32_t dx, uint32_t radius);

// dy / dx in single precision; 0 for a column too close to the source's axis to divide by.
inline float fov_slope(float dx, float dy) {
    if (dx <= -FLT_EPSILON || dx >= FLT_EPSILON) {
        return dy / dx;
    }
    return 0.0f;
}

// The octant scan. Column dx runs along the octant's main axis, row dy (>= 0) across it; the cell
// of (dx, dy) is source + dx * (CX, CY) + dy * (RX, RY). kReportsRow0: this instance owns the axis
// cells (each axis is shared by two octants, only one may report it). kTrimsDiagonal: the diagonal
// belongs to the neighbouring octant, so this one never scans it.
//
// Walls met while the previous row was open spawn a deeper scan at once (depth first) with the
// window closed at the wall; the column's own continuation into dx + 1 runs last, as a loop.
template <int CX, int CY, int RX, int RY, bool kReportsRow0, bool kTrimsDiagonal, class S>
void octant(const S& s, uint32_t dx, float start_slope, float end_slope) {
    const int sx = s.source_x;
    const int sy = s.source_y;
    for (;; ++dx) {
        if (dx > s.radius) {
            return;
        }
        // Row bounds in double precision from the single-precision slopes, rounded to nearest, halves
        // up: distance and slopes are never negative here, so adding a half and truncating is that
        // rounding (and the one the views are defined by).
        // NOLINTBEGIN(bugprone-incorrect-roundings): never negative here
        int dy0 = static_cast<int>(static_cast<double>(dx) * static_cast<double>(start_slope) + 0.5);
        int dy1 = static_cast<int>(static_cast<double>(dx) * static_cast<double>(end_slope) + 0.5);
        // NOLINTEND(bugprone-incorrect-roundings)
        if (kTrimsDiagonal && dy1 == static_cast<int>(dx)) {
            --dy1;
        }
        const uint32_t h = s.heights != nullptr ? s.heights[dx] : fov_column_height(s.settings, dx, s.radius);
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
            if (s.opaque(x, y)) {
                if (s.apply_opaque && reportable) {
                    s.apply(x, y, x - sx, y - sy);
                }
                if (prev_blocked == 0) {
                    // The open run above this wall continues outward, closed at the wall's corner.
                    const float end_slope_next =
                        fov_slope(static_cast<float>(dx) + 0.5f, static_cast<float>(dy) - 0.5f);
                    octant<CX, CY, RX, RY, kReportsRow0, kTrimsDiagonal>(s, dx + 1, start_slope, end_slope_next);
                }
                prev_blocked = 1;
            } else {
                if (reportable) {
                    s.apply(x, y, x - sx, y - sy);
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

// The eight instances: cell mapping and the two flags per octant.
//   ppn (sx+dx, sy+dy)   ppy (sx+dy, sy+dx)   pmn (sx+dx, sy-dy)   pmy (sx-dy, sy+dx)
//   mpn (sx-dx, sy+dy)   mpy (sx+dy, sy-dx)   mmn (sx-dx, sy-dy)   mmy (sx-dy, sy-dx)
template <class S>
void octant_ppn(const S& s, uint32_t dx, float a, float b) {
    octant<+1, 0, 0, +1, true, false>(s, dx, a, b);
}
template <class S>
void octant_ppy(const S& s, uint32_t dx, float a, float b) {
    octant<0, +1, +1, 0, true, true>(s, dx, a, b);
}
template <class S>
void octant_pmn(const S& s, uint32_t dx, float a, float b) {
    octant<+1, 0, 0, -1, false, false>(s, dx, a, b);
}
template <class S>
void octant_pmy(const S& s, uint32_t dx, float a, float b) {
    octant<0, +1, -1, 0, false, true>(s, dx, a, b);
}
template <class S>
void octant_mpn(const S& s, uint32_t dx, float a, float b) {
    octant<-1, 0, 0, +1, true, false>(s, dx, a, b);
}
template <class S>
void octant_mpy(const S& s, uint32_t dx, float a, float b) {
    octant<0, -1, +1, 0, true, true>(s, dx, a, b);
}
template <class S>
void octant_mmn(const S& s, uint32_t dx, float a, float b) {
    octant<-1, 0, 0, -1, false, false>(s, dx, a, b);
}
template <class S>
void octant_mmy(const S& s, uint32_t dx, float a, float b) {
    octant<0, -1, -1, 0, false, true>(s, dx, a, b);
}

// The full circle: the eight octants from column 1 with the window [0, 1], in this order.
template <class S>
void circle(const S& s) {
    octant_ppn(s, 1, 0.0f, 1.0f);
    octant_ppy(s, 1, 0.0f, 1.0f);
    octant_pmn(s, 1, 0.0f, 1.0f);
    octant_pmy(s, 1, 0.0f, 1.0f);
    octant_mpn(s, 1, 0.0f, 1.0f);
    octant_mpy(s, 1, 0.0f, 1.0f);
    octant_mmn(s, 1, 0.0f, 1.0f);
    octant_mmy(s, 1, 0.0f, 1.0f);
}

}  // namespace fov_detail

// What fov_circle does with the default settings (precalculated circle, seen walls reported), for a
// caller whose functions are known at compile time: opaque(x, y) answers whether cell (x, y) blocks
// sight, apply(x, y, dx, dy) is told that it is seen ((dx, dy) from the source). `heights` holds
// the circle's column heights for `radius`, as filled by fov_heights_fill (radius + 2 entries).
// Same cells, same calls in the same order; nothing is allocated.
template <class Opaque, class Apply>
void fov_circle_with(Opaque opaque, Apply apply, int source_x, int source_y, unsigned radius, const uint32_t* heights) {
    const fov_detail::Scan<Opaque, Apply> s = {opaque, apply, source_x, source_y, radius, true, heights, nullptr};
    fov_detail::circle(s);
}
