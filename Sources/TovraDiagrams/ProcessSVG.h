// A process diagram as one self-contained SVG document for the HTML export. Text is measured
// with a built-in table of advance widths, never a font system, so the output is the same on
// every machine. Pure functions; callable from any thread.
#pragma once

#include "TovraDiagrams/ProcessLayout.h"

#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

struct ProcessSVG {
    static constexpr double width = 680;
    static constexpr int fontSize = 14;
    static constexpr double pageHeight = 960;
    static QString font() { return QStringLiteral("Helvetica, Arial, sans-serif"); }

    struct Drawing {
        QString svg;
        // Higher than a page once scaled to the page width (never enlarged).
        bool tall = false;
    };
    static Drawing drawing(const ProcessDiagram &diagram);
    // A drawing of this size, scaled to the page width and never enlarged, is higher than a page.
    static bool isTall(double width, double height);
    static QString svg(const ProcessDiagram &diagram);

    // Advance of one scalar in thousandths of an em.
    static int advance(char32_t c);
    static int textWidth(QStringView text, int fontSize);
    static int lineHeight(int fontSize);
    struct Measured {
        QStringList lines;
        double width = 0;
        double height = 0;
    };
    static Measured measure(const QString &text, std::optional<double> maxWidth, int fontSize);
    // One decimal at most, halves rounded up: 12.25 gives "12.3", -0.04 gives "0".
    static QString number(double x);

    struct ArrowPaths {
        QString line;
        QString head;
    };
    static ArrowPaths arrowPaths(const std::vector<ProcessLayout::Point> &points);
    struct ShapePaths {
        QString outline;
        std::optional<QString> details;
    };
    static ShapePaths shapePaths(const ProcessShape &shape, const ProcessLayout::Rect &box, double fontSize,
                                 double lineWidth);
    static ProcessLayout::Rect textArea(const ProcessShape &shape, const ProcessLayout::Rect &box, double fontSize);
    static std::optional<QString> gateMarker(const ProcessShape &shape, double cx, double cy, double arm);
    static QString noteGlyph(const ProcessShape &shape, const ProcessLayout::Rect &box, double fontSize);
};

} // namespace tovra
