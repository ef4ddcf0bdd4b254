// Tells whether a freshly drawn stroke is meant as a line, arrow, rectangle, square, circle,
// ellipse, triangle, diamond or polygon, and builds the clean shape that replaces it. Purely
// geometric and deterministic; works in the stroke's own coordinates. Pure; any thread.
#pragma once

#include "TovraPaperModel/PaperModel.h"

namespace tovra {

struct ShapeRecognizer {
    static constexpr int resampleCount = 64;
    static constexpr double minSize = 12;
    static constexpr double lineTolerance = 0.03;
    static constexpr double ellipseTolerance = 0.08;
    static constexpr double polygonTolerance = 0.02;
    static constexpr double closedGap = 0.15;
    static constexpr double minConfidence = 0.8;

    enum class Kind { line, arrow, rect, square, circle, ellipse, triangle, diamond, polygon };
    static QString rawValue(Kind kind);
    // The stored shape name: squares are "rect", circles "ellipse".
    static QString shapeName(Kind kind);

    struct Recognition {
        Kind kind = Kind::line;
        std::vector<std::vector<double>> points;
        std::optional<QString> heads;
        double confidence = 0;
        friend bool operator==(const Recognition &, const Recognition &) = default;
    };

    // None for strokes that fit no shape well enough.
    static std::optional<Recognition> recognize(const InkCodec::Points &points);
    // The shape keeps the stroke, without its id, as its source ink.
    static PaperShape shape(const Recognition &recognition, const InkStroke &stroke, const QString &id);
};

} // namespace tovra
