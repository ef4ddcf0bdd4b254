// The agenda's list: its items (section titles, event rows, the now marker, the empty line),
// the model that holds them and the delegate that paints them, with the hit areas of a row's
// "Create Note", linked-notes and "Join" buttons. Main thread only.
#pragma once

#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"
#include "TovraNotes/Views/CalendarViews/EventSummaryRow.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QUrl>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

struct AgendaItem {
    enum class Kind : std::uint8_t { section, event, marker, placeholder };
    Kind kind = Kind::placeholder;
    QString text; // section title, marker or placeholder text
    CalendarEvent event;
    EventSummary summary;
    int count = 0;
    std::optional<QUrl> join;
};

// Builds the items of a day: "All Day" with its events when there are any, then the scheduled
// section, its header only beside "All Day", with the now marker on today.
std::vector<AgendaItem> agendaItems(const std::vector<CalendarEvent> &events, const std::map<QString, int> &counts,
                                    const std::function<std::optional<CalendarInfo>(const CalendarEvent &)> &calendar,
                                    bool today, Instant now, const QTimeZone &zone);

class AgendaModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(std::vector<AgendaItem> items);
    const std::vector<AgendaItem> &items() const { return m_items; }
    const AgendaItem *item(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<AgendaItem> m_items;
};

class AgendaDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button : std::uint8_t { createNote, notes, join };
    struct Layout {
        EventSummaryRow::Layout summary; // the event's summary row, as the event picker's
        QRect swatch, title, badge, detail, location;
        QRect createNote, notes, join;
        int height = 0;
    };
    // Where the parts of an event row go in `rect`.
    static Layout layout(const AgendaItem &item, const QRect &rect, const QFont &font);

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void clicked(int row, tovra::AgendaDelegate::Button button);
};

} // namespace tovra
