/*
 * Builds the sheet and drives it from three pieces of state: the revisions last read, the selected
 * id and the number of the latest preview load. reload() reads the revisions, rebuilds the rows
 * through fillList(), and then either highlights the kept id again or hands the first one to
 * setSelection(). A click in the list also ends in setSelection(), which goes on to loadPreview().
 * That load waits twice, for the version and then for its resources, and checks after both waits
 * that it is still the latest. Restoring runs from confirmRestore() to restoreSelected(), and
 * updateButtons() must follow a change to what it reads.
 */
#include "TovraNotes/Views/NotePane/VersionHistoryView.h"

#include "TovraFoundation/ShortTimes.h"
#include "TovraPlatform/AppError.h"
#include "TovraCore/Blocks.h"
#include "TovraMarkup/PaperExport.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraHighlight/HighlightJS.h"
#include "TovraNotes/Library/NoteVersions.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Views/Common/WrappingLabel.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// fillList() writes these and VersionRowDelegate reads them back, apart from idRole, which
// selectRow() and the selection handler use. A version row has no headerRole, and the missing
// value reads as false, so it is painted as a version.
enum Role {
    headerRole = Qt::UserRole + 1,
    idRole,
    timeRole,
    reasonRole,
    summaryRole,
};

// In pixels. sizeHint() and paint() both build on these three values and must stay in step, or the
// last line of a row is cut off or the rows drift apart.
constexpr int rowPadding = 2;
constexpr int lineSpacing = 2;
// The list's own inset around a row, beyond the row's padding.
constexpr int rowInset = 6;

// The base must be sized in points: for a font sized in pixels pointSizeF() gives -1, which can't
// be scaled. A 10-point base gives 8.5 points.
QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont timeFont(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QFont headerFont(const QFont &base)
{
    QFont font = captionFont(base);
    font.setBold(true);
    return font;
}

// Paints day headers and the three lines of a version row.
class VersionRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Headers are sorted out first because they hold none of the three version texts. Of the
        // 12 extra pixels paint() leaves 2 below the text, so the other 10 separate the header
        // from the group above it.
        if (index.data(headerRole).toBool())
            return {option.rect.width(), QFontMetrics(headerFont(option.font)).height() + 12};
        const int caption = QFontMetrics(captionFont(option.font)).height();
        const int time = QFontMetrics(timeFont(option.font)).height();
        // With a time line of 17 pixels and captions of 14 this is 4 + 6 + 17 + 28 + 4 = 59.
        // paint() starts 2 + 3 = 5 pixels down and fills 17, 14 and 14 with two gaps of 2, ending
        // at 54, which leaves the same 5 below.
        return {option.rect.width(), 2 * rowPadding + rowInset + time + 2 * caption + 2 * lineSpacing};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The painter is shared with the other rows, so both ways out of this method must restore
        // it; otherwise this row's font, pen and brush would leak into the next.
        painter->save();
        const QPalette &palette = option.palette;
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        if (index.data(headerRole).toBool()) {
            // A header is shown as one of an enabled list, though it takes no clicks.
            const QPalette &shown = option.widget ? option.widget->palette() : palette;
            painter->setFont(headerFont(option.font));
            painter->setPen(shown.color(QPalette::PlaceholderText));
            const QRect text = option.rect.adjusted(10, 0, -10, -2);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // The base class's paint() isn't called, so this rounded rectangle is what marks the
        // selected row. It is inset by 4 pixels at the sides, and the text starts 10 pixels
        // further in, at 14.
        if (selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(option.rect.adjusted(4, 1, -4, -1)), 5, 5);
        }
        const QColor primary = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        // Placeholder grey is meant for the plain background, so on the highlight the captions
        // take the same colour as the time line.
        const QColor muted = selected ? palette.color(QPalette::HighlightedText) : secondary;
        QRect line = option.rect.adjusted(14, rowPadding + rowInset / 2, -10, 0);

        const QFont time = timeFont(option.font);
        painter->setFont(time);
        painter->setPen(primary);
        line.setHeight(QFontMetrics(time).height());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, index.data(timeRole).toString());

        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(muted);
        for (const int role : {int(reasonRole), int(summaryRole)}) {
            // The move uses the height of the line just drawn and so comes before the new height
            // is set: the first pass steps over the time line, the second over a caption.
            line.translate(0, line.height() + lineSpacing);
            line.setHeight(captionMetrics.height());
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                              captionMetrics.elidedText(index.data(role).toString(), Qt::ElideRight, line.width()));
        }
        painter->restore();
    }
};

// A centred title, description and symbol, shown where there is no content.
QWidget *emptyContent(QWidget *parent, const QString &name, QStyle::StandardPixmap symbol, const QString &title,
                      QLabel **description)
{
    auto *view = new QWidget(parent);
    view->setObjectName(name);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch();
    auto *icon = new QLabel(view);
    icon->setPixmap(view->style()->standardIcon(symbol).pixmap(40, 40));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *heading = new QLabel(title, view);
    heading->setObjectName(QStringLiteral("title"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // Left empty and handed back through `description`, which must not be null. The page without
    // versions gets its text once, while the failure page gets a new one at each failure.
    auto *text = new QLabel(view);
    text->setObjectName(QStringLiteral("description"));
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch();
    *description = text;
    return view;
}

// Day titles, row times and the restore question all convert through here, so they agree on the
// day. In a zone two hours ahead, 23:30 UTC on the 14th counts as 01:30 on the 15th.
QDateTime local(Instant at, const VersionHistoryView::Calendar &calendar)
{
    return at.toDateTime().toTimeZone(calendar.zone);
}

QString shortTime(Instant at, const VersionHistoryView::Calendar &calendar)
{
    // The qualified name is needed: without it, lookup would stop at this function, which takes
    // other arguments, and not reach the one in tovra.
    return tovra::shortTime(calendar.locale, local(at, calendar).time());
}

// The locale's long date without the weekday and with short month names: "Dec 15, 2026".
QString abbreviatedDate(Instant at, const VersionHistoryView::Calendar &calendar)
{
    // For US English the format "dddd, MMMM d, yyyy" loses "dddd, " and becomes "MMMM d, yyyy",
    // then "MMM d, yyyy". The pattern takes the separators after the weekday but stops at the next
    // field or quote, so quoted words stay whole. Where the weekday comes last, the space left
    // before it is trimmed.
    QString format = calendar.locale.dateFormat(QLocale::LongFormat);
    format.replace(QRegularExpression(QStringLiteral("d{4}[^dMy']*")), QString());
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return calendar.locale.toString(local(at, calendar).date(), format.trimmed());
}

} // namespace

// The clock is a function, called again for each day title, so a list rebuilt after midnight gets
// fresh titles. The zone and locale are read once, here.
VersionHistoryView::Calendar::Calendar()
    : now([] { return QDateTime::currentDateTimeUtc(); }), zone(QTimeZone::systemTimeZone())
{
}

VersionHistoryView::VersionHistoryView(WeakPart<NoteVersions> versions, ResourceLibrary &resources,
                                       TaskRepository &tasks, EventProvider *events, QString noteID, std::function<void()> dismiss,
                                       Calendar calendar, QWidget *parent)
    : QWidget(parent), m_versions(versions), m_resources(&resources), m_tasks(&tasks), m_noteID(std::move(noteID)),
      m_dismiss(std::move(dismiss)), m_calendar(std::move(calendar)), m_style(std::make_unique<EditorStyle>(14, false))
{
    setObjectName(QStringLiteral("versionHistoryView"));
    m_events.set(events);
    // Captures the weak reference, not the view. If the versions are gone it returns a future
    // without a result, which loadPreview() treats as a failed read.
    readVersion = [versions](const QString &id) {
        return versions ? versions->revision(id) : QFuture<std::pair<NoteRevision, DocNode>>();
    };
    setMinimumSize(760, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    // fillList() switches these pages by index, so the order in which they are added matters: 0 is
    // the loading page, 1 the text for an empty history, 2 the list. The loading page stays up
    // until the first read has finished.
    m_listPages = new QStackedWidget(split);
    m_listPages->setMinimumWidth(240);
    m_listPages->setMaximumWidth(360);
    auto *loading = new QWidget(m_listPages);
    loading->setObjectName(QStringLiteral("loading"));
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    // Equal limits of 0 turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_listPages->addWidget(loading);
    QLabel *emptyText = nullptr;
    QWidget *empty = emptyContent(m_listPages, QStringLiteral("noVersions"), QStyle::SP_BrowserReload,
                                  QStringLiteral("No Earlier Versions"), &emptyText);
    emptyText->setText(QStringLiteral(
        "Versions are kept as you edit: after a pause, every 10 minutes, and before large pastes or deletions."));
    m_listPages->addWidget(empty);
    m_list = new QListView(m_listPages);
    m_list->setObjectName(QStringLiteral("versions"));
    m_rows = new QStandardItemModel(this);
    // setModel() gives the list a new selection model, so it must come before the connection to
    // selectionChanged below. Later refills clear and reuse m_rows, which keeps that connection
    // alive.
    m_list->setModel(m_rows);
    // A view doesn't take ownership of its delegate; the parent passed here is what deletes it.
    m_list->setItemDelegate(new VersionRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setBackgroundRole(QPalette::Window);
    m_listPages->addWidget(m_list);
    split->addWidget(m_listPages);

    // Also switched partly by index: 0 is the blank page and 1 the failure. The preview column is
    // chosen by its pointer.
    m_previewPages = new QStackedWidget(split);
    m_previewPages->setMinimumWidth(420);
    m_previewPages->setAutoFillBackground(true);
    m_previewPages->setBackgroundRole(QPalette::Base);
    auto *blank = new QWidget(m_previewPages);
    blank->setObjectName(QStringLiteral("noPreview"));
    m_previewPages->addWidget(blank);
    QWidget *failure = emptyContent(m_previewPages, QStringLiteral("previewFailure"), QStyle::SP_MessageBoxWarning,
                                    QStringLiteral("Can't Show This Version"), &m_failureText);
    m_previewPages->addWidget(failure);
    m_previewColumn = new QWidget(m_previewPages);
    m_previewColumn->setObjectName(QStringLiteral("preview"));
    auto *column = new QVBoxLayout(m_previewColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A long title takes more lines rather than widening the pane or running past it, broken
    // inside a word the line can't hold.
    m_previewTitle = new WrappingLabel(m_previewColumn);
    m_previewTitle->setObjectName(QStringLiteral("previewTitle"));
    QFont titleFont = m_previewTitle->font();
    titleFont.setPointSizeF(22);
    titleFont.setBold(true);
    m_previewTitle->setFont(titleFont);
    m_previewTitle->setContentsMargins(24, 16, 24, 0);
    column->addWidget(m_previewTitle);
    m_previewPages->addWidget(m_previewColumn);
    split->addWidget(m_previewPages);
    // The list keeps a stretch of 0, so extra width goes to the preview. The starting sizes, 280 +
    // 480, add up to the minimum width of 760.
    split->setStretchFactor(1, 1);
    split->setSizes({280, 480});
    layout->addWidget(split, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 12, 12, 12);
    m_save = new QPushButton(QStringLiteral("Save a Version Now"), this);
    m_save->setObjectName(QStringLiteral("saveVersion"));
    // An auto-default button in a dialog becomes the default while it has the focus. Turning this
    // off here and on Close keeps Return with Restore.
    m_save->setAutoDefault(false);
    buttons->addWidget(m_save, 0, Qt::AlignVCenter);
    buttons->addStretch();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);
    buttons->addWidget(m_close, 0, Qt::AlignVCenter);
    m_restore = new QPushButton(QStringLiteral("Restore This Version\u2026"), this);
    m_restore->setObjectName(QStringLiteral("restore"));
    // The dialog presses the default button on Return and closes on Escape.
    m_restore->setDefault(true);
    buttons->addWidget(m_restore, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);

    // The reload keeps a selection that is still listed, so a newly saved version joins the list
    // without replacing the preview being read.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_versions)
            whenFinished(this, m_versions->saveVersion(m_noteID), [this](QFuture<void>) { reload(); });
    });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_restore, &QPushButton::clicked, this, &VersionHistoryView::confirmRestore);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set while the code itself changes rows or the highlight, so that such a change isn't
        // taken for the user's choice.
        if (m_selectingRow)
            return;
        const QModelIndexList chosen = m_list->selectionModel()->selectedIndexes();
        // A Ctrl+click on the selected row takes its highlight away: the version shown stays
        // the selected row.
        if (chosen.isEmpty()) {
            selectRow();
            return;
        }
        setSelection(chosen.front().data(idRole).toString());
    });

    // Nothing has been selected yet, so this turns Restore off until a version is chosen.
    updateButtons();
    reload();
    loadPreview();
}

// m_style is a member and is destroyed before the QWidget base class deletes the child widgets.
// Left to the base class, the editor would outlive the style it refers to.
VersionHistoryView::~VersionHistoryView()
{
    // The preview editors use the style; they go first.
    delete m_preview.data();
}

// Compares calendar dates, not elapsed hours: at 00:10 a version from 23:50 is already
// "Yesterday". Both dates are taken in the calendar's zone. A date after today gets the full form.
QString VersionHistoryView::dayTitle(Instant at, const Calendar &calendar)
{
    const QDate day = local(at, calendar).date();
    const QDate today = calendar.now().toTimeZone(calendar.zone).date();
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return calendar.locale.toString(day, QLocale::LongFormat);
}

// Keeps the order given and compares a version with the last group alone, so equal titles that
// aren't adjacent make separate groups. Titles Today, Today, Yesterday give groups of two and one;
// no revisions give no groups.
std::vector<VersionHistoryView::Day> VersionHistoryView::days(const std::vector<NoteRevision> &revisions,
                                                                const Calendar &calendar)
{
    std::vector<Day> groups;
    for (const NoteRevision &revision : revisions) {
        const QString title = dayTitle(revision.contentAt, calendar);
        if (groups.empty() || groups.back().title != title)
            groups.push_back(Day{title, {}});
        groups.back().revisions.push_back(revision);
    }
    return groups;
}

// Zero takes the plural, "0 words", and the digits aren't grouped: "1200 words".
QString VersionHistoryView::wordsText(std::int64_t count)
{
    return count == 1 ? QStringLiteral("1 word") : QStringLiteral("%1 words").arg(count);
}

QString VersionHistoryView::displayTitle(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

// None while the list is being read, without a selection, or when the selected id is no longer
// listed. The result is a copy, so it stays valid when a reload replaces m_revisions.
std::optional<NoteRevision> VersionHistoryView::selected() const
{
    if (!m_revisions || !m_selection)
        return std::nullopt;
    for (const NoteRevision &revision : *m_revisions)
        if (revision.id == *m_selection)
            return revision;
    return std::nullopt;
}

NoteEditorView *VersionHistoryView::preview() const
{
    return m_preview.data();
}

// The box deletes itself after closing, which clears the pointer; the visibility test covers the
// time between hiding and deletion.
bool VersionHistoryView::confirming() const
{
    return m_confirmation && m_confirmation->isVisible();
}

// The same id again does nothing, so clicking the version shown doesn't load it a second time.
// m_selection is set first because the three calls after it read it.
void VersionHistoryView::setSelection(const std::optional<QString> &id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    selectRow();
    updateButtons();
    loadPreview();
}

QFuture<void> VersionHistoryView::reload()
{
    if (!m_versions)
        return QFuture<void>();
    // A promise can't be copied, so the callback shares it. Should the callback be dropped without
    // running, the last reference goes and Qt ends the future as cancelled.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this, m_versions->revisions(m_noteID), [this, done](QFuture<std::vector<NoteRevision>> read) {
        std::vector<NoteRevision> listed;
        try {
            // Rethrows an exception stored in the future, which is how a failed read reaches the
            // handler below. A read cancelled without a result leaves the list empty.
            read.waitForFinished();
            if (read.resultCount() > 0)
                listed = resultOf(read);
        } catch (const AppError &) {
            // An unreadable history shows as an empty one.
        }
        m_revisions = std::move(listed);
        fillList();
        // Sent before the selection is settled: a receiver sees the new rows, while selection()
        // may still name a version that is no longer listed.
        emit revisionsChanged();
        const bool kept = selected().has_value();
        // Refilling dropped the highlight, so it is put back without loading the preview again.
        // Otherwise the first revision is chosen: with c, b, a listed and d selected before, c
        // becomes the selection.
        if (kept) {
            selectRow();
            updateButtons();
        } else {
            setSelection(m_revisions->empty() ? std::nullopt : std::optional<QString>(m_revisions->front().id));
        }
        // Finished last, so whoever waits on the future finds the list and the selection settled.
        done->finish();
    });
    return done->future();
}

// Needs m_revisions to be set, which reload() does just before. The highlight is lost with the old
// rows, and the caller has to restore it.
void VersionHistoryView::fillList()
{
    m_selectingRow = true;
    m_rows->clear();
    for (const Day &day : days(*m_revisions, m_calendar)) {
        auto *header = new QStandardItem(day.title);
        header->setData(true, headerRole);
        // Not enabled, so neither a click nor an arrow key makes a header the current row.
        header->setFlags(Qt::NoItemFlags);
        header->setData(day.title, Qt::AccessibleTextRole);
        m_rows->appendRow(header);
        for (const NoteRevision &revision : day.revisions) {
            auto *row = new QStandardItem();
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            const QString time = shortTime(revision.contentAt, m_calendar);
            const QString reason = RevisionReasons::label(revision.reason);
            const QString summary = displayTitle(revision.title) + QStringLiteral(" \u00b7 ") + wordsText(revision.wordCount);
            row->setData(revision.id, idRole);
            row->setData(time, timeRole);
            row->setData(reason, reasonRole);
            row->setData(summary, summaryRole);
            // The delegate doesn't paint this for a version row; Qt's search by typing in a list
            // matches against it.
            row->setData(time, Qt::DisplayRole);
            row->setData(QStringList{time, reason, summary}.join(QStringLiteral(", ")), Qt::AccessibleTextRole);
            m_rows->appendRow(row);
        }
    }
    m_selectingRow = false;
    m_listPages->setCurrentIndex(m_revisions->empty() ? 1 : 2);
}

// Brings the highlight in line with m_selection and doesn't change it. Header rows carry no id,
// and without a selection or a matching row the highlight is cleared.
void VersionHistoryView::selectRow()
{
    m_selectingRow = true;
    QItemSelectionModel *selection = m_list->selectionModel();
    QModelIndex found;
    for (int row = 0; m_selection && row < m_rows->rowCount(); ++row) {
        const QModelIndex index = m_rows->index(row, 0);
        if (index.data(idRole).toString() == *m_selection) {
            found = index;
            break;
        }
    }
    if (found.isValid()) {
        // Makes the row current as well as selected, so the arrow keys go on from it.
        selection->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(found);
    } else {
        selection->clearSelection();
    }
    m_selectingRow = false;
}

void VersionHistoryView::loadPreview()
{
    // Taken before the early return, so clearing the selection also outdates a read under way. If
    // version A took 4 and B then took 5, A's late result finds 4 != 5 and is dropped.
    const std::uint64_t run = ++m_previewRun;
    // The previous preview stays up while the next one loads.
    m_previewFailure.reset();
    updateButtons();
    if (!m_selection || !m_versions) {
        delete m_preview.data();
        m_previewPages->setCurrentIndex(0);
        emit previewChanged();
        return;
    }
    const QString id = *m_selection;
    whenFinished(this, readVersion(id), [this, run, id](QFuture<std::pair<NoteRevision, DocNode>> read) {
        if (run != m_previewRun || !m_resources)
            return;
        std::pair<NoteRevision, DocNode> loaded;
        try {
            // A stored exception and a missing result end in the same handler, so a failed read
            // shows the failure page rather than leaving the previous version's preview up.
            read.waitForFinished();
            if (read.resultCount() == 0)
                throw std::runtime_error("no version");
            loaded = resultOf(read);
        } catch (...) {
            showFailure(NoteVersions::message(std::current_exception())
                            .value_or(QStringLiteral("This version couldn't be read.")));
            return;
        }
        DocNode document = std::move(loaded.second);
        // Where this yields a document, as for a paper note, it stands in for the stored one;
        // otherwise the stored document is shown as it is.
        if (std::optional<DocNode> paper = PaperExport::previewDocument(document))
            document = std::move(*paper);
        const std::vector<Block> blocks = Blocks::flatten(document);
        // A set, so a picture used in two blocks is requested once.
        QSet<QString> resources;
        for (const Block &block : blocks)
            if (const auto resource = block.kind.resourceID())
                resources.insert(*resource);
        // Copied because `loaded` ends with this callback, while the title is needed after the
        // prefetch.
        const NoteRevision revision = loaded.first;
        whenFinished(this, m_resources->prefetch(resources), [this, run, id, blocks, revision](QFuture<void>) {
            // Checked again because the selection may have moved on, or the tasks gone, during the
            // prefetch. The editor is created after this test, so a dropped load leaves none
            // behind.
            if (run != m_previewRun || m_selection != id || !m_tasks)
                return;
            auto *editor = new NoteEditorView(NoteEditorView::PreparedContent::prepare(blocks, *m_style), *m_style);
            editor->setObjectName(QStringLiteral("previewEditor"));
            editor->setSyntaxHighlighter(&HighlightJS::shared());
            editor->textView().setEditable(false);
            // Without it every picture and attachment of the version reads as missing.
            if (m_resources)
                editor->setResourceProvider(m_resources.data());
            editor->textView().taskView().setTaskProvider(m_tasks.data());
            // Else every event card of the version reads as unavailable.
            editor->setEventProvider(m_events.get());
            showPreview(editor, revision);
        });
    });
}

// The old editor goes first, so the column holds the title and one editor. Adding the new one to
// the layout makes m_previewColumn its parent and owner.
void VersionHistoryView::showPreview(NoteEditorView *editor, const NoteRevision &revision)
{
    delete m_preview.data();
    m_preview = editor;
    m_previewTitle->setText(displayTitle(revision.title));
    m_previewColumn->layout()->addWidget(editor);
    m_previewPages->setCurrentWidget(m_previewColumn);
    updateButtons();
    emit previewChanged();
}

void VersionHistoryView::showFailure(const QString &text)
{
    delete m_preview.data();
    // Set before updateButtons(), which reads it: a version that can't be shown can't be restored
    // either.
    m_previewFailure = text;
    m_failureText->setText(text);
    m_previewPages->setCurrentIndex(1);
    updateButtons();
    emit previewChanged();
}

// Reads the selection, the list, the running restore and the preview failure, so it must be called
// after a change to one of them. Restore is already on while a preview is still loading.
void VersionHistoryView::updateButtons()
{
    m_restore->setEnabled(selected() && !m_restoring && !m_previewFailure);
}

void VersionHistoryView::confirmRestore()
{
    const std::optional<NoteRevision> revision = selected();
    if (!revision || !m_restore->isEnabled() || confirming())
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("restoreConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    // Passing both texts in one call fills the two places in a single pass, so neither text is
    // searched for place markers.
    box->setText(QStringLiteral("Restore the version from %1, %2?")
                     .arg(abbreviatedDate(revision->contentAt, m_calendar), shortTime(revision->contentAt, m_calendar)));
    box->setInformativeText(QStringLiteral("The note's current content is kept in its history, so you can return to it."));
    QPushButton *restore = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(restore);
    connect(restore, &QPushButton::clicked, this, &VersionHistoryView::restoreSelected);
    m_confirmation = box;
    // Returns at once; the answer arrives through the button's signal.
    box->open();
}

void VersionHistoryView::restoreSelected()
{
    const std::optional<NoteRevision> revision = selected();
    if (!revision || !m_versions)
        return;
    // Turns Restore off until the operation ends, so a second one can't be started from the button
    // meanwhile.
    setRestoring(true);
    whenFinished(this, m_versions->restore(*revision), [this](QFuture<bool> finished) {
        // Cleared before dismissing, which may close the sheet; nothing here uses the view after
        // m_dismiss(). A result of false, or none, leaves the sheet open with Restore available
        // again.
        setRestoring(false);
        const bool restored = finished.resultCount() > 0 && resultOf(finished);
        if (restored && m_dismiss)
            m_dismiss();
    });
}

void VersionHistoryView::setRestoring(bool restoring)
{
    // Keeps restoringChanged() to real changes.
    if (m_restoring == restoring)
        return;
    m_restoring = restoring;
    updateButtons();
    emit restoringChanged();
}

} // namespace tovra
