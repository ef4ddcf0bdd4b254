/*
 * Collects dirty rectangles per page and works them out by comparing two papers. The comparison
 * goes from the page list, to each page's own fields, to its objects, and marks the whole page as
 * soon as something other than the objects differs. Object bounds that come out null are dropped
 * on adding, so they leave no trace. The conversions between the paper's transforms and Qt's also
 * live here.
 */
#include "TovraPaperEngine/PaperDamage.h"

#include <limits>
#include <ostream>
#include <set>

namespace tovra {

QRectF PaperDamage::infinite()
{
    // Starting at minus half keeps the right and bottom edges finite, at big / 2.
    constexpr double big = std::numeric_limits<double>::max();
    return QRectF(-big / 2, -big / 2, big, big);
}

bool PaperDamage::isInfinite(const QRectF &rect) { return rect == infinite(); }

void PaperDamage::add(const QString &page, const QRectF &rect)
{
    // Returns before rects[page] can create an entry, so a page with nothing dirty stays out of
    // the map and isEmpty() holds. A rectangle of zero width or height counts as nothing.
    if (!isInfinite(rect) && (rect.isNull() || rect.isEmpty()))
        return;
    std::vector<QRectF> &list = rects[page];
    for (const QRectF &r : list)
        if (isInfinite(r))
            return;
    list.push_back(rect);
}

void PaperDamage::addWhole(const QString &page) { rects[page] = {infinite()}; }

bool PaperDamage::isWhole(const QString &page) const
{
    const auto it = rects.find(page);
    if (it == rects.end())
        return false;
    for (const QRectF &r : it->second)
        if (isInfinite(r))
            return true;
    return false;
}

void PaperDamage::formUnion(const PaperDamage &other)
{
    for (const auto &[page, list] : other.rects) {
        // Replaces the page's list instead of appending to it, so a whole page ends up with the
        // single infinite rectangle.
        if (other.isWhole(page)) {
            addWhole(page);
            continue;
        }
        for (const QRectF &r : list)
            add(page, r);
    }
    layout = layout || other.layout;
}

bool PaperDamage::touches(const QString &page, const QRectF &rect) const
{
    const auto it = rects.find(page);
    if (it == rects.end())
        return false;
    // Rectangles that only share an edge don't intersect; a whole page is touched by whatever is
    // asked.
    for (const QRectF &r : it->second)
        if (isInfinite(r) || r.intersects(rect))
            return true;
    return false;
}

namespace {

bool samePageFields(const PaperPage &a, const PaperPage &b)
{
    return a.width == b.width && a.height == b.height && a.templateName == b.templateName && a.spacing == b.spacing
        && a.tint == b.tint && a.margin == b.margin && a.bookmark == b.bookmark && a.label == b.label;
}

void objectDamage(PaperDamage &damage, const QString &page, const std::vector<PaperObject> &before,
                  const std::vector<PaperObject> &after)
{
    // Old and new bounds are both measured in this same default context.
    const PaperGeometryContext bare;
    std::map<QString, const PaperObject *> oldByKey, newByKey;
    for (const PaperObject &o : before)
        oldByKey.emplace(o.id(), &o);
    for (const PaperObject &o : after)
        newByKey.emplace(o.id(), &o);
    for (const PaperObject &b : after) {
        const auto it = oldByKey.find(b.id());
        // A changed object dirties both places: moved from x = 10 to x = 50, it must be erased at
        // the first and drawn at the second.
        if (it == oldByKey.end() || !(*it->second == b)) {
            damage.add(page, PaperBounds::of(b, bare));
            if (it != oldByKey.end())
                damage.add(page, PaperBounds::of(*it->second, bare));
        }
    }
    for (const PaperObject &a : before)
        if (!newByKey.count(a.id()))
            damage.add(page, PaperBounds::of(a, bare));
    bool sameOrder = before.size() == after.size();
    for (std::size_t i = 0; sameOrder && i < before.size(); ++i)
        sameOrder = before[i].id() == after[i].id();
    if (sameOrder)
        return;
    // Stacking changed, so each object whose index now holds another id is marked. From A, B, C to
    // B, A, C that is B and A, not C; an insertion at the bottom shifts, and so marks, everything
    // above it.
    for (std::size_t j = 0; j < after.size(); ++j) {
        if (j < before.size() && before[j].id() == after[j].id())
            continue;
        damage.add(page, PaperBounds::of(after[j], bare));
    }
}

} // namespace

PaperDamage PaperDamage::between(const Paper &before, const Paper &after)
{
    PaperDamage damage;
    bool sameIDs = before.pages.size() == after.pages.size();
    for (std::size_t i = 0; sameIDs && i < before.pages.size(); ++i)
        sameIDs = before.pages[i].id == after.pages[i].id;
    if (!sameIDs) {
        damage.layout = true;
    } else {
        for (std::size_t i = 0; i < before.pages.size(); ++i)
            if (before.pages[i].width != after.pages[i].width || before.pages[i].height != after.pages[i].height)
                damage.layout = true;
    }
    // Pages are matched by id, not by index, so a page that only moved gets no rectangles. A
    // removed page gets none either: it shows only as a layout change.
    std::map<QString, const PaperPage *> oldPages;
    for (const PaperPage &p : before.pages)
        oldPages.emplace(p.id, &p);
    for (const PaperPage &page : after.pages) {
        const auto it = oldPages.find(page.id);
        if (it == oldPages.end()) {
            damage.addWhole(page.id);
            continue;
        }
        const PaperPage &old = *it->second;
        if (old == page)
            continue;
        if (!samePageFields(old, page)) {
            damage.addWhole(page.id);
            continue;
        }
        objectDamage(damage, page.id, old.objects, page.objects);
    }
    return damage;
}

// The name and signature GoogleTest looks for when it prints a value in a failed expectation.
void PrintTo(const PaperDamage &damage, std::ostream *os)
{
    *os << "{layout " << damage.layout;
    for (const auto &[page, list] : damage.rects) {
        *os << ", " << page.toStdString() << ":";
        for (const QRectF &r : list) {
            if (PaperDamage::isInfinite(r))
                *os << " whole";
            else
                *os << " (" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
        }
    }
    *os << "}";
}

QRectF PaperBounds::of(const PaperObject &object, const PaperGeometryContext &context)
{
    // An object without bounds gives a null rectangle, which PaperDamage::add ignores.
    const auto r = PaperMath::bounds(PaperHit::corners(object, context));
    return r ? QRectF(r->x, r->y, r->w, r->h) : QRectF();
}

QTransform PaperBounds::affine(const PaperTransform &t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

PaperTransform PaperBounds::transform(const QTransform &m)
{
    return PaperTransform{m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
}

QTransform PaperBounds::drawingTransform(const PaperObject &object)
{
    const auto placed = [](const std::optional<PaperTransform> &t, double x, double y) {
        // Qt composes left to right: first the object's transform, then the move.
        return (t ? affine(*t) : QTransform()) * QTransform::fromTranslate(x, y);
    };
    if (const auto *box = object.text())
        return placed(box->transform, box->x, box->y);
    if (const auto *image = object.image())
        return placed(image->transform, image->x, image->y);
    if (const auto *stroke = object.ink())
        return stroke->transform ? affine(*stroke->transform) : QTransform();
    return QTransform();
}

} // namespace tovra
