// Finds the sheet of paper in a photo of a signature, so that the crop starts on its corners:
// luminance at most 1000 pixels a side, a blur, an Otsu threshold between paper and background,
// the largest bright regions, their convex hulls and the largest quadrilateral inside each.
// Also the quad rules the capture uses (convexity, area, shrinking). Integer work up to the
// hull, so results are the same on every machine. Pure; every call may run on any thread.
#pragma once

#include "TovraInk/PerspectiveCrop.h"
#include "TovraInk/RGBAImage.h"

#include <optional>
#include <vector>

namespace tovra {

struct PaperDetector {
    using Point = PerspectiveCrop::Point;
    using Quad = PerspectiveCrop::Quad;

    static constexpr qint64 maxWorkingSide = 1000;
    static constexpr qint64 blurRadius = 2;
    // Paper and background must differ at least this much in mean luminance.
    static constexpr int minContrast = 24;
    // Bright regions looked at, largest first.
    static constexpr int maxRegions = 4;
    // A candidate is accepted strictly inside this share of the picture's area.
    static constexpr double minArea = 0.05;
    static constexpr double maxArea = 0.985;
    static constexpr double turnTolerance = 1e-6;

    // The paper's corners in pixels of `image`, clockwise from the top left; none when no
    // candidate passes `acceptable`.
    static std::optional<Quad> detect(const RGBAImage &image);
    // Every candidate quad in pixels of `image`, largest first (not yet checked).
    static std::vector<Quad> candidates(const RGBAImage &image);
    // Inside the area band of a width x height picture and convex in pixels.
    static bool acceptable(const Quad &quad, qint64 width, qint64 height);

    // Corners clockwise on screen (y downward) making a strictly convex quadrilateral: each
    // turn above 1e-6.
    static bool isConvex(const Quad &quad);
    // Shoelace area over topLeft, topRight, bottomRight, bottomLeft (absolute).
    static double area(const Quad &quad);
    // Every corner pulled towards the corners' mean by 2 x fraction of its distance.
    static Quad shrunk(const Quad &quad, double fraction);
};

} // namespace tovra
