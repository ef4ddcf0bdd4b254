// What must be redrawn after a paper change (dirty rectangles per page, or whole pages, and
// whether the page layout moved), one named undoable step, and the bounds and drawing
// transform of an object. Plain values; any thread.
#pragma once

#include "TovraPaperGeometry/PaperHit.h"
#include "TovraPaperGeometry/PaperOps.h"

#include <QtCore/QRectF>
#include <QtGui/QTransform>

#include <map>
#include <vector>

namespace tovra {

struct PaperDamage {
    // Page id to its dirty rectangles in page points; a page holding infinite() is dirty whole.
    std::map<QString, std::vector<QRectF>> rects;
    bool layout = false;

    static QRectF infinite();
    static bool isInfinite(const QRectF &rect);

    bool isEmpty() const { return rects.empty() && !layout; }
    // Null and empty rectangles are dropped; a whole page stays whole.
    void add(const QString &page, const QRectF &rect);
    void addWhole(const QString &page);
    void formUnion(const PaperDamage &other);
    bool touches(const QString &page, const QRectF &rect) const;
    bool isWhole(const QString &page) const;
    static PaperDamage between(const Paper &before, const Paper &after);

    friend bool operator==(const PaperDamage &, const PaperDamage &) = default;
};

void PrintTo(const PaperDamage &damage, std::ostream *os);

struct PaperStep {
    QString name;
    std::vector<PaperOp> operations;

    PaperStep() = default;
    PaperStep(QString name, std::vector<PaperOp> operations) : name(std::move(name)), operations(std::move(operations)) {}
    friend bool operator==(const PaperStep &, const PaperStep &) = default;
};

struct PaperBounds {
    static QRectF of(const PaperObject &object, const PaperGeometryContext &context);
    // Text boxes and pictures: their transform, then the move to (x, y); strokes their
    // transform; shapes none.
    static QTransform drawingTransform(const PaperObject &object);
    static QTransform affine(const PaperTransform &transform);
    static PaperTransform transform(const QTransform &affine);
};

} // namespace tovra
