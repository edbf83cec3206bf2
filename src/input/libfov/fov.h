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
#pragma once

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
void fov_circle(fov_settings_type* settings, void* map, void* source, int source_x, int source_y,
                unsigned radius);

// As fov_circle, limited to a cone of full width angle (degrees) centred on direction. An angle of
// 0 or less scans nothing; 360 or more scans the full circle, in fov_circle's order, whatever the
// direction; otherwise a direction outside 0..7 scans nothing.
void fov_beam(fov_settings_type* settings, void* map, void* source, int source_x, int source_y,
              unsigned radius, fov_direction_type direction, float angle);
