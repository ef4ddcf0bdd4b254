/*
 * Shows a popup that searches notes as the user types and reports the chosen one through a
 * callback. Showing it runs the first search, and later edits run more; each gets a number, and
 * only the answer to the latest number fills the list. Keys are caught on their way to the field,
 * which keeps the focus while the list's current row moves. Rows and stored results share their
 * indexes, so a row number is enough to choose a candidate.
 */
#include "TovraEditor/NoteLinkPicker.h"
#include "TovraEditor/Popover.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCore/TextSanitizer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Builds the two-line widget for one candidate. The texts are shortened once for the given width
// and don't adapt to a later resize.
QWidget *pickerRow(const NoteLinkCandidate &candidate, int width, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(10, 3, 10, 3);
    layout->setSpacing(1);
    // Note titles and notebook names as typed, never read as markup.
    auto *title = new QLabel(row);
    title->setTextFormat(Qt::PlainText);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    const QString shown = candidate.title.isEmpty() ? QStringLiteral("Untitled") : candidate.title;
    // The 20 is the layout's left and right margin of 10 each: a picker 340 wide leaves 320 for
    // the text. Measuring uses the medium font, set before, because its glyphs may be wider than
    // the default's.
    title->setText(QFontMetrics(medium).elidedText(shown, Qt::ElideRight, width - 20));
    auto *detail = new QLabel(row);
    detail->setTextFormat(Qt::PlainText);
    QFont small = detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    detail->setFont(small);
    detail->setForegroundRole(QPalette::PlaceholderText);
    detail->setText(QFontMetrics(small).elidedText(candidate.detail, Qt::ElideRight, width - 20));
    layout->addWidget(title);
    layout->addWidget(detail);
    return row;
}

} // namespace

NoteLinkPicker::NoteLinkPicker(const QString &query, Search search, QWidget *parent)
    : QWidget(parent, Qt::Popup), beep(&QApplication::beep), m_search(std::move(search))
{
    setObjectName(QStringLiteral("noteLinkPicker"));
    // Whoever keeps a pointer to the picker past its closing needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    // The fixed width is relied on below to centre the empty label, and in showResults to shorten
    // the row texts.
    setFixedSize(340, 300);
    Popover::install(this, QStringLiteral("Link to Note"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(8);
    m_field = new QLineEdit(query, this);
    m_field->setObjectName(QStringLiteral("noteLinkField"));
    m_field->setPlaceholderText(QStringLiteral("Link to note"));
    m_field->setClearButtonEnabled(true);
    // Lets eventFilter take the arrows, Return and Escape before the line edit handles them.
    m_field->installEventFilter(this);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->addWidget(m_field);
    layout->addLayout(fieldRow);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("noteLinkList"));
    m_list->setAccessibleName(QStringLiteral("Notes"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a row leaves the focus in the field, so typing and the arrow keys go on working.
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_list, 1);
    // A child of the list outside any layout, so it is placed by hand: a label 140 wide sits at x
    // = 100.
    m_empty = new QLabel(QStringLiteral("No matching notes"), m_list);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->adjustSize();
    m_empty->move((340 - m_empty->width()) / 2, 24);
    // Hidden until an answer arrives, so a picker still waiting for its first search doesn't claim
    // there are no matches.
    m_empty->hide();
    // A click on "No matching notes" is a click on the list below it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Mouse events in a scroll area go to its viewport, so the filter has to sit there and not on
    // the list.
    m_list->viewport()->installEventFilter(this);
    // textEdited fires for the user's edits only; a setText from code starts no search.
    connect(m_field, &QLineEdit::textEdited, this, &NoteLinkPicker::runSearch);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
}

bool NoteLinkPicker::showsEmptyState() const
{
    // isHidden reads the label's own flag, so the answer holds even while the picker itself is not
    // on screen.
    return !m_empty->isHidden();
}

void NoteLinkPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
    // The query given to the constructor emits no textEdited, so the first search starts here,
    // after the opener had its chance to set the callbacks.
    runSearch();
}

void NoteLinkPicker::runSearch()
{
    // Raised before anything else, so an answer still under way is stale from this point.
    const quint64 generation = ++m_generation;
    if (!m_search)
        return;
    whenFinished(this, m_search(TextSanitizer::trimSpaces(m_field->text())),
        [this, generation](QFuture<std::vector<NoteLinkCandidate>> answer) {
            // If search 2 answers after search 3 has started, 2 != 3 drops it. A cancelled future,
            // or one without a result, leaves the present rows alone; an empty vector is a result
            // and brings up the empty label.
            if (generation != m_generation || answer.isCanceled() || answer.resultCount() == 0)
                return;
            showResults(resultOf(answer));
        });
}

void NoteLinkPicker::showResults(std::vector<NoteLinkCandidate> results)
{
    // Replaced together with the rows: choose uses the row number as an index into this vector.
    m_results = std::move(results);
    m_list->clear();
    for (const NoteLinkCandidate &candidate : m_results) {
        auto *item = new QListWidgetItem(m_list);
        // The item doesn't take its height from the widget set on it, so the height is given here.
        item->setSizeHint(QSize(0, 38));
        // The visible text lives in labels, not in the item, so a screen reader gets the title
        // from this role.
        item->setData(Qt::AccessibleTextRole, candidate.title.isEmpty() ? QStringLiteral("Untitled") : candidate.title);
        m_list->setItemWidget(item, pickerRow(candidate, width(), m_list));
    }
    m_empty->setHidden(!m_results.empty());
    // With the first row current, Return chooses the best-placed match without an arrow key.
    if (!m_results.empty())
        m_list->setCurrentRow(0);
}

void NoteLinkPicker::moveSelection(int delta)
{
    // Also keeps the clamp valid: with no rows its upper bound would be -1, below the lower one.
    if (m_results.empty())
        return;
    // With three rows, Down on row 2 gives 3 and is held at 2; there is no wrap to the top.
    const int row = std::clamp(m_list->currentRow() + delta, 0, int(m_results.size()) - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

void NoteLinkPicker::choose(int row)
{
    // Row -1 comes from an empty list's currentRow and from the click on no row in eventFilter.
    if (row < 0 || row >= int(m_results.size())) {
        if (beep)
            beep();
        return;
    }
    if (onChoose)
        onChoose(m_results[std::size_t(row)]);
}

bool NoteLinkPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        // Rows answer their own clicks; a click where no row is chooses none, and beeps.
        const bool press = event->type() == QEvent::MouseButtonPress;
        if ((press || event->type() == QEvent::MouseButtonRelease)
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const bool onRow = m_list->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint()) != nullptr;
            if (press)
                m_pressOutsideRows = !onRow;
            else if (std::exchange(m_pressOutsideRows, false) && !onRow)
                choose(-1);
        }
        // The event goes on to the list in every case, which is how itemClicked still works.
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    // Returning true keeps the key from the line edit; other keys reach it and edit the query.
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Down: moveSelection(1); return true;
    case Qt::Key_Up: moveSelection(-1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: choose(m_list->currentRow()); return true;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        else
            close();
        return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

} // namespace tovra
