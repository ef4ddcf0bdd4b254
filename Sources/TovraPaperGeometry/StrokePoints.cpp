/*
 * Turns an ink stroke's stored bytes into integer point columns and derives page coordinates,
 * boxes and sub-strokes from them. Decoded coordinates count twentieths of a point, so pagePoints
 * and box divide by 20 while slice stays in stored units. slice and parameters share
 * samplePositions, so a fragment's points can be matched to their positions on the stroke they
 * were cut from.
 */
#include "TovraPaperGeometry/StrokePoints.h"

#include "TovraPaperGeometry/PaperMath.h"

#include <cmath>

namespace tovra {

std::optional<InkCodec::Points> StrokePoints::points(const InkStroke &stroke, const ChunkReader &readChunk)
{
    std::optional<QByteArray> bytes;
    if (const auto *in = std::get_if<InkStroke::Inline>(&stroke.points)) {
        bytes = InkCodec::decodeBase64(in->text);
    } else {
        const auto &chunk = std::get<InkStroke::Chunk>(stroke.points);
        if (readChunk)
            bytes = readChunk(chunk.resourceID, chunk.entry);
    }
    if (!bytes)
        return std::nullopt;
    // A CodecError becomes none here; other exceptions still reach the caller.
    try {
        return InkCodec::decode(*bytes, stroke.count, stroke.channels);
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }
}

std::vector<double> StrokePoints::pagePoints(const InkCodec::Points &points)
{
    std::vector<double> out(points.count() * 2);
    for (std::size_t i = 0; i < points.count(); ++i) {
        out[2 * i] = points.x[i] / 20.0;
        out[2 * i + 1] = points.y[i] / 20.0;
    }
    return out;
}

std::vector<double> StrokePoints::box(const InkCodec::Points &points)
{
    if (points.count() == 0)
        return {0, 0, 0, 0};
    const auto [minX, maxX] = std::minmax_element(points.x.begin(), points.x.end());
    const auto [minY, maxY] = std::minmax_element(points.y.begin(), points.y.end());
    // Subtracts in 64 bits because two far-apart 32-bit coordinates can differ by more than 32
    // bits hold. The size comes from the raw extremes, not from the rounded corner.
    return {PaperMath::round2(*minX / 20.0), PaperMath::round2(*minY / 20.0),
            PaperMath::round2(double(std::int64_t(*maxX) - *minX) / 20.0),
            PaperMath::round2(double(std::int64_t(*maxY) - *minY) / 20.0)};
}

std::vector<double> StrokePoints::samplePositions(double from, double to)
{
    std::vector<double> out;
    if (std::floor(from) != from)
        out.push_back(from);
    // From 1.5 to 3.25 the result is 1.5, 2, 3, 3.25. Whole ends come from this loop, so they
    // aren't added twice.
    for (double k = std::ceil(from); k <= std::floor(to); k += 1)
        out.push_back(k);
    if (std::floor(to) != to)
        out.push_back(to);
    return out;
}

InkCodec::Points StrokePoints::slice(const InkCodec::Points &points, double from, double to)
{
    const std::vector<double> samples = samplePositions(from, to);
    InkCodec::Points out(points.channels, samples.size());
    const auto in = points.columns();
    const auto columns = out.columns();
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const double k = std::floor(samples[s]);
        const double f = samples[s] - k;
        const auto at = std::size_t(k);
        for (std::size_t c = 0; c < in.size(); ++c) {
            // A whole position copies its value without reading at + 1, which would run past the
            // end at the last point. Between 10 and 13, f = 0.5 gives floor(1.5 + 10 + 0.5) = 12.
            const auto &column = *in[c];
            (*columns[c])[s] = f == 0 ? column[at]
                                      : std::int32_t(std::floor(
                                            f * double(std::int64_t(column[at + 1]) - column[at]) + column[at] + 0.5));
        }
    }
    return out;
}

std::vector<double> StrokePoints::parameters(std::int64_t count, const std::optional<InkStroke::Source> &source)
{
    std::vector<double> out;
    if (count <= 0)
        return out;
    if (!source) {
        out.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i)
            out.push_back(double(i));
        return out;
    }
    // Counted first: a stored range can be far longer than the fragment's points.
    const double wholes = std::max(0.0, std::floor(source->to) - std::ceil(source->from) + 1);
    const double candidates = wholes + (std::floor(source->from) != source->from ? 1 : 0)
        + (std::floor(source->to) != source->to ? 1 : 0);
    // Four points over 1.5 to 3.25 match the two fractional ends plus 2 and 3, so the exact
    // positions apply.
    if (candidates == double(count))
        return samplePositions(source->from, source->to);
    // A single point would make the division below 0 / 0.
    if (count == 1)
        return {source->from};
    // The counts disagree, so the points are spread evenly: three points over 2 to 8 land at 2, 5
    // and 8.
    out.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i)
        out.push_back(source->from + (source->to - source->from) * double(i) / double(count - 1));
    return out;
}

} // namespace tovra
