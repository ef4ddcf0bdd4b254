// The selection of a paper editor and the commands that act on it.
#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEditor/PaperEditor.h"

#include "TovraFoundation/ID.h"

#include <cmath>

namespace tovra {

// Sets the selected IDs and their page together; an empty selection has no page. Both comparisons
// are made before the members are overwritten. They differ in one case: clearing an already empty
// selection while naming a page redraws the gesture layer but sends no selectionChanged.
void PaperEditor::setSelection(const std::vector<QString> &ids, const std::optional<QString> &page)
{
    const std::optional<QString> newPage = ids.empty() ? std::nullopt : page;
    const bool changed = ids != m_selection || page != m_selectionPage;
    const bool notify = ids != m_selection || newPage != m_selectionPage;
    m_selection = ids;
    m_selectionPage = newPage;
    if (notify)
        emit selectionChanged();
    if (!changed)
        return;
    gestureRedraw();
    if (ids.empty() || !page)
        return;
    const PaperPage *p = this->page(*page);
    if (!p || !announce)
        return;
    // Collected in the order of the IDs, taking the first object with each ID. IDs that the page
    // does not hold are passed over, so the announcement speaks of existing objects.
    std::vector<PaperObject> objects;
    for (const QString &id : ids)
        for (const PaperObject &o : p->objects)
            if (o.id() == id) {
                objects.push_back(o);
                break;
            }
    announce(PaperAccessibility::selectionAnnouncement(objects));
}

// Returns whether an object was hit. A miss clears the selection unless it is being extended, so a
// stray click while extending loses nothing. The page is awaited first because its objects must be
// there for the hit test.
bool PaperEditor::select(QPointF point, const QString &pageID, bool extending)
{
    awaitPage(pageID);
    const PaperPage *p = page(pageID);
    if (!p) {
        if (!extending)
            clearSelection();
        return false;
    }
    const std::optional<PaperObject> hit = PaperHit::hitTest(*p, point.x(), point.y(), pageLength(4), geometry());
    if (!hit) {
        if (!extending)
            clearSelection();
        return false;
    }
    const std::vector<QString> group = PaperHit::expandToGroups(*p, {hit->id()});
    // A selection belongs to one page, so extending it from another page starts over with the new
    // group.
    if (!extending || m_selection.empty() || m_selectionPage != pageID) {
        setSelection(group, pageID);
        return true;
    }
    std::vector<QString> next;
    // Extending toggles whole groups. With a, b and c selected and a grouped with b, hitting a
    // leaves c; hitting an unselected d adds d and its group. Removing the last group passes an
    // empty list, which clears the page as well, and the call still returns true.
    if (std::find(m_selection.begin(), m_selection.end(), hit->id()) != m_selection.end()) {
        for (const QString &id : m_selection)
            if (std::find(group.begin(), group.end(), id) == group.end())
                next.push_back(id);
    } else {
        std::vector<QString> both = m_selection;
        both.insert(both.end(), group.begin(), group.end());
        next = PaperHit::expandToGroups(*p, both);
    }
    setSelection(next, pageID);
    return true;
}

// Returns the objects in the page's order, not in the order they were selected. IDs whose objects
// have gone are dropped, so the result can be shorter than the selection, or empty.
std::vector<PaperObject> PaperEditor::selectedObjects() const
{
    if (!m_selectionPage)
        return {};
    const PaperPage *p = page(*m_selectionPage);
    if (!p)
        return {};
    const QSet<QString> ids(m_selection.begin(), m_selection.end());
    std::vector<PaperObject> objects;
    for (const PaperObject &o : p->objects)
        if (ids.contains(o.id()))
            objects.push_back(o);
    return objects;
}

std::optional<QRectF> PaperEditor::selectionBounds() const
{
    // With nothing selected there may be no rectangle at all, which is passed on as no value and
    // not as an empty rectangle. rotateSelection() uses that to stop.
    const std::optional<PaperRect> r = PaperHit::bounds(selectedObjects(), geometry());
    if (!r)
        return std::nullopt;
    return QRectF(r->x, r->y, r->w, r->h);
}

bool PaperEditor::selectionIsGroup() const
{
    const std::vector<PaperObject> objects = selectedObjects();
    // The first object must have a group before the others are compared with it; otherwise a set
    // of ungrouped objects would match as equal.
    if (objects.size() < 2 || !objects.front().group())
        return false;
    const std::optional<QString> group = objects.front().group();
    return std::all_of(objects.begin(), objects.end(), [&](const PaperObject &o) { return o.group() == group; });
}

bool PaperEditor::selectionIsRecognisedShape() const
{
    const std::vector<PaperObject> objects = selectedObjects();
    // The kept source ink is what tells a recognised shape from a drawn one, and revertToInk()
    // relies on this check before using the first selected ID.
    return objects.size() == 1 && objects.front().shape() && objects.front().shape()->sourceInk;
}

void PaperEditor::selectAll()
{
    // Waits for the page's objects so that none still being read is left out. On a page without
    // objects, the empty list clears the selection.
    awaitPage(m_currentPageID);
    const PaperPage *p = currentPage();
    if (!p)
        return;
    std::vector<QString> ids;
    for (const PaperObject &o : p->objects)
        ids.push_back(o.id());
    setSelection(ids, p->id);
}

void PaperEditor::deleteSelection()
{
    // Emptiness is checked before editability, here and in the commands below, so a command with
    // nothing to act on stays silent instead of calling refuse().
    if (m_selection.empty())
        return;
    if (!m_isEditable)
        return refuse();
    // The selection is cleared only after the attempt succeeds, so a failed deletion leaves the
    // objects selected.
    if (attempt([&] { controller().deleteObjects(m_selection, QStringLiteral("Delete")); }))
        clearSelection();
}

void PaperEditor::nudge(double dx, double dy)
{
    if (m_selection.empty())
        return;
    if (!m_isEditable)
        return refuse();
    attempt([&] { controller().transform(m_selection, QTransform::fromTranslate(dx, dy), QStringLiteral("Move")); });
}

void PaperEditor::group()
{
    if (m_selection.size() < 2)
        return;
    if (!m_isEditable)
        return refuse();
    // One new ID is made for the whole selection, which is what makes its objects share a group.
    attempt([&] { controller().group(m_selection, ID::make()); });
}

void PaperEditor::ungroup()
{
    const std::vector<PaperObject> objects = selectedObjects();
    // none_of() is true for an empty list, so this one test covers both no selection and a
    // selection without groups.
    if (std::none_of(objects.begin(), objects.end(), [](const PaperObject &o) { return o.group().has_value(); }))
        return;
    if (!m_isEditable)
        return refuse();
    attempt([&] { controller().group(m_selection, std::nullopt); });
}

void PaperEditor::arrange(PaperOps::ZOrderChange change)
{
    if (m_selection.empty())
        return;
    if (!m_isEditable)
        return refuse();
    attempt([&] { controller().arrange(m_selection, change); });
}

void PaperEditor::rotateSelection(double degrees)
{
    const std::optional<QRectF> bounds = selectionBounds();
    if (!bounds)
        return;
    if (!m_isEditable)
        return refuse();
    // The centre of the common bounds is the pivot, so several objects turn together as one and
    // not each about its own middle.
    const QPointF c = bounds->center();
    // Converts to radians for the cosine and sine: 90 degrees becomes about 1.571, with a cosine
    // near 0 and a sine of 1.
    const double radians = degrees * 3.141592653589793 / 180;
    const QTransform rotation =
        PaperBounds::affine(PaperTransform::rotation(std::cos(radians), std::sin(radians), c.x(), c.y()));
    attempt([&] { controller().transform(m_selection, rotation, QStringLiteral("Rotate")); });
}

void PaperEditor::revertToInk()
{
    if (!selectionIsRecognisedShape() || !m_selectionPage)
        return;
    if (!m_isEditable)
        return refuse();
    // The new object's ID is chosen before the command, so that the ink can be selected afterwards
    // without searching for it. The page is copied for the same step, so it does not depend on
    // what the command does to the selection.
    const QString id = ID::make();
    const QString page = *m_selectionPage;
    if (attempt([&] { controller().revertToInk(m_selection.front(), id); }))
        setSelection({id}, page);
}

// Applies to the ink and shapes of a mixed selection and leaves the rest alone. Returns false when
// there is nothing to restyle, when the document is read-only, or when the attempt fails.
bool PaperEditor::restyleSelection(const std::optional<QString> &color, std::optional<double> width,
                                   std::optional<double> opacity)
{
    std::vector<QString> ids;
    for (const PaperObject &o : selectedObjects())
        if (o.ink() || o.shape())
            ids.push_back(o.id());
    if (ids.empty())
        return false;
    if (!m_isEditable) {
        refuse();
        return false;
    }
    return attempt([&] { controller().restyle(ids, color, width, opacity); });
}

// Changes the text objects among those selected. No colour is written as a null value and not left
// out, since a patch without the key would say nothing about it.
void PaperEditor::setSticky(const std::optional<QString> &color)
{
    std::vector<QString> ids;
    for (const PaperObject &o : selectedObjects())
        if (o.text())
            ids.push_back(o.id());
    if (ids.empty())
        return;
    if (!m_isEditable)
        return refuse();
    Attrs patch;
    patch.insert_or_assign(QStringLiteral("sticky"), color ? JSONValue(*color) : JSONValue());
    // The operations are worked out from the controller's present node and committed as one step,
    // so all the text objects change together.
    const std::vector<PaperOp> ops = PaperOps::updateObjects(controller().node(), ids, patch);
    attempt([&] { controller().commit(PaperStep(QStringLiteral("Sticky Note"), ops)); });
}

} // namespace tovra
