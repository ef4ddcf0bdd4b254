// The points of one ink stroke: read from inline text or a chunk, in page points, boxed,
// sliced between positions, and placed along the stroke a fragment was cut from. The
// stroke's transform is not applied. Pure; any thread.
#pragma once

#include "TovraPaperModel/PaperModel.h"

#include <functional>

namespace tovra {

struct StrokePoints {
    // (resource id, entry) → the entry's point bytes, or none. Called on the caller's thread.
    using ChunkReader = std::function<std::optional<QByteArray>(const QString &, std::int64_t)>;

    // None for bad base64, a missing reader or entry, or points that don't decode.
    static std::optional<InkCodec::Points> points(const InkStroke &stroke, const ChunkReader &readChunk = {});
    // [x0, y0, x1, y1, ...] in points.
    static std::vector<double> pagePoints(const InkCodec::Points &points);
    // [x, y, w, h] in hundredths of a point, rounded half up; zeros for no points.
    static std::vector<double> box(const InkCodec::Points &points);
    // REQUIRES: 0 <= from <= to <= count - 1.
    static InkCodec::Points slice(const InkCodec::Points &points, double from, double to);
    // Each point's position along the uncut stroke. REQUIRES: count >= 0.
    static std::vector<double> parameters(std::int64_t count, const std::optional<InkStroke::Source> &source);
    // The positions a slice from `from` to `to` samples: fractional ends and the whole numbers between.
    static std::vector<double> samplePositions(double from, double to);
};

} // namespace tovra
