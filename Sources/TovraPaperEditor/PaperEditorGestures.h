// The pointer gesture of a paper editor in progress (ink, erasing, a lasso, a transform of the
// selection or a shape being dragged out), the kind of a selection transform, and the detector
// that tells when the pen has rested long enough to turn a stroke into a shape. Plain values.
#pragma once

#include "TovraPaperEditor/PaperTools.h"
#include "TovraPaperEngine/LiveStroke.h"

#include <QtGui/QTransform>

#include <chrono>

namespace tovra {

struct PaperTransformKind {
    enum class Type { resize, move, rotate };
    Type type = Type::move;
    int handle = 0; // resize: 0-7

    static PaperTransformKind resize(int handle) { return {Type::resize, handle}; }
    static PaperTransformKind move() { return {Type::move, 0}; }
    static PaperTransformKind rotate() { return {Type::rotate, 0}; }
    friend bool operator==(const PaperTransformKind &, const PaperTransformKind &) = default;
};

struct DwellDetector {
    static constexpr double radius = 2.0;
    QPointF anchor;
    double since = 0;

    DwellDetector(QPointF start, double time) : anchor(start), since(time) {}
    // True (and a new anchor) when the pen left the radius.
    bool moved(QPointF point, double time);
    bool isDwelling(double now, double duration) const { return now - since >= duration; }

    // Seconds on the monotonic clock the samples' timestamps use.
    static double uptime()
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

struct PaperGesture {
    enum class Kind { ink, erase, lasso, transform, shape };
    Kind kind = Kind::ink;
    QString page;
    std::optional<LiveStroke> stroke;   // ink
    std::optional<DwellDetector> dwell; // ink
    std::vector<QPointF> path;          // erase, lasso
    bool extending = false;             // lasso begun with shift
    PaperTransformKind transform;       // transform
    QPointF start;                      // transform
    QTransform current;                 // transform
    PaperShapeKind shape = PaperShapeKind::rect; // shape
    QPointF from, to;                   // shape
};

} // namespace tovra
