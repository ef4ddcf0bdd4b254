/*
 * Turns a day's schedule into a flat list of rows and draws, measures and hit-tests those rows.
 * calendarDayItems builds sections, events, tasks and the current-time marker; CalendarDayModel
 * holds them for the view; CalendarDayDelegate lays them out. Size hints, painting, clicks and
 * tooltips of event and task rows take their rectangles from one cached layout, so what is drawn
 * and what reacts to the mouse agree. Texts and colours come from the CalendarPageRows functions,
 * which measuring and painting must call with the same arguments. The cache is keyed by item
 * address, which ties it to the model's current items.
 */
#include "TovraNotes/Views/CalendarPage/CalendarRows.h"

#include "TovraCalendarModel/EventCards.h"
#include "TovraCalendarModel/LocalEvents.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtCore/QDateTime>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

namespace tovra {

namespace {

// The font has to be sized in points, as a font set in pixels reports a point size of -1. A 10 pt
// font gives 8.5 pt.
QFont calendarRowCaption(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont calendarRowWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QColor calendarRowSecondary(const QPalette &palette)
{
    // Taking the palette's text colour at 60 percent opacity lets secondary text follow light and
    // dark palettes.
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.6f);
    return c;
}

// The height of `text` wrapped at `width`, at most `lines` lines.
int calendarRowTextHeight(const QFontMetrics &metrics, const QString &text, int width, int lines)
{
    // The height of 100000 is practically no limit, so the rectangle reports the full wrapped
    // height. Empty text still counts as one line. With a height and line spacing of 16 px, text
    // that wraps to 80 px is cut to 32 when two lines are allowed.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text);
    return std::min(std::max(bounds.height(), metrics.height()), metrics.lineSpacing() * lines);
}

// Draws `text` wrapped in `rect`, the last line that fits elided.
void calendarRowDrawWrapped(QPainter *painter, const QRect &rect, const QString &text)
{
    const QFontMetrics metrics(painter->font());
    // At least one line is drawn, even in a rectangle lower than the line spacing.
    const int lines = std::max(1, rect.height() / metrics.lineSpacing());
    const QRect full = metrics.boundingRect(QRect(0, 0, std::max(1, rect.width()), 100000), Qt::TextWordWrap, text);
    // Text that fits, give or take one pixel, is left to Qt's own word wrap; only longer text
    // needs the manual layout below.
    if (full.height() <= rect.height() + 1) {
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    // Lay the lines out and cut the last one.
    QString rest = text;
    int y = rect.top();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        if (line == lines - 1) {
            // The last line receives everything that is left, and eliding cuts it at the width.
            // simplified turns line breaks into spaces first, because this is drawn as a single
            // line.
            painter->drawText(QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                              metrics.elidedText(rest.simplified(), Qt::ElideRight, rect.width()));
            break;
        }
        int cut = int(rest.size());
        // Starts with all the remaining text and steps back to the previous space until the piece
        // fits; a single word that is too long loses one character at a time. "Team planning
        // meeting" first tries all 21 characters, then cuts at index 13, which gives "Team
        // planning" and leaves "meeting" for the next line.
        while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > rect.width()) {
            const int space = int(rest.lastIndexOf(QLatin1Char(' '), cut - 1));
            cut = space > 0 ? space : cut - 1;
        }
        // Taking at least one character keeps the text shrinking on each pass, even where the
        // rectangle is narrower than a glyph.
        cut = std::max(cut, 1);
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                          rest.left(cut));
        rest = rest.mid(cut).trimmed();
        y += metrics.lineSpacing();
    }
}

// Shared by the time marker, the Overdue label and high priority, so a change here alters all
// three.
const QColor calendarRowRed(0xE0, 0x30, 0x30);

} // namespace

// The colour is parsed on the first call and kept; the literal stands in if the model's hex text
// does not parse. tasks() works the same way, and the window's toolbar icons use both colours too.
QColor CalendarColors::events()
{
    static const QColor color = colorFromHex(LocalCalendar::eventColor()).value_or(QColor(0x34, 0xC7, 0x59));
    return color;
}

QColor CalendarColors::tasks()
{
    static const QColor color = colorFromHex(LocalCalendar::taskColor()).value_or(QColor(0xAF, 0x52, 0xDE));
    return color;
}

// Finds the first entry that starts strictly after now and says whether position is its index; if
// there is none, the index is the list's size. Exactly one position from 0 to size therefore
// answers true. With starts at 9:00, 11:00 and 14:00 and now at 11:00, the 11:00 entry no longer
// counts as later and the marker goes before index 2. The list must be in order of start for this
// to be the right place.
bool CalendarPageRows::markerBefore(int position, const std::vector<CalendarSchedule::Item> &timed, Instant now)
{
    int stop = int(timed.size());
    for (int i = 0; i < int(timed.size()); ++i) {
        const CalendarSchedule::Item &item = timed[std::size_t(i)];
        std::optional<Instant> start;
        if (item.kind == CalendarSchedule::Item::Kind::event) {
            // An all-day time is placed by its sort start, so it can be compared with now like a
            // timed one.
            if (!item.event.time.isAllDay())
                start = item.event.time.start();
            else
                start = item.event.time.sortStart(QTimeZone::systemTimeZone());
        } else if (item.task.due && !item.task.due->isDateOnly()) {
            // Only a due value with a time of day gives an instant. For other tasks start stays
            // empty and the search passes over them.
            start = item.task.due->instantValue();
        }
        if (start && *start > now) {
            stop = i;
            break;
        }
    }
    return position == stop;
}

QString CalendarPageRows::eventTimes(const CalendarEvent &event, bool stacked, const QTimeZone &zone,
                                     const QLocale &locale)
{
    // An event that spans days gets the stacked form even in the wide layout. The layout measures
    // this string and paint draws it, so both have to pass the same stacked flag, zone and locale.
    if (stacked || EventDateText::spansDays(event.time, zone))
        return EventDateText::stackedTimes(event.time, zone, locale);
    return EventDateText::times(event.time, zone, locale);
}

QString CalendarPageRows::taskTime(const TaskRecord &task, const QTimeZone &zone, const QLocale &locale)
{
    // Without a time of day the time column holds the word "Task" instead.
    if (!task.due || task.due->isDateOnly())
        return QStringLiteral("Task");
    // Seconds become milliseconds before the zone is applied: a due instant of 3600 s is 3600000
    // ms, which is 01:00 in GMT.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(task.due->instantValue().secondsSince1970 * 1000), zone);
    return shortTime(locale, at.time());
}

std::optional<QString> CalendarPageRows::eventBadge(const CalendarEvent &event)
{
    // Cancellation is tested first, so an event that is both cancelled and removed reads
    // "Canceled". For a removed event the key decides whether it was deleted here or has gone from
    // an outside calendar.
    if (event.status == EventStatus::cancelled)
        return QStringLiteral("Canceled");
    if (event.removedAt)
        return LocalCalendar::isLocalKey(event.key) ? QStringLiteral("Deleted")
                                                    : QStringLiteral("No longer in the calendar");
    return std::nullopt;
}

QString CalendarPageRows::eventDetail(const CalendarEvent &event, const std::optional<CalendarInfo> &calendar)
{
    // Joining a list puts the dot only between two parts: a calendar without a location gives just
    // its name, and neither gives an empty string.
    QStringList parts;
    if (calendar)
        parts << calendar->name;
    if (event.location)
        parts << *event.location;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString CalendarPageRows::completionLabel(const TaskRecord &task)
{
    return (task.status == TaskStatus::completed ? QStringLiteral("Reopen ") : QStringLiteral("Complete ")) + task.title;
}

bool CalendarPageRows::showsOverdue(const TaskRecord &task, Instant now)
{
    // A completed or canceled task does not show as overdue, however old its due date is.
    const bool active = task.status == TaskStatus::open || task.status == TaskStatus::waiting;
    return task.due && active && task.due->isOverdue(now);
}

QString CalendarPageRows::priorityText(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return QStringLiteral("Low");
    case TaskPriority::medium:
        return QStringLiteral("Medium");
    case TaskPriority::high:
        return QStringLiteral("High");
    }
    // Reached only by a value outside the three cases; the text is then empty, and priorityColor
    // likewise returns an invalid colour.
    return {};
}

QColor CalendarPageRows::priorityColor(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return QColor(0x1E, 0x6F, 0xD9);
    case TaskPriority::medium:
        return QColor(0xE0, 0x80, 0x10);
    case TaskPriority::high:
        return calendarRowRed;
    }
    return {};
}

// Rows come out in display order: all-day events, timed entries with the marker among them, then
// tasks due. Without a schedule the list is empty. The lambdas each append one finished row, so
// the order of the calls below is the order on screen.
std::vector<CalendarDayItem> calendarDayItems(const CalendarDayInputs &in)
{
    std::vector<CalendarDayItem> items;
    if (!in.schedule)
        return items;
    const CalendarSchedule &schedule = *in.schedule;
    auto section = [&](const QString &title) {
        CalendarDayItem item;
        item.kind = CalendarDayItem::Kind::section;
        item.text = title;
        items.push_back(std::move(item));
    };
    auto eventRow = [&](const CalendarEvent &event) {
        CalendarDayItem item;
        item.kind = CalendarDayItem::Kind::event;
        item.event = event;
        // The calendar and noteTitle callbacks may be unset; the row then has no calendar, or its
        // note is called "Untitled". An event missing from counts has zero notes.
        item.calendar = in.calendar ? in.calendar(event) : std::nullopt;
        auto count = in.counts.find(event.key);
        item.count = count == in.counts.end() ? 0 : count->second;
        items.push_back(std::move(item));
    };
    auto taskRow = [&](const TaskRecord &task) {
        CalendarDayItem item;
        item.kind = CalendarDayItem::Kind::task;
        item.task = task;
        QString title = in.noteTitle ? in.noteTitle(task.noteID) : QString();
        item.noteTitle = title.isEmpty() ? QStringLiteral("Untitled") : title;
        // Overdue is fixed at build time from in.now, so a row keeps its state until the list is
        // built again.
        item.overdue = CalendarPageRows::showsOverdue(task, in.now);
        items.push_back(std::move(item));
    };
    auto marker = [&] {
        CalendarDayItem item;
        item.kind = CalendarDayItem::Kind::marker;
        item.text = AgendaTexts::nowText(in.now, in.zone);
        items.push_back(std::move(item));
    };
    if (!schedule.allDay.empty()) {
        section(QStringLiteral("All Day"));
        for (const CalendarEvent &event : schedule.allDay)
            eventRow(event);
    }
    if (!schedule.timed.empty()) {
        // The heading only separates the timed entries from other groups; a day with nothing but
        // timed entries goes without it.
        if (!schedule.allDay.empty() || !schedule.tasksDue.empty())
            section(QStringLiteral("Scheduled"));
        const int count = int(schedule.timed.size());
        for (int i = 0; i < count; ++i) {
            // Each index is tested before its row, and the test after the loop covers the place
            // behind the last entry. As markerBefore is true for one position only, today's list
            // gets a single marker. With no timed entries there is none.
            if (in.today && CalendarPageRows::markerBefore(i, schedule.timed, in.now))
                marker();
            const CalendarSchedule::Item &item = schedule.timed[std::size_t(i)];
            if (item.kind == CalendarSchedule::Item::Kind::event)
                eventRow(item.event);
            else
                taskRow(item.task);
        }
        if (in.today && CalendarPageRows::markerBefore(count, schedule.timed, in.now))
            marker();
    }
    if (!schedule.tasksDue.empty()) {
        section(QStringLiteral("Tasks Due"));
        for (const TaskRecord &task : schedule.tasksDue)
            taskRow(task);
    }
    return items;
}

void CalendarDayModel::setItems(std::vector<CalendarDayItem> items)
{
    // A full reset makes views drop their indexes. It also ends the life of the old items, so
    // neither pointers from item() nor delegate layouts keyed by the old addresses may be used
    // afterwards.
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

const CalendarDayItem *CalendarDayModel::item(int row) const
{
    // An invalid index has row -1 and so gives null, which callers check. The pointer leads into
    // m_items and holds until the next setItems.
    return row >= 0 && row < int(m_items.size()) ? &m_items[std::size_t(row)] : nullptr;
}

// The list is flat: a valid parent has no children.
int CalendarDayModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant CalendarDayModel::data(const QModelIndex &index, int role) const
{
    const CalendarDayItem *it = item(index.row());
    // Only event rows carry this description, because a click anywhere on them does one thing; a
    // task row has several targets.
    if (it && role == Qt::AccessibleDescriptionRole && it->kind == CalendarDayItem::Kind::event)
        return QStringLiteral("Shows the event's details");
    // Other roles get an empty value; colours and fonts are chosen by the delegate, not the model.
    if (!it || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (it->kind) {
    case CalendarDayItem::Kind::section:
        return it->text;
    case CalendarDayItem::Kind::marker:
        // mid(4) drops the first four characters of the text that AgendaTexts::nowText supplied,
        // to make room for the spoken words. A change to how that text begins has to be matched
        // here.
        return role == Qt::AccessibleTextRole ? QStringLiteral("Current time, ") + it->text.mid(4) : it->text;
    case CalendarDayItem::Kind::event: {
        QString text = it->event.title.isEmpty() ? QStringLiteral("Untitled event") : it->event.title;
        // The badge is added to the title so that a screen reader also announces a canceled or
        // removed event.
        if (const auto badge = CalendarPageRows::eventBadge(it->event))
            text += QStringLiteral(", ") + *badge;
        return text;
    }
    case CalendarDayItem::Kind::task:
        return it->task.title.isEmpty() ? QStringLiteral("Untitled") : it->task.title;
    }
    return {};
}

CalendarDayDelegate::CalendarDayDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Computes the rectangles of an event or task row from the left, top and width of rect; its height
// is not read, as the needed height is a result. Columns run from left to right: bar, time,
// completion circle for tasks, then title and badges with a second line below. It uses no delegate
// state, so everything that affects the result comes in as an argument.
CalendarDayDelegate::Layout CalendarDayDelegate::layout(const CalendarDayItem &item, const QRect &rect,
                                                        const QFont &font, bool stacked, const QTimeZone &zone)
{
    Layout l;
    const QFontMetrics body(font);
    const QFontMetrics titleMetrics(calendarRowWeight(font, QFont::Medium));
    const QFontMetrics caption(calendarRowCaption(font));
    const QFontMetrics badgeMetrics(calendarRowWeight(calendarRowCaption(font), QFont::DemiBold));
    const QLocale locale = QLocale::system();
    const int top = rect.top() + padY;
    const int left = rect.left() + padX;
    const int right = rect.right() - padX;
    // The schedule bar stands at the leading edge; the content starts 15 px in.
    int x = left + 15;
    // The local name hides the class constant of the same name, hence the qualified name for the
    // wide form. The narrower or wider column also decides how many lines the time may take.
    const int timeWidth = stacked ? stackedTimeWidth : CalendarDayDelegate::timeWidth;
    const int timeLines = stacked ? 4 : 2;
    QString timeText;
    if (item.kind == CalendarDayItem::Kind::event)
        timeText = CalendarPageRows::eventTimes(item.event, stacked, zone, locale);
    else
        timeText = CalendarPageRows::taskTime(item.task, zone, locale);
    l.time = QRect(x, top, timeWidth, calendarRowTextHeight(body, timeText, timeWidth, timeLines));
    x += timeWidth + 10;
    if (item.kind == CalendarDayItem::Kind::task) {
        // The circle is a square as high as one line of body text, which keeps it level with the
        // title's first line.
        l.complete = QRect(x, top, body.height(), body.height());
        x += body.height() + 10;
    }
    const int titleLines = stacked ? 3 : 2;
    int trailing = right;
    if (item.kind == CalendarDayItem::Kind::event && item.count >= 1) {
        const QString notes = AgendaTexts::linkedNotesTitle(item.count).value_or(QString());
        const int width = caption.horizontalAdvance(notes) + caption.height() + 4;
        // QRect's right edge is inclusive, hence the + 1: with right at 379 and a width of 60 the
        // rectangle covers 320 to 379. The title and the detail must then end 8 px before it, at
        // 312.
        l.notes = QRect(right - width + 1, top, width, caption.height());
        trailing = l.notes.left() - 8;
    }
    QString title;
    std::optional<QString> badge;
    if (item.kind == CalendarDayItem::Kind::event) {
        title = item.event.title.isEmpty() ? QStringLiteral("Untitled event") : item.event.title;
        badge = CalendarPageRows::eventBadge(item.event);
    } else {
        title = item.task.title.isEmpty() ? QStringLiteral("Untitled") : item.task.title;
    }
    // The badges after the title take their room first.
    int badgesWidth = 0;
    if (badge)
        badgesWidth += badgeMetrics.horizontalAdvance(*badge) + 6;
    if (item.kind == CalendarDayItem::Kind::task) {
        // The 10 px are the capsule's inner padding and the 6 px the gap before it; both return
        // when the capsule is placed below.
        if (item.task.priority)
            badgesWidth += badgeMetrics.horizontalAdvance(CalendarPageRows::priorityText(*item.task.priority)) + 10 + 6;
        if (item.task.flagged)
            badgesWidth += caption.height() + 6;
    }
    const int available = std::max(0, trailing - x - badgesWidth);
    // The title gets no more width than its text needs, so badges follow directly behind a short
    // one: with 300 px free and a text of 120 px it takes 121. If nothing is free, the width is
    // still 1 to keep the rectangle valid.
    const int titleWidth = std::min(available, titleMetrics.horizontalAdvance(title) + 1);
    l.title = QRect(x, top, std::max(titleWidth, 1),
                    calendarRowTextHeight(titleMetrics, title, std::max(titleWidth, 1), titleLines));
    // right() is the last pixel inside, so adding 7 leaves the 6 free pixels counted in
    // badgesWidth. A title at 100 that is 80 wide ends at 179 and the next badge starts at 186.
    int bx = l.title.right() + 7;
    if (badge) {
        l.badge = QRect(bx, top, badgeMetrics.horizontalAdvance(*badge), titleMetrics.height());
        bx = l.badge.right() + 7;
    }
    if (item.kind == CalendarDayItem::Kind::task) {
        if (item.task.priority) {
            // Centred on the title's height by one line of metrics, so it stays at the first line
            // of a wrapped title. With heights of 20 and 14 the capsule is 16 high and starts 2 px
            // down.
            const QRect capsule(bx, top + (titleMetrics.height() - badgeMetrics.height() - 2) / 2,
                                badgeMetrics.horizontalAdvance(CalendarPageRows::priorityText(*item.task.priority)) + 10,
                                badgeMetrics.height() + 2);
            l.badges.push_back(capsule);
            bx = capsule.right() + 7;
        }
        if (item.task.flagged)
            l.flag = QRect(bx, top + (titleMetrics.height() - caption.height()) / 2, caption.height(), caption.height());
    }
    int y = top + l.title.height() + 2;
    if (item.kind == CalendarDayItem::Kind::event) {
        // The detail stops at trailing as well, since a low title line can bring it up beside the
        // notes count.
        l.detail = QRect(x, y, std::max(0, trailing - x), caption.height());
        y += caption.height();
    } else {
        int lx = x;
        if (item.overdue) {
            const int width = caption.height() + 3 + caption.horizontalAdvance(QStringLiteral("Overdue"));
            l.overdue = QRect(lx, y, width, caption.height());
            // Adding 11 to the inclusive right edge leaves 10 px between the Overdue label and the
            // note link.
            lx = l.overdue.right() + 11;
        }
        // The link is as wide as its icon and title, up to the row's edge. The click area is
        // therefore no larger than the text, and paint elides a title that does not fit.
        const int noteWidth = std::min(std::max(0, right - lx),
                                       caption.height() + 3 + caption.horizontalAdvance(item.noteTitle) + 1);
        l.note = QRect(lx, y, noteWidth, caption.height());
        y += caption.height();
    }
    // The taller of the two columns sets the height. With top at 10, the text ending at 46 and the
    // time's last pixel at 41, the content is 36 high, and the bar has the same height; below 22
    // it is raised to 22. Padding is added only to the row height.
    const int contentBottom = std::max(y, l.time.bottom() + 1);
    const int height = std::max(contentBottom - top, 22);
    l.bar = QRect(left, top, 3, height);
    l.height = height + 2 * padY;
    return l;
}

// Keeps one layout per item, computed at the origin, and returns a copy moved to the row's
// position, so scrolling needs no new text measuring. A change of width replaces the entry. Font,
// stacked form, zone and the item's content are not part of the key, so cached entries are valid
// only while these stay the same.
CalendarDayDelegate::Layout CalendarDayDelegate::placed(const CalendarDayItem &item, const QRect &rect,
                                                        const QFont &font) const
{
    auto found = m_layouts.find(&item);
    if (found == m_layouts.end() || found->second.first != rect.width())
        found = m_layouts.insert_or_assign(&item, std::make_pair(rect.width(), layout(item, QRect(0, 0, rect.width(), 0), font,
                                                                                          m_stacked, m_zone)))
                    .first;
    Layout l = found->second.second;
    const QPoint by = rect.topLeft();
    // Null rectangles stand for parts this row does not have and are left as they are. A rectangle
    // added to Layout must join this list, or it would stay at the origin while the others move.
    for (QRect *r : {&l.bar, &l.time, &l.title, &l.badge, &l.detail, &l.notes, &l.complete, &l.flag, &l.overdue, &l.note})
        if (!r->isNull())
            r->translate(by);
    for (QRect &r : l.badges)
        r.translate(by);
    return l;
}

QSize CalendarDayDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Another model type or a row out of range gives no item, and the row then takes no height.
    const auto *model = qobject_cast<const CalendarDayModel *>(index.model());
    const CalendarDayItem *item = model ? model->item(index.row()) : nullptr;
    // The width comes from the delegate, not from option. When it equals the width of the painted
    // row, sizing and painting share one cached layout.
    const int width = m_width;
    if (!item)
        return {width, 0};
    switch (item->kind) {
    case CalendarDayItem::Kind::section:
        // The 16 px are the 12 above and 4 below the text that paint takes off again for a
        // section; the two places must agree.
        return {width, QFontMetrics(calendarRowWeight(option.font, QFont::DemiBold)).height() + 16};
    case CalendarDayItem::Kind::marker:
        return {width, QFontMetrics(calendarRowCaption(option.font)).height() + 8};
    case CalendarDayItem::Kind::event:
    case CalendarDayItem::Kind::task:
        return {width, placed(*item, QRect(0, 0, width, 0), option.font).height};
    }
    return {width, 0};
}

void CalendarDayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CalendarDayModel *>(index.model());
    const CalendarDayItem *item = model ? model->item(index.row()) : nullptr;
    if (!item)
        return;
    // The view uses the same painter for other rows, so the pens, fonts and brushes set here must
    // be undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect rect = option.rect;
    const QColor secondary = calendarRowSecondary(palette);
    const QFont caption = calendarRowCaption(option.font);
    switch (item->kind) {
    case CalendarDayItem::Kind::section:
        painter->setFont(calendarRowWeight(option.font, QFont::DemiBold));
        painter->setPen(secondary);
        painter->drawText(rect.adjusted(padX, 12, -padX, -4), Qt::AlignLeft | Qt::AlignVCenter, item->text);
        break;
    case CalendarDayItem::Kind::marker: {
        painter->setFont(calendarRowWeight(caption, QFont::DemiBold));
        painter->setPen(calendarRowRed);
        const int width = QFontMetrics(painter->font()).horizontalAdvance(item->text);
        const QRect text(rect.left() + padX, rect.top(), width, rect.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, item->text);
        // The line starts 6 px after the text and its last pixel is at rect.right() - padX. In a
        // row too narrow for it the width is clamped to 0.
        painter->fillRect(QRect(text.right() + 7, rect.center().y(), std::max(0, rect.right() - padX - text.right() - 6), 1),
                          calendarRowRed);
        break;
    }
    case CalendarDayItem::Kind::event:
    case CalendarDayItem::Kind::task: {
        const bool isTask = item->kind == CalendarDayItem::Kind::task;
        // Filled first, so that the hover colour lies beneath the row's content.
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(rect, palette.color(QPalette::Highlight).lighter(185));
        const Layout l = placed(*item, rect, option.font);
        QPainterPath bar;
        bar.addRoundedRect(l.bar, 1.5, 1.5);
        // A row without a calendar passes an empty colour on, and calendarColor then picks one.
        painter->fillPath(bar, isTask ? CalendarColors::tasks() : calendarColor(item->calendar ? item->calendar->color
                                                                                              : std::nullopt));
        const QLocale locale = QLocale::system();
        painter->setFont(option.font);
        painter->setPen(secondary);
        calendarRowDrawWrapped(painter, l.time,
                               isTask ? CalendarPageRows::taskTime(item->task, m_zone, locale)
                                      : CalendarPageRows::eventTimes(item->event, m_stacked, m_zone, locale));
        const bool completed = isTask && item->task.status == TaskStatus::completed;
        // The strike-through means different things: a completed task or a cancelled event. A
        // canceled task is not struck; its faint ring shows the state.
        const bool struck = isTask ? completed : item->event.status == EventStatus::cancelled;
        if (isTask) {
            const QRectF circle = QRectF(l.complete).adjusted(1.5, 1.5, -1.5, -1.5);
            if (completed) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(CalendarColors::tasks());
                painter->drawEllipse(circle);
                painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF c = circle.center();
                const qreal r = circle.width() / 2;
                // The tick is drawn relative to the circle's centre, with y growing downwards. For
                // a circle 17 px wide, r is 8.5 and the points are about (-3.8, 0), (-0.9, 3.0)
                // and (4.3, -3.0), so it scales with the font.
                painter->drawPolyline(QPolygonF{c + QPointF(-r * 0.45, 0), c + QPointF(-r * 0.1, r * 0.35),
                                                c + QPointF(r * 0.5, -r * 0.35)});
            } else {
                const bool canceled = item->task.status == TaskStatus::canceled;
                QColor ring = secondary;
                if (canceled)
                    ring.setAlphaF(0.3f);
                painter->setPen(QPen(ring, 1.3));
                painter->setBrush(Qt::NoBrush);
                painter->drawEllipse(circle);
            }
        }
        QFont title = calendarRowWeight(option.font, QFont::Medium);
        title.setStrikeOut(struck);
        painter->setFont(title);
        painter->setPen(struck ? secondary : palette.color(QPalette::Text));
        // The placeholders must be the ones layout measured, otherwise the drawn title would not
        // match its rectangle.
        const QString titleText = isTask ? (item->task.title.isEmpty() ? QStringLiteral("Untitled") : item->task.title)
                                         : (item->event.title.isEmpty() ? QStringLiteral("Untitled event")
                                                                        : item->event.title);
        calendarRowDrawWrapped(painter, l.title, titleText);
        if (!isTask) {
            if (const auto badge = CalendarPageRows::eventBadge(item->event)) {
                painter->setFont(calendarRowWeight(caption, QFont::DemiBold));
                painter->setPen(secondary);
                painter->drawText(l.badge, Qt::AlignLeft | Qt::AlignVCenter, *badge);
            }
            painter->setFont(caption);
            painter->setPen(secondary);
            painter->drawText(l.detail, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(caption).elidedText(CalendarPageRows::eventDetail(item->event, item->calendar),
                                                               Qt::ElideRight, l.detail.width()));
            if (const auto notes = AgendaTexts::linkedNotesTitle(item->count)) {
                const int icon = l.notes.height();
                // The outline of a small page fills the first part of the notes rectangle, which
                // layout made one caption height wider than the text, plus a little space.
                const QRect glyph(l.notes.left(), l.notes.top() + 2, icon - 5, icon - 4);
                painter->setPen(QPen(secondary, 1));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(glyph, 1.5, 1.5);
                painter->drawText(l.notes.adjusted(icon + 1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *notes);
            }
        } else {
            painter->setFont(calendarRowWeight(caption, QFont::DemiBold));
            // front() needs a non-empty list; layout adds a capsule for a task with a priority.
            if (item->task.priority && !l.badges.empty()) {
                const QColor color = CalendarPageRows::priorityColor(*item->task.priority);
                QColor fill = color;
                fill.setAlphaF(0.16f);
                QPainterPath capsule;
                // A radius of half the height gives the capsule round ends.
                capsule.addRoundedRect(l.badges.front(), l.badges.front().height() / 2.0, l.badges.front().height() / 2.0);
                painter->fillPath(capsule, fill);
                painter->setPen(color);
                painter->drawText(l.badges.front(), Qt::AlignCenter, CalendarPageRows::priorityText(*item->task.priority));
            }
            if (item->task.flagged) {
                const QColor orange(0xE0, 0x80, 0x10);
                painter->setPen(QPen(orange, 1.4));
                const QRectF f = QRectF(l.flag).adjusted(2, 1, -2, -1);
                painter->drawLine(QPointF(f.left(), f.top()), QPointF(f.left(), f.bottom()));
                QPainterPath flag;
                // The cloth is a triangle on the upper half of the pole: at a height of 12 px its
                // tip is 3 px down and its lower corner 6 px down.
                flag.moveTo(f.left(), f.top());
                flag.lineTo(f.right(), f.top() + f.height() * 0.25);
                flag.lineTo(f.left(), f.top() + f.height() * 0.5);
                flag.closeSubpath();
                painter->fillPath(flag, orange);
            }
            painter->setFont(caption);
            if (!l.overdue.isNull()) {
                painter->setPen(calendarRowRed);
                const int icon = l.overdue.height();
                painter->drawEllipse(QRectF(l.overdue.left() + 1.5, l.overdue.top() + 1.5, icon - 3, icon - 3));
                painter->drawText(l.overdue.adjusted(icon + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                  QStringLiteral("Overdue"));
            }
            painter->setPen(palette.color(QPalette::Link));
            const int icon = l.note.height();
            painter->drawRoundedRect(QRectF(l.note.left() + 1, l.note.top() + 2, icon - 5, icon - 4), 1.5, 1.5);
            const QRect noteText = l.note.adjusted(icon + 3, 0, 0, 0);
            // Elided to what remains after the icon, as layout may have cut the link at the row's
            // edge.
            painter->drawText(noteText, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(caption).elidedText(item->noteTitle, Qt::ElideRight, noteText.width()));
        }
        break;
    }
    }
    painter->restore();
}

// Acts on the release of the left button and reports what was hit through clicked; the receiver
// does the work. Other event types go to the base class. The return value tells the view whether
// the click was used.
bool CalendarDayDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *day = qobject_cast<const CalendarDayModel *>(model);
    const CalendarDayItem *item = day ? day->item(index.row()) : nullptr;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!item || mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    // Built from the same item, rectangle and font as in paint, so the hit areas are those on
    // screen. The result is a copy: a slot that replaces the model's items may free the item, and
    // nothing here reads it after an emit.
    const Layout l = placed(*item, option.rect, option.font);
    if (item->kind == CalendarDayItem::Kind::event) {
        // The whole row, its notes count too, is one button.
        emit clicked(index.row(), Hit::row, option.rect);
        return true;
    }
    if (item->kind != CalendarDayItem::Kind::task)
        return false;
    if (l.complete.contains(at)) {
        // A canceled task's circle takes the click without a signal, so the click does nothing
        // instead of passing on to other handling.
        if (item->task.status != TaskStatus::canceled)
            emit clicked(index.row(), Hit::complete, l.complete);
        return true;
    }
    if (l.title.contains(at)) {
        emit clicked(index.row(), Hit::title, l.title);
        return true;
    }
    if (l.note.contains(at)) {
        emit clicked(index.row(), Hit::note, l.note);
        return true;
    }
    // The rest of a task row, such as its time, badges and Overdue label, is not a target.
    return false;
}

QString CalendarDayDelegate::helpText(const CalendarDayItem &item, const Layout &layout, QPoint at)
{
    // Only tasks have separate targets to explain. The areas are the title and note rectangles
    // that also take clicks, and elsewhere the text is empty.
    if (item.kind != CalendarDayItem::Kind::task)
        return {};
    if (layout.title.contains(at))
        return QStringLiteral("Show the task's details");
    if (layout.note.contains(at))
        return QStringLiteral("Open \u201C") + item.noteTitle + QStringLiteral("\u201D at this task");
    return {};
}

bool CalendarDayDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const auto *day = qobject_cast<const CalendarDayModel *>(index.model());
    const CalendarDayItem *item = day ? day->item(index.row()) : nullptr;
    if (!item || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = helpText(*item, placed(*item, option.rect, option.font), event->pos());
    if (text.isEmpty()) {
        // Takes away a tip left over from another area of the row once the pointer rests where
        // there is nothing to say.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

} // namespace tovra
