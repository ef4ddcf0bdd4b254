// A plane vector for the inner arithmetic of the outline and the shape recogniser.
#pragma once

#include <cmath>

namespace tovra::paper_internal {

struct Vector {
    double x, y;
};

inline Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y}; }
inline Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y}; }
inline Vector operator*(double k, Vector p) { return {k * p.x, k * p.y}; }
inline double dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vector a, Vector b) { return a.x * b.y - a.y * b.x; }
inline double norm(Vector a) { return std::hypot(a.x, a.y); }

} // namespace tovra::paper_internal
