// Small builders of paper objects for the geometry tests.
#pragma once

#include "TovraPaperModel/PaperModel.h"

namespace tovra::test {

// An inline stroke through the given page points, its box computed.
inline InkStroke stroke(const char *id, const std::vector<double> &xy, double width = 2,
                        InkChannels channels = InkChannels::none())
{
    std::vector<InkCodec::DevicePoint> samples;
    // Time grows by 10 a point, since i moves by two for each x, y pair, and pressure is constant.
    // An odd last number is ignored.
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
        samples.push_back({xy[i], xy[i + 1], double(i * 5), 0.5});
    const auto points = InkCodec::quantize(samples, channels);
    const auto [minX, maxX] = std::minmax_element(points.x.begin(), points.x.end());
    const auto [minY, maxY] = std::minmax_element(points.y.begin(), points.y.end());
    // The box comes from the quantized values, at 20 units to a page point, so it agrees with the
    // encoded points and not with the unrounded input. At least one point is needed for the
    // extremes to exist.
    std::vector<double> box = {*minX / 20.0, *minY / 20.0, (*maxX - *minX) / 20.0, (*maxY - *minY) / 20.0};
    return InkStroke(id ? std::optional(QString::fromLatin1(id)) : std::nullopt, "ballpoint", "#000000", width, box,
                     std::int64_t(points.count()), channels, InkStroke::Inline{InkCodec::encodeBase64(points)});
}

inline PaperShape shape(const char *id, const char *kind, std::vector<std::vector<double>> points, double width = 2)
{
    return PaperShape(QString::fromLatin1(id), QString::fromLatin1(kind), std::move(points), "#000000", width);
}

// Evenly spaced points with both ends included: from 0 to 10 with three points gives 0, 5 and 10.
inline std::vector<double> line(double x0, double y0, double x1, double y1, int points)
{
    std::vector<double> out;
    for (int i = 0; i < points; ++i) {
        // A single point sits at the start; without this case the division would be 0 / 0.
        const double f = points == 1 ? 0 : double(i) / (points - 1);
        out.push_back(x0 + f * (x1 - x0));
        out.push_back(y0 + f * (y1 - y0));
    }
    return out;
}

} // namespace tovra::test
