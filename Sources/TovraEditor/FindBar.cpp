/*
 * Drives a TextFinder from a small bar and passes find keys from surfaces over the note to its
 * canvas. Typing runs search(), which looks from m_findStart, the selection's start when the bar
 * was opened. A surface calls forwardFindKey, which sends the canvas a shortcut check and then the
 * press; the receiver reads the other surface's selected text back with forwardedSelection.
 */
#include "TovraEditor/FindBar.h"

#include "TovraEditor/TovraTextView.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace tovra {

bool FindBar::isFindKey(const QKeyEvent &key)
{
    return key.matches(QKeySequence::Find) || key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_E)
           || key.matches(QKeySequence::FindNext) || key.matches(QKeySequence::FindPrevious);
}

namespace {

// A find key handed on from a surface over the note, with the text selected there.
class ForwardedFindKey final : public QKeyEvent {
public:
    // A QKeyEvent with one more field, so a receiver that knows nothing of it handles an ordinary
    // key press.
    ForwardedFindKey(const QKeyEvent &key, QString selected)
        : QKeyEvent(QEvent::KeyPress, key.key(), key.modifiers(), key.text(), key.isAutoRepeat()),
          selected(std::move(selected))
    {
    }
    const QString selected;
};

} // namespace

std::optional<QString> FindBar::forwardedSelection(const QKeyEvent &key)
{
    // An empty string still counts as forwarded: it says that the surface had nothing selected,
    // whereas nullopt says that no surface supplied a selection.
    if (const auto *forwarded = dynamic_cast<const ForwardedFindKey *>(&key))
        return forwarded->selected;
    return std::nullopt;
}

bool FindBar::forwardFindKey(QKeyEvent &event, QWidget *noteCanvas, std::optional<QString> selected)
{
    if (!noteCanvas || !isFindKey(event)
        || (event.type() != QEvent::ShortcutOverride && event.type() != QEvent::KeyPress))
        return false;
    QKeyEvent asked(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.text(), event.isAutoRepeat());
    // Key events start out accepted, so without this a canvas that ignores the check would seem to
    // have taken the key.
    asked.setAccepted(false);
    QCoreApplication::sendEvent(noteCanvas, &asked);
    if (!asked.isAccepted())
        return false;
    // Only a press carries the selection. A shortcut check stops after the question above, and the
    // press that follows it comes through here again.
    if (event.type() == QEvent::KeyPress && selected) {
        ForwardedFindKey press(event, std::move(*selected));
        QCoreApplication::sendEvent(noteCanvas, &press);
    } else if (event.type() == QEvent::KeyPress) {
        QKeyEvent press(QEvent::KeyPress, event.key(), event.modifiers(), event.text(), event.isAutoRepeat());
        QCoreApplication::sendEvent(noteCanvas, &press);
    }
    // Accepting a shortcut check makes Qt deliver the key as a normal press instead of triggering
    // a shortcut, and accepting a press keeps it from the surface's parents.
    event.accept();
    return true;
}

FindBar::FindBar(TovraTextView &view, QWidget *parent) : QWidget(parent), m_finder(view)
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    layout->addWidget(m_field, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    layout->addWidget(m_count);
    auto *previous = new QPushButton(QStringLiteral("Previous"), this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    auto *next = new QPushButton(QStringLiteral("Next"), this);
    next->setObjectName(QStringLiteral("findNext"));
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("findDone"));
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(m_field, &QLineEdit::textChanged, this, &FindBar::search);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_finder.findNext(); });
    connect(next, &QPushButton::clicked, this, [this] { m_finder.findNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { m_finder.findPrevious(); });
    connect(done, &QPushButton::clicked, this, &FindBar::close);
    // A child hidden explicitly stays hidden when its parent is shown, so the bar waits for
    // open().
    hide();
}

void FindBar::open(bool useSelection, const std::optional<QString> &selected)
{
    if (useSelection && m_finder.useSelectionForFind(selected)) {
        // setText would otherwise emit textChanged and run search(), which selects a match and
        // moves the note's selection. The count is therefore refreshed by hand.
        const QSignalBlocker block(m_field);
        m_field->setText(m_finder.searchString());
        showCount();
    }
    // Fixed once per opening, as every search moves the selection.
    m_findStart = m_finder.view().selection().selectedRange().location;
    show();
    m_field->setFocus();
    m_field->selectAll();
}

void FindBar::close()
{
    // This hides QWidget::close: the bar is cleared and hidden, ready for another open(). closed()
    // is emitted last, so listeners find it already hidden.
    m_finder.clear();
    hide();
    emit closed();
}

void FindBar::search()
{
    // Incremental: each change selects the first match from the selection's start.
    m_finder.setSearchString(m_field->text());
    // With the bar opened at 120, typing "a", "ab" and "abc" searches from 120 each time, so a
    // longer word can still match where the shorter one did instead of drifting down the note.
    m_finder.findFrom(m_finder.matchCount() ? m_findStart : 0);
    showCount();
}

void FindBar::showCount()
{
    const std::size_t n = m_finder.matchCount();
    // An empty field shows no count, rather than "0 matches".
    m_count->setText(m_field->text().isEmpty() ? QString()
                     : n == 1                  ? QStringLiteral("1 match")
                                               : QStringLiteral("%1 matches").arg(n));
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    // The line edit doesn't use Escape, so the key travels up to the bar even while the field has
    // the focus.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        m_finder.findPrevious();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tovra
