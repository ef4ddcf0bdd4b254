/*
 * Answers accessibility queries by reading the canvas and its text view at the moment of the call,
 * and turns selection, caret and scroll requests into calls on them. Children are numbered with
 * QAccessibleWidget's own first, then the list that ownChildren() builds anew each time, so an
 * index holds only until the canvas scrolls or its content changes. The state kept between calls
 * is m_pictures: pictureElement() fills it, ownChildren() prunes it and the destructor releases
 * what is left. install() has to run before Qt first asks for a canvas's interface, because Qt
 * caches the interface it gets.
 */
#include "TovraEditor/EditorAccessibility.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace tovra {

namespace {

// The cast decides, not the class name Qt passes in, so a subclass of EditorCanvas gets this
// interface too.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *canvas = qobject_cast<EditorCanvas *>(object))
        return new EditorAccessibility(canvas);
    // Null lets Qt go on to its other factories, so other widgets keep their standard interfaces.
    return nullptr;
}

// A control or an element of its own ends the drill-down of a hit test.
bool isControl(const QWidget *w)
{
    // Buttons are tested apart from focus, so one with Qt::NoFocus still counts. A plain label
    // with neither focus nor a name does not, and the hit moves up to its parent.
    return qobject_cast<const QAbstractButton *>(w) || w->focusPolicy() != Qt::NoFocus
        || !w->accessibleName().isEmpty();
}

bool hiddenOrInHidden(const QWidget *w, const QWidget *until)
{
    // isHidden() tells only of the widget's own hidden flag, so each ancestor is tested as well.
    // `until` itself is not tested; if it is not an ancestor, the walk ends at the window.
    for (; w && w != until; w = w->parentWidget())
        if (w->isHidden())
            return true;
    return false;
}

// The frame of a placed wrapped picture in viewport coordinates.
std::optional<QRect> pictureFrame(EditorCanvas &canvas, qsizetype location)
{
    // Without a float layout, or when it has no frame for this character, the picture is not a
    // wrapped one and there is no answer.
    const FloatLayout *floats = canvas.textView().layoutHelpers().floatLayout;
    if (!floats || !floats->frame(location))
        return std::nullopt;
    const auto frame = canvas.attachmentFrame(location);
    if (!frame)
        return std::nullopt;
    // Content coordinates become viewport coordinates: a frame at y 500 with the canvas scrolled
    // by 480 lands at y 20. toAlignedRect() rounds outwards, so a fractional frame stays wholly
    // covered.
    return frame->translated(-canvas.scrollOffset()).toAlignedRect();
}

// A picture the text wraps around. The canvas draws it, so it has no widget; the element reads
// the picture at its character whenever asked.
class WrappedPictureElement final : public QAccessibleInterface {
public:
    // The element stands for a character position, not for one particular picture. After an edit
    // moves the picture, pictureElement() makes another element for the new position.
    WrappedPictureElement(EditorCanvas *canvas, qsizetype location) : m_canvas(canvas), m_location(location) {}
    qsizetype location() const { return m_location; }

    bool isValid() const override { return image().has_value(); }
    // There is no QObject to name, which is why indexOfChild() has to recognise these elements by
    // type and location.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_canvas ? QAccessible::queryAccessibleInterface(m_canvas.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const auto picture = image();
        if (t != QAccessible::Name || !picture)
            return {};
        // An empty alternative text counts as none, so the picture still gets a spoken name.
        if (picture->alt && !picture->alt->isEmpty())
            return *picture->alt;
        return picture->signature ? QStringLiteral("Signature") : QStringLiteral("Image");
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const auto frame = m_canvas ? pictureFrame(*m_canvas, m_location) : std::nullopt;
        if (!frame)
            return {};
        // Only the origin is mapped to the screen. The rectangle is not clipped, so it can reach
        // beyond the viewport when the picture is partly scrolled out.
        return QRect(m_canvas->viewport()->mapToGlobal(frame->topLeft()), frame->size());
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        return s;
    }

private:
    std::optional<ImageAttributes> image() const
    {
        if (!m_canvas || !pictureFrame(*m_canvas, m_location))
            return std::nullopt;
        const TovraTextView &view = m_canvas->textView();
        // A frame in the layout does not prove that the character still exists, so the length is
        // checked before the structure is asked for its block.
        if (m_location >= view.length())
            return std::nullopt;
        const ImageAttributes *picture = view.structure().block(m_location)->kind().imageAttributes();
        // The attributes are copied, so the caller holds no pointer into the text structure.
        return picture ? std::optional(*picture) : std::nullopt;
    }

    // Becomes null when the canvas is destroyed; the methods that use it check for that first.
    QPointer<EditorCanvas> m_canvas;
    qsizetype m_location;
};

} // namespace

EditorAccessibility::EditorAccessibility(EditorCanvas *canvas)
    : QAccessibleWidget(canvas, QAccessible::EditableText)
{
}

EditorAccessibility::~EditorAccessibility()
{
    // These elements have no QObject whose destruction would make Qt drop them, so they must be
    // deleted by id here.
    for (const auto &[location, id] : m_pictures)
        QAccessible::deleteAccessibleInterface(id);
}

std::vector<EditorAccessibility::Child> EditorAccessibility::ownChildren() const
{
    EditorCanvas *c = canvas();
    QWidget *viewport = c->viewport();
    std::vector<std::pair<QPoint, Child>> placed;
    // Both positions are taken in window coordinates and subtracted, which gives viewport
    // coordinates comparable with pictureFrame(). A view at (40, 130) and a viewport at (10, 50)
    // give (30, 80).
    for (QWidget *view : c->hostedAccessibilityViews())
        placed.emplace_back(view->mapTo(view->window(), QPoint()) - viewport->mapTo(viewport->window(), QPoint()),
                            view);
    if (const FloatLayout *floats = c->textView().layoutHelpers().floatLayout) {
        const QRect shown = viewport->rect();
        std::vector<qsizetype> current = floats->placedPictures();
        // Pictures are listed only while they touch the visible area; hosted views are listed
        // wherever they are.
        for (qsizetype location : current)
            if (const auto frame = pictureFrame(*c, location); frame && frame->intersects(shown))
                placed.emplace_back(frame->topLeft(), location);
        // A picture gone from the text takes its element with it.
        for (auto it = m_pictures.begin(); it != m_pictures.end();)
            if (std::find(current.begin(), current.end(), it->first) == current.end()) {
                // The test above is against all placed pictures, not just the visible ones, so a
                // picture that is merely scrolled away keeps its element and id.
                QAccessible::deleteAccessibleInterface(it->second);
                it = m_pictures.erase(it);
            } else {
                ++it;
            }
    }
    // Orders by top edge, then by left edge: (200, 10), (20, 10), (0, 40) becomes (20, 10), (200,
    // 10), (0, 40). At equal positions the stable sort keeps hosted views ahead of pictures.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    std::vector<Child> out;
    out.reserve(placed.size());
    for (auto &p : placed)
        out.push_back(p.second);
    return out;
}

QAccessibleInterface *EditorAccessibility::pictureElement(qsizetype location) const
{
    // An id alone is not enough: if the cache no longer knows it, a new element is made and its id
    // replaces the old one.
    if (const auto it = m_pictures.find(location); it != m_pictures.end())
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(it->second))
            return known;
    auto *element = new WrappedPictureElement(canvas(), location);
    // Registering hands the element to Qt's cache, which deletes it through its id; it must not be
    // deleted directly.
    m_pictures[location] = QAccessible::registerAccessibleInterface(element);
    return element;
}

namespace {

class EditorListeners final : public QAccessible::ActivationObserver {
public:
    static bool &on()
    {
        static bool active = false;
        return active;
    }
    void accessibilityActiveChanged(bool active) override { on() = active; }
};

} // namespace

void EditorAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        static EditorListeners listeners; // lives as long as the process, as the factory does
        QAccessible::installActivationObserver(&listeners);
        return true;
    }();
    Q_UNUSED(installed);
}

bool EditorAccessibility::listening()
{
    // The observer hears only of changes after install(), so Qt's present state is asked as well.
    return EditorListeners::on() || QAccessible::isActive();
}

EditorCanvas *EditorAccessibility::canvas() const
{
    // The cast holds because the constructor accepts nothing but an EditorCanvas.
    return static_cast<EditorCanvas *>(widget());
}

void *EditorAccessibility::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is a second base class at another address than `this`, so the pointer
    // must be converted before it becomes void*.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State EditorAccessibility::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = canvas()->textView().isEditable();
    s.readOnly = !s.editable;
    s.multiLine = true;
    s.focusable = true;
    s.selectableText = true;
    return s;
}

QString EditorAccessibility::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return canvas()->textView().string();
    // A name set on the widget wins over both fallbacks below and is answered by the base class.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
        // A table cell's live editor says what the table says of the cell (a formula's label).
        if (auto *cell = qobject_cast<TableCellView *>(widget()->parentWidget()))
            if (auto label = cell->table().accessibilityLabel(cell->row(), cell->index()))
                return *label;
        return QStringLiteral("Note");
    }
    return QAccessibleWidget::text(t);
}

int EditorAccessibility::childCount() const
{
    return QAccessibleWidget::childCount() + int(ownChildren().size());
}

QAccessibleInterface *EditorAccessibility::child(int index) const
{
    // With 3 standard children and 2 of our own, index 2 goes to the base class and index 4
    // becomes i = 1. Past this test the subtraction cannot be negative, so the unsigned conversion
    // is exact.
    const int standard = QAccessibleWidget::childCount();
    if (index < standard)
        return QAccessibleWidget::child(index);
    const auto children = ownChildren();
    const std::size_t i = std::size_t(index - standard);
    if (i >= children.size())
        return nullptr;
    if (QWidget *const *view = std::get_if<QWidget *>(&children[i]))
        return QAccessible::queryAccessibleInterface(*view);
    return pictureElement(std::get<qsizetype>(children[i]));
}

int EditorAccessibility::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    const auto picture = dynamic_cast<const WrappedPictureElement *>(child);
    const auto children = ownChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        QWidget *const *view = std::get_if<QWidget *>(&children[i]);
        // Pictures match by character and hosted views by their widget, so no interface has to be
        // created just to compare. The index is offset by the standard children, as in child().
        if (picture ? !view && std::get<qsizetype>(children[i]) == picture->location() : view && child->object() == *view)
            return QAccessibleWidget::childCount() + int(i);
    }
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface *EditorAccessibility::childAt(int x, int y) const
{
    // Widgets may be touched only on the GUI thread, so a call from another one skips the hosted
    // views and pictures.
    if (QThread::currentThread() != qApp->thread())
        return QAccessibleWidget::childAt(x, y);
    const QPoint point(x, y);
    auto views = canvas()->hostedAccessibilityViews();
    // Goes backwards so that the last of several overlapping views gets the hit.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        QWidget *view = *it;
        if (hiddenOrInHidden(view, canvas()) || !view->window() || !view->parentWidget())
            continue;
        const QRect screen(view->mapToGlobal(QPoint()), view->size());
        if (!screen.contains(point))
            continue;
        QWidget *answer = view;
        QWidget *deepest = view->childAt(view->mapFromGlobal(point));
        // Climbs from the deepest widget up to and including the hosted view, and the first
        // control wins: a bare label inside a button answers with the button. Where nothing
        // qualifies, the hosted view itself is the answer.
        for (QWidget *w = deepest; w && w != view->parentWidget(); w = w->parentWidget()) {
            if (isControl(w)) {
                answer = w;
                break;
            }
        }
        return QAccessible::queryAccessibleInterface(answer);
    }
    if (const FloatLayout *floats = canvas()->textView().layoutHelpers().floatLayout) {
        QWidget *viewport = canvas()->viewport();
        for (qsizetype location : floats->placedPictures())
            if (const auto frame = pictureFrame(*canvas(), location);
                frame && frame->intersects(viewport->rect()) && frame->contains(viewport->mapFromGlobal(point)))
                return pictureElement(location);
    }
    return QAccessibleWidget::childAt(x, y);
}

void EditorAccessibility::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const TextRange s = canvas()->textView().selection().selectedRange();
    // There is at most one selection, so any other index, like an empty selection, reads as 0 to
    // 0. A range at 5 of length 3 reads as 5 to 8.
    if (selectionIndex != 0 || s.isEmpty()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(s.location);
    *endOffset = int(s.end());
}

int EditorAccessibility::selectionCount() const
{
    return canvas()->textView().selection().selectedRange().isEmpty() ? 0 : 1;
}

void EditorAccessibility::addSelection(int startOffset, int endOffset)
{
    // The view holds a single selected range, so adding one replaces the present selection.
    setSelection(0, startOffset, endOffset);
}

void EditorAccessibility::removeSelection(int)
{
    const TextRange s = canvas()->textView().selection().selectedRange();
    // Only the selection goes, not the text: 5 to 8 collapses to a caret at 8.
    canvas()->textView().selection().setSelectedRange(TextRange(s.end(), 0));
}

void EditorAccessibility::setSelection(int, int startOffset, int endOffset)
{
    // The offsets may come in either order: 9 and 4 select the range at 4 with length 5.
    const int s = std::min(startOffset, endOffset);
    canvas()->textView().selection().setSelectedRange(TextRange(s, std::abs(endOffset - startOffset)));
}

int EditorAccessibility::cursorPosition() const
{
    return int(canvas()->textView().selection().activeEnd());
}

void EditorAccessibility::setCursorPosition(int position)
{
    canvas()->textView().selection().setSelectedRange(TextRange(position, 0));
}

QString EditorAccessibility::text(int startOffset, int endOffset) const
{
    // A reversed range gives an empty string. Without the clamp, a negative count would make mid()
    // return the rest of the text.
    return canvas()->textView().string().mid(startOffset, std::max(0, endOffset - startOffset));
}

int EditorAccessibility::characterCount() const
{
    return int(canvas()->textView().length());
}

QRect EditorAccessibility::characterRect(int offset) const
{
    // The range may yield several rectangles, of which the first is used; with none the answer is
    // a null rectangle.
    const auto rects = canvas()->geometry().rangeRects(TextRange(offset, 1));
    if (rects.empty())
        return QRect();
    const QRectF r = rects.front().translated(-canvas()->scrollOffset());
    return QRect(canvas()->viewport()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

int EditorAccessibility::offsetAtPoint(const QPoint &point) const
{
    // The reverse of characterRect(): from screen to viewport, then the scroll offset is added to
    // reach content coordinates. A point with no character gives -1.
    const QPointF local = QPointF(canvas()->viewport()->mapFromGlobal(point)) + canvas()->scrollOffset();
    return int(canvas()->characterIndex(local).value_or(-1));
}

void EditorAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
    // A reversed range becomes an empty one at startIndex.
    canvas()->scrollRangeToVisible(TextRange(startIndex, std::max(0, endIndex - startIndex)));
}

QString EditorAccessibility::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

namespace {
QString &editorAnnouncementStore()
{
    static QString last;
    return last;
}
} // namespace

void EditorAccessibility::announce(QWidget *editor, const QString &text)
{
    editorAnnouncementStore() = text;
    // This replaces whatever accessible description the widget had before.
    if (editor)
        editor->setAccessibleDescription(text);
}

// One store serves all editors, and the reference shows the next announcement too, so copy the
// string to keep it.
const QString &EditorAccessibility::lastAnnouncement() { return editorAnnouncementStore(); }

} // namespace tovra
