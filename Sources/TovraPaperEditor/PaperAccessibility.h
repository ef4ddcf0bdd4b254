// The English texts a screen reader speaks for a paper note: page labels, object descriptions,
// a page's elements in reading order, and the announcements of a selection. Pure functions.
#pragma once

#include "TovraPaperGeometry/PaperHit.h"

#include <QtCore/QRectF>

namespace tovra {

struct PaperAccessibility {
    struct Element {
        QString label;
        QRectF frame;
        std::vector<QString> ids;
        friend bool operator==(const Element &, const Element &) = default;
    };

    static QString count(qsizetype n, const QString &singular, const QString &plural);
    static QString templateName(const std::optional<QString> &templateName);
    // `index` counts from 0. A page whose objects are still being read (`loading`) says so
    // in place of what is on it, never that it is empty.
    static QString pageLabel(const PaperPage &page, qsizetype index, qsizetype total, bool loading = false);
    static QString shapeName(const QString &kind);
    // The start and end words of a line running by (dx, dy), y down.
    static std::pair<QString, QString> direction(double dx, double dy);
    static QString shapeDescription(const PaperShape &shape);
    static QString description(const PaperObject &object);
    static std::vector<Element> elements(const PaperPage &page, const PaperGeometryContext &geometry);
    static QString selectionAnnouncement(const std::vector<PaperObject> &objects);
};

} // namespace tovra
