#include "TovraEditor/EditorAccessibility.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"

#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

namespace tovra {

namespace {

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *canvas = qobject_cast<EditorCanvas *>(object))
        return new EditorAccessibility(canvas);
    return nullptr;
}

// A control or an element of its own ends the drill-down of a hit test.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || w->focusPolicy() != Qt::NoFocus
        || !w->accessibleName().isEmpty();
}

bool hiddenOrInHidden(const QWidget *w, const QWidget *until)
{
    for (; w && w != until; w = w->parentWidget())
        if (w->isHidden())
            return true;
    return false;
}

} // namespace

EditorAccessibility::EditorAccessibility(EditorCanvas *canvas)
    : QAccessibleWidget(canvas, QAccessible::EditableText)
{
}

void EditorAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

EditorCanvas *EditorAccessibility::canvas() const
{
    return static_cast<EditorCanvas *>(widget());
}

void *EditorAccessibility::interface_cast(QAccessible::InterfaceType type)
{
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
    return QAccessibleWidget::childCount() + int(canvas()->hostedAccessibilityViews().size());
}

QAccessibleInterface *EditorAccessibility::child(int index) const
{
    const int standard = QAccessibleWidget::childCount();
    if (index < standard)
        return QAccessibleWidget::child(index);
    const auto views = canvas()->hostedAccessibilityViews();
    const std::size_t i = std::size_t(index - standard);
    return i < views.size() ? QAccessible::queryAccessibleInterface(views[i]) : nullptr;
}

int EditorAccessibility::indexOfChild(const QAccessibleInterface *child) const
{
    const auto views = canvas()->hostedAccessibilityViews();
    for (std::size_t i = 0; i < views.size(); ++i)
        if (child && child->object() == views[i])
            return QAccessibleWidget::childCount() + int(i);
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface *EditorAccessibility::childAt(int x, int y) const
{
    if (QThread::currentThread() != qApp->thread())
        return QAccessibleWidget::childAt(x, y);
    const QPoint point(x, y);
    auto views = canvas()->hostedAccessibilityViews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        QWidget *view = *it;
        if (hiddenOrInHidden(view, canvas()) || !view->window() || !view->parentWidget())
            continue;
        const QRect screen(view->mapToGlobal(QPoint()), view->size());
        if (!screen.contains(point))
            continue;
        QWidget *answer = view;
        QWidget *deepest = view->childAt(view->mapFromGlobal(point));
        for (QWidget *w = deepest; w && w != view->parentWidget(); w = w->parentWidget()) {
            if (isControl(w)) {
                answer = w;
                break;
            }
        }
        return QAccessible::queryAccessibleInterface(answer);
    }
    return QAccessibleWidget::childAt(x, y);
}

void EditorAccessibility::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const TextRange s = canvas()->textView().selection().selectedRange();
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
    setSelection(0, startOffset, endOffset);
}

void EditorAccessibility::removeSelection(int)
{
    const TextRange s = canvas()->textView().selection().selectedRange();
    canvas()->textView().selection().setSelectedRange(TextRange(s.end(), 0));
}

void EditorAccessibility::setSelection(int, int startOffset, int endOffset)
{
    const int s = std::min(startOffset, endOffset);
    canvas()->textView().selection().setSelectedRange(TextRange(s, std::abs(endOffset - startOffset)));
}

int EditorAccessibility::cursorPosition() const
{
    return int(canvas()->textView().selection().selectedRange().end());
}

void EditorAccessibility::setCursorPosition(int position)
{
    canvas()->textView().selection().setSelectedRange(TextRange(position, 0));
}

QString EditorAccessibility::text(int startOffset, int endOffset) const
{
    return canvas()->textView().string().mid(startOffset, std::max(0, endOffset - startOffset));
}

int EditorAccessibility::characterCount() const
{
    return int(canvas()->textView().length());
}

QRect EditorAccessibility::characterRect(int offset) const
{
    const auto rects = canvas()->geometry().rangeRects(TextRange(offset, 1));
    if (rects.empty())
        return QRect();
    const QRectF r = rects.front().translated(-canvas()->scrollOffset());
    return QRect(canvas()->viewport()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

int EditorAccessibility::offsetAtPoint(const QPoint &point) const
{
    const QPointF local = QPointF(canvas()->viewport()->mapFromGlobal(point)) + canvas()->scrollOffset();
    return int(canvas()->characterIndex(local).value_or(-1));
}

void EditorAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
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
    if (editor)
        editor->setAccessibleDescription(text);
}

const QString &EditorAccessibility::lastAnnouncement() { return editorAnnouncementStore(); }

} // namespace tovra
