/*
 * Builds the data side of an event card: its detail lines, its size, its status text and the
 * attachment that carries them in the text. The attachment takes content from the view's provider,
 * and the card widget reads that content back, so content has to be replaced before the card
 * reloads. The number of detail lines fixes the height; the attachment remembers the count it was
 * last measured with and asks for new layout only when it differs. Its state is mutable because
 * the storage holds the attachment as a const object.
 */
#include "TovraEditor/EventAttachment.h"

#include "TovraEditor/BlockDecoration.h"
#include "TovraEditor/EventCardView.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/BlockAttribute.h"

#include <algorithm>

namespace tovra {

namespace {

// Covers tabs and Unicode space separators but no line breaks.
bool eventCardHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The result is a view into the caller's characters, so the string behind it must outlive it.
QStringView eventCardTrimmed(QStringView s)
{
    while (!s.isEmpty() && eventCardHorizontalSpace(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && eventCardHorizontalSpace(s.back()))
        s.chop(1);
    return s;
}

// Each character counts by itself, so a CR LF pair gives two breaks with an empty piece between
// them, which detailLines passes over.
bool eventCardLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

} // namespace

namespace EventCard {

// Loading and unavailable content have no link, and both the join line and the card's join action
// depend on this result.
std::optional<QUrl> joinURL(const EventCardContent &content)
{
    if (content.kind != EventCardContent::Kind::event)
        return std::nullopt;
    return CalendarEvent::meetingLink(content.event.conferenceURL);
}

// The order of the pushes is the order of the rows on the card, and the size of the result feeds
// height.
std::vector<EventCardLine> detailLines(const EventCardContent &content, bool collapsed, const QTimeZone &zone)
{
    std::vector<EventCardLine> lines;
    if (collapsed || content.kind != EventCardContent::Kind::event)
        return lines;
    const CalendarEvent &event = content.event;
    if (event.location)
        lines.push_back(EventCardLine::plain(*event.location, QStringLiteral("mappin.and.ellipse")));
    if (const auto url = joinURL(content))
        lines.push_back(EventCardLine::join(*url));
    if (event.organizer)
        lines.push_back(EventCardLine::plain(QStringLiteral("Organizer: ") + *event.organizer, QStringLiteral("person")));
    if (!event.attendees.isEmpty()) {
        // With nine attendees the line lists the first six and ends in " and 3 more".
        QString text = event.attendees.mid(0, shownAttendees).join(QStringLiteral(", "));
        if (event.attendees.size() > shownAttendees)
            text += QStringLiteral(" and %1 more").arg(event.attendees.size() - shownAttendees);
        lines.push_back(EventCardLine::plain(text, QStringLiteral("person.2")));
    }
    if (const auto own = EventDateText::originalZone(event.time, zone))
        lines.push_back(EventCardLine::plain(QStringLiteral("Time zone: ") + *own, QStringLiteral("globe")));
    if (event.details) {
        const QString &details = *event.details;
        int pieces = 0;
        qsizetype start = 0;
        // The loop runs one step past the last character so that the final piece, which has no
        // break after it, is also taken.
        for (qsizetype i = 0; i <= details.size() && pieces < shownDetailLines; ++i) {
            if (i < details.size() && !eventCardLineBreak(details[i]))
                continue;
            const QStringView piece = QStringView(details).mid(start, i - start);
            start = i + 1;
            if (piece.isEmpty())
                continue;
            // A piece of spaces alone uses up one of the four places without adding a row. In "A",
            // an empty line, a line of spaces and "B", the empty line is not counted, three pieces
            // are, and two rows appear.
            ++pieces;
            const QStringView trimmed = eventCardTrimmed(piece);
            if (!trimmed.isEmpty())
                lines.push_back(EventCardLine::plain(trimmed.toString()));
        }
    }
    return lines;
}

double height(int lines)
{
    return lines == 0 ? collapsedHeight : lineHeight * lines + 56;
}

double width(double available)
{
    return std::clamp(available - 2 * BlockDecoration::linePadding, minimumWidth, maximumWidth);
}

// The tests run in order of precedence: a cancelled event that was also removed or is stale reads
// "Canceled", and staleness shows only when nothing else applies.
QString statusText(const EventCardContent &content)
{
    if (content.kind != EventCardContent::Kind::event)
        return {};
    if (content.event.isCancelled())
        return QStringLiteral("Canceled");
    if (content.event.removedAt)
        return content.event.isLocal() ? QStringLiteral("Deleted") : QStringLiteral("No longer in the calendar");
    if (content.stale)
        return QStringLiteral("Not up to date");
    return {};
}

std::optional<QColor> colorFromHex(QStringView text)
{
    QStringView digits = eventCardTrimmed(text);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    if (digits.size() != 6)
        return std::nullopt;
    // Only the six digits count: no sign, no "0x".
    const auto hexDigit = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    if (!std::all_of(digits.begin(), digits.end(), hexDigit))
        return std::nullopt;
    // "#0A84FF" splits into red 10, green 132 and blue 255. The conversion cannot fail, since six
    // hex digits were checked above.
    const uint value = digits.toUInt(nullptr, 16);
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

} // namespace EventCard

EventAttachment::EventAttachment(EventBlock block, TovraTextView *textView)
    : m_block(std::move(block)), m_textView(textView),
      m_textViewLifetime(textView ? textView->eventLifetime() : std::weak_ptr<const int>())
{
}

EventAttachment::~EventAttachment() = default;

// The weak token expires with the view, and the raw pointer is not handed out after that. An
// attachment made without a view has an empty token, which also counts as expired.
TovraTextView *EventAttachment::textView() const
{
    return m_textViewLifetime.expired() ? nullptr : m_textView;
}

EventCardView *EventAttachment::cardView() const
{
    return m_card.data();
}

QSizeF EventAttachment::size(double available) const
{
    const int lines = int(EventCard::detailLines(m_content, m_block.collapsed).size());
    // Remembered so that reload can tell whether the height last given to the layout still fits.
    m_laidOutLines = lines;
    return QSizeF(EventCard::width(available), EventCard::height(lines));
}

QWidget *EventAttachment::createWidget(QWidget *parent) const
{
    // The card holds a shared reference to this attachment, so the attachment must already be
    // owned by a shared_ptr, as attach arranges.
    auto *card = new EventCardView(shared_from_this(), parent);
    m_card = card;
    return card;
}

void EventAttachment::reload(QWidget *) const
{
    reload();
}

void EventAttachment::setBlock(const EventBlock &block) const
{
    if (block == m_block)
        return;
    m_block = block;
    reload();
}

void EventAttachment::reload() const
{
    TovraTextView *view = textView();
    EventProvider *provider = view ? view->eventProvider() : nullptr;
    m_content = provider ? provider->eventCard(m_block.linkID) : EventCardContent::unavailable();
    // The card reads its content from this attachment, so it reloads only after m_content has been
    // replaced.
    if (m_card)
        m_card->reload();
    const int lines = int(EventCard::detailLines(m_content, m_block.collapsed).size());
    // An equal count means an equal height, so changed texts alone cause no new layout.
    if (lines == m_laidOutLines || !view)
        return;
    const std::optional<TextRange> range = TableAttachment::range(*view, this);
    // The remembered count stays as it was when the attachment is not found in the text, so a
    // later reload compares again.
    if (!range)
        return;
    m_laidOutLines = lines;
    if (view->host())
        view->host()->invalidateLayout(*range);
}

void EventAttachment::attach(TovraTextView *textView, TextStorage &storage, qsizetype location, const BlockAttribute &block)
{
    const EventBlock *event = block.kind().eventBlock();
    if (!event)
        return;
    if (const AttributeValue *existing = storage.text().attribute(AttributeKey::Attachment, location))
        if (const auto *current = existing->as<EventAttachment>()) {
            // The existing object is kept, so its card survives and setBlock does nothing when the
            // block is equal.
            current->setBlock(*event);
            return;
        }
    auto attachment = std::make_shared<const EventAttachment>(*event, textView);
    EventProvider *provider = textView ? textView->eventProvider() : nullptr;
    // Content is filled in before the attachment enters the storage, so its first measurement
    // already counts the right number of lines.
    attachment->m_content = provider ? provider->eventCard(event->linkID) : EventCardContent::unavailable();
    storage.addAttribute(AttributeKey::Attachment, AttributeValue(std::shared_ptr<const EventAttachment>(attachment)),
                         TextRange(location, 1));
}

} // namespace tovra
