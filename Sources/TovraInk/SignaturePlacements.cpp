/*
 * Keeps the list of signatures placed on a document's pages, with one optional selection, and
 * turns it into PDFPlacement values. The constructor makes the page sizes finite and non-negative,
 * and add, move and resize rely on that when they fit a rectangle to its page. Edits look a
 * placement up by id and report what changed, so a caller can skip work when nothing did. The
 * selection is an id, not a pointer, so it outlives changes to the list and is looked up again
 * when needed.
 */
#include "TovraInk/SignaturePlacements.h"

#include "TovraCore/Signatures.h"

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// A side that is no finite positive length leaves no room on the page.
double room(double side)
{
    return std::isfinite(side) && side > 0 ? side : 0;
}

} // namespace

// Shrinks an oversized rectangle evenly, then slides it inside the page: 300 x 100 on a 200 x 200
// page becomes 200 wide and about 66.7 high. Taking at least 1 for each side avoids dividing by
// zero.
QRectF SignaturePageGeometry::clamped(const QRectF &rect) const
{
    const double sx = width / std::max(rect.width(), 1.0);
    const double sy = height / std::max(rect.height(), 1.0);
    const double s = std::min(sx, sy);
    double w = rect.width(), h = rect.height();
    if (s < 1) {
        w *= s;
        h *= s;
    }
    // Scaled down, a side may come out a rounding over the page's and put the place off it.
    w = std::min(w, width);
    h = std::min(h, height);
    // The upper bound can't be negative, because w was cut to the page width just above.
    const double x = std::min(std::max(rect.x(), 0.0), width - w);
    const double y = std::min(std::max(rect.y(), 0.0), height - h);
    return QRectF(x, y, w, h);
}

// Sizes are copied as they come; the SignaturePlacements constructor is what turns unusable ones
// into 0.
std::vector<SignaturePageGeometry> SignaturePageGeometry::of(const std::vector<PDFSigner::PageSize> &sizes)
{
    std::vector<SignaturePageGeometry> pages;
    pages.reserve(sizes.size());
    for (const PDFSigner::PageSize &size : sizes) {
        SignaturePageGeometry page;
        for (std::size_t i = 0; i < page.cropBox.size() && i < size.cropBox.size(); ++i)
            page.cropBox[i] = size.cropBox[i];
        page.rotation = PDFSigner::normalizedRotation(size.rotation);
        page.width = size.width;
        page.height = size.height;
        pages.push_back(page);
    }
    return pages;
}

SignaturePlacements::SignaturePlacements(std::vector<SignaturePageGeometry> pages) : m_pages(std::move(pages))
{
    for (SignaturePageGeometry &page : m_pages) {
        page.width = room(page.width);
        page.height = room(page.height);
    }
}

// Returns whether the selection changed. The id isn't looked up, so an unknown one is stored and
// selected() then finds nothing. An empty id clears the selection.
bool SignaturePlacements::select(std::optional<QUuid> id)
{
    if (m_selection == id)
        return false;
    m_selection = id;
    return true;
}

// The pointer leads into m_placements, so don't hold it across an add or remove.
SignaturePlacements::Placement *SignaturePlacements::find(const QUuid &id)
{
    const auto it = std::find_if(m_placements.begin(), m_placements.end(), [&](const Placement &p) { return p.id == id; });
    return it == m_placements.end() ? nullptr : &*it;
}

std::optional<SignaturePlacements::Placement> SignaturePlacements::add(const QString &signatureID, qint64 pixelWidth,
                                                                       qint64 pixelHeight, int page,
                                                                       std::optional<QPointF> around)
{
    if (page < 0 || page >= int(m_pages.size()) || !m_pages[std::size_t(page)].hasRoom())
        return std::nullopt;
    const SignaturePageGeometry &g = m_pages[std::size_t(page)];
    // Height over width, the inverse of Placement::aspect. An image without a usable pixel size
    // counts as three times as wide as high.
    const double r = pixelWidth >= 1 && pixelHeight >= 1 ? double(pixelHeight) / double(pixelWidth) : 1.0 / 3.0;
    // The second limit is the height limit expressed as a width. On a 500 x 100 page with r = 0.25
    // the limits are 400 and 320, so the signature is at most 320 x 80, or smaller if displayWidth
    // is.
    const double w = std::min({0.8 * g.width, 0.8 * g.height / r, Signature::displayWidth});
    const double h = r * w;
    const QPointF c = around.value_or(QPointF(g.width / 2, g.height / 2));
    Placement placement;
    placement.id = QUuid::createUuid();
    placement.signatureID = signatureID;
    placement.page = page;
    // A centre near or beyond the page's edge is allowed; clamped moves the rectangle back inside.
    placement.rect = g.clamped(QRectF(c.x() - w / 2, c.y() - h / 2, w, h));
    placement.aspect = 1 / r;
    m_placements.push_back(placement);
    m_selection = placement.id;
    return placement;
}

// Returns 0 to 2, one each for a new page and a new rectangle. An unknown id or a target page
// without room changes nothing. The rectangle is fitted to the target page, so moving to a smaller
// page may also shrink it.
int SignaturePlacements::move(const QUuid &id, const QRectF &rect, std::optional<int> page)
{
    Placement *p = find(id);
    if (!p)
        return 0;
    const int target = page.value_or(p->page);
    if (target < 0 || target >= int(m_pages.size()) || !m_pages[std::size_t(target)].hasRoom())
        return 0;
    int changes = 0;
    if (p->page != target) {
        p->page = target;
        ++changes;
    }
    const QRectF clamped = m_pages[std::size_t(target)].clamped(rect);
    // QRectF compares with a small tolerance, so a mere rounding difference isn't counted as a
    // change.
    if (p->rect != clamped) {
        p->rect = clamped;
        ++changes;
    }
    return changes;
}

int SignaturePlacements::nudge(const QUuid &id, double dx, double dy)
{
    const Placement *p = find(id);
    // At the page's edge the clamping undoes the shift, and the result is 0.
    return p ? move(id, p->rect.translated(dx, dy), p->page) : 0;
}

// Keeps the left edge and the edge at y + height in place while the other two move. With a width
// alone the stored aspect gives the height; with both, the shape is free and becomes the new
// aspect.
int SignaturePlacements::resize(const QUuid &id, double width, std::optional<double> height)
{
    Placement *p = find(id);
    if (!p || p->page < 0 || p->page >= int(m_pages.size()))
        return 0;
    const QRectF R = p->rect;
    const double top = R.y() + R.height();
    const double W = m_pages[std::size_t(p->page)].width;
    // The page wins over the minimum: close to the right edge the width may end up below
    // minimumSide.
    double w = std::min(std::max(width, minimumSide), W - R.x());
    double h = height ? std::max(*height, minimumSide) : w / p->aspect;
    // A height above top would push y below 0. With top 150, aspect 3 and a width of 600 the
    // height would be 200, so it is cut to 150 and the width follows to 450.
    if (h > top) {
        h = top;
        if (!height)
            w = h * p->aspect;
    }
    int changes = 0;
    const QRectF next(R.x(), top - h, w, h);
    if (p->rect != next) {
        p->rect = next;
        ++changes;
    }
    // A side of no length (a page without room) has no aspect to keep.
    if (height && w > 0 && h > 0) {
        // Remembered so that later width-only calls keep this shape: after 200 x 50 the aspect is
        // 4.
        const double aspect = w / std::max(h, 0.001);
        if (p->aspect != aspect) {
            p->aspect = aspect;
            ++changes;
        }
    }
    return changes;
}

bool SignaturePlacements::remove(const QUuid &id)
{
    const bool removed = std::erase_if(m_placements, [&](const Placement &p) { return p.id == id; }) > 0;
    // When the selected placement goes, the last one in the list takes over, or none if the list
    // is empty. Removing another placement leaves the selection alone.
    if (m_selection == id)
        m_selection = m_placements.empty() ? std::nullopt : std::optional<QUuid>(m_placements.back().id);
    return removed;
}

bool SignaturePlacements::selectNext(bool forward)
{
    const int n = int(m_placements.size());
    if (n == 0)
        return false;
    const auto it = std::find_if(m_placements.begin(), m_placements.end(),
                                 [&](const Placement &p) { return m_selection && p.id == *m_selection; });
    // With no selection, or one that is no longer in the list, stepping starts at the first or
    // last placement.
    if (it == m_placements.end())
        return select(forward ? m_placements.front().id : m_placements.back().id);
    const int i = int(it - m_placements.begin());
    // Wraps at both ends; adding n keeps the backward index from going negative. Of three
    // placements, index 0 steps back to (0 - 1 + 3) % 3 = 2. With a single placement already
    // selected, select reports no change.
    return select(m_placements[std::size_t(forward ? (i + 1) % n : (i - 1 + n) % n)].id);
}

// Returns a copy, so changing it doesn't touch the list.
std::optional<SignaturePlacements::Placement> SignaturePlacements::selected() const
{
    if (!m_selection)
        return std::nullopt;
    for (const Placement &p : m_placements)
        if (p.id == *m_selection)
            return p;
    return std::nullopt;
}

// Keeps the list's order and passes each rectangle on as stored; page rotation and crop box aren't
// applied here.
std::vector<PDFPlacement> SignaturePlacements::pdfPlacements() const
{
    std::vector<PDFPlacement> out;
    out.reserve(m_placements.size());
    for (const Placement &p : m_placements)
        out.push_back({p.signatureID, p.page, p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()});
    return out;
}

} // namespace tovra
