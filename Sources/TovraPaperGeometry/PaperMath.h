// Plane geometry of paper pages: rectangles, flat point lists (x0, y0, x1, y1, ...; a trailing
// odd number is ignored), segment and polygon tests, ellipses and half-up decimal rounding.
// Exact double arithmetic; pure; any thread.
#pragma once

#include "TovraPaperModel/PaperModel.h"

#include <optional>
#include <vector>

namespace tovra {

// The rectangle from (x, y) to (x + w, y + h); signs are kept as given.
struct PaperRect {
    double x = 0, y = 0, w = 0, h = 0;

    std::vector<double> corners(const std::optional<PaperTransform> &transform = std::nullopt) const;
    PaperRect united(const std::optional<PaperRect> &other) const;
    // Closed rectangles: touching edges count.
    bool intersects(const PaperRect &other) const;
    friend bool operator==(const PaperRect &, const PaperRect &) = default;
};

void PrintTo(const PaperRect &rect, std::ostream *os);

struct PaperMath {
    static constexpr double kappa = 0.5522847498307936;

    // floor(v * 10^k + 0.5) / 10^k: halves go up, also below zero.
    static double round2(double v);
    static double round3(double v);
    static double round6(double v);
    static double distance(double ax, double ay, double bx, double by);
    static double segmentDistanceSquared(double px, double py, double ax, double ay, double bx, double by);
    // Crossing or touching, with exact comparisons.
    static bool segmentsIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                  double dy);
    static bool polylinesCross(const std::vector<double> &a, bool closeA, const std::vector<double> &b, bool closeB);
    // Even-odd rule; false for fewer than two numbers.
    static bool pointInPolygon(double x, double y, const std::vector<double> &polygon);
    // Signed; positive for clockwise on screen (y down).
    static double polygonArea(const std::vector<double> &points);
    static std::optional<PaperRect> bounds(const std::vector<double> &points);
    // REQUIRES: four corners of two numbers each. The start point and four cubic curves: 26 numbers.
    static std::vector<double> ellipseBeziers(const std::vector<std::vector<double>> &corners);
    // REQUIRES: as ellipseBeziers, perQuarter >= 0. 4 * perQuarter points.
    static std::vector<double> ellipsePolyline(const std::vector<std::vector<double>> &corners, int perQuarter);
};

} // namespace tovra
