// The three erasers: whole strokes, whole other objects, and parts of strokes whose remains
// become fragments with deterministic ids. The path is the pointer's page points during one
// gesture; the radius its reach. They only compute; the caller builds the operations. Pure.
#pragma once

#include "TovraPaperGeometry/PaperHit.h"

namespace tovra {

struct PaperEraser {
    // A kept part of a stroke, in point positions of its decoded points.
    using Range = std::pair<double, double>;
    using Result = std::vector<std::pair<QString, std::vector<InkStroke>>>;

    static std::vector<QString> strokesTouched(const PaperPage &page, const std::vector<double> &path, double radius,
                                               const PaperGeometryContext &context);
    static std::vector<QString> objectsTouched(const PaperPage &page, const std::vector<double> &path, double radius,
                                               const PaperGeometryContext &context);
    // The object eraser's test; always false for a stroke.
    static bool touches(const PaperObject &object, const std::vector<double> &path, double radius,
                        const PaperGeometryContext &context);
    static bool touchesRegion(const std::vector<double> &path, const std::vector<double> &region, double radius);
    // None when the path misses the stroke; empty when nothing of it remains.
    static std::optional<std::vector<Range>> keptRanges(const InkCodec::Points &points,
                                                        const std::optional<PaperTransform> &transform,
                                                        const std::vector<double> &path, double radius);
    static double lengthBetween(const std::vector<double> &xs, const std::vector<double> &ys, double from, double to);
    static double parameterAt(const std::vector<double> &parameters, double position);
    static std::optional<InkStroke> fragment(const InkStroke &stroke, const InkCodec::Points &points, double from,
                                             double to);
    static std::optional<std::vector<InkStroke>> erase(const InkStroke &stroke, const InkCodec::Points &points,
                                                       const std::vector<double> &path, double radius);
    // Every touched stroke in page order with what remains of it.
    static Result erase(const PaperPage &page, const std::vector<double> &path, double radius,
                        const PaperGeometryContext &context);
};

} // namespace tovra
