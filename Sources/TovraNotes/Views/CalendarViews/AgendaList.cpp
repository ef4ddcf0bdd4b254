/*
 * Turns one day's calendar events into a flat list of rows, then measures, paints and hit-tests
 * those rows. agendaItems builds the items, AgendaModel holds them, and AgendaDelegate reads them
 * back through AgendaModel::item rather than through data(), which serves plain and spoken text.
 * The geometry of an event row comes from AgendaDelegate::layout alone: sizeHint, paint and
 * editorEvent call it afresh with the same item and font, so a click lands on the words that were
 * painted. A change to a row's parts therefore belongs in layout first, then in paint and
 * editorEvent.
 */
#include "TovraNotes/Views/CalendarViews/AgendaList.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

namespace tovra {

namespace {

constexpr int padX = 10;
constexpr int padY = 4;

// Needs a font sized in points, because pointSizeF() gives -1 for one sized in pixels. A 10 pt
// font becomes 8.5 pt; the caller's font is untouched, as the argument is a copy.
QFont smaller(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor secondary(const QPalette &palette)
{
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.6f);
    return c;
}

} // namespace

std::vector<AgendaItem> agendaItems(const std::vector<CalendarEvent> &events, const std::map<QString, int> &counts,
                                    const std::function<std::optional<CalendarInfo>(const CalendarEvent &)> &calendar,
                                    bool today, Instant now, const QTimeZone &zone)
{
    // Gathers what painting needs once, so that the delegate does no lookups. An event whose key
    // is missing from counts gets 0, and join stays empty when there is no meeting link, which
    // later leaves out the "Join" button.
    auto row = [&](const CalendarEvent &event) {
        AgendaItem item;
        item.kind = AgendaItem::Kind::event;
        item.event = event;
        item.summary = EventSummary::of(event, calendar(event), false, zone);
        auto count = counts.find(event.key);
        item.count = count == counts.end() ? 0 : count->second;
        item.join = CalendarEvent::meetingLink(event.conferenceURL);
        return item;
    };
    std::vector<AgendaItem> items;
    std::vector<CalendarEvent> timed;
    bool allDay = false;
    // All-day rows go straight into items while timed events wait in their own list, so input
    // order survives within both groups. Timed A, all-day B, timed C gives "All Day", B,
    // "Scheduled", A, C.
    for (const CalendarEvent &event : events) {
        if (event.time.isAllDay()) {
            if (!allDay)
                items.push_back({AgendaItem::Kind::section, QStringLiteral("All Day"), {}, {}, 0, {}});
            allDay = true;
            items.push_back(row(event));
        } else {
            timed.push_back(event);
        }
    }
    if (allDay)
        items.push_back({AgendaItem::Kind::section, QStringLiteral("Scheduled"), {}, {}, 0, {}});
    // Returning here means that a day without timed events shows no now marker, even today.
    if (timed.empty()) {
        items.push_back({AgendaItem::Kind::placeholder, QStringLiteral("No scheduled events."), {}, {}, 0, {}});
        return items;
    }
    // data() drops the first four characters of this text for screen readers, so the wording of
    // nowText and that cut have to change together.
    const AgendaItem marker{AgendaItem::Kind::marker, AgendaTexts::nowText(now, zone), {}, {}, 0, {}};
    // With n timed events there are n + 1 places for the marker: one before each event, and one
    // after the last, asked for below the loop with index n. Nothing here stops a second marker,
    // so having just one rests on markerBefore saying yes to a single index.
    for (int i = 0; i < int(timed.size()); ++i) {
        if (today && AgendaTexts::markerBefore(i, timed, now, zone))
            items.push_back(marker);
        items.push_back(row(timed[std::size_t(i)]));
    }
    if (today && AgendaTexts::markerBefore(int(timed.size()), timed, now, zone))
        items.push_back(marker);
    return items;
}

// The reset makes attached views drop their selection and indexes, and it ends the life of
// pointers handed out by item().
void AgendaModel::setItems(std::vector<AgendaItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

// Gives null for a row out of range, including the -1 of an invalid index. The pointer points into
// m_items, so it must not be kept across setItems.
const AgendaItem *AgendaModel::item(int row) const
{
    return row >= 0 && row < int(m_items.size()) ? &m_items[std::size_t(row)] : nullptr;
}

// A valid parent is a row, and rows have no children in a flat list.
int AgendaModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant AgendaModel::data(const QModelIndex &index, int role) const
{
    const AgendaItem *it = item(index.row());
    if (!it || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    if (it->kind != AgendaItem::Kind::event)
        return role == Qt::AccessibleTextRole && it->kind == AgendaItem::Kind::marker
                   ? QStringLiteral("Current time, ") + it->text.mid(4)
                   : it->text;
    // The parts are joined with commas and absent ones are skipped: title T, no badge, detail D
    // and location L read as "T, D, L".
    QString text = it->summary.title;
    if (it->summary.badge)
        text += QStringLiteral(", ") + *it->summary.badge;
    text += QStringLiteral(", ") + it->summary.detail;
    if (it->event.location)
        text += QStringLiteral(", ") + *it->event.location;
    return text;
}

// Positions are in the coordinates of rect, but its height is never read, which lets sizeHint pass
// a rectangle of height 0 and take the height from the result. With rect at 0 and 300 wide, left
// is 10 and right is 289, since QRect::right() is the last pixel, 299.
AgendaDelegate::Layout AgendaDelegate::layout(const AgendaItem &item, const QRect &rect, const QFont &font)
{
    Layout l;
    const QFontMetrics small(smaller(font));
    const int left = rect.left() + padX;
    const int right = rect.right() - padX;
    l.summary = EventSummaryRow::layout(item.summary, QRect(left, rect.top() + padY, std::max(0, right - left), 0), font);
    l.swatch = l.summary.swatch;
    l.title = l.summary.title;
    l.badge = l.summary.badge;
    l.detail = l.summary.detail;
    int y = l.summary.bottom;
    if (item.event.location) {
        y += 4;
        l.location = QRect(left, y, std::max(0, right - left), small.height());
        y += small.height();
    }
    y += 4;
    int x = left + 12;
    // Places one button and moves x past it with a gap of 10 pixels. A text 60 wide at x = 22
    // covers 22 to 81, and the next button starts at 92.
    auto button = [&](const QString &text) {
        const QRect r(x, y, small.horizontalAdvance(text), small.height());
        x = r.right() + 1 + 10;
        return r;
    };
    l.createNote = button(QStringLiteral("Create Note"));
    // Without a title the rectangle stays null, which editorEvent reads as "no such button". The
    // same goes for join.
    if (const std::optional<QString> notes = AgendaTexts::linkedNotesTitle(item.count))
        l.notes = button(*notes);
    if (item.join)
        l.join = button(QStringLiteral("Join"));
    y += small.height() + padY;
    l.height = y - rect.top();
    return l;
}

QSize AgendaDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AgendaModel *>(index.model());
    const AgendaItem *item = model ? model->item(index.row()) : nullptr;
    // A view may ask before it has given the row a width, hence the fallback of 300.
    const int width = option.rect.width() > 0 ? option.rect.width() : 300;
    if (!item)
        return {width, 0};
    const QFontMetrics metrics(option.font);
    switch (item->kind) {
    case AgendaItem::Kind::event:
        return {width, layout(*item, QRect(0, 0, width, 0), option.font).height};
    case AgendaItem::Kind::section:
        return {width, metrics.height() + 12};
    case AgendaItem::Kind::marker:
        return {width, QFontMetrics(smaller(option.font)).height() + 6};
    case AgendaItem::Kind::placeholder:
        return {width, metrics.height() + 12};
    }
    return {width, 0};
}

void AgendaDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AgendaModel *>(index.model());
    const AgendaItem *item = model ? model->item(index.row()) : nullptr;
    if (!item)
        return;
    // The early return above comes before save(), so save() and restore() stay paired and no pen
    // or font leaks into the next row.
    painter->save();
    const QPalette &palette = option.palette;
    const QRect rect = option.rect;
    switch (item->kind) {
    case AgendaItem::Kind::section: {
        QFont font = semibold(smaller(option.font));
        painter->setFont(font);
        painter->setPen(secondary(palette));
        painter->drawText(rect.adjusted(padX, 8, -padX, 0), Qt::AlignLeft | Qt::AlignVCenter, item->text);
        break;
    }
    case AgendaItem::Kind::placeholder:
        painter->setPen(secondary(palette));
        painter->drawText(rect.adjusted(padX, 0, -padX, 0), Qt::AlignLeft | Qt::AlignVCenter, item->text);
        break;
    case AgendaItem::Kind::marker: {
        const QColor red(0xE0, 0x30, 0x30);
        QFont font = semibold(smaller(option.font));
        painter->setFont(font);
        painter->setPen(red);
        // Measured with the same semibold font that draws the text, because the red line starts
        // where this width ends.
        const int width = QFontMetrics(font).horizontalAdvance(item->text);
        const QRect text(rect.left() + padX, rect.top(), width, rect.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, item->text);
        // Leaves 6 pixels after the text and ends at the right padding. With text.right() 69 and
        // rect.right() 299 the line starts at 76, is 214 wide and ends at 289.
        painter->fillRect(QRect(text.right() + 7, rect.center().y(), std::max(0, rect.right() - padX - text.right() - 6), 1),
                          red);
        break;
    }
    case AgendaItem::Kind::event: {
        if (option.state & QStyle::State_Selected)
            painter->fillRect(rect, palette.color(QPalette::Highlight).lighter(170));
        const Layout l = layout(*item, rect, option.font);
        EventSummaryRow::paint(*painter, item->summary, l.summary,
                               EventSummaryRow::styles(item->summary, option.font, palette));
        const QFont small = smaller(option.font);
        painter->setFont(small);
        painter->setPen(secondary(palette));
        if (item->event.location) {
            // The pin, then the place on the rest of the line.
            const int side = l.location.height();
            drawListSymbol(painter, QStringLiteral("mappin.and.ellipse"),
                           QRectF(l.location.left(), l.location.top(), side, side), secondary(palette));
            // The pin takes a square as high as the line, plus 3 pixels; a place too long for the
            // rest is cut with an ellipsis.
            const QRect text = l.location.adjusted(side + 3, 0, 0, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(small).elidedText(*item->event.location, Qt::ElideRight, text.width()));
        }
        painter->setPen(palette.color(QPalette::Highlight));
        painter->drawText(l.createNote, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Create Note"));
        // The conditions for the notes and "Join" texts must match those in layout, or a text
        // would be drawn into a null rectangle.
        if (const std::optional<QString> notes = AgendaTexts::linkedNotesTitle(item->count))
            painter->drawText(l.notes, Qt::AlignLeft | Qt::AlignVCenter, *notes);
        if (item->join)
            painter->drawText(l.join, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Join"));
        break;
    }
    }
    painter->restore();
}

// Acts on the release of the left button over an event row and reports a hit through clicked.
// Other event types go to the base class, and a release that hits no button returns false, leaving
// it unhandled here.
bool AgendaDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *agenda = qobject_cast<const AgendaModel *>(model);
    const AgendaItem *item = agenda ? agenda->item(index.row()) : nullptr;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!item || item->kind != AgendaItem::Kind::event || mouse->button() != Qt::LeftButton)
        return false;
    const Layout l = layout(*item, option.rect, option.font);
    const QPoint at = mouse->position().toPoint();
    if (l.createNote.contains(at)) {
        // A receiver may replace the model's items, which would leave item dangling, so nothing
        // reads it after an emit.
        emit clicked(index.row(), Button::createNote);
        return true;
    }
    if (!l.notes.isNull() && l.notes.contains(at)) {
        emit clicked(index.row(), Button::notes);
        return true;
    }
    if (!l.join.isNull() && l.join.contains(at)) {
        emit clicked(index.row(), Button::join);
        return true;
    }
    return false;
}

} // namespace tovra
