/*
 * Builds the note list column: search field with suggestions, menus, filter bar, and either the
 * rows or an empty page. NoteListModel serves rows from the list controller's loaded window or
 * from the search results, and NoteRowDelegate measures and paints them. A row outside the window
 * comes back null, which queues a request to load it; the window's move then repaints it.
 * NoteListView copies the selection both ways between the rows and the presentation, with
 * m_syncingSelection stopping the echo. Menus act on the controllers or the settings, whose
 * signals bring the view up to date.
 */
#include "TovraNotes/Views/List/NoteListView.h"

#include "TovraFoundation/UserText.h"

#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Views/List/FilterBar.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/List/NoteRowBackground.h"
#include "TovraNotes/Views/List/SearchAttributions.h"
#include "TovraNotes/Views/List/TagChips.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/NoteDrag.h"
#include "TovraNotes/Views/List/NoteRowsView.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraPaperEngine/PaperNoteGlyph.h"
#include "TovraPlatform/Continuation.h"
#include "TovraEditor/NoteEditorView.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QCache>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QActionGroup>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QToolTip>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tovra {

HeldListParts::HeldListParts(const NoteListParts &parts) : HeldParts(parts, &parts.notes) {}

// These words are what fillStyleMenu stores in the settings, and noteListStyleFromRaw reads them
// back in applyStyle. Change one here alone and a stored choice falls back to the list.
QString rawValue(NoteListStyle style)
{
    switch (style) {
    case NoteListStyle::compact: return QStringLiteral("compact");
    case NoteListStyle::cards: return QStringLiteral("cards");
    default: return QStringLiteral("list");
    }
}

QString styleSymbol(NoteListStyle style)
{
    switch (style) {
    case NoteListStyle::compact: return QStringLiteral("list.dash");
    case NoteListStyle::cards: return QStringLiteral("rectangle.grid.1x2");
    default: return QStringLiteral("list.bullet");
    }
}

// The counterpart of rawValue. Text it doesn't know, an empty one included, reads as the list
// style, so a fresh or damaged setting still gives a usable view.
NoteListStyle noteListStyleFromRaw(const QString &raw)
{
    if (raw == u"compact")
        return NoteListStyle::compact;
    if (raw == u"cards")
        return NoteListStyle::cards;
    return NoteListStyle::list;
}

// Turns a snippet with U+0002 before and U+0003 after each match into plain text and its
// highlighted ranges. The marks are left out, and positions count in the text that remains: "a",
// start, "bc", end, "d" gives "abcd" with the run (1, 2).
HighlightedText highlight(const QString &snippet)
{
    // Every line break reads as one space; runs of them and empty lines as one too.
    static const QRegularExpression breaks(QStringLiteral("(\r\n|[\n\v\f\r\u0085\u2028\u2029])+"));
    // Skipping empty parts drops breaks at either end as well: two breaks, "a", a break and "b"
    // become "a b".
    QStringList pieces = snippet.split(breaks, Qt::SkipEmptyParts);
    const QString joined = pieces.join(QLatin1Char(' '));
    HighlightedText out;
    bool on = false;
    int runStart = 0;
    for (const QChar c : joined) {
        if (c == QChar(0x0002) || c == QChar(0x0003)) {
            // A run without text between its marks is dropped. A second start closes the run so
            // far and opens the next at the same place, so the two ranges touch and look like one.
            if (on && out.text.size() > runStart)
                out.runs.emplace_back(runStart, int(out.text.size()) - runStart);
            runStart = int(out.text.size());
            // A second start inside a run keeps highlighting.
            on = c == QChar(0x0002);
            continue;
        }
        out.text.append(c);
    }
    // A snippet cut off before its end mark still highlights up to the end of the text.
    if (on && out.text.size() > runStart)
        out.runs.emplace_back(runStart, int(out.text.size()) - runStart);
    return out;
}

// Shows a time for today and a date for other days, where today is the calendar day in `zone` and
// not the last 24 hours: a note changed at 23:50 shows its date at 00:10.
QString rowDate(Instant at, Instant now, const QTimeZone &zone)
{
    const QDateTime local = at.toDateTime().toTimeZone(zone);
    const QLocale locale;
    if (local.date() == now.toDateTime().toTimeZone(zone).date())
        return shortTime(locale, local.time());
    // The locale's long date without the weekday and with the short month name, made once
    // per locale rather than per row.
    static QString madeFor, medium;
    if (madeFor != locale.name() || medium.isEmpty()) {
        QString format = locale.dateFormat(QLocale::LongFormat);
        // For US English the long format "dddd, MMMM d, yyyy" loses its weekday here and becomes
        // "MMM d, yyyy" below. The result stays in statics without a lock, so this belongs on one
        // thread.
        format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
        medium = format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM")).trimmed();
        madeFor = locale.name();
    }
    return locale.toString(local.date(), medium);
}

// While searching, the selection isn't mentioned. Otherwise two or more selected notes are named
// against the whole, as in "3 of 40 notes selected"; a single one isn't worth the words and leaves
// "40 notes".
QString listSubtitle(qsizetype shown, bool searching, qsizetype selected)
{
    if (searching)
        return shown == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(shown);
    const QString base = shown == 1 ? QStringLiteral("1 note") : QStringLiteral("%1 notes").arg(shown);
    if (selected >= 2)
        return QStringLiteral("%1 of %2 selected").arg(selected).arg(base);
    return base;
}

QString listTitle(const NoteScope &scope, bool highRisk, const ScopeNames &names)
{
    // Comes before the scope, so that in this state the title names no notebook, stack, tag or
    // search.
    if (highRisk)
        return QStringLiteral("TovraNotes");
    switch (scope.scopeCase) {
    case NoteScope::Case::notebook: return names.notebook(scope.id);
    case NoteScope::Case::stack: return names.stack(scope.id);
    case NoteScope::Case::tag: return names.tag(scope.id);
    // A saved search that can't be found gets a general name. The notebook, stack and tag lookups
    // return plain text, which is shown as it comes, even when empty.
    case NoteScope::Case::savedSearch: return names.savedSearch(scope.id).value_or(QStringLiteral("Saved Search"));
    case NoteScope::Case::untagged: return QStringLiteral("Untagged");
    case NoteScope::Case::trash: return QStringLiteral("Trash");
    default: return QStringLiteral("All Notes");
    }
}

// sizeHint counts these lines to set a row's height, and paint draws the file and the meaning when
// there is at least one. Change the conditions in one place alone and the text no longer fits its
// row.
QStringList shownAttributions(const NoteItem &item, NoteListStyle style, bool searchShown)
{
    // A card names the file and the meaning whenever results show; a list row only above a
    // search snippet; a compact row never.
    if (style == NoteListStyle::compact || !searchShown || (style == NoteListStyle::list && !item.searchSnippet()))
        return {};
    QStringList lines;
    if (item.searchFile())
        lines << FoundInFile::text(*item.searchFile());
    if (!item.searchMeaning().empty())
        lines << FoundByMeaning::text(item.searchMeaning());
    return lines;
}

qreal PaperNoteBadge::size(const QFont &font, qreal dpi)
{
    // pixelSize() is -1 for a font set in points, so the size is then worked out at 72 points to
    // the inch. A font of 10 points at 96 dpi has 13.33 pixels, and 15 * 13.33 / 13 = 15.4 rounds
    // to a badge of 15.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72;
    return std::round(15 * pixels / 13);
}

// --- NoteListModel ---

NoteListModel::NoteListModel(const NoteListParts &parts, QObject *parent)
    : QAbstractListModel(parent), m_parts(parts)
{
    m_outside += connect(&m_parts->list, &NoteListController::itemsChanged, this, [this] {
        // While a search shows, the rows are its results and the list's own changes don't touch
        // them. Once the search is over, searchItemsChanged leads to reload(), which reads the
        // list afresh.
        if (!searching())
            reload();
    });
    m_outside += connect(&m_parts->list, &NoteListController::windowMoved, this, [this] {
        if (!searching())
            moved();
    });
    m_outside += connect(&m_parts->search, &SearchController::searchItemsChanged, this, &NoteListModel::reload);
    m_outside += connect(&NoteItem::changes(), &NoteItemChanges::changed, this, &NoteListModel::rowChanged);
    m_outside += connect(&m_parts->organization, &OrganizationController::notebooksChanged, this, &NoteListModel::namesChanged);
    m_outside += connect(&m_parts->organization, &OrganizationController::tagsChanged, this, &NoteListModel::namesChanged);
    reload();
}

void NoteListModel::setStyle(NoteListStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    // The search rows' descriptions name the attributions the style shows.
    if (m_showingResults && !m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::AccessibleDescriptionRole});
}

// Says what the search controller shows now, while m_showingResults says what the present rows
// were built from. The two can differ until reload() has run, so rowCount, item and row go by
// m_showingResults.
bool NoteListModel::searching() const
{
    return m_parts && m_parts->search.isShown();
}

void NoteListModel::reload()
{
    // Results that follow results are swapped in place. Entering a search, leaving it or reading
    // the list again resets the model, which makes the view drop its layout and selection.
    if (m_parts && searching() && m_showingResults) {
        swapResults(*m_parts->search.searchItems());
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_resultIndex.clear();
    m_showingResults = m_parts && searching();
    if (m_showingResults) {
        m_rows = *m_parts->search.searchItems();
        indexResults();
    }
    // Rows are int in Qt, so a longer list is cut at INT_MAX. While results show the count is 0,
    // as m_rows then holds the rows.
    m_listCount = m_parts && !m_showingResults ? int(std::min<std::int64_t>(m_parts->list.itemCount(), INT_MAX)) : 0;
    // Rows asked for earlier belong to the old list. The call that want() queued for them finds
    // nothing, or takes what was asked for since.
    m_wanted.reset();
    endResetModel();
}

// Maps a note's id to its place in the results, so that row() needs no walk through them. Should
// an id come twice, the later place replaces the earlier.
void NoteListModel::indexResults()
{
    m_resultIndex.clear();
    m_resultIndex.reserve(qsizetype(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_resultIndex.insert(m_rows[i]->id(), int(i));
}

// Expects m_rows to hold results already. From 5 rows to 3, rows 3 and 4 go and rows 0 to 2 are
// overwritten; from 2 to 5, rows 0 and 1 are overwritten and 2 to 4 are added. The two signals
// around it let the view ignore selection changes that come from removed rows.
void NoteListModel::swapResults(const std::vector<NoteItemPtr> &results)
{
    // A reset would drop the view's layout, selection and scroll position, which are all taken
    // again at once; the rows in common change in place and only the difference comes or goes.
    emit resultsAboutToBeSwapped();
    const int before = int(m_rows.size());
    const int after = int(results.size());
    // The index is made once, for the new rows; until then the old one still holds for the
    // old rows that remain (lookups check the row's bounds).
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(std::size_t(after));
        endRemoveRows();
    }
    const int common = std::min(before, after);
    std::copy(results.begin(), results.begin() + common, m_rows.begin());
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows.insert(m_rows.end(), results.begin() + before, results.end());
        // Made before endInsertRows(), because that call tells the view at once and its handler
        // looks selected notes up through row().
        indexResults();
        endInsertRows();
    } else {
        indexResults();
    }
    if (common > 0)
        emit dataChanged(index(0), index(common - 1));
    emit resultsSwapped();
}

// Follows the loaded window as it moves over the list. The count is settled first, then the rows
// that were loaded are announced, and windowMoved comes last, so whoever listens finds both in
// place.
void NoteListModel::moved()
{
    if (!m_parts)
        return;
    const NoteListController &list = m_parts->list;
    const int count = int(std::min<std::int64_t>(list.itemCount(), INT_MAX));
    // Only a page at the end changes the count here: the rows before keep their places.
    if (count > m_listCount) {
        beginInsertRows({}, m_listCount, count - 1);
        m_listCount = count;
        endInsertRows();
    } else if (count < m_listCount) {
        beginRemoveRows({}, count, m_listCount - 1);
        m_listCount = count;
        endRemoveRows();
    }
    // Only the rows that came: a view works out the place of every row it is told of.
    const auto [first, end] = list.movedRows();
    // movedRows() gives a half-open range, cut here to the rows the model has told of: 100 to 150
    // with a count of 120 announces rows 100 to 119.
    if (end > first && m_listCount > 0)
        emit dataChanged(index(int(std::min<std::int64_t>(first, m_listCount - 1))),
                         index(int(std::min<std::int64_t>(end, m_listCount) - 1)));
    emit windowMoved();
}

// Collects the rows found missing into one request. The first row asked for queues a call and
// later ones widen the range: 40, 41 and 57 become showRows(40, 57). It is queued because item()
// is called while painting, when rows must not change underneath the view.
void NoteListModel::want(int row) const
{
    const bool asked = m_wanted.has_value();
    m_wanted = asked ? std::pair(std::min(m_wanted->first, row), std::max(m_wanted->second, row)) : std::pair(row, row);
    if (asked)
        return;
    QMetaObject::invokeMethod(const_cast<NoteListModel *>(this), [this] {
        // Emptied before the rows are asked for, so that a row missed during showRows() queues a
        // call of its own. Without parts, or once a search shows, the request is dropped.
        const std::optional<std::pair<int, int>> wanted = std::exchange(m_wanted, std::nullopt);
        if (wanted && m_parts && !searching())
            m_parts->list.showRows(wanted->first, wanted->second);
    }, Qt::QueuedConnection);
}

// Reads the sources directly: the length of the results, or the list's own count without the cut
// at INT_MAX that rowCount has.
qsizetype NoteListModel::shownCount() const
{
    if (!m_parts)
        return 0;
    return searching() ? qsizetype(m_rows.size()) : qsizetype(m_parts->list.itemCount());
}

void NoteListModel::rowChanged(NoteItem *changed)
{
    // Any row of the process tells its changes here; only a shown one repaints.
    const int at = row(changed->id());
    // The object is compared and not just the id, as another object for the same note may report a
    // change that this row doesn't show.
    if (at >= 0 && item(at).get() == changed)
        emit dataChanged(index(at), index(at));
}

void NoteListModel::namesChanged()
{
    if (!m_parts)
        return;
    // Rows not loaded draw nothing yet; they read the names when they come.
    std::int64_t first = 0, end = std::int64_t(m_rows.size());
    if (!m_showingResults) {
        first = m_parts->list.windowStart();
        end = std::min<std::int64_t>(m_parts->list.windowEnd(), m_listCount);
    }
    if (end > first)
        emit dataChanged(index(int(first)), index(int(end - 1)));
}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_showingResults ? int(m_rows.size()) : m_listCount;
}

// Returns null for a place outside the rows and for a listed row not loaded yet; the latter also
// queues its loading. Callers take null as "nothing to show now". Code that just wants to look,
// such as keptRow and selectionEdited, asks the list's rowAt and so starts no loading.
NoteItemPtr NoteListModel::item(int row) const
{
    if (m_showingResults)
        return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)] : nullptr;
    if (!m_parts || row < 0 || row >= m_listCount)
        return nullptr;
    NoteItemPtr loaded = m_parts->list.rowAt(row);
    if (!loaded)
        want(row);
    return loaded;
}

int NoteListModel::row(const QString &noteID) const
{
    if (!m_parts)
        return -1;
    if (!m_showingResults) {
        const std::int64_t at = m_parts->list.position(noteID);
        // The controller may already know places that the model hasn't announced, so one at or
        // past m_listCount counts as not found.
        return at >= 0 && at < m_listCount ? int(at) : -1;
    }
    const int at = m_resultIndex.value(noteID, -1);
    // During swapResults the index can lag behind the rows. The place is therefore checked against
    // the bounds, and the row there has to carry the id asked for.
    return at >= 0 && at < int(m_rows.size()) && m_rows[std::size_t(at)]->id() == noteID ? at : -1;
}

QString NoteListModel::accessibleMarks(const NoteItem &row) const
{
    // The marks follow the order in which they are painted: pin, paper badge, attributions, tags.
    QStringList marks;
    if (row.isPinned())
        marks << PinMark::accessibleName;
    if (row.bodyKind() == BodyKind::paper)
        marks << PaperNoteBadge::accessibleName;
    // The lines that say how a search found the note, as the row shows them.
    marks << shownAttributions(row, m_style, searching());
    if (m_parts) {
        const OrganizationController &organization = m_parts->organization;
        const TagChipRow chips = TagChipRow::make(row.tagIDs(), [&](const QString &id) { return organization.tag(id); });
        if (!chips.isEmpty())
            marks << chips.accessibleLabel;
    }
    return marks.join(QStringLiteral(", "));
}

// The delegate paints from item() and not from these roles, so a new mark on a row needs a word in
// accessibleMarks as well to reach a screen reader. A row not loaded answers with nothing.
QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    const NoteItemPtr row = item(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole: return row->displayTitle();
    case Qt::AccessibleDescriptionRole: return accessibleMarks(*row);
    case IDRole: return row->id();
    default: return {};
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList NoteListModel::mimeTypes() const
{
    return {QLatin1String(noteReferenceType)};
}

QMimeData *NoteListModel::mimeData(const QModelIndexList &indexes) const
{
    // The first dragged row stands for the drag, and the list's targets() names the notes that go
    // along, as for the row's menu. Null means there is nothing to drag. The caller owns the
    // object returned.
    const NoteItemPtr row = indexes.isEmpty() ? nullptr : item(indexes.first().row());
    if (!row || !m_parts)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QLatin1String(noteReferenceType), encodeNoteDrag(m_parts->list.targets(row->id())));
    return data;
}

QString NoteListModel::dragTitle(const NoteItem &row) const
{
    const std::size_t targets = m_parts ? m_parts->list.targets(row.id()).size() : 1;
    // One note drags under its title, three as "3 notes"; the count comes from the same targets()
    // that mimeData encodes.
    return targets < 2 ? row.displayTitle() : QString::number(targets) + QStringLiteral(" notes");
}


// --- NoteRowDelegate ---

namespace noterows {

constexpr int horizontalInset = 10;
// A card: its inset above and below, the space between its lines, its cover's side.
constexpr int cardInset = 6;
constexpr int cardLineGap = 4;
constexpr int coverSide = 64;
// Row content sits inside the selection shape, which is inset 10 from the row's edges.
constexpr int contentInset = NoteRowBackground::horizontalInset + 8;
// Carries the text that a chosen suggestion puts into the field, which can differ from the label
// its row shows.
constexpr int suggestionCompletionRole = Qt::UserRole + 1;

// Scales the size in points, so `base` has to be a font set in points.
QFont listFont(const QFont &base, double factor, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// The system's time zone, looked up again at most once a second: each lookup reads the
// system's settings, and a list paints many rows at once.
const QTimeZone &systemZone()
{
    static QTimeZone zone;
    // A default timer has already expired, so the first call looks the zone up.
    static QDeadlineTimer fresh;
    if (fresh.hasExpired() || !zone.isValid()) {
        zone = QTimeZone::systemTimeZone();
        fresh.setRemainingTime(1000);
    }
    return zone;
}

// The text below the title when no search snippet is shown.
QString plainSnippet(const NoteItem &item)
{
    if (!item.snippet().isEmpty())
        return item.snippet();
    return item.bodyKind() == BodyKind::paper ? QStringLiteral("Handwritten pages") : QStringLiteral("No additional text");
}

// Text laid out for a row: its lines, the last one elided into a layout of its own when text
// follows it, and the height used.
struct LaidOutText {
    QTextLayout layout;
    std::unique_ptr<QTextLayout> elided;
    qreal height = 0;
};

// Names what decides a laid-out text: font, width, line count, highlighted runs and the text
// itself. The plain text colour isn't part of it, since drawLines sets that as the pen when
// painting; a run brings its own colour inside the layout, so that one must be in the key.
QString layoutKey(const QString &text, const QVector<QTextLayout::FormatRange> &formats, const QFont &font,
                  qreal width, int lines)
{
    QString key = font.key() + QLatin1Char('|') + QString::number(width, 'f', 2) + QLatin1Char('|')
        + QString::number(lines);
    for (const QTextLayout::FormatRange &range : formats)
        key += QStringLiteral("|%1,%2,%3,%4")
                   .arg(range.start)
                   .arg(range.length)
                   .arg(range.format.fontWeight())
                   .arg(range.format.foreground().color().rgba());
    // The text comes last, behind a separator, so its length and content can't shift the fields in
    // front of it.
    return key + QChar(0x1f) + text;
}

// Breaks the text at words, or inside a word too long for the width, and stops after `lines`
// lines. If text is left over, the last line gets a second layout holding its elided form, and
// drawLines draws that one in its place.
std::unique_ptr<LaidOutText> layOut(const QString &text, const QVector<QTextLayout::FormatRange> &formats,
                                    const QFont &font, qreal width, int lines)
{
    auto laid = std::make_unique<LaidOutText>();
    QTextLayout &layout = laid->layout;
    layout.setText(text);
    layout.setFont(font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    while (layout.lineCount() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, laid->height));
        laid->height += line.height();
    }
    layout.endLayout();
    if (layout.lineCount() == 0)
        return laid;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    // The last line reaches the end of the text, so nothing was cut and no elided form is needed.
    if (last.textStart() + last.textLength() >= text.size())
        return laid;
    // The line's text and the word that didn't fit overflow the width already: eliding a
    // longer rest would measure text that is never shown.
    qsizetype end = last.textStart() + last.textLength();
    while (end < text.size() && text.at(end).isSpace())
        ++end;
    // With "one two three four" and a last line "one two ", the end starts at 8 and moves to 13,
    // behind "three". That stretch and one character more are too wide for the line, so eliding
    // yields something like "one two th…" without measuring "four".
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString rest = QFontMetricsF(font).elidedText(text.mid(last.textStart(), end + 1 - last.textStart()),
                                                        Qt::ElideRight, width);
    laid->elided = std::make_unique<QTextLayout>(rest, font);
    laid->elided->setCacheEnabled(true);
    laid->elided->beginLayout();
    QTextLine line = laid->elided->createLine();
    line.setPosition(QPointF(0, 0));
    laid->elided->endLayout();
    return laid;
}

// Lays `text` out in at most `lines` lines of `width`, eliding the last; returns the height used.
// Layouts are kept by what they hold, so that painting the same rows again shapes no text.
int drawLines(QPainter *painter, const QString &text, const QVector<QTextLayout::FormatRange> &formats,
              const QFont &font, const QColor &color, QPointF at, qreal width, int lines)
{
    // Holds up to 400 layouts, each at a cost of 1, and owns them. A pointer from it stays valid
    // until a later insertion pushes its entry out, so it is used within this call and not kept.
    static QCache<QString, LaidOutText> laidOut(400);
    const QString key = layoutKey(text, formats, font, width, lines);
    LaidOutText *laid = laidOut.object(key);
    if (!laid) {
        laid = layOut(text, formats, font, width, lines).release();
        laidOut.insert(key, laid);
    }
    const QTextLayout &layout = laid->layout;
    painter->save();
    painter->setPen(color);
    painter->setFont(font);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The elided layout has a single line at its own origin, so the place of the line it
        // stands for is added.
        if (laid->elided && i == layout.lineCount() - 1)
            laid->elided->lineAt(0).draw(painter, at + line.position());
        else
            line.draw(painter, at);
    }
    painter->restore();
    // Rounded up once for the whole block. sizeHint adds up a card's height the same way, and the
    // two have to agree.
    return int(std::ceil(laid->height));
}

// One attribution line: the symbol, then the text elided to the width; returns its box.
QRectF drawAttribution(QPainter *painter, const QString &symbol, const QString &text, Qt::TextElideMode elide,
                       const QFont &font, const QColor &color, const QRectF &at)
{
    const QFontMetricsF metrics(font);
    // The height is the font's, so `at` gives just the left edge, the top and the width; callers
    // pass a height of 0. At a height of 14 the symbol is 12 wide and the text starts 16 from the
    // left.
    const qreal height = metrics.height();
    drawListSymbol(painter, symbol, QRectF(at.left(), at.top() + 1, height - 2, height - 2), color);
    const qreal textLeft = at.left() + height + 2;
    const qreal width = std::max<qreal>(0, at.right() - textLeft);
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(QRectF(textLeft, at.top(), width, height), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, elide, width));
    painter->restore();
    return QRectF(at.left(), at.top(), at.width(), height);
}

void drawPaperGlyph(QPainter *painter, QRectF box, const QColor &color)
{
    const PaperNoteGlyph::Paths glyph = PaperNoteGlyph::paths(box);
    // Line widths are given for a glyph 24 units wide and scaled with the box: a badge of 15 gives
    // a factor of 0.625. Grid, sheet and scribble are drawn in that order, the later ones on top.
    const qreal u = box.width() / 24;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    QColor grid = color;
    grid.setAlphaF(PaperNoteGlyph::gridOpacity);
    painter->setPen(QPen(grid, PaperNoteGlyph::gridWidth * u));
    painter->drawPath(glyph.grid);
    painter->setPen(QPen(color, PaperNoteGlyph::sheetWidth * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter->drawPath(glyph.sheet);
    painter->setPen(QPen(color, PaperNoteGlyph::scribbleWidth * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(glyph.scribble);
    painter->restore();
}

// The suggestion list's rows. A new offer changes the rows in place: the rows in common are
// told changed once, only the difference comes or goes, so the popup keeps its rows.
class SuggestionRows : public QAbstractListModel {
public:
    struct Row {
        QString text;
        QIcon icon;
        QString completion; // empty for a section header, which can't be chosen
        bool header = false;
        bool operator==(const Row &other) const
        {
            // QIcon has no comparison of its own, so the cache key stands in. It works because
            // offerSuggestions takes icons from m_symbolIcons, where one symbol keeps one icon
            // until the colour changes.
            return header == other.header && text == other.text && completion == other.completion
                && icon.cacheKey() == other.icon.cacheKey();
        }
    };

    using QAbstractListModel::QAbstractListModel;

    void setLook(const QFont &headerFont, int rowHeight)
    {
        m_headerFont = headerFont;
        m_rowHeight = rowHeight;
    }

    // Going from 6 rows to 4 with only row 2 different removes rows 4 and 5 and reports row 2.
    // Several changed rows are reported as one range from the first to the last, unchanged ones
    // between them included.
    void setRows(std::vector<Row> rows)
    {
        const int before = int(m_rows.size());
        const int after = int(rows.size());
        if (after < before) {
            beginRemoveRows({}, after, before - 1);
            m_rows.resize(std::size_t(after));
            endRemoveRows();
        }
        int firstChanged = -1, lastChanged = -1;
        for (int i = 0; i < std::min(before, after); ++i) {
            if (m_rows[std::size_t(i)] == rows[std::size_t(i)])
                continue;
            m_rows[std::size_t(i)] = std::move(rows[std::size_t(i)]);
            if (firstChanged < 0)
                firstChanged = i;
            lastChanged = i;
        }
        if (after > before) {
            beginInsertRows({}, before, after - 1);
            m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin() + before),
                          std::make_move_iterator(rows.end()));
            endInsertRows();
        }
        if (firstChanged >= 0)
            emit dataChanged(index(firstChanged), index(lastChanged));
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return Qt::NoItemFlags;
        // A header has no flags at all, so it can be neither clicked nor selected; stepSuggestion
        // looks for the selectable flag to pass over it.
        return m_rows[std::size_t(index.row())].header ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const Row &row = m_rows[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return row.text;
        case Qt::DecorationRole: return row.header ? QVariant() : QVariant(row.icon);
        case Qt::FontRole: return row.header ? QVariant(m_headerFont) : QVariant();
        // One height for headers and entries: the popup sizes itself by its first row.
        case Qt::SizeHintRole: return QSize(0, m_rowHeight);
        case Qt::ToolTipRole: return row.header ? QVariant() : QVariant(row.completion);
        case suggestionCompletionRole: return row.header ? QVariant() : QVariant(row.completion);
        default: return {};
        }
    }

private:
    std::vector<Row> m_rows;
    QFont m_headerFont;
    int m_rowHeight = 22;
};

} // namespace noterows
using namespace noterows;

NoteRowDelegate::NoteRowDelegate(const NoteListParts &parts, QObject *parent)
    : QStyledItemDelegate(parent), m_parts(parts)
{
    // A cover that had no picture is asked for again once its attachment changed (imported,
    // downloaded, synced in).
    m_outside += connect(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange, this,
            [this](const QVariantMap &info) {
                bool again = false;
                for (const QString &id : info.value(QStringLiteral("ids")).toStringList()) {
                    // A null picture in the cache means "asked for and not found". Just those are
                    // forgotten here; coverArrived then repaints the rows, and coverFor asks for
                    // them anew. A picture that did load is kept.
                    if (const QImage *picture = m_covers.object(id); picture && picture->isNull()) {
                        m_covers.remove(id);
                        again = true;
                    }
                }
                if (again)
                    emit coverArrived();
            });
}

bool NoteRowDelegate::searchShown() const
{
    return m_parts && m_parts->search.isShown();
}

// In a notebook's own list its name would be the same on row after row, so it is left out there,
// unless a search shows.
bool NoteRowDelegate::showsNotebook() const
{
    return !m_parts || m_parts->list.scope().scopeCase != NoteScope::Case::notebook || searchShown();
}

int NoteRowDelegate::attributionLines(const NoteItem &item) const
{
    return int(shownAttributions(item, m_style, searchShown()).size());
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measured once per font: search results ask for every row's size at each change.
    if (!m_heights || m_heights->font != option.font) {
        const qreal chipLine = TagChips::height(listFont(option.font, 0.8));
        // Whole heights serve the list and compact rows, real ones the cards, where a block is
        // rounded up as one: two title lines of 17.4 take ceil(34.8) = 35 and not 2 * 18 = 36.
        m_heights = Heights{option.font,
                            QFontMetrics(listFont(option.font, 1.0, true)).height(),
                            QFontMetrics(listFont(option.font, 0.95)).height(),
                            QFontMetrics(listFont(option.font, 0.85)).height(),
                            int(std::ceil(chipLine)) + 4,
                            QFontMetricsF(listFont(option.font, 1.0, true)).height(),
                            QFontMetricsF(listFont(option.font, 0.95)).height(),
                            QFontMetricsF(listFont(option.font, 0.85)).height(),
                            chipLine};
    }
    const Heights &h = *m_heights;
    const auto *rows = qobject_cast<const NoteListModel *>(index.model());
    const NoteItemPtr item = rows ? rows->item(index.row()) : nullptr;
    const int attributionCount = item ? attributionLines(*item) : 0;
    const int attributions = attributionCount * h.caption;
    switch (m_style) {
    case NoteListStyle::compact: return {200, h.title + 10};
    case NoteListStyle::cards: {
        // Every row is as tall as the tallest card: a title of two lines, four snippet lines
        // and the chips' line, each block as paint rounds it up, lines 4 apart.
        const qreal column = std::ceil(2 * h.titleLine) + cardLineGap
            + attributionCount * (h.captionLine + cardLineGap) + std::ceil(4 * h.bodyLine) + cardLineGap
            + std::ceil(h.captionLine) + cardLineGap + h.chipLine;
        // The cover's 64 is the least height; a taller text column decides otherwise. The inset of
        // 6 is added above and below, so a card has at least 76.
        return {200, int(std::ceil(std::max<qreal>(coverSide, column))) + 2 * cardInset};
    }
    // With a title of 18, snippet lines of 16, a caption of 14 and no attribution this gives 18 +
    // 32 + 14 + 9 + 8 + 6 = 87. The snippet has its two lines reserved even when its text is
    // shorter.
    default: return {200, h.title + attributions + 2 * h.body + h.caption + 3 * 3 + 8 + 6};
    }
}

// Works from the boxes that paint last recorded for the note, in the view's own coordinates, so a
// row not painted yet has no help. The paper and search checks come first, since a box can outlive
// what it was recorded for.
QString NoteRowDelegate::helpAt(const QPoint &at, const QModelIndex &index) const
{
    const auto *rows = qobject_cast<const NoteListModel *>(index.model());
    const NoteItemPtr item = rows ? rows->item(index.row()) : nullptr;
    if (!item)
        return {};
    if (item->bodyKind() == BodyKind::paper) {
        const auto badge = m_badges.constFind(item->id());
        if (badge != m_badges.cend() && badge->contains(at))
            return PaperNoteBadge::help;
    }
    if (!searchShown() || item->searchMeaning().empty())
        return {};
    const auto line = m_meaningLines.constFind(item->id());
    return line != m_meaningLines.cend() && line->contains(at) ? FoundByMeaning::help : QString();
}

// Nothing means the cache holds no answer for this picture; a null image means it was asked for
// and not found.
std::optional<QImage> NoteRowDelegate::cover(const QString &resourceID) const
{
    const QImage *picture = m_covers.object(resourceID);
    return picture ? std::optional<QImage>(*picture) : std::nullopt;
}

// Expects a note with a cover id, which paint checks beforehand. It returns at once with what is
// at hand: the picture, the one shown before it, or a null image that drawCover turns into the
// placeholder.
QImage NoteRowDelegate::coverFor(const NoteItem &item) const
{
    const QString id = *item.coverResourceID();
    if (const QImage *picture = m_covers.object(id)) {
        m_shownCovers.insert(item.id(), id);
        return *picture;
    }
    if (!m_coversLoading.contains(id) && m_parts && m_parts->coverPicture) {
        // Rows are painted many times while a picture loads; the entry keeps that from starting a
        // request per paint.
        m_coversLoading.insert(id);
        auto *self = const_cast<NoteRowDelegate *>(this);
        whenFinished(self, m_parts->coverPicture(id), [self, id](QFuture<std::optional<QImage>> finished) {
            QImage picture;
            try {
                picture = resultOf(finished).value_or(QImage());
            } catch (...) {
                // Not found or not decodable: the placeholder stays, and nothing is said.
            }
            self->m_coversLoading.remove(id);
            // A failure is kept as a null picture, so it isn't asked for again at the next paint.
            // The cost is the picture's size in bytes, at least 1 as a null one has none. It goes
            // in before the signal, so that the repaint finds it.
            self->m_covers.insert(id, new QImage(picture), std::max<qsizetype>(1, picture.sizeInBytes()));
            emit self->coverArrived();
        });
    }
    // The picture shown before stays while the new one loads.
    const auto before = m_shownCovers.constFind(item.id());
    // Looks up the last picture this note was painted with, which may have left the cache
    // meanwhile.
    if (before != m_shownCovers.cend())
        if (const QImage *picture = m_covers.object(*before))
            return *picture;
    return {};
}

void NoteRowDelegate::drawCover(QPainter *painter, const QRectF &square, const QImage &picture,
                                const QColor &placeholder) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(square, 6, 6);
    if (picture.isNull()) {
        painter->fillPath(clip, placeholder);
    } else {
        // Filling the square, the overflow cut off: the shorter side spans it.
        const QSizeF size = QSizeF(picture.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 200 x 100 scaled to cover a square of 64 becomes 128 x 64. Centred, it
        // sticks out 32 on the left and on the right, and the clip cuts both off.
        const QRectF target(square.center().x() - size.width() / 2, square.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter->setClipPath(clip);
        painter->drawImage(target, picture);
    }
    painter->restore();
}

bool NoteRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip) {
        const QString help = helpAt(event->pos(), index);
        if (help.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), help, view);
        // A tooltip request ends here even without a help text, so the base class doesn't show one
        // of its own; hiding the old one matters when the pointer leaves the badge.
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void NoteRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *rows = qobject_cast<const NoteListModel *>(index.model());
    const NoteItemPtr item = rows ? rows->item(index.row()) : nullptr;
    if (!item || !m_parts)
        return;
    const QPalette &palette = option.palette;
    // The highlight follows the presentation's selection and not option.state, so it is right even
    // where the view's selection hasn't caught up.
    NoteRowBackground::paint(painter, option.rect, m_parts->presentation.selection().contains(item->id()), palette);

    const QColor primary = palette.color(QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.62);
    QColor tertiary = primary;
    tertiary.setAlphaF(0.45);
    const QColor accent = palette.color(QPalette::Highlight);
    const QFont headline = listFont(option.font, 1.0, true);
    const QFont sub = listFont(option.font, 0.95);
    const QFont caption = listFont(option.font, 0.85);
    const bool cards = m_style == NoteListStyle::cards;
    const qreal left = option.rect.left() + contentInset;
    const qreal right = option.rect.right() - contentInset;
    qreal y = option.rect.top() + (cards ? cardInset : 4);
    // Nothing of a row reaches into the next.
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    // Restores the painter on whichever way out is taken, the early return of a compact row
    // included.
    const std::unique_ptr<QPainter, void (*)(QPainter *)> restore(painter, [](QPainter *p) { p->restore(); });

    const bool cover = cards && item->coverResourceID();
    // Text beside a cover ends 10 before it. The space is kept while the picture still loads, so
    // the lines don't break anew when it arrives.
    const qreal textRight = cover ? right - coverSide - 10 : right;

    // Title line: pin, paper badge, title; a compact row's items further apart.
    const qreal gap = m_style == NoteListStyle::compact ? 6 : 4;
    const QFontMetricsF titleMetrics(headline);
    qreal x = left;
    const qreal lineHeight = titleMetrics.height();
    if (item->isPinned()) {
        const qreal size = std::round(lineHeight * 0.8);
        PinMark::paint(painter, QRectF(x, y + (lineHeight - size) / 2, size, size), palette);
        // Each mark moves x on, and the title starts where the marks end; the lines below go back
        // to `left`.
        x += size + gap;
    }
    if (item->bodyKind() == BodyKind::paper) {
        const qreal side = PaperNoteBadge::size(option.font, painter->device()->logicalDpiY());
        const QRectF badge(x, y + (lineHeight - side) / 2, side, side);
        drawPaperGlyph(painter, badge, accent);
        // Recorded for helpAt, which has no other way to know where the badge landed.
        m_badges.insert(item->id(), badge.toAlignedRect());
        x += side + gap;
    }
    const QColor titleColor = item->title().isEmpty() ? secondary : primary;
    const QString date = rowDate(item->updatedAt(), Instant::now(), systemZone());
    if (m_style == NoteListStyle::compact) {
        const QFontMetricsF captionMetrics(caption);
        const qreal dateWidth = captionMetrics.horizontalAdvance(date);
        painter->setFont(caption);
        painter->setPen(tertiary);
        painter->drawText(QRectF(right - dateWidth, option.rect.top(), dateWidth, option.rect.height()),
                          Qt::AlignVCenter | Qt::AlignRight, date);
        painter->setFont(option.font);
        painter->setPen(titleColor);
        // The date keeps its full width, and the title gets what is left less 8, or nothing in a
        // very narrow column. Both are centred in the row's height, and a compact row ends here.
        const qreal width = std::max<qreal>(0, right - dateWidth - 8 - x);
        painter->drawText(QRectF(x, option.rect.top(), width, option.rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(option.font).elidedText(item->displayTitle(), Qt::ElideRight, width));
        return;
    }
    // y moves on by the height really used, so a card with a one-line title pulls its snippet up.
    // The row stays as tall as sizeHint made it and the spare room falls to the bottom.
    y += drawLines(painter, item->displayTitle(), {}, headline, titleColor, QPointF(x, y), textRight - x,
                   cards ? 2 : 1);
    y += cards ? cardLineGap : 3;

    // Attributions and snippet; a card's are lines of their own.
    const qreal attributionGap = cards ? cardLineGap : 0;
    const bool searched = searchShown() && item->searchSnippet();
    const bool attributed = attributionLines(*item) > 0;
    // The same file and meaning that shownAttributions lists, in the same order. A long file name
    // is cut in the middle, which keeps its ending readable.
    if (attributed && item->searchFile()) {
        y += drawAttribution(painter, FoundInFile::symbol, FoundInFile::text(*item->searchFile()), Qt::ElideMiddle,
                             caption, secondary, QRectF(left, y, textRight - left, 0)).height()
            + attributionGap;
    }
    if (attributed && !item->searchMeaning().empty()) {
        const QRectF line = drawAttribution(painter, FoundByMeaning::symbol, FoundByMeaning::text(item->searchMeaning()),
                                            Qt::ElideRight, caption, secondary, QRectF(left, y, textRight - left, 0));
        m_meaningLines.insert(item->id(), line.toAlignedRect());
        y += line.height() + attributionGap;
    }
    const int snippetLines = cards ? 4 : 2;
    if (searched) {
        // Runs count in the cleaned text and fit the text drawn here, so nothing may be trimmed or
        // simplified in between; the plain snippet below has no runs and can be.
        const HighlightedText text = highlight(*item->searchSnippet());
        QVector<QTextLayout::FormatRange> formats;
        for (const auto &[start, length] : text.runs) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            bold.setForeground(primary);
            formats.append({start, length, bold});
        }
        y += drawLines(painter, text.text, formats, sub, secondary, QPointF(left, y), textRight - left, snippetLines);
    } else {
        y += drawLines(painter, plainSnippet(*item).simplified(), {}, sub, secondary, QPointF(left, y),
                       textRight - left, snippetLines);
    }
    y += cards ? cardLineGap : 3;

    // Detail line: date, notebook, tags.
    QString detail = date;
    if (showsNotebook()) {
        const QString notebook = m_parts->organization.notebookName(item->notebookID());
        if (!notebook.isEmpty())
            detail += QStringLiteral("  ·  ") + notebook;
    }
    const TagChipRow chips = TagChipRow::make(item->tagIDs(), [this](const QString &id) {
        return m_parts->organization.tag(id);
    });
    const QFont caption2 = listFont(option.font, 0.8);
    y += drawLines(painter, detail, {}, caption, tertiary, QPointF(left, y), textRight - left, 1);
    if (!chips.isEmpty()) {
        if (cards) {
            TagChips::paint(painter, chips, QPointF(left, y + cardLineGap), caption2, palette, secondary,
                            textRight - left);
        } else {
            // Beside the detail text, on its line.
            const qreal used = QFontMetricsF(caption).horizontalAdvance(detail) + 6;
            const qreal chipHeight = TagChips::height(caption2);
            // drawLines has already moved y below the detail line, so the line's top is found by
            // going back one caption height; the chips are then centred on it.
            const qreal lineTop = y - QFontMetricsF(caption).height();
            const qreal top = lineTop + (QFontMetricsF(caption).height() - chipHeight) / 2;
            TagChips::paint(painter, chips, QPointF(left + used, top), caption2, palette, secondary,
                            textRight - left - used);
        }
    }

    if (cover) {
        QColor placeholder = primary;
        placeholder.setAlphaF(0.1);
        // The cover hangs from the card's top edge and doesn't move with the text beside it.
        drawCover(painter, QRectF(right - coverSide, option.rect.top() + cardInset, coverSide, coverSide),
                  coverFor(*item), placeholder);
    }
}

// --- NoteListView ---

NoteListView::NoteListView(const NoteListParts &parts, QWidget *parent) : QWidget(parent), m_parts(parts)
{
    setObjectName(QStringLiteral("noteListView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(horizontalInset - 4, 6, horizontalInset - 4, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    m_search->setText(parts.search.searchText());
    // textEdited comes from typing and not from setText, so text set by the code below isn't sent
    // back to the search.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_parts)
            m_parts->search.setSearchText(text);
    });
    m_outside += connect(&parts.search, &SearchController::searchTextChanged, this, [this] {
        // Comparing first leaves the field alone when the change came from typing; setting the
        // same text again would move the caret to the end.
        if (m_parts && m_search->text() != m_parts->search.searchText()) {
            // Changed from elsewhere (a scope, a menu): nothing the user is typing to complete.
            m_offering = false;
            m_search->setText(m_parts->search.searchText());
            offerSuggestions();
        }
    });
    m_suggestionModel = new SuggestionRows(this);
    m_completer = new QCompleter(m_suggestionModel, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCompletionRole(suggestionCompletionRole);
    m_completer->setMaxVisibleItems(18);
    // Not the field's own completer: that one would put a highlighted entry into the field
    // while the user only moves through the list.
    m_completer->setWidget(m_search);
    auto *popup = new QListView;
    popup->setObjectName(QStringLiteral("suggestions"));
    popup->setUniformItemSizes(true);
    m_completer->setPopup(popup);
    // Installed after setPopup, which lets the completer install its own filter: the filter
    // installed last is asked first, so eventFilter sees keys and presses ahead of the completer.
    popup->installEventFilter(this);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            [this](const QModelIndex &index) { chooseSuggestion(index.data(suggestionCompletionRole).toString()); });
    // Connected after the handler that passes the text to the search. Slots run in the order they
    // were connected, so suggestions() already reads the new text.
    connect(m_search, &QLineEdit::textEdited, this, [this] {
        m_offering = true;
        offerSuggestions();
    });
    for (auto changed : {&OrganizationController::tagsChanged, &OrganizationController::notebooksChanged,
                         &OrganizationController::stacksChanged, &OrganizationController::savedSearchesChanged})
        m_outside += connect(&parts.organization, changed, this, &NoteListView::offerSuggestions);
    // New results fill the suggestions after the rows are painted, so the list comes first; a
    // list that isn't painted soon (hidden, or no rows) fills them a moment later.
    m_suggestionsFallback = new QTimer(this);
    m_suggestionsFallback->setSingleShot(true);
    m_suggestionsFallback->setInterval(50);
    connect(m_suggestionsFallback, &QTimer::timeout, this, [this] {
        m_suggestionsDue = false;
        offerSuggestions();
    });
    m_outside += connect(&parts.search, &SearchController::searchItemsChanged, this, [this] {
        // Whichever comes first, the next paint of the rows or the timer, clears the flag and
        // fills the suggestions. A new result starts the 50 ms again.
        m_suggestionsDue = true;
        m_suggestionsFallback->start();
    });
    // Each raise of the request asks once; its value at start is not one.
    m_outside += connect(&parts.presentation, &PresentationController::searchFocusRequestChanged, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(horizontalInset - 4, 4, horizontalInset - 4, 0);
    // Save Search leads the bar while results show.
    m_saveSearch = new QToolButton(this);
    m_saveSearch->setObjectName(QStringLiteral("saveSearch"));
    m_saveSearch->setText(QStringLiteral("Save Search"));
    m_saveSearch->setToolTip(QStringLiteral("Save this search"));
    connect(m_saveSearch, &QToolButton::clicked, this, &NoteListView::askSaveSearch);
    tools->addWidget(m_saveSearch);
    const std::tuple<QString, QString, void (NoteListView::*)(QMenu *)> menus[] = {
        {QStringLiteral("View"), QStringLiteral("List, compact or cards"), &NoteListView::fillStyleMenu},
        {QStringLiteral("Filter"), QStringLiteral("Filter notes"), &NoteListView::fillFilterMenu},
        {QStringLiteral("Sort"), QStringLiteral("Sort notes"), &NoteListView::fillSortMenu}};
    for (const auto &[title, help, fill] : menus) {
        auto *button = new QToolButton(this);
        button->setObjectName(title.toLower() + QStringLiteral("Menu"));
        // The text isn't shown, yet showMenuSymbols picks the icon by it: menuSymbol knows "view",
        // "filter" and "sort". Renaming a title here means changing it there too.
        button->setText(title);
        button->setToolTip(help);
        button->setPopupMode(QToolButton::InstantPopup);
        // The symbol alone, as the column is narrow; the title is its name for screen readers.
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAccessibleName(title);
        m_menuButtons.push_back(button);
        auto *menu = new QMenu(button);
        // Filled each time it opens, so the check marks show the state of that moment and nothing
        // has to keep a closed menu up to date.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, fill = fill] { (this->*fill)(menu); });
        button->setMenu(menu);
        tools->addWidget(button);
    }
    tools->addStretch();
    // A glyph each, as the column is narrow; the label is the accessible name.
    const std::tuple<QString, QString, QString, QString, QFuture<void> (NoteController::*)()> creators[] = {
        {QStringLiteral("newNote"), QStringLiteral("New Note"), QStringLiteral("+"), QStringLiteral("New Note (Ctrl+N)"),
         &NoteController::newNote},
        {QStringLiteral("newPaperNote"), QStringLiteral("New Paper Note"), QStringLiteral("\u270E"),
         QStringLiteral("New Paper Note (Ctrl+Alt+N): handwritten pages"), &NoteController::newPaperNote}};
    for (const auto &[name, label, glyph, help, create] : creators) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(glyph);
        button->setAccessibleName(label);
        button->setToolTip(help);
        connect(button, &QToolButton::clicked, this, [this, create = create] {
            if (m_parts)
                (m_parts->notes.*create)();
        });
        tools->addWidget(button);
        // Kept by itself because showPaperButtons shows or hides it with the feature.
        if (create == &NoteController::newPaperNote)
            m_newPaper = button;
    }
    layout->addLayout(tools);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setContentsMargins(horizontalInset, 6, horizontalInset, 6);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_subtitle);
    m_filterBar = new FilterBar(parts.list, parts.organization, this);
    layout->addWidget(m_filterBar);

    m_pages = new QStackedWidget(this);
    m_rowModel = new NoteListModel(parts, this);
    m_delegate = new NoteRowDelegate(parts, this);
    m_outside += connect(m_delegate, &NoteRowDelegate::coverArrived, this, [this] {
        if (m_rows)
            m_rows->viewport()->update();
    });
    m_rows = new NoteRowsView(m_pages);
    m_rows->setObjectName(QStringLiteral("rows"));
    m_rows->setModel(m_rowModel);
    m_rows->setItemDelegate(m_delegate);
    m_rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_rows->setUniformRowHeights(true);
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_rows->setDragEnabled(true);
    m_rows->setDragDropMode(QAbstractItemView::DragOnly);
    m_rows->dragTitle = [model = m_rowModel](const QModelIndex &index) {
        const NoteItemPtr row = model->item(index.row());
        return row ? model->dragTitle(*row) : QString();
    };
    m_pages->addWidget(m_rows);

    m_empty = new QWidget(m_pages);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->addStretch();
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("title"));
    QFont bold = m_emptyTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_emptyTitle->setFont(bold);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    empty->addWidget(m_emptyTitle);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("description"));
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);
    m_emptyAction = new QPushButton(m_empty);
    m_emptyAction->setObjectName(QStringLiteral("action"));
    empty->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    m_emptyPaper = new QPushButton(QStringLiteral("New Paper Note"), m_empty);
    m_emptyPaper->setObjectName(QStringLiteral("paperAction"));
    empty->addWidget(m_emptyPaper, 0, Qt::AlignHCenter);
    connect(m_emptyPaper, &QPushButton::clicked, this, [this] {
        if (m_parts)
            m_parts->notes.newPaperNote();
    });
    empty->addStretch();
    connect(m_emptyAction, &QPushButton::clicked, this, [this] {
        if (!m_parts)
            return;
        // refresh() labels the button by the same test, "Clear Filters" or "New Note", and hides
        // it for an empty search or trash. Label and action have to change together.
        if (m_parts->list.filters().isOn())
            m_parts->list.setFilters(ListFilters{});
        else
            m_parts->notes.newNote();
    });
    m_pages->addWidget(m_empty);
    layout->addWidget(m_pages, 1);

    m_rows->installEventFilter(this);
    m_search->installEventFilter(this);
    // Files dropped anywhere on the column, the rows included.
    setAcceptDrops(true);
    // The rows are set to drag only, which has the view refuse drops, so its viewport is told to
    // take them again. eventFilter then hands its drag events to this widget's handlers.
    m_rows->viewport()->setAcceptDrops(true);
    m_rows->viewport()->installEventFilter(this);
    m_empty->installEventFilter(this);
    m_rows->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_rows, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A click below the last row, or on one not loaded, gives no item and opens no menu. The
        // item is held during this call alone, so rowMenu copies what its actions need.
        const NoteItemPtr item = m_rowModel->item(m_rows->indexAt(at).row());
        if (!item)
            return;
        QMenu *menu = rowMenu(*item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_rows->viewport()->mapToGlobal(at));
    });

    // Rows that go while results are swapped are no choice of the user's: the selection is
    // shown again from the presentation afterwards.
    m_outside += connect(m_rowModel, &NoteListModel::resultsAboutToBeSwapped, this, [this] { m_syncingSelection = true; });
    m_outside += connect(m_rowModel, &NoteListModel::resultsSwapped, this, [this] {
        // Lowered before showSelection(), which does nothing while it is up. Clearing the current
        // row with NoUpdate leaves the selection itself alone.
        m_syncingSelection = false;
        m_rows->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        // The selection didn't change: the results keep the place the user scrolled to.
        followListIdentity();
        refresh();
        showSelection(false);
    });
    // Before the list's rows are replaced, while their places still name their notes.
    m_outside += connect(&parts.list, &NoteListController::itemsAboutToChange, this, [this] {
        if (m_rowModel->searching())
            return;
        // A row no longer loaded keeps the note it was last seen holding.
        const auto keep = [this](KeptRow &kept, const QModelIndex &index) {
            // Kept as note A in row 12, the entry stays when row 12 is no longer loaded. A cursor
            // that went on to row 40 replaces it, with an empty id if that row isn't loaded
            // either.
            KeptRow now = keptRow(index);
            if (!now.id.isEmpty() || now.row != kept.row)
                kept = std::move(now);
        };
        keep(m_keptAnchor, m_rows->selectionAnchor());
        keep(m_keptCurrent, m_rows->currentIndex());
    });
    m_outside += connect(m_rowModel, &QAbstractItemModel::modelReset, this, [this] {
        // Search rows grow by their attribution lines; listed rows all have one height.
        m_rows->setUniformRowHeights(!m_rowModel->searching());
        const bool fresh = followListIdentity();
        refresh();
        // The same list scrolls to its selected row; a new one stays at the top, where
        // followListIdentity has just put it.
        showSelection(!fresh);
        // The same list read again (a note saved, a sync, a clip): a Shift key still extends
        // from the row the user chose.
        if (!fresh) {
            m_restoringCursor = true;
            m_rows->restoreCursor(foundRow(m_keptAnchor), foundRow(m_keptCurrent));
            m_restoringCursor = false;
        }
        m_keptAnchor = m_keptCurrent = {{}, -1};
    });
    // A new order under search results shown is another list too, over the same rows.
    m_outside += connect(&parts.list, &NoteListController::itemsChanged, this, [this] {
        // The model was connected to this signal earlier, in its constructor, so a reset it causes
        // has used the kept rows by now.
        m_keptAnchor = m_keptCurrent = {{}, -1};
        if (m_rowModel->searching())
            followListIdentity();
    });
    // A page read while scrolling leaves the scroll position where it is.
    m_outside += connect(m_rowModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // Rows came at the end of a shown list: only the count can have changed, and the
        // selection only when a selected note came with them (rows before keep theirs).
        showSubtitle();
        if (!m_parts)
            return;
        const QSet<QString> &selected = m_parts->presentation.selection();
        // A selected note counts when its row lies among the new ones; for the others the view's
        // selection is right already.
        if (std::any_of(selected.begin(), selected.end(), [&](const QString &id) {
                const int row = m_rowModel->row(id);
                return row >= first && row <= last;
            }))
            showSelection(false);
    });
    // Rows came into the window: selected ones are shown so, and a choice waiting for its row is taken.
    m_outside += connect(m_rowModel, &NoteListModel::windowMoved, this, [this] {
        showSelection(false);
        if (m_rowModel->searching())
            return;
        // The same list read again at other places (a note saved went before the window): the
        // current row and the Shift anchor stay on their notes. A current row not loaded yet is
        // looked for again at the next move.
        const QModelIndex current = foundRow(m_keptCurrent);
        if (!current.isValid())
            return;
        QModelIndex anchor = foundRow(m_keptAnchor);
        // An anchor not loaded moved as the current row did.
        if (!anchor.isValid() && m_keptAnchor.row >= 0 && !m_keptCurrent.id.isEmpty()) {
            // With the anchor kept at row 10 and the current row at 14, a current note found again
            // at 16 puts the anchor at 12. This takes it that rows came or went in front of both.
            const int row = m_keptAnchor.row + current.row() - m_keptCurrent.row;
            if (row >= 0 && row < m_rowModel->rowCount())
                anchor = m_rowModel->index(row);
        }
        if (current != m_rows->currentIndex() || anchor != m_rows->selectionAnchor()) {
            // Tells the handler of currentChanged that this move isn't the user's, so it doesn't
            // throw the kept rows away.
            m_restoringCursor = true;
            m_rows->restoreCursor(anchor, current);
            m_restoringCursor = false;
        }
        m_keptAnchor = m_keptCurrent = {{}, -1};
    });
    // A cursor the user (or the window) moves is theirs: what was kept of the old one goes.
    m_outside += connect(m_rows->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &now) {
        // A current row that becomes invalid doesn't count as a move either: followListIdentity
        // and the swap of results clear it themselves.
        if (!m_restoringCursor && now.isValid())
            m_keptAnchor = m_keptCurrent = {{}, -1};
    });
    m_outside += connect(m_rows->selectionModel(), &QItemSelectionModel::selectionChanged, this, &NoteListView::selectionEdited);
    m_outside += connect(&parts.presentation, &PresentationController::selectionChanged, this, [this] {
        showSelection();
        refresh();
    });
    m_outside += connect(&parts.list, &NoteListController::scopeChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.list, &NoteListController::filtersChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.search, &SearchController::searchTextChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.organization, &OrganizationController::notebooksChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.organization, &OrganizationController::stacksChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.organization, &OrganizationController::tagsChanged, this, &NoteListView::refresh);
    m_outside += connect(&parts.organization, &OrganizationController::savedSearchesChanged, this, &NoteListView::refresh);
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, [this] {
        applyStyle();
        showPaperButtons();
    });
    // Taken before the first reset can arrive, so reading the same list again isn't mistaken for a
    // new one and keeps its scroll position.
    m_listIdentity = parts.list.listIdentity();
    applyStyle();
    refresh();
    showSelection();
}

// Cut while the members still stand. The child widgets and the model go later, in the base class,
// and what they signal then must not reach handlers that use this object.
NoteListView::~NoteListView() { m_outside.cut(); }

QAbstractItemView *NoteListView::rows() const
{
    return m_rows;
}

namespace {
Q_LOGGING_CATEGORY(logLaunch, "tovranotes.launch", QtWarningMsg)

// The process's first painted list, and its first with rows, for a launch's timing (lines off
// unless the category's info is turned on).
void noteFirstPaints(int rows)
{
    static bool painted = false;
    static bool paintedRows = false;
    // Lets at most two lines through per process: an empty page painted first gives one, and the
    // first rows another. If the first paint has rows, that single line covers both.
    if (painted && (paintedRows || rows == 0))
        return;
    painted = true;
    paintedRows = rows > 0;
    qCInfo(logLaunch, "note list painted: %d rows", rows);
}
} // namespace

// One filter for the popup, the rows, their viewport, the field and the empty page. Returning true
// ends an event here; what isn't handled goes on to its widget.
bool NoteListView::eventFilter(QObject *watched, QEvent *event)
{
    // An empty library's list is its empty page.
    if (watched == m_empty && event->type() == QEvent::Paint)
        noteFirstPaints(0);
    if (watched == m_rows->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent *>(event)); return true;
        case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent *>(event)); return true;
        case QEvent::Drop: dropEvent(static_cast<QDropEvent *>(event)); return true;
        case QEvent::Paint:
            noteFirstPaints(m_rows->model() ? m_rows->model()->rowCount() : 0);
            if (m_suggestionsDue) {
                // Filled once this paint is done.
                m_suggestionsDue = false;
                m_suggestionsFallback->stop();
                // Queued, since opening a popup or changing rows in the middle of a paint would
                // disturb it. Stopping the timer keeps the suggestions from being filled twice.
                QMetaObject::invokeMethod(this, &NoteListView::offerSuggestions, Qt::QueuedConnection);
            }
            break;
        default: break;
        }
    }
    // Escape or a click elsewhere closed the list: it stays closed until the next keystroke.
    if (watched == m_completer->popup() && event->type() == QEvent::Hide && !m_placingPopup)
        m_offering = false;
    // A press outside the open suggestions closes them and goes on to what is under it, so
    // the first click on a row selects it (the completer alone would only close them).
    if (watched == m_completer->popup() && event->type() == QEvent::MouseButtonPress) {
        QWidget *popup = m_completer->popup();
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint global = press->globalPosition().toPoint();
        if (!popup->rect().contains(popup->mapFromGlobal(global))) {
            // Hiding sends the popup's Hide event through the check above, which also ends the
            // offering until the next keystroke.
            popup->hide();
            QWidget *own = window();
            // Inside this window the child under the pointer is taken; elsewhere, whatever widget
            // of the application lies there, and none over another program. The press is sent with
            // positions mapped to that widget.
            QWidget *target = own->rect().contains(own->mapFromGlobal(global)) ? own->childAt(own->mapFromGlobal(global))
                                                                                  : QApplication::widgetAt(global);
            if (target) {
                QMouseEvent replay(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, press->button(),
                                   press->buttons(), press->modifiers());
                QApplication::sendEvent(target, &replay);
            }
            return true;
        }
    }
    // Ahead of the completer, which would stop on a header it can't select.
    if (watched == m_completer->popup() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The keypad modifier is left out of the test, as arrow keys carry it on some
            // platforms or when pressed on the number pad. With Shift or Ctrl the key goes on to
            // the completer.
            stepSuggestion(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    // Escape in the field empties it and the whole list comes back; with the suggestions open
    // the completer takes that Escape first and only closes them.
    if (watched == m_search && event->type() == QEvent::KeyPress && m_parts) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && !m_search->text().isEmpty()) {
            m_offering = false;
            m_search->clear();
            // clear() isn't typing and sends no textEdited, so the search is told directly.
            // m_offering is lowered first, which keeps the change from opening the suggestions.
            m_parts->search.setSearchText(QString());
            return true;
        }
    }
    if (watched == m_rows && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteSelected();
            return true;
        }
        // Return on the one selected row puts the caret in its note.
        const auto modifiers = static_cast<QKeyEvent *>(event)->modifiers() & ~Qt::KeypadModifier;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier && m_parts) {
            // With none or several notes selected there is no single id, and the key goes on to
            // the rows.
            if (const std::optional<QString> chosen = m_parts->presentation.selectedNoteID()) {
                m_parts->presentation.requestTextFocus(*chosen);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<SuggestionSection> NoteListView::suggestions() const
{
    if (!m_parts)
        return {};
    const auto &results = m_parts->search.searchItems();
    const OrganizationController &organization = m_parts->organization;
    return tovra::suggestions({m_parts->search.searchText(),
                               results ? std::span<const NoteItemPtr>(*results) : std::span<const NoteItemPtr>(),
                               organization.tags(), organization.notebooks(), organization.stacks(),
                               organization.savedSearches()});
}

QAbstractItemView *NoteListView::suggestionList() const
{
    return m_completer->popup();
}

// Called for typing, new results and changed names alike. With m_offering down the sections are
// empty, and the popup is hidden at the end, so callers needn't check the state themselves.
void NoteListView::offerSuggestions()
{
    std::vector<SuggestionSection> sections = m_offering ? suggestions() : std::vector<SuggestionSection>{};
    // The list shown already offers these: building it again would change nothing.
    if (!sections.empty() && sections == m_offered && m_completer->popup()->isVisible()
        && palette().color(QPalette::PlaceholderText) == m_symbolColor)
        return;
    m_offered = sections;
    // Results arriving while the user moves through the list keep the entry they are on; a list
    // opened again starts with nothing highlighted.
    const bool wasShown = m_completer->popup()->isVisible();
    const QString current
        = wasShown ? m_completer->popup()->currentIndex().data(suggestionCompletionRole).toString() : QString();
    // While this is up, a Hide event of the popup isn't taken for the user closing it. Without it,
    // hiding the list for a text without suggestions would end the offering for the results still
    // to come.
    m_placingPopup = true;
    const QColor symbolColor = palette().color(QPalette::PlaceholderText);
    if (symbolColor != m_symbolColor) {
        // Icons are kept by symbol alone, in one colour, so a change of the colour empties them
        // all.
        m_symbolIcons.clear();
        m_symbolColor = symbolColor;
    }
    QFont headerFont = font();
    headerFont.setPointSizeF(font().pointSizeF() * 0.85);
    headerFont.setBold(true);
    m_suggestionModel->setLook(headerFont, std::max(22, fontMetrics().height() + 8));
    std::vector<SuggestionRows::Row> rows;
    for (const SuggestionSection &section : sections) {
        rows.push_back({section.title, QIcon(), QString(), true});
        for (const Suggestion &entry : section.entries) {
            auto icon = m_symbolIcons.find(entry.symbol);
            if (icon == m_symbolIcons.end())
                icon = m_symbolIcons.insert(entry.symbol, listSymbolIcon(entry.symbol, symbolColor));
            rows.push_back({entry.label, *icon, entry.completion, false});
        }
    }
    const int shownRows = m_suggestionModel->rowCount();
    m_suggestionModel->setRows(std::move(rows));
    if (sections.empty()) {
        m_completer->popup()->hide();
    } else {
        // The popup shows the completer's own model laid over m_suggestionModel, so indexes for it
        // have to come from there.
        QAbstractItemModel *shown = m_completer->popup()->model();
        // A shown list of as many rows stays where it is, at the first row as placing it leaves it.
        if (m_completer->popup()->isVisible() && shownRows == m_suggestionModel->rowCount())
            m_completer->popup()->selectionModel()->setCurrentIndex(shown->index(0, 0), QItemSelectionModel::NoUpdate);
        else
            m_completer->complete();
        if (!wasShown)
            m_completer->popup()->selectionModel()->clearSelection();
        for (int row = 0; !current.isEmpty() && row < shown->rowCount(); ++row) {
            // Looked for by completion and not by row, since new sections can shift the entry. If
            // it is gone, none is found and the list stays as it was placed.
            if (shown->index(row, 0).data(suggestionCompletionRole).toString() == current) {
                m_completer->popup()->setCurrentIndex(shown->index(row, 0));
                break;
            }
        }
    }
    m_placingPopup = false;
}

// Moves the highlight by one entry. With a header in row 0, entries in 1 and 2, a header in 3 and
// an entry in 4, Down goes from nothing to 1, 2 and 4, then back to nothing. Up starts from behind
// the last row and reaches 4 first.
void NoteListView::stepSuggestion(int by)
{
    QAbstractItemView *popup = m_completer->popup();
    const QAbstractItemModel *rows = popup->model();
    const QModelIndexList selected = popup->selectionModel()->selectedIndexes();
    int row = selected.isEmpty() ? (by > 0 ? -1 : rows->rowCount()) : selected.front().row();
    do
        row += by;
    while (row >= 0 && row < rows->rowCount() && !(rows->flags(rows->index(row, 0)) & Qt::ItemIsSelectable));
    if (row < 0 || row >= rows->rowCount()) {
        // Back to the text as typed: Return then takes nothing from the list.
        popup->selectionModel()->clear();
        return;
    }
    popup->setCurrentIndex(rows->index(row, 0));
}

void NoteListView::chooseSuggestion(const QString &completion)
{
    // A row without a completion isn't a choice. The completer may have closed the list over it,
    // so the suggestions are offered again.
    if (completion.isEmpty() || !m_parts) {
        offerSuggestions();
        return;
    }
    m_offering = false;
    m_placingPopup = true;
    m_completer->popup()->hide();
    m_placingPopup = false;
    // The field is filled before the search hears of it, so the handler of searchTextChanged finds
    // equal texts and does nothing more.
    m_search->setText(completion);
    m_search->setFocus(Qt::OtherFocusReason);
    m_parts->search.setSearchText(completion);
}

QString NoteListView::title() const
{
    if (!m_parts)
        return {};
    OrganizationController &organization = m_parts->organization;
    ScopeNames names{
        [&](const QString &id) { return organization.notebookName(id); },
        [&](const QString &id) { return organization.stackName(id); },
        [&](const QString &id) {
            const auto tag = organization.tag(id);
            return tag ? tag->name : QString();
        },
        [&](const QString &id) -> std::optional<QString> {
            const auto search = organization.savedSearch(id);
            return search ? std::optional<QString>(search->name) : std::nullopt;
        },
    };
    return listTitle(m_parts->list.scope(), m_parts->presentation.readableCopies().highRisk().has_value(), names);
}

QString NoteListView::subtitle() const
{
    if (!m_parts)
        return {};
    return listSubtitle(m_rowModel->shownCount(), m_rowModel->searching(), m_parts->presentation.selection().size());
}

void NoteListView::showSubtitle()
{
    // Made again only when what it says changed: each page read while scrolling asks.
    const SubtitleKey key{m_rowModel->shownCount(), m_rowModel->searching(),
                          m_parts ? m_parts->presentation.selection().size() : -1};
    if (key == m_subtitleKey)
        return;
    m_subtitleKey = key;
    m_subtitle->setText(m_parts ? listSubtitle(key.shown, key.searching, key.selected) : QString());
}

QWidget *NoteListView::emptyState() const
{
    return m_pages->currentWidget() == m_empty ? m_empty : nullptr;
}

QString NoteListView::menuSymbol(const QString &menu) const
{
    if (menu == u"view")
        return styleSymbol(m_delegate ? m_delegate->style() : NoteListStyle::list);
    if (menu == u"filter")
        return m_parts && m_parts->list.filters().isOn() ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                         : QStringLiteral("line.3.horizontal.decrease.circle");
    if (menu == u"sort")
        return QStringLiteral("arrow.up.arrow.down");
    return {};
}

void NoteListView::showMenuSymbols()
{
    const QColor ink = palette().color(QPalette::ButtonText);
    for (QToolButton *button : m_menuButtons) {
        const QString symbol = menuSymbol(button->text().toLower());
        // Drawn again only when the symbol or the text colour changed.
        if (button->property("symbol").toString() == symbol && button->property("symbolInk").value<QColor>() == ink)
            continue;
        button->setProperty("symbol", symbol);
        button->setProperty("symbolInk", ink);
        button->setIcon(listSymbolIcon(symbol, ink));
    }
}

void NoteListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive before the constructor has made the buttons; with none there is
    // nothing to redraw.
    if (event->type() == QEvent::PaletteChange && !m_menuButtons.empty())
        showMenuSymbols();
}

void NoteListView::applyStyle()
{
    const NoteListStyle style = noteListStyleFromRaw(Settings().noteListStyle());
    // This runs at every change of any setting, so an unchanged style must return before the
    // costly new layout.
    if (style == m_delegate->style())
        return;
    // Both need the style: the delegate for height and painting, the model for its descriptions.
    // They are set before the rows are measured below.
    m_delegate->setStyle(style);
    m_rowModel->setStyle(style);
    showMenuSymbols();
    m_rows->setSpacing(style == NoteListStyle::cards ? 2 : 0);
    // Measures the rows again for the new style.
    m_rows->setUniformRowHeights(!m_rowModel->searching());
    m_rows->doItemsLayout();
    m_rows->viewport()->update();
}

void NoteListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // retitleWindow does nothing while the list is hidden, so changes made meanwhile reach the
    // title here.
    retitleWindow();
}

void NoteListView::retitleWindow()
{
    // Only while the list shows: the first start's storage choice and the sign-in keep their own.
    if (m_parts && window() && window() != this && window()->isWindow() && isVisibleTo(window()))
        window()->setWindowTitle(title());
}

// Brings everything around the rows up to date and picks the page. It goes by the model's row
// count, so it has to run after the model has taken a change, not before.
void NoteListView::refresh()
{
    if (!m_parts)
        return;
    showSubtitle();
    m_filterBar->setVisible(m_parts->list.filters().isOn());
    showMenuSymbols();
    m_saveSearch->setVisible(m_rowModel->searching());
    retitleWindow();
    if (m_rowModel->rowCount() > 0) {
        showPaperButtons();
        m_pages->setCurrentWidget(m_rows);
        return;
    }
    // The first that holds: a search, the Trash, filters on, else no notes at all.
    QString heading, text, action;
    if (m_rowModel->searching()) {
        heading = QStringLiteral("No Results for \u201C%1\u201D").arg(m_parts->search.searchText().trimmed());
        text = QStringLiteral("Check the spelling or try a new search.");
    } else if (m_parts->list.scope().scopeCase == NoteScope::Case::trash) {
        heading = QStringLiteral("Trash Is Empty");
        text = QStringLiteral("Deleted notes appear here.");
    } else if (m_parts->list.filters().isOn()) {
        heading = QStringLiteral("No Matching Notes");
        action = QStringLiteral("Clear Filters");
    } else {
        heading = QStringLiteral("No Notes");
        action = QStringLiteral("New Note");
    }
    m_emptyTitle->setText(heading);
    m_emptyText->setText(text);
    m_emptyText->setVisible(!text.isEmpty());
    m_emptyAction->setText(action);
    m_emptyAction->setVisible(!action.isEmpty());
    // Comes after the action's label and visibility are set, as it reads both.
    showPaperButtons();
    m_pages->setCurrentWidget(m_empty);
}

void NoteListView::showPaperButtons()
{
    // Asked each time: the Labs switch may change while the window is open. The settings object
    // is kept, as making one costs more than the rest of a refresh; it sees every write of the
    // process.
    if (!m_settings)
        m_settings = std::make_unique<Settings>();
    const bool paper = m_settings->featureEnabled(FeatureFlag::paperNotesV065);
    m_newPaper->setVisible(paper);
    // The paper button accompanies "New Note" and no other action. isHidden() tells whether the
    // action itself was hidden; isVisible() would also be false while this page isn't the current
    // one.
    m_emptyPaper->setVisible(paper && !m_emptyAction->isHidden() && m_emptyAction->text() == QStringLiteral("New Note"));
}

// Returns true when the list is another one and has been put at its top. The same identity means
// the same list read again, and neither the scroll position nor the current row is touched then.
bool NoteListView::followListIdentity()
{
    if (!m_parts)
        return false;
    QString identity = m_parts->list.listIdentity();
    if (identity == m_listIdentity)
        return false;
    m_listIdentity = std::move(identity);
    // Another list (a new scope, order or filter, or a search entered or left) opens at its
    // first row, with no row current.
    m_rows->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    m_rows->verticalScrollBar()->setValue(0);
    return true;
}

// Asks the list directly, so that looking at a row starts no loading. A row not loaded gives an
// empty id with its number; an invalid index gives -1, which foundRow reads as nothing kept.
NoteListView::KeptRow NoteListView::keptRow(const QModelIndex &index) const
{
    if (!index.isValid() || !m_parts)
        return {{}, -1};
    const NoteItemPtr item = m_parts->list.rowAt(index.row());
    return {item ? item->id() : QString(), index.row()};
}

// Goes by the note when its id is known, and by the bare row number otherwise. A known note that
// has no place in the list gives an invalid index, not its old row.
QModelIndex NoteListView::foundRow(const KeptRow &kept) const
{
    if (kept.row < 0)
        return {};
    const int row = kept.id.isEmpty() ? kept.row : m_rowModel->row(kept.id);
    return row >= 0 && row < m_rowModel->rowCount() ? m_rowModel->index(row) : QModelIndex();
}

// Copies the presentation's selection to the view. The flag is up meanwhile, so selectionEdited
// doesn't write the view's partial picture back: notes whose rows aren't loaded stay selected in
// the presentation.
void NoteListView::showSelection(bool reveal)
{
    if (!m_parts || m_syncingSelection)
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    const QSet<QString> &chosen = m_parts->presentation.selection();
    const NoteListController &list = m_parts->list;
    if (!m_rowModel->searching() && std::int64_t(chosen.size()) > std::int64_t(list.items().size())) {
        // More chosen than loaded (select all over a long list): the loaded rows are looked
        // through, in runs.
        const std::int64_t end = std::min<std::int64_t>(list.windowEnd(), m_rowModel->rowCount());
        // Rows 101, 102 and 104 chosen become two ranges, 101 to 102 and 104 alone. The walk keeps
        // inside the window and below the row count, where rowAt has a note to give.
        for (std::int64_t row = list.windowStart(); row < end;) {
            if (!chosen.contains(list.rowAt(row)->id())) {
                ++row;
                continue;
            }
            std::int64_t last = row;
            while (last + 1 < end && chosen.contains(list.rowAt(last + 1)->id()))
                ++last;
            selection.select(m_rowModel->index(int(row)), m_rowModel->index(int(last)));
            row = last + 1;
        }
    } else {
        for (const QString &id : chosen) {
            const int row = m_rowModel->row(id);
            if (row >= 0)
                selection.select(m_rowModel->index(row), m_rowModel->index(row));
        }
    }
    // Each page that comes re-syncs the selection; one already shown is left as it is.
    if (selection != m_rows->selectionModel()->selection())
        m_rows->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Several ranges have no one place to show, so the view scrolls for a single range and then to
    // its first row.
    if (reveal && selection.size() == 1)
        m_rows->scrollTo(selection.indexes().value(0));
    m_syncingSelection = false;
}

// Copies what the user selected in the rows to the presentation. Ids of loaded rows are gathered
// at once; the other rows are noted as ranges and looked up in the store, after which the choice
// is made in one go.
void NoteListView::selectionEdited()
{
    if (!m_parts || m_syncingSelection)
        return;
    // The chosen rows by their ranges: a range over the whole list (select all, Shift+End)
    // is walked without asking for rows it doesn't show.
    QSet<QString> ids;
    std::vector<std::pair<std::int64_t, std::int64_t>> unloaded;
    const bool listed = !m_rowModel->searching();
    for (const QItemSelectionRange &range : m_rows->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // In the list, rowAt looks without loading. The model's item() would request every
            // missing row on the way, which for select all means the whole list.
            const NoteItemPtr item = listed ? m_parts->list.rowAt(row) : m_rowModel->item(row);
            if (item)
                ids.insert(item->id());
            else if (!unloaded.empty() && unloaded.back().second == row - 1)
                unloaded.back().second = row;
            else
                unloaded.emplace_back(row, row);
        }
    }
    // Adding to the selection (Ctrl) keeps the notes of it whose rows left the window; a
    // range from the anchor (Shift) replaces them.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        for (const QString &id : m_parts->presentation.selection())
            if (m_rowModel->row(id) < 0)
                ids.insert(id);
    }
    // Each edit takes a number. A lookup that finishes after a newer edit finds another number and
    // leaves the selection alone.
    const int edit = ++m_selectionEdits;
    auto choose = [this, edit](QSet<QString> chosen) {
        // A newer choice overtook this one.
        if (!m_parts || edit != m_selectionEdits)
            return;
        // setSelection signals back to this view; with the flag up, showSelection returns at once
        // and the rows stay as the user set them.
        m_syncingSelection = true;
        m_parts->presentation.setSelection(chosen);
        m_syncingSelection = false;
    };
    if (unloaded.empty()) {
        choose(std::move(ids));
        return;
    }
    // Rows past the loaded ones: the store names their notes. Actions on the selection wait
    // for them.
    auto chosen = std::make_shared<QPromise<void>>();
    chosen->start();
    // Handed over before the lookup starts, so that a delete pressed right away waits in
    // afterSelection instead of acting on the old selection.
    m_parts->list.completeSelection(chosen->future());
    whenFinished(this, m_parts->list.idsAt(unloaded),
                 [choose, chosen, ids = std::move(ids)](QFuture<std::vector<QString>> read) mutable {
                     // Unread rows are left out, as a note the list doesn't hold.
                     std::vector<QString> more;
                     try {
                         more = takeFinished(read);
                     } catch (...) {
                     }
                     if (!more.empty()) {
                         ids.reserve(ids.size() + qsizetype(more.size()));
                         for (QString &id : more)
                             ids.insert(std::move(id));
                         choose(std::move(ids));
                     }
                     // Finished whether or not the rows could be read, or what waits for the
                     // selection would go on waiting. The promise is shared so that it lives as
                     // long as this handler.
                     chosen->finish();
                 });
}

void NoteListView::deleteSelected()
{
    if (!m_parts)
        return;
    // May run later, once a selection still being read is complete; hence the second check of the
    // parts, and the scope and ids read inside.
    m_parts->list.afterSelection(this, [this] {
        if (!m_parts)
            return;
        // In the order shown, rows not loaded included.
        std::vector<QString> ids = m_parts->list.selectedIDs();
        if (ids.empty())
            return;
        // In the trash deleting is final and asks first. Elsewhere the notes go to the trash
        // without a question, as they can be restored from there.
        if (m_parts->list.scope().scopeCase == NoteScope::Case::trash) {
            confirmDelete(std::move(ids));
            return;
        }
        m_parts->notes.trashNotes(ids);
    });
}

namespace noterows {

QAction *choice(QMenu *menu, const QString &title, bool checked, QActionGroup *group)
{
    QAction *action = menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(checked);
    action->setActionGroup(group);
    return action;
}

} // namespace noterows

void NoteListView::fillStyleMenu(QMenu *menu)
{
    menu->clear();
    auto *group = new QActionGroup(menu);
    const std::pair<NoteListStyle, QString> styles[] = {{NoteListStyle::list, QStringLiteral("List")},
                                                        {NoteListStyle::compact, QStringLiteral("Compact")},
                                                        {NoteListStyle::cards, QStringLiteral("Cards")}};
    const QColor ink = palette().color(QPalette::WindowText);
    for (const auto &[style, title] : styles) {
        QAction *action = choice(menu, title, style == m_delegate->style(), group);
        action->setIcon(listSymbolIcon(styleSymbol(style), ink));
        // Just writes the setting. Its change signal leads to applyStyle, so the menu and a change
        // made elsewhere take the same way.
        connect(action, &QAction::triggered, this, [style] { Settings().setNoteListStyle(rawValue(style)); });
    }
}

void NoteListView::fillFilterMenu(QMenu *menu)
{
    menu->clear();
    if (!m_parts)
        return;
    HeldListParts held = m_parts;
    const ListFilters filters = m_parts->list.filters();
    const std::pair<QString, bool ListFilters::*> flags[] = {{QStringLiteral("Pinned"), &ListFilters::pinned},
                                                             {QStringLiteral("With Images"), &ListFilters::images},
                                                             {QStringLiteral("With Attachments"), &ListFilters::attachments},
                                                             {QStringLiteral("Paper Notes"), &ListFilters::paper}};
    for (const auto &[title, flag] : flags) {
        QAction *action = menu->addAction(title, this, [held, flag] {
            if (!held)
                return;
            // Read again at the click: `filters` is a copy from when the menu opened and serves
            // the check marks. Flipping one flag of the current filters leaves the others as they
            // are now.
            ListFilters next = held->list.filters();
            next.*flag = !(next.*flag);
            held->list.setFilters(next);
        });
        action->setCheckable(true);
        action->setChecked(filters.*flag);
    }
    QMenu *tagged = menu->addMenu(QStringLiteral("Tagged"));
    tagged->setEnabled(!m_parts->organization.tags().empty());
    for (const Tag &tag : m_parts->organization.tags()) {
        QAction *action = tagged->addAction(asMenuText(tag.name), this, [held, id = tag.id] {
            if (held)
                held->list.toggleTagFilter(id);
        });
        action->setCheckable(true);
        // Several tags can be checked at once, as each toggles its own filter; the entries
        // therefore have no action group.
        action->setChecked(std::find(filters.tagIDs.begin(), filters.tagIDs.end(), tag.id) != filters.tagIDs.end());
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Clear Filters"), this, [held] {
        if (held)
            held->list.setFilters(ListFilters{});
    })->setEnabled(filters.isOn());
}

void NoteListView::fillSortMenu(QMenu *menu)
{
    menu->clear();
    if (!m_parts)
        return;
    HeldListParts held = m_parts;
    const NoteSort sort = m_parts->list.sort();
    const SortDirection direction = m_parts->list.direction();
    menu->addSection(QStringLiteral("Sort By"));
    auto *keys = new QActionGroup(menu);
    const std::pair<NoteSort, QString> sorts[] = {{NoteSort::updated, QStringLiteral("Date Edited")},
                                                  {NoteSort::created, QStringLiteral("Date Created")},
                                                  {NoteSort::title, QStringLiteral("Title")}};
    for (const auto &[key, title] : sorts)
        connect(choice(menu, title, key == sort, keys), &QAction::triggered, this, [held, key] {
            if (held)
                held->list.setSort(key);
        });
    menu->addSection(QStringLiteral("Order"));
    auto *orders = new QActionGroup(menu);
    // The usual order stands first, and it differs by key: titles rise from A to Z, while dates
    // fall from newest to oldest. The labels follow the key, so "Newest First" is descending and
    // "A to Z" ascending.
    const bool byTitle = sort == NoteSort::title;
    const std::pair<SortDirection, QString> directions[] = {
        {byTitle ? SortDirection::ascending : SortDirection::descending, byTitle ? QStringLiteral("A to Z") : QStringLiteral("Newest First")},
        {byTitle ? SortDirection::descending : SortDirection::ascending, byTitle ? QStringLiteral("Z to A") : QStringLiteral("Oldest First")}};
    for (const auto &[value, title] : directions)
        connect(choice(menu, title, value == direction, orders), &QAction::triggered, this, [held, value] {
            if (held)
                held->list.setDirection(value);
        });
}

QMenu *NoteListView::rowMenu(const NoteItem &item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!m_parts)
        return menu;
    HeldListParts held = m_parts;
    // The notes are fixed when the menu opens and copied into the actions, so a selection that
    // changes before the click doesn't change what is acted on.
    const std::vector<QString> targets = m_parts->list.targets(item.id());
    const auto many = [&](const QString &one, const QString &several) {
        return targets.size() >= 2 ? several.arg(targets.size()) : one;
    };
    // Each test holds when every target has a row that passes it.
    const auto every = [&](const std::function<bool(const NoteItem &)> &test) {
        // all_of holds for an empty list, so that case is ruled out first. A target without a
        // loaded row makes the test fail, as nothing can be said about it.
        return !targets.empty() && std::all_of(targets.begin(), targets.end(), [&](const QString &id) {
            const NoteItemPtr row = held->list.item(id);
            return row && test(*row);
        });
    };
    // A note in the trash can be restored or deleted for good; the entries below are for living
    // notes and aren't offered.
    if (item.deletedAt()) {
        menu->addAction(many(QStringLiteral("Restore"), QStringLiteral("Restore %1 Notes")), this, [held, targets] {
            if (held)
                held->notes.restoreNotes(targets);
        });
        menu->addAction(many(QStringLiteral("Delete Permanently\u2026"), QStringLiteral("Delete %1 Notes Permanently\u2026")),
                        this, [this, targets] { confirmDelete(targets); });
        return menu;
    }
    // Reads "Unpin" when all targets are pinned. With one of three unpinned it reads "Pin to Top"
    // and pins all three.
    const bool pinned = every([](const NoteItem &row) { return row.isPinned(); });
    menu->addAction(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"), this, [held, targets, pinned] {
        if (held)
            held->notes.setPinned(targets, !pinned);
    });
    QMenu *move = menu->addMenu(QStringLiteral("Move to Notebook"));
    for (const Notebook &notebook : m_parts->organization.notebooks()) {
        QAction *into = move->addAction(asMenuText(notebook.name), this, [held, targets, id = notebook.id] {
            if (held)
                held->notes.moveNotes(targets, id);
        });
        // A notebook is greyed out when the targets are all in it already; if one lies elsewhere,
        // the move is offered.
        into->setEnabled(!every([&](const NoteItem &row) { return row.notebookID() == notebook.id; }));
    }
    QMenu *tags = menu->addMenu(QStringLiteral("Tags"));
    for (const Tag &tag : m_parts->organization.tags()) {
        QAction *toggle = tags->addAction(asMenuText(tag.name), this, [held, targets, id = tag.id] {
            if (held)
                held->organization.toggleTag(id, targets);
        });
        toggle->setCheckable(true);
        // Checked when all targets carry the tag. A mixed choice shows unchecked, like one without
        // the tag.
        toggle->setChecked(every([&](const NoteItem &row) {
            return std::find(row.tagIDs().begin(), row.tagIDs().end(), tag.id) != row.tagIDs().end();
        }));
    }
    if (!m_parts->organization.tags().empty())
        tags->addSeparator();
    tags->addAction(QStringLiteral("New Tag\u2026"), this, [this, targets] { askNewTag(targets); });
    if (targets.size() == 1) {
        const ShortcutTarget shortcut = ShortcutTarget::note(item.id());
        menu->addAction(m_parts->organization.isShortcut(shortcut) ? QStringLiteral("Remove from Shortcuts")
                                                                      : QStringLiteral("Add to Shortcuts"),
                        this, [held, shortcut] {
                            if (held)
                                held->organization.toggleShortcut(shortcut);
                        });
        // The id is copied into the action, because `item` needn't exist any more when the entry
        // is clicked.
        menu->addAction(QStringLiteral("Copy Note Link"), this, [held, id = item.id()] {
            if (held)
                held->notes.copyNoteLink(id);
        });
        if (item.bodyKind() == BodyKind::paper && m_parts->duplicatePaper) {
            menu->addAction(QStringLiteral("Duplicate"), this, [held, id = item.id()] {
                // Asked again at the click, as the parts can have gone since the menu opened.
                if (held && held->duplicatePaper)
                    held->duplicatePaper(id);
            });
        }
    }
    if (targets.size() == 1 && m_parts->sendEncrypted) {
        menu->addAction(QStringLiteral("Send Encrypted\u2026"), this, [held, id = targets.front()] {
            if (held && held->sendEncrypted)
                held->sendEncrypted(id);
        });
    }
    menu->addSeparator();
    menu->addAction(many(QStringLiteral("Move to Trash"), QStringLiteral("Move %1 Notes to Trash")), this, [held, targets] {
        if (held)
            held->notes.trashNotes(targets);
    });
    return menu;
}

void NoteListView::askSaveSearch()
{
    if (!m_parts)
        return;
    HeldListParts held = m_parts;
    // The field's text is the name offered first. What gets saved is the search that is current
    // when the sheet is confirmed; the sheet passes on just the name.
    auto *sheet = new NameSheet(QStringLiteral("Save Search"), QStringLiteral("Save"), m_parts->search.searchText(),
                                [held](const QString &name) {
                                    if (held)
                                        held->organization.saveCurrentSearch(name);
                                },
                                window());
    sheet->setObjectName(QStringLiteral("saveSearchSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void NoteListView::askNewTag(std::vector<QString> ids)
{
    HeldListParts held = m_parts;
    // The notes are fixed now, so the new tag goes to those the menu was opened for. Without notes
    // no tag is made.
    auto *sheet = new NameSheet(QStringLiteral("New Tag"), QStringLiteral("Add"), QString(),
                                [held, ids](const QString &name) {
                                    if (held && !ids.empty())
                                        held->organization.addTag(name, ids);
                                },
                                window());
    sheet->setObjectName(QStringLiteral("newTagSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void NoteListView::confirmDelete(std::vector<QString> ids)
{
    // A question still open is closed as if cancelled, so that two can't stand side by side with
    // different notes.
    if (m_confirm)
        m_confirm->reject();
    const QString heading = ids.size() <= 1 ? QStringLiteral("Delete this note permanently?")
                                            : QStringLiteral("Delete %1 notes permanently?").arg(ids.size());
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("TovraNotes"), heading, QMessageBox::Cancel,
                                window());
    m_confirm->setObjectName(QStringLiteral("deleteConfirmation"));
    m_confirm->setInformativeText(QStringLiteral("This can't be undone."));
    QPushButton *confirm = m_confirm->addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("deletePermanently"));
    // What can't be undone takes a click of its own: Return cancels.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setWindowModality(Qt::WindowModal);
    HeldListParts held = m_parts;
    // Deleting hangs on this button's own click and not on the dialog closing, so Cancel, Escape
    // and the reject above leave the notes alone. The ids are a copy from when the question was
    // asked, matching the number in its heading.
    connect(confirm, &QPushButton::clicked, this, [held, ids] {
        if (held && !ids.empty())
            held->notes.deletePermanently(ids);
    });
    m_confirm->open();
}

// Cut here for the same reason as in the view: a signal must not reach rows that are being
// destroyed.
NoteListModel::~NoteListModel() { m_outside.cut(); }

NoteRowDelegate::~NoteRowDelegate() { m_outside.cut(); }

} // namespace tovra
