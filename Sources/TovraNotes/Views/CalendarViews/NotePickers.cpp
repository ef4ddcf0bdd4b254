/*
 * Lets the user pick a note to link, lists the notes linked to an event, and shows the calendar
 * popovers. NotePickerSheet reads the notes once and ranks them in memory when the text changes,
 * so typing starts no further read. LinkedNotesView shows a busy bar until its one read ends and
 * then builds its rows. installCalendarPopovers gives the service functions that build a view,
 * wrap the caller's callback so that the popover closes first, and hand the view to
 * showCalendarPopover.
 */
#include "TovraNotes/Views/CalendarViews/NotePickers.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraEditor/Popover.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Views/CalendarViews/CalendarSettingsView.h"
#include "TovraNotes/Views/CalendarViews/EventPickerView.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSearch.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tovra {

namespace {

QString titleOf(const NoteSummary &note) { return note.title.isEmpty() ? QStringLiteral("Untitled") : note.title; }

QFont headline(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

// The constructor starts the read and returns; Link stays off until showNotes has ranked the
// answer. Text typed meanwhile is not lost, because rank reads the field when the notes arrive.
NotePickerSheet::NotePickerSheet(NoteStore &store, std::function<QString(const QString &)> notebookName,
                                 const QString &title, std::function<void(const QString &)> onChoose, QWidget *parent)
    : QDialog(parent), m_notebookName(std::move(notebookName)), m_onChoose(std::move(onChoose))
{
    setObjectName(QStringLiteral("notePickerSheet"));
    setWindowTitle(title);
    setFixedWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(headline(heading->font()));
    layout->addWidget(heading);
    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(QStringLiteral("Search notes"));
    layout->addWidget(m_query);
    m_list = new QListWidget(this);
    m_list->setFixedHeight(260);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_link = new QPushButton(QStringLiteral("Link"), this);
    m_link->setDefault(true);
    m_link->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_link);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_link, &QPushButton::clicked, this, &NotePickerSheet::choose);
    connect(m_query, &QLineEdit::returnPressed, this, &NotePickerSheet::choose);
    connect(m_query, &QLineEdit::textChanged, this, &NotePickerSheet::rank);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_link->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // choose takes the current row, so the clicked item is made current first.
        m_list->setCurrentItem(item);
        choose();
    });
    m_query->setFocus();

    QFuture<std::vector<NoteSummary>> all =
        store.search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending);
    whenFinished(this, all, [this](QFuture<std::vector<NoteSummary>> read) {
        std::exception_ptr error;
        std::optional<std::vector<NoteSummary>> notes = tasks_internal::take(read, error);
        // A failed read leaves the sheet empty; it shows no error of its own.
        showNotes(notes.value_or(std::vector<NoteSummary>{}));
    });
}

std::optional<QString> NotePickerSheet::selection() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= int(m_candidates.size()))
        return std::nullopt;
    return m_candidates[std::size_t(row)].id;
}

void NotePickerSheet::showNotes(std::vector<NoteSummary> all)
{
    m_all = std::move(all);
    rank();
    emit loadedChanged();
}

// Fills the list anew from m_all. Without a value in m_all the read has not ended and nothing is
// touched; an empty vector means there are no notes. The current note stays selected by its id
// while it is still a candidate, otherwise the first row is taken: with X current and new
// candidates Z, X, select goes from 0 to 1.
void NotePickerSheet::rank()
{
    if (!m_all)
        return;
    const std::optional<QString> kept = selection();
    // No notebook names: a notebook's name is shown, never searched.
    m_candidates = NoteSummary::rankedForLinking(*m_all, m_query->text(), std::nullopt, limit, {});
    m_list->clear();
    int select = m_candidates.empty() ? -1 : 0;
    for (int i = 0; i < int(m_candidates.size()); ++i) {
        const NoteSummary &note = m_candidates[std::size_t(i)];
        const QString notebook = m_notebookName ? m_notebookName(note.notebookID) : QString();
        // The notebook goes on a second line; the line break stays even without a notebook name,
        // so such a row has two lines as well.
        auto *item = new QListWidgetItem(titleOf(note) + QLatin1Char('\n') + notebook, m_list);
        item->setData(Qt::UserRole, note.id);
        if (kept && note.id == *kept)
            select = i;
    }
    m_list->setCurrentRow(select);
    m_link->setEnabled(select >= 0);
}

// Without a current row, as before the notes arrive, nothing happens and the sheet stays open.
// Otherwise the callback runs first and the sheet is accepted after it; Cancel closes it with no
// callback.
void NotePickerSheet::choose()
{
    const std::optional<QString> chosen = selection();
    if (!chosen)
        return;
    if (m_onChoose)
        m_onChoose(*chosen);
    accept();
}

LinkedNotesView::LinkedNotesView(CalendarService &service, const CalendarEvent &event, std::optional<QString> excluding,
                                 std::function<void(const QString &)> onOpen, QWidget *parent)
    : QFrame(parent), m_excluding(std::move(excluding)), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("linkedNotes"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(280);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Notes linked to \u201C") + event.title + QStringLiteral("\u201D"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(headline(heading->font()));
    // Two lines and 2 px at most: with a line spacing of 17 px the heading stops at 36 px, however
    // long the event's title.
    heading->setMaximumHeight(heading->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(heading);
    m_content = new QVBoxLayout;
    m_content->setSpacing(2);
    layout->addLayout(m_content);
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setFixedSize(16, 16);
    progress->setTextVisible(false);
    m_progress = progress;
    m_content->addWidget(progress);

    // A read that gives no result looks the same as an event without linked notes.
    whenFinished(this, service.linkedNotes(event.key), [this](QFuture<std::vector<NoteSummary>> read) {
        showNotes(read.resultCount() > 0 ? resultOf(read) : std::vector<NoteSummary>{});
    });
}

QStringList LinkedNotesView::titles() const { return m_titles; }

// Swaps the busy bar for one button per note, leaving out the excluded one. It adds rows and
// removes none, so it is to run once in a view's life, as it does from the constructor's read.
void LinkedNotesView::showNotes(const std::vector<NoteSummary> &notes)
{
    delete m_progress;
    m_progress = nullptr;
    m_titles.clear();
    std::vector<QWidget *> rows;
    for (const NoteSummary &note : notes) {
        if (m_excluding && note.id == *m_excluding)
            continue;
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(paneSymbol(QStringLiteral("note.text"), button));
        button->setText(titleOf(note));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is copied into the click handler because notes is gone by the time of a click.
        connect(button, &QToolButton::clicked, this, [this, id = note.id] {
            if (m_onOpen)
                m_onOpen(id);
        });
        m_content->addWidget(button);
        rows.push_back(button);
        m_titles << titleOf(note);
    }
    if (m_titles.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("No other notes."), this);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_content->addWidget(none);
        rows.push_back(none);
    }
    // Rows added to a shown popover would only show from the next pass of the event loop, and
    // its size would leave them out until then: shown and laid out now, the popover has its
    // loaded height before it is placed and before anyone hears it has loaded.
    for (QWidget *row : rows)
        row->show();
    layout()->activate();
    m_loaded = true;
    adjustSize();
    emit loadedChanged();
}

// Both functions hold the service by reference, so they must not be called after it is gone.
void installCalendarPopovers(CalendarService &service)
{
    service.popovers().eventPicker = [&service](QWidget *anchor, const QRect &rect,
                                                std::function<void(std::optional<CalendarEvent>)> choose) {
        // The callback is needed to build the picker, before there is a picker to point to. It
        // therefore shares this holder, which is filled right after; the QPointer turns null once
        // the picker is deleted, so a late call closes nothing.
        auto popover = std::make_shared<QPointer<QWidget>>();
        auto *picker = new EventPickerView(service, [popover, choose](std::optional<CalendarEvent> chosen) {
            if (*popover)
                (*popover)->close();
            choose(std::move(chosen));
        });
        *popover = picker;
        // The anchor may be deleted while the popover is open; the QPointer then gives null.
        QPointer<QWidget> from(anchor);
        // To the caller, asking for the settings is the same as Cancel: the popover closes and
        // choose gets no event, and after that the settings open.
        QObject::connect(picker, &EventPickerView::settingsRequested, picker, [popover, from, choose] {
            if (*popover)
                (*popover)->close();
            choose(std::nullopt);
            openCalendarSettings(from);
        });
        showCalendarPopover(picker, QStringLiteral("Link an Event"), anchor, rect);
    };
    service.popovers().linkedNotes = [&service](QWidget *anchor, const CalendarEvent &event,
                                                const std::optional<QString> &excluding,
                                                std::function<void(const QString &)> open) {
        auto popover = std::make_shared<QPointer<QWidget>>();
        auto *view = new LinkedNotesView(service, event, excluding, [popover, open](const QString &id) {
            if (*popover)
                (*popover)->close();
            open(id);
        });
        *popover = view;
        showCalendarPopover(view, QStringLiteral("Linked Notes"), anchor);
    };
}

// Takes a widget made with new, since it is deleted when it closes. Its size is set before it is
// placed beside the anchor; without an anchor it has no parent and is not placed.
void showCalendarPopover(QWidget *content, const QString &name, QWidget *anchor, const QRect &rect)
{
    // setParent with window flags hides the widget as it becomes a popup, so show has to come at
    // the end.
    content->setParent(anchor ? anchor->window() : nullptr, Qt::Popup);
    Popover::install(content, name);
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->adjustSize();
    if (anchor)
        Popover::keepBeside(content, anchor, rect);
    content->show();
}

} // namespace tovra
