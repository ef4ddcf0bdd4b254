// One paper page as a self-contained SVG document: background, then every object in drawing
// order (strokes as their outlines, shapes as paths, pictures, text boxes as embedded HTML).
// Numbers are written by whole-number arithmetic, never locale or float printing. Pure.
#pragma once

#include "TovraPaperGeometry/PaperHit.h"

namespace tovra {

struct PaperSVG {
    struct Options {
        PaperGeometryContext geometry;
        // The link written for a picture's resource id.
        std::function<QString(const QString &)> imageHref;
        // The HTML inside a text box, inserted as it is.
        std::function<QString(const PaperTextBox &)> textHTML;
    };

    static QString page(const PaperPage &page, const Options &options);
    static const std::map<QString, QString> &stickyColors();
    // Unknown names are yellow.
    static QString stickyColor(const QString &name);
    // Half-up fixed point: two decimals, or six; trailing zeros dropped.
    static QString number(double v);
    static QString number6(double v);
    // & < > " escaped; the apostrophe is kept.
    static QString escape(const QString &text);
    static QString polygonPath(const std::vector<double> &points, bool closed);
    static QString shapePath(const PaperShape &shape);
    static QString textHTML(const PaperTextBox &box);
};

} // namespace tovra
