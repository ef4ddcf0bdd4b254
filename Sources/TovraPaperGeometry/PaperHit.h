// Geometry of the objects on one page: their corners after transforms, text box heights,
// bounds, the object under a point, lasso selection, group widening, and the distance tests
// the eraser shares. Pure; any thread (the context's functions must be callable there).
#pragma once

#include "TovraPaperGeometry/PaperMath.h"
#include "TovraPaperGeometry/StrokePoints.h"

namespace tovra {

// What geometry cannot compute itself; both optional.
struct PaperGeometryContext {
    StrokePoints::ChunkReader readChunk;
    std::function<double(const PaperTextBox &)> textHeight;
};

struct PaperHit {
    enum class LassoMode { enclose, intersect };
    static constexpr double defaultParagraphHeight = 24;

    struct Outline {
        std::vector<double> points;
        bool closed = false;
    };

    static double textHeight(const PaperTextBox &box, const PaperGeometryContext &context);
    // The transform acts in the box's own frame, whose origin is (x, y).
    static std::vector<double> boxCorners(double x, double y, double width, double height,
                                          const std::optional<PaperTransform> &transform);
    static double arrowHeadLength(double lineWidth);
    static Outline outline(const PaperShape &shape);
    // Page points after the stroke's transform; decodes unless `points` are given.
    static std::optional<std::vector<double>> pagePoints(const InkStroke &stroke, const PaperGeometryContext &context,
                                                         const std::optional<InkCodec::Points> &points = std::nullopt);
    static std::vector<double> inkBoxCorners(const InkStroke &stroke, double margin);
    static std::vector<double> corners(const PaperObject &object, const PaperGeometryContext &context);
    static PaperRect bounds(const PaperObject &object, const PaperGeometryContext &context);
    static std::optional<PaperRect> bounds(const std::vector<PaperObject> &objects,
                                           const PaperGeometryContext &context);
    static bool hits(const PaperObject &object, double x, double y, double tolerance,
                     const PaperGeometryContext &context);
    // The topmost object under the point.
    static std::optional<PaperObject> hitTest(const PaperPage &page, double x, double y, double tolerance,
                                              const PaperGeometryContext &context);
    static std::vector<double> sampleOutline(const std::vector<double> &points, bool closed);
    static bool lassoSelects(const PaperObject &object, const std::vector<double> &lasso, LassoMode mode,
                             const PaperGeometryContext &context);
    static std::vector<QString> lassoSelect(const PaperPage &page, const std::vector<double> &lasso, LassoMode mode,
                                            const PaperGeometryContext &context);
    static std::vector<QString> expandToGroups(const PaperPage &page, const std::vector<QString> &ids);
    static double segmentSegmentDistanceSquared(double x1, double y1, double x2, double y2, double x3, double y3,
                                                double x4, double y4);
    // Whether some segment of the path comes within `reach` of some segment of the polyline.
    static bool polylineNear(const std::vector<double> &path, const std::vector<double> &polyline, bool closed,
                             double reach);
};

} // namespace tovra
