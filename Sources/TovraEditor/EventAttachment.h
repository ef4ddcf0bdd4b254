// The object on an event block's U+FFFC: the event it shows (link id and collapsed flag), the
// card's content from the view's event provider, and the size the card takes (a header and
// one line per detail). The canvas hosts its `EventCardView`. The attachment renderer puts one
// on every event paragraph and hands it a changed block after undo, redo or a toggle.
// Main thread only.
#pragma once

#include "TovraCalendarModel/EventCards.h"
#include "TovraEditor/HostedObject.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class BlockAttribute;
class EventCardView;
class TextStorage;
class TovraTextView;

// One detail line of an expanded card: a text with its symbol's name (empty for none), or the
// meeting's join button.
struct EventCardLine {
    enum class Kind { text, join };
    Kind kind = Kind::text;
    QString text;
    QString symbol;
    QUrl url;

    static EventCardLine plain(QString text, QString symbol = {})
    {
        return {Kind::text, std::move(text), std::move(symbol), {}};
    }
    static EventCardLine join(QUrl url) { return {Kind::join, {}, {}, std::move(url)}; }
    friend bool operator==(const EventCardLine &, const EventCardLine &) = default;
};

namespace EventCard {

constexpr double minimumWidth = 160;
constexpr double maximumWidth = 560;
constexpr double collapsedHeight = 52;
constexpr double lineHeight = 18;
constexpr int shownAttendees = 6;
constexpr int shownDetailLines = 4;

// Location, join link (https only), organizer, attendees, the event's own time zone and the
// first four lines of its details; none when collapsed or without an event. `zone` is the
// zone the card is shown in.
std::vector<EventCardLine> detailLines(const EventCardContent &content, bool collapsed,
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());
// 52 points without lines, else a 46-point header, 18 points a line and 10 more.
double height(int lines);
// The column's width less the line padding, within 160...560.
double width(double available);
// "Canceled", "Deleted", "No longer in the calendar", "Not up to date" or empty.
QString statusText(const EventCardContent &content);
// The conference link when it reads as an https address.
std::optional<QUrl> joinURL(const EventCardContent &content);
// "#RRGGBB" or "RRGGBB", trimmed of spaces, in either case; none otherwise.
std::optional<QColor> colorFromHex(QStringView text);

} // namespace EventCard

class EventAttachment final : public HostedObject, public std::enable_shared_from_this<EventAttachment> {
public:
    // The text view is checked through its lifetime token before every use.
    EventAttachment(EventBlock block, TovraTextView *textView);
    ~EventAttachment() override;

    QString kind() const override { return QStringLiteral("eventCard"); }
    QSizeF size(double available) const override;
    bool hasWidget() const override { return true; }
    QWidget *createWidget(QWidget *parent) const override;
    // Fetches the content again and shows it.
    void reload(QWidget *widget) const override;

    const EventBlock &block() const { return m_block; }
    // A changed block is stored and the card reloaded; an equal one changes nothing.
    void setBlock(const EventBlock &block) const;
    const EventCardContent &content() const { return m_content; }
    // Null once the text view has gone.
    TovraTextView *textView() const;
    EventCardView *cardView() const;
    int laidOutLines() const { return m_laidOutLines; }

    // Refetches the content, refreshes the card and, when the number of detail lines changed,
    // lays out the attachment's character again.
    void reload() const;

    // Puts an event attachment on the U+FFFC at `location` (an event paragraph), or gives the
    // one there a changed block.
    static void attach(TovraTextView *textView, TextStorage &storage, qsizetype location, const BlockAttribute &block);

private:
    mutable EventBlock m_block;
    TovraTextView *m_textView;
    std::weak_ptr<const int> m_textViewLifetime;
    mutable EventCardContent m_content = EventCardContent::loading();
    mutable int m_laidOutLines = -1;
    mutable QPointer<EventCardView> m_card;
};

} // namespace tovra
