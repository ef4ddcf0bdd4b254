// Pages and zoom of a paper editor: the current page, the page list, the page commands and the
// zoom steps.
#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEditor/PaperEditor.h"

#include "TovraFoundation/ID.h"

#include <algorithm>

namespace tovra {

// Keeps the current page and the zoom, and runs the page commands. Edits check that the editor is
// editable and then go through attempt to the controller; moving between pages and zooming need no
// such check. The current page is stored as an id and looked up in pages() when needed, with the
// first page standing in if the id isn't found. goToPage and setZoom update the editor's own state
// first and then tell the viewport, if there is one.
const std::vector<double> &PaperEditor::zoomSteps()
{
    // Must stay in ascending order: zoomIn takes the first step above the zoom, and zoomOut reads
    // from the end for the first one below.
    static const std::vector<double> steps = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    return steps;
}

void PaperEditor::setCurrentPageID(const QString &id)
{
    if (m_currentPageID == id)
        return;
    m_currentPageID = id;
    emit currentPageIDChanged();
}

const PaperPage *PaperEditor::currentPage() const
{
    if (const PaperPage *p = page(m_currentPageID))
        return p;
    return pages().empty() ? nullptr : &pages().front();
}

int PaperEditor::currentPageIndex() const
{
    const auto &list = pages();
    const auto found = std::find_if(list.begin(), list.end(), [&](const PaperPage &p) { return p.id == m_currentPageID; });
    // An unknown id gives 0, matching currentPage, which falls back to the first page; with no
    // pages it is 0 as well, so check for that before indexing.
    return found == list.end() ? 0 : int(found - list.begin());
}

std::vector<PaperPage> PaperEditor::listedPages() const
{
    std::vector<PaperPage> listed;
    for (const PaperPage &p : pages())
        if (!m_bookmarkedOnly || p.bookmark)
            listed.push_back(p);
    return listed;
}

void PaperEditor::setBookmarkedOnly(bool on)
{
    if (std::exchange(m_bookmarkedOnly, on) != on)
        emit bookmarkedOnlyChanged();
}

// Stores the clamped zoom and signals a real change, without touching the viewport; setZoom does
// both.
void PaperEditor::setZoomValue(double zoom)
{
    const double clamped = std::clamp(zoom, zoomMin, zoomMax);
    if (std::exchange(m_zoom, clamped) != clamped)
        emit zoomChanged();
}

void PaperEditor::setZoom(double zoom)
{
    setZoomValue(zoom);
    if (m_viewport)
        m_viewport->applyZoom(m_zoom);
}

void PaperEditor::zoomIn()
{
    double next = zoomMax;
    // The 0.001 margin keeps a zoom a hair under a step from counting as below it: 0.9999 goes on
    // to 1.25, not to 1.0. Above the last step the result is zoomMax.
    for (double s : zoomSteps())
        if (m_zoom + 0.001 < s) {
            next = s;
            break;
        }
    setZoom(next);
}

void PaperEditor::zoomOut()
{
    double next = zoomMin;
    // From 1.1 this gives 1.0, and from 1.0 it gives 0.75.
    for (auto s = zoomSteps().rbegin(); s != zoomSteps().rend(); ++s)
        if (*s < m_zoom - 0.001) {
            next = *s;
            break;
        }
    setZoom(next);
}

void PaperEditor::fitWidth()
{
    if (m_viewport)
        m_viewport->fitWidth();
    else
        setZoom(1);
}

void PaperEditor::goToPage(const QString &id)
{
    if (!page(id))
        return;
    // Set before the announcement below, whose page number comes from currentPageIndex.
    setCurrentPageID(id);
    if (m_viewport)
        m_viewport->reveal(id);
    if (announce) {
        // The label tells what is on the page: a page whose objects are still to come would read empty.
        awaitPage(id);
        // Looked up again after the wait instead of keeping an earlier pointer, since the page
        // list may have changed.
        if (const PaperPage *target = page(id))
            announce(PaperAccessibility::pageLabel(*target, currentPageIndex(), qsizetype(pages().size())));
    }
}

void PaperEditor::goToPage(int offset)
{
    if (pages().empty())
        return;
    // Offsets past either end stop at the first or last page: on the last of 3 pages, an offset of
    // 1 gives index 2 again.
    const int target = std::clamp(currentPageIndex() + offset, 0, int(pages().size()) - 1);
    // The id is copied out of the list, so goToPage's reference stays valid if the list changes
    // during the call.
    goToPage(QString(pages()[std::size_t(target)].id));
}

void PaperEditor::addPage()
{
    if (!m_isEditable)
        return;
    std::optional<PaperPage> added;
    if (attempt([&] { added = controller().addPage(m_currentPageID, [] { return ID::make(); }); }) && added)
        goToPage(added->id);
}

void PaperEditor::deletePage(const QString &id)
{
    // The last remaining page can't be deleted, so a page is left to become current.
    if (!m_isEditable || pages().size() <= 1)
        return;
    const auto &list = pages();
    const auto found = std::find_if(list.begin(), list.end(), [&](const PaperPage &p) { return p.id == id; });
    const int i = found == list.end() ? 0 : int(found - list.begin());
    if (!attempt([&] { controller().deletePage(id); }))
        return;
    // The page that moved into the deleted one's place becomes current, or the new last page:
    // deleting index 2 of 3 gives min(2, 1) = 1.
    setCurrentPageID(pages()[std::size_t(std::min(i, int(pages().size()) - 1))].id);
}

void PaperEditor::movePage(const QString &id, std::int64_t to)
{
    if (!m_isEditable)
        return;
    attempt([&] { controller().movePage(id, to); });
}

void PaperEditor::duplicatePage(const QString &id)
{
    if (!m_isEditable)
        return;
    // The copy takes the page's objects, which a page still to come doesn't hold yet.
    awaitPage(id);
    const auto &list = pages();
    const auto found = std::find_if(list.begin(), list.end(), [&](const PaperPage &p) { return p.id == id; });
    if (found == list.end())
        return;
    const std::int64_t index = found - list.begin();
    PaperPage copy = *found;
    copy.id = ID::make();
    // One map is shared by the calls for the whole page, so what renewed records for one object's
    // group is there for the next.
    std::map<QString, QString> groups;
    for (PaperObject &object : copy.objects)
        object = renewed(object, groups);
    if (attempt([&] {
            controller().commit(PaperStep(QStringLiteral("Duplicate Page"), {PaperOp::insertPage(index + 1, copy.node())}));
        }))
        goToPage(copy.id);
}

// Makes a label fit for one line: control characters and line or paragraph separators become
// spaces, the ends are trimmed, and at most 80 UTF-16 units remain.
QString PaperEditor::pageLabel(const QString &label)
{
    QString text = label;
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            c = u' ';
    text = text.trimmed();
    if (text.size() > 80) {
        qsizetype keep = 80;
        // A cut between the halves of a surrogate pair would leave a broken character, so 79 units
        // are kept if the 80th is a high surrogate.
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text = text.left(keep).trimmed();
    }
    return text;
}

void PaperEditor::renamePage(const QString &id, const QString &label)
{
    if (!m_isEditable)
        return refuse();
    const QString name = pageLabel(label);
    attempt([&] {
        controller().updatePage(id, QStringLiteral("Rename Page"), [&](PaperPage &p) {
            // A label with nothing left after cleaning removes the page's label.
            p.label = name.isEmpty() ? std::nullopt : std::optional(name);
        });
    });
}

void PaperEditor::toggleBookmark(const QString &id)
{
    const PaperPage *p = page(id);
    if (!p)
        return;
    if (!m_isEditable)
        return refuse();
    // Read once before the edit, so the step's name and the value written agree.
    const bool marked = p->bookmark;
    attempt([&] {
        controller().updatePage(id, marked ? QStringLiteral("Remove Bookmark") : QStringLiteral("Bookmark Page"),
                                [&](PaperPage &page) { page.bookmark = !marked; });
    });
}

// Arguments left empty keep the page's present value. "blank" and "white" are stored as no value,
// so the default style has one form.
void PaperEditor::setPage(const QString &id, const std::optional<QString> &templateName,
                          const std::optional<QString> &tint, std::optional<double> spacing, std::optional<bool> margin)
{
    if (!m_isEditable)
        return refuse();
    attempt([&] {
        controller().updatePage(id, QStringLiteral("Page Style"), [&](PaperPage &p) {
            if (templateName)
                p.templateName = *templateName == QLatin1String("blank") ? std::nullopt : templateName;
            if (tint)
                p.tint = *tint == QLatin1String("white") ? std::nullopt : tint;
            if (spacing)
                p.spacing = spacing;
            if (margin)
                p.margin = *margin;
        });
    });
}

} // namespace tovra
