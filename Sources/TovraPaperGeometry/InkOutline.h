// What a stroke draws: closed polygons whose width follows pressure, speed and tilt as its
// brush says, with smoothed sides and round or flat ends, and the opacity and blend to fill
// them with. In the stroke's own coordinates; coordinates rounded half up to 0.01. Pure.
#pragma once

#include "TovraPaperModel/PaperModel.h"
#include "TovraPaperGeometry/BrushProfile.h"

namespace tovra {

struct InkOutline {
    std::vector<std::vector<double>> polygons;
    double opacity = 1;
    BrushProfile::Blend blend = BrushProfile::Blend::normal;

    static const std::array<double, 9> cos8;
    static const std::array<double, 9> sin8;

    InkOutline() = default;
    InkOutline(const InkCodec::Points &points, const QString &brush, double width, std::optional<double> opacity);
    InkOutline(const InkStroke &stroke, const InkCodec::Points &points);

    // A 16-point polygon starting at (x + r, y).
    static std::vector<double> dot(double x, double y, double radius);
    // The polygon of one run a..b of a centre line with half-widths w.
    static std::vector<double> piece(const std::vector<double> &xs, const std::vector<double> &ys,
                                     const std::vector<double> &w, std::size_t a, std::size_t b,
                                     BrushProfile::Cap startCap, BrushProfile::Cap endCap);

    friend bool operator==(const InkOutline &, const InkOutline &) = default;
};

} // namespace tovra
