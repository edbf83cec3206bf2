/*
 * Does the shared arithmetic on points and rectangles, and finds glyph cells in the font sheet.
 * The rectangle operations apply the matching point operation to both corners, so a rule set for
 * points carries over to them. Everything works on copies and keeps no state; only a reversed
 * clamp range or an unknown direction is logged, and both still return a value.
 */
#include "base/datatypes.h"

#include "base/logging.h"

int min(int a, int b) { return a < b ? a : b; }
int max(int a, int b) { return a > b ? a : b; }

int minmax(int lower, int upper, int n) {
    if (lower > upper) LOG(nullptr, "lower > than upper!");
    // The upper bound is applied last, so it wins when the bounds are reversed: minmax(5, 3, 4)
    // raises 4 to 5, then cuts it to 3.
    return min(upper, max(lower, n));
}

Point pointAddPoint(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
FPoint fpointAddFPoint(FPoint a, FPoint b) { return {a.x + b.x, a.y + b.y}; }
Rectangle rectangleAddPoint(Rectangle a, Point b) { return {pointAddPoint(a.a, b), pointAddPoint(a.b, b)}; }
FRectangle frectangleAddFPoint(FRectangle a, FPoint b) { return {fpointAddFPoint(a.a, b), fpointAddFPoint(a.b, b)}; }
Point pointInverse(Point a) { return {-a.x, -a.y}; }
FPoint fpointInverse(FPoint a) { return {-a.x, -a.y}; }
Point pointMultiply(Point a, int n) { return {a.x * n, a.y * n}; }
FPoint fpointMultiply(FPoint a, float f) { return {a.x * f, a.y * f}; }
// Scaling both corners moves the rectangle as well as resizing it: (1, 2)-(3, 4) times 8 becomes
// (8, 16)-(24, 32).
Rectangle rectangleMultiply(Rectangle a, int n) { return {pointMultiply(a.a, n), pointMultiply(a.b, n)}; }
FRectangle frectangleMultiply(FRectangle a, float f) { return {fpointMultiply(a.a, f), fpointMultiply(a.b, f)}; }
FPoint pointToFPoint(Point in) { return {static_cast<float>(in.x), static_cast<float>(in.y)}; }
Point fpointToPoint(FPoint in) { return {static_cast<int32_t>(in.x), static_cast<int32_t>(in.y)}; }
FRectangle rectangleToFRectangle(Rectangle in) { return {pointToFPoint(in.a), pointToFPoint(in.b)}; }
// Each corner is truncated separately, so the size can change: x from 0.5 to 2.0 becomes 0 to 2.
Rectangle frectangleToRectangle(FRectangle in) { return {fpointToPoint(in.a), fpointToPoint(in.b)}; }

bool rectangleIntersect(Rectangle a, Rectangle b) {
    return a.a.x < b.b.x && b.a.x < a.b.x && a.a.y < b.b.y && b.a.y < a.b.y;
}
bool frectangleIntersect(FRectangle a, FRectangle b) {
    return a.a.x < b.b.x && b.a.x < a.b.x && a.a.y < b.b.y && b.a.y < a.b.y;
}
bool pointInRectangle(Point p, Rectangle r) { return r.a.x <= p.x && p.x < r.b.x && r.a.y <= p.y && p.y < r.b.y; }
bool fpointInFRectangle(FPoint p, FRectangle r) { return r.a.x <= p.x && p.x < r.b.x && r.a.y <= p.y && p.y < r.b.y; }

Point directionToPoint(Direction d) {
    switch (d) {
    case DIR_UP: return {0, -1};
    case DIR_RIGHT: return {1, 0};
    case DIR_DOWN: return {0, 1};
    case DIR_LEFT: return {-1, 0};
    }
    // Reached only by a value outside the four directions, since every case returns.
    LOG(nullptr, "Invalid direction: %i", static_cast<int>(d));
    return {0, 0};
}

Point getFrameFromAscii(char c, int colour) {
    const int raw = static_cast<signed char>(c) - 32;
    int row = raw / 32;
    const int column = raw - 32 * row;
    // Each colour takes a block of three rows: 'A' (65) gives raw 33, so column 1, row 1, and in
    // colour 2 row 7.
    row += 3 * colour;
    return {column, row};
}
