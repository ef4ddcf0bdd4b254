// Event cards in the text: their detail lines, sizes, status words and colours, the cards a
// text shows through a fake event provider, and the commands (Calendar Event…, "/event",
// collapse and expand, unlink, reveal, withdraw).
#include "CanvasFixture.h"

#include "TovraCalendarModel/LocalEvents.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/EventCardView.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraPlatform/SignalHub.h"
#include "TovraEditor/ResourceRendering.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tovra::testing {
namespace {

// Answers cards from a table and records what the editor asks.
class FakeEvents : public EventProvider {
public:
    std::map<QString, EventCardContent> cards;
    int chooses = 0;
    QWidget *anchor = nullptr;
    EventCardTextView *from = nullptr;
    std::vector<QUrl> opened;
    std::vector<QString> linkedNotes;

    // A link ID with no entry in the table answers unavailable, so a test gets an unavailable card
    // simply by leaving its ID out of `cards`.
    EventCardContent eventCard(const QString &linkID) override
    {
        auto it = cards.find(linkID);
        return it == cards.end() ? EventCardContent::unavailable() : it->second;
    }
    // Only records the request and inserts nothing: a test that wants a card afterwards plays the
    // chooser itself and calls `insertEventCard`.
    void chooseEvent(QWidget *a, const QRect &, EventCardTextView *f) override
    {
        ++chooses;
        anchor = a;
        from = f;
    }
    void openConference(const QUrl &url) override { opened.push_back(url); }
    void showLinkedNotes(const QString &linkID, QWidget *, EventCardTextView *) override { linkedNotes.push_back(linkID); }
};

// A timed event without a place, link, people or zone name, so its card has no detail lines until
// a test adds one of them. The title doubles as the key, so two samples with the same title share
// a key.
CalendarEvent sampleEvent(const QString &title)
{
    CalendarEvent e;
    e.key = title;
    e.connectionID = QStringLiteral("google-1");
    e.calendarID = QStringLiteral("work");
    e.title = title;
    e.time = EventTime::timed(Instant(1709805600), Instant(1709809200));
    return e;
}

// Wraps an event as content that is there to show, in a calendar named "Work". The default colour
// is one `colorFromHex` can read; `std::nullopt` stands for a calendar without a colour.
EventCardContent shown(CalendarEvent e, std::optional<QString> color = QStringLiteral("#2E9E5B"), bool stale = false)
{
    return EventCardContent::shows(std::move(e), QStringLiteral("Work"), std::move(color), stale);
}

// The collapsed flag is part of the block, so it belongs to the document and not just to the card
// on screen.
Block eventCardBlock(const char *linkID, bool collapsed = false)
{
    return atom(BlockKind::eventRef(EventBlock{QString::fromLatin1(linkID), collapsed}));
}

// A shown canvas whose atoms get their attachments, with the fake provider.
struct EventFixture {
    CanvasFixture f;
    FakeEvents events;
    std::unique_ptr<ResourceRendering> rendering;

    // The order matters: the rendering needs the view that `f.make` creates, and the atoms have no
    // attachments to find through `cards()` until `attach` has run over the whole text. With
    // `provider` false the cards stay without a source of content.
    TovraTextView &make(const std::vector<Block> &blocks, QSize size = QSize(760, 600), bool provider = true)
    {
        f.make(blocks, size);
        rendering = std::make_unique<ResourceRendering>(nullptr, f.view.get());
        f.view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, f.view->length()), f.view->textStorage());
        if (provider)
            f.view->setEventProvider(&events);
        // The attachments and the provider arrive after the text was built, so the layout of the
        // whole range is dropped and made again with the cards' real sizes.
        f.canvas->invalidateLayout(TextRange(0, f.view->length()));
        settle();
        return *f.view;
    }
    // Members are destroyed in reverse order, so `rendering` and `events` go before the view
    // inside `f`. The view holds plain pointers to both, which are cleared here first. The view is
    // null when `make` never ran.
    ~EventFixture()
    {
        if (f.view) {
            f.view->setEventProvider(nullptr);
            f.view->layoutHelpers().resourceRendering = nullptr;
        }
    }
    // `update()` only schedules a paint, which the first `settle` can deliver; `repaint()` paints
    // at once, and the second `settle` runs whatever that paint queued. Tests that read a card
    // view's size or visibility call this one rather than `e.f.settle()`.
    void settle()
    {
        f.canvas->viewport()->update();
        CanvasFixture::settle();
        f.canvas->viewport()->repaint();
        CanvasFixture::settle();
    }
    std::vector<std::shared_ptr<const EventAttachment>> cards() const { return EventEditing::eventCardAttachments(*f.view); }
    // The height the layout gives the card.
    double height(std::size_t i) const { return cards().at(i)->size(f.canvas->layoutEngine().width()).height(); }
    // Null when the index is past the last card, and also when the attachment has no view, so
    // callers assert the pointer before using it. `height` throws on a bad index instead.
    EventCardView *card(std::size_t i) const
    {
        auto all = cards();
        return i < all.size() ? all[i]->cardView() : nullptr;
    }
};

// A join line is written as "[join URL]" and the others by their text, so comparing the strings
// also checks which line is the join line and where it leads.
QStringList lineTexts(const std::vector<EventCardLine> &lines)
{
    QStringList out;
    for (const EventCardLine &l : lines)
        out << (l.kind == EventCardLine::Kind::join ? QStringLiteral("[join %1]").arg(l.url.toString()) : l.text);
    return out;
}

// Separators become "-", so the expected lists check the grouping of the entries as well as their
// order.
QStringList menuTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

TEST(EventCards, DetailLinesSizesAndStatus)
{
    CalendarEvent full = sampleEvent("Planning");
    full.location = QStringLiteral("Room 4");
    full.conferenceURL = QStringLiteral("https://meet.example.com/abc");
    full.organizer = QStringLiteral("Ada");
    CalendarEvent eight = sampleEvent("Eight");
    // At most six people are named and the rest are counted: eight attendees give six names "and 2
    // more" (8 - 6), while exactly six give the names with no ending.
    eight.attendees = {"A", "B", "C", "D", "E", "F", "G", "H"};
    CalendarEvent six = sampleEvent("Six");
    six.attendees = {"A", "B", "C", "D", "E", "F"};
    CalendarEvent details = sampleEvent("Details");
    // Counting "\r\n" as one break and U+2028 as another, this is six lines: "first", an empty
    // one, "second" with blanks around it, "third", "fourth" and "fifth". The empty line is
    // dropped, the blanks, U+00A0 included, are trimmed, and the first four of what remains are
    // kept, so "fifth" is not shown.
    details.details = QStringLiteral("first\n\n \t second \u00A0\r\nthird\u2028fourth\nfifth");
    CalendarEvent plainLink = sampleEvent("Link");
    // Only a link that starts with "https" in lower case gets a join line. Plain http gives none,
    // and neither does the upper-case scheme in the next event.
    plainLink.conferenceURL = QStringLiteral("http://meet.example.com/abc");
    CalendarEvent shouting = sampleEvent("Scheme");
    shouting.conferenceURL = QStringLiteral("HTTPS://meet.example.com/abc");
    CalendarEvent zoned = sampleEvent("Zoned");
    // The zone line appears because the event names a zone other than the viewer's, which the loop
    // below passes as Europe/Berlin. Events that name no zone get no such line.
    zoned.time = EventTime::timed(Instant(1709805600), Instant(1709809200), QStringLiteral("Asia/Tokyo"));

    struct Row {
        const char *name;
        EventCardContent content;
        bool collapsed;
        QStringList lines;
    };
    const std::vector<Row> rows = {
        {"place, link and organizer", shown(full), false,
         {"Room 4", "[join https://meet.example.com/abc]", "Organizer: Ada"}},
        {"collapsed", shown(full), true, {}},
        {"eight attendees", shown(eight), false, {"A, B, C, D, E, F and 2 more"}},
        {"six attendees", shown(six), false, {"A, B, C, D, E, F"}},
        {"six lines of details", shown(details), false, {"first", "second", "third", "fourth"}},
        {"a link that isn't https", shown(plainLink), false, {}},
        {"an https link spelt otherwise", shown(shouting), false, {}},
        {"another zone", shown(zoned), false, {"Time zone: Asia/Tokyo"}},
        {"loading", EventCardContent::loading(), false, {}},
        {"unavailable", EventCardContent::unavailable(), false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The viewer's zone is passed in, so the expected lines don't depend on the zone of the
        // machine running the test.
        EXPECT_EQ(lineTexts(EventCard::detailLines(row.content, row.collapsed, QTimeZone("Europe/Berlin"))), row.lines);
    }
    EXPECT_EQ(EventCard::detailLines(shown(full), false)[0].symbol, "mappin.and.ellipse");
    // A card without lines is 52 high, one with n lines is 56 + 18n: three lines give 56 + 54 =
    // 110. The first line therefore adds 22 and each further one 18.
    EXPECT_EQ(EventCard::height(0), 52);
    EXPECT_EQ(EventCard::height(3), 110);
    // The width is the available width less 10, kept between 160 and 560: 410 gives 400, 900 is
    // cut to 560 and 100 is raised to 160.
    EXPECT_EQ(EventCard::width(900), 560);
    EXPECT_EQ(EventCard::width(100), 160);
    EXPECT_EQ(EventCard::width(410), 400);

    // Several states can hold at once and one word is shown, so the rows fix the precedence. This
    // event is cancelled, removed and stale, and reads "Canceled"; the next is removed and stale,
    // and the removal wins; staleness shows only when nothing stronger applies.
    CalendarEvent cancelled = sampleEvent("Gone");
    cancelled.status = EventStatus::cancelled;
    cancelled.removedAt = Instant(1);
    CalendarEvent removed = sampleEvent("Removed");
    removed.removedAt = Instant(1);
    // A copy of the removed event that differs only in its connection and calendar: in the local
    // calendar a removed event reads "Deleted", not "No longer in the calendar".
    CalendarEvent local = removed;
    local.connectionID = LocalCalendar::connectionID();
    local.calendarID = LocalCalendar::calendarID();
    const std::vector<std::pair<EventCardContent, QString>> statuses = {
        {shown(cancelled, std::nullopt, true), "Canceled"},
        {shown(removed, std::nullopt, true), "No longer in the calendar"},
        {shown(local), "Deleted"},
        {shown(sampleEvent("Old"), std::nullopt, true), "Not up to date"},
        {shown(sampleEvent("Fine")), ""},
        {EventCardContent::loading(), ""},
    };
    for (const auto &[content, status] : statuses)
        EXPECT_EQ(EventCard::statusText(content), status) << content.event.title.toStdString();
}

TEST(EventCards, HexColours)
{
    // Accepted is at most one "#" followed by exactly six hex digits, in either case, with
    // surrounding blanks trimmed. "+2E9E5" and "0x2E9E" are six characters long too, and a general
    // base-16 number parser may take a sign or a prefix, so the length alone is not enough of a
    // check.
    const std::vector<std::pair<QString, std::optional<QColor>>> rows = {
        {"#2E9E5B", QColor(0x2E, 0x9E, 0x5B)}, {" \t#2e9e5b\u00A0", QColor(0x2E, 0x9E, 0x5B)},
        {"2E9E5B", QColor(0x2E, 0x9E, 0x5B)},  {"#2E9E5", std::nullopt},
        {"#2E9E5B00", std::nullopt},           {"green", std::nullopt},
        {"##2E9E5B", std::nullopt},            {"+2E9E5", std::nullopt},
        {"0x2E9E", std::nullopt},              {"", std::nullopt},
    };
    for (const auto &[text, color] : rows)
        EXPECT_EQ(EventCard::colorFromHex(text), color) << text.toStdString();
}

TEST(EventCards, CardsShowTheProvidersContentAndFollowItsChanges)
{
    EventFixture e;
    CalendarEvent event = sampleEvent("Planning");
    event.location = QStringLiteral("Room 4");
    e.events.cards["a"] = shown(event, QStringLiteral("not a colour"));
    // "b" has no entry in the table yet, so its card starts out unavailable as well as collapsed.
    TovraTextView &v = e.make({para("before"), eventCardBlock("a"), eventCardBlock("b", true), para("after")});
    ASSERT_EQ(e.cards().size(), 2u);
    EXPECT_EQ(EventEditing::eventLinkIDs(v), (std::vector<QString>{"a", "b"}));
    EventCardView *a = e.card(0);
    EventCardView *b = e.card(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(EventEditing::visibleEventCards(v), 2);
    EXPECT_EQ(e.cards()[0]->size(760), QSizeF(560, 18 + 56)) << "one detail line";
    EXPECT_EQ(a->width(), 560);
    EXPECT_EQ(a->titleLabel().text(), "Planning");
    // Only the end is compared: the calendar's name, which `shown` sets to "Work". The time in
    // front of it is not checked here.
    EXPECT_TRUE(a->timeLabel().text().endsWith(QStringLiteral(" \u00B7 Work")));
    EXPECT_EQ(a->color(), QColor(0x00, 0x7A, 0xFF)) << "an unreadable colour gives the blue bar";
    EXPECT_EQ(a->disclosure().accessibleName(), "Hide details");
    EXPECT_TRUE(a->accessibleName().startsWith(QStringLiteral("Calendar event: Planning, ")));
    EXPECT_EQ(b->timeLabel().text(), "Not available on this computer or account");
    EXPECT_EQ(b->accessibleName(), "Calendar event, not available");
    // An unavailable card has no details to fold, so it offers no disclosure button and keeps the
    // height of a card without lines.
    EXPECT_TRUE(b->disclosure().isHidden());
    EXPECT_EQ(e.height(1), 52);

    // New content arrives: the card grows in place.
    event.conferenceURL = QStringLiteral("https://meet.example.com/x");
    event.organizer = QStringLiteral("Ada");
    e.events.cards["a"] = shown(event);
    e.events.cards["b"] = shown(sampleEvent("Review"));
    // Changing the fake's table notifies nobody, so the cards have to be told to ask the provider
    // again.
    EventEditing::reloadEventCards(v);
    e.settle();
    // Place, join link and organizer make three lines: 56 + 3 * 18 = 110.
    EXPECT_EQ(e.height(0), 110);
    EXPECT_GE(a->height(), 110) << "the card view grew too";
    // `a` and `b` were fetched before the reload, so these checks also show that the card views
    // are kept and refilled rather than replaced.
    EXPECT_EQ(a->color(), QColor(0x2E, 0x9E, 0x5B));
    EXPECT_FALSE(a->joinButton().isHidden());
    // The join line counts among the three, next to the place and the organizer.
    EXPECT_EQ(a->lineLabels().size(), 3u);
    EXPECT_EQ(b->titleLabel().text(), "Review");
    EXPECT_EQ(e.height(1), 52) << "still collapsed";
    a->joinButton().click();
    EXPECT_EQ(e.events.opened, (std::vector<QUrl>{QUrl("https://meet.example.com/x")}));

    // Without a provider every card is unavailable.
    v.setEventProvider(nullptr);
    // Taking the provider away refreshes the cards by itself, with no call to `reloadEventCards`.
    e.settle();
    EXPECT_EQ(a->timeLabel().text(), "Not available on this computer or account");
    EXPECT_EQ(e.height(0), 52);
}

TEST(EventCards, TheNoteEditorReloadsCardsWhenTheCalendarChanges)
{
    // Declared before the view, so it outlives the view that points to it.
    FakeEvents events;
    NoteEditorView view({para("x"), eventCardBlock("a")}, editorStyle());
    view.resize(700, 400);
    view.show();
    EXPECT_EQ(EventEditing::eventCardAttachments(view.textView()).at(0)->content(), EventCardContent::unavailable())
        << "no provider yet";
    events.cards["a"] = EventCardContent::loading();
    view.setEventProvider(&events);
    // The same attachment is held for the rest of the test, so the later checks see its content
    // change in place.
    const auto card = EventEditing::eventCardAttachments(view.textView()).at(0);
    EXPECT_EQ(card->content(), EventCardContent::loading());
    events.cards["a"] = shown(sampleEvent("Planning"));
    // The content is compared straight after the signal with no event loop in between, so the
    // reload has to happen within the emit.
    emit SignalHub::shared().eventsDidChange();
    EXPECT_EQ(card->content(), events.cards["a"]);
    view.setEventProvider(nullptr);
}

TEST(EventCards, MenusAndAccessibilityActions)
{
    EventFixture e;
    CalendarEvent event = sampleEvent("Planning");
    event.conferenceURL = QStringLiteral("https://meet.example.com/x");
    e.events.cards["a"] = shown(event);
    CalendarEvent plain = sampleEvent("Plain");
    plain.conferenceURL = QStringLiteral("http://meet.example.com/x");
    e.events.cards["p"] = shown(plain);
    TovraTextView &v = e.make({eventCardBlock("a"), eventCardBlock("p"), eventCardBlock("gone"), para("x")});
    const auto cards = e.cards();
    ASSERT_EQ(cards.size(), 3u);

    struct Row {
        std::size_t card;
        bool editable;
        QStringList menu;
        QStringList actions;
    };
    // The menu and the accessibility actions differ in order and in wording: the action is "Linked
    // Notes", without the menu's ellipsis. Read-only takes away only unlinking. Folding stays,
    // since on a read-only text it doesn't touch the document, and a read-only unavailable card is
    // left with nothing to offer.
    const std::vector<Row> rows = {
        {0, true, {"Join Meeting", "Linked Notes…", "Hide details", "-", "Unlink Event"},
         {"Join Meeting", "Hide details", "Linked Notes", "Unlink Event"}},
        {1, true, {"Linked Notes…", "Hide details", "-", "Unlink Event"}, {"Hide details", "Linked Notes", "Unlink Event"}},
        {2, true, {"Unlink Event"}, {"Unlink Event"}},
        {2, false, {}, {}},
        {0, false, {"Join Meeting", "Linked Notes…", "Hide details"}, {"Join Meeting", "Hide details", "Linked Notes"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.card << (row.editable ? " editable" : " read-only"));
        v.setEditable(row.editable);
        const auto menu = EventEditing::eventMenu(v, *cards[row.card]);
        // A missing menu counts as an empty one, which is what the read-only unavailable card
        // expects.
        EXPECT_EQ(menu ? menuTexts(menu.get()) : QStringList(), row.menu);
        // The card view works out its actions and its "more" button when it reloads, so this has
        // to follow `setEditable` and come before the two checks. The button is hidden exactly
        // when the menu would be empty.
        cards[row.card]->cardView()->reload();
        EXPECT_EQ(cards[row.card]->cardView()->accessibilityActions(), row.actions);
        EXPECT_EQ(cards[row.card]->cardView()->moreButton().isHidden(), row.menu.isEmpty());
    }
    // The last row left the text read-only, and "Unlink Event" below is an edit.
    v.setEditable(true);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(cards[0]->cardView());
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::Grouping);
    a->actionInterface()->doAction(QStringLiteral("Linked Notes"));
    EXPECT_EQ(e.events.linkedNotes, std::vector<QString>{"a"});
    a->actionInterface()->doAction(QStringLiteral("Join Meeting"));
    EXPECT_EQ(e.events.opened.size(), 1u);
    // An action the card doesn't offer is refused with false instead of being run.
    EXPECT_FALSE(cards[1]->cardView()->performAccessibilityAction(QStringLiteral("Join Meeting")))
        << "no join for a link that isn't https";

    e.f.settle();
    a->actionInterface()->doAction(QStringLiteral("Unlink Event"));
    // The unlinked card leaves an empty paragraph in its place, and the two other cards stay as
    // they were.
    EXPECT_EQ(e.f.dump(), "p:  | atom: \\O | atom: \\O | p: x");
    EXPECT_EQ(v.undoManager().undoActionName(), "Unlink Event");
}

TEST(EventCards, CollapsingIsAnEditOnlyWhileEditable)
{
    EventFixture e;
    CalendarEvent event = sampleEvent("Planning");
    event.location = QStringLiteral("Room 4");
    e.events.cards["a"] = shown(event);
    TovraTextView &v = e.make({para("x"), eventCardBlock("a")});
    const auto card = e.cards().at(0);
    EventCardView *view = card->cardView();
    ASSERT_TRUE(view);
    EXPECT_EQ(e.height(0), 74);
    e.f.settle();
    view->disclosure().click();
    e.settle();
    // Read from the document's own text and not from the card, to show that the click was a real
    // edit.
    EXPECT_TRUE(Projection::blocks(v.textStorage().text())[1].kind.eventBlock()->collapsed);
    EXPECT_EQ(v.undoManager().undoActionName(), "Collapse Event");
    // "x" and its paragraph break take positions 0 and 1, so the card is the one character at 2.
    // Using its disclosure button selects it.
    EXPECT_EQ(v.selection().selectedRange(), TextRange(2, 1));
    // `view` is used again below, so the edit must not replace the attachment and its card view.
    EXPECT_EQ(e.cards().at(0), card) << "the same attachment and card view";
    EXPECT_EQ(e.height(0), 52);
    EXPECT_LT(view->height(), 60) << "the card view shrank too";
    EXPECT_EQ(view->disclosure().accessibleName(), "Show details");
    e.f.settle();
    v.undo();
    e.settle();
    EXPECT_FALSE(Projection::blocks(v.textStorage().text())[1].kind.eventBlock()->collapsed);
    EXPECT_EQ(e.height(0), 74);
    // Redo collapses the card again, so the toggle that follows is an expansion and names its step
    // accordingly.
    v.redo();
    e.f.settle();
    EventEditing::toggleEventCard(v, *e.cards().at(0));
    e.settle();
    EXPECT_EQ(v.undoManager().undoActionName(), "Expand Event");

    // Read-only: the card folds, the document doesn't change and nothing is recorded.
    e.f.settle();
    const int steps = v.undoManager().count();
    v.setEditable(false);
    EventEditing::toggleEventCard(v, *e.cards().at(0));
    e.settle();
    // On a read-only text the fold lives only in the attachment's block, so here the attachment
    // says collapsed while the document still says open.
    EXPECT_TRUE(e.cards().at(0)->block().collapsed);
    EXPECT_FALSE(Projection::blocks(v.textStorage().text())[1].kind.eventBlock()->collapsed);
    EXPECT_EQ(v.undoManager().count(), steps);
}

TEST(EventCards, SlashEventAndInsertingCards)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange selection;
        // When false, `after` and `caret` are not used: the loop only checks that Return changed
        // the text and that nobody was asked.
        bool asks;
        QString after;
        TextRange caret;
    };
    const ListLevel items = level(ListKind::task(), "T1");
    // Return asks for an event only when the paragraph is just the word, in any case ("/Event"),
    // with the caret at its end. In the first case "a" and its break take 2 positions and the word
    // 6, so the caret is at 8; afterwards the card is at 2 and its break at 3, which puts the
    // caret at 4, the start of "b".
    const std::vector<Case> cases{
        {"the card replaces the paragraph", {para("a"), para("/Event"), para("b")}, {8, 0}, true,
         "p: a | atom: \\O | p: b", {4, 0}},
        {"a list item keeps its list",
         {para("item", ListContext{{items}, false, false}), para("/event", ListContext{{items}, true, false}), para("b")},
         {11, 0}, true, "p t1: item | atom t1+: \\O | p: b", {7, 0}},
        {"a trailing space: a plain Return", {para("/event ")}, {7, 0}, false, "", {}},
        {"the caret inside the word: a plain Return", {para("/event")}, {3, 0}, false, "", {}},
        {"a heading: a plain Return", {textBlock(BlockKind::heading(2), {run("/event")})}, {6, 0}, false, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        FakeEvents events;
        TovraTextView &v = f.make(c.blocks, c.selection);
        v.setEventProvider(&events);
        const QString before = f.dump();
        v.keys().doCommand(EditorCommand::insertNewline);
        EXPECT_EQ(events.chooses, c.asks ? 1 : 0);
        if (!c.asks) {
            EXPECT_NE(f.dump(), before) << "an ordinary Return";
            continue;
        }
        EXPECT_EQ(events.from, &v.eventCards());
        EXPECT_EQ(f.dump(), before) << "nothing changes while the chooser is open";
        // The test stands in for the chooser. The typed word stays in the text until this call,
        // which puts the card in its place; the fake has no entry for "L1", and the card goes in
        // all the same.
        v.eventCards().insertEventCard(QStringLiteral("L1"));
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.selection(), c.caret);
        EXPECT_EQ(f.undoName(), "Insert Calendar Event");
        EXPECT_EQ(v.eventCards().eventLinkIDsInDocument(), std::vector<QString>{"L1"});
        // The remembered "/event" is used up by the insertion, so a later card can't replace it a
        // second time.
        EXPECT_FALSE(v.pendingSlashEvent());
        f.expectUndoRoundTrip(before, c.after);
    }

    // Without a provider "/event" is text and Return breaks the line.
    EditorFixture bare;
    TovraTextView &plain = bare.make({para("/event")}, TextRange(6, 0));
    plain.keys().doCommand(EditorCommand::insertNewline);
    EXPECT_EQ(bare.dump(), "p: /event | p: ");
    EXPECT_FALSE(EditorCommands::validate(plain, EditorCommand::tovraInsertEvent).enabled);

    // Without a pending "/event" the card goes in at the caret: an empty paragraph becomes the
    // card, and "abcd" with the caret at 2 is split into "ab" and "cd" around it.
    runEditCases({
        {"an empty note becomes the card", {para("")}, {0, 0},
         [](TovraTextView &v) { v.eventCards().insertEventCard("L2"); }, "atom: \\O", TextRange(1, 0),
         "Insert Calendar Event"},
        {"the card goes in at the caret", {para("abcd")}, {2, 0},
         [](TovraTextView &v) { v.eventCards().insertEventCard("L2"); }, "p: ab | atom: \\O | p: cd", std::nullopt,
         "Insert Calendar Event"},
        {"a read-only text takes no card", {para("ab")}, {1, 0},
         [](TovraTextView &v) {
             // Read-only just for the attempt. The refusal leaves the text, the caret and the undo
             // name untouched.
             v.setEditable(false);
             v.eventCards().insertEventCard("L2");
             v.setEditable(true);
         },
         "p: ab", TextRange(1, 0), ""},
    });
}

TEST(EventCards, RevealWithdrawAndFolds)
{
    EventFixture e;
    e.events.cards["a"] = shown(sampleEvent("Planning"));
    TovraTextView &v = e.make({para("x"), eventCardBlock("a"), para("y"), eventCardBlock("a"), para("z")});
    // A link that appears twice is listed twice, in text order.
    EXPECT_EQ(EventEditing::eventLinkIDs(v), (std::vector<QString>{"a", "a"}));
    EXPECT_TRUE(EventEditing::revealEventCard(v, QStringLiteral("a")));
    EXPECT_EQ(v.selection().selectedRange(), TextRange(2, 1)) << "the first card";
    EXPECT_FALSE(EventEditing::revealEventCard(v, QStringLiteral("b")));

    // A folded card's view is hidden.
    EventCardView *card = e.card(0);
    ASSERT_TRUE(card);
    // The range covers the card at 2 and its paragraph break at 3. The layout is invalidated
    // afterwards so that it takes up the hidden range; the card's view is hidden once that has
    // settled.
    e.f.setHidden(TextRange(2, 2), true);
    e.f.canvas->invalidateLayout(TextRange(2, 2));
    e.settle();
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(EventEditing::visibleEventCards(v), 1);

    e.f.settle();
    v.eventCards().withdrawEventCard(QStringLiteral("a"));
    // One of the two cards with this link is withdrawn, not both.
    EXPECT_EQ(EventEditing::eventLinkIDs(v), std::vector<QString>{"a"});
    EXPECT_EQ(v.undoManager().count(), 0) << "no step brings the card back";
}

TEST(EventCards, ThePickersAnchorAtTheCaretAsShown)
{
    CanvasFixture f;
    f.make(numberedParagraphs(200, [](int i) { return QStringLiteral("Line %1").arg(i); }), QSize(600, 300));
    const qsizetype at = f.view->string().indexOf(QStringLiteral("Line 150"));
    f.view->selection().setSelectedRange(TextRange(at, 0));
    f.canvas->scrollRangeToVisible(TextRange(at, 0));
    f.settle();
    // Makes sure the canvas did scroll. At offset 0 the text's coordinates and the viewport's
    // agree, and the checks below would pass for either.
    ASSERT_GT(f.canvas->scrollOffset().y(), 0);
    const EventEditing::CaretAnchor anchor = EventEditing::caretAnchor(*f.view);
    EXPECT_EQ(anchor.widget, f.canvas->viewport());
    EXPECT_GE(anchor.rect.top(), 0);
    EXPECT_LE(anchor.rect.bottom(), f.canvas->viewport()->height()) << "on screen, not in the text's coordinates";
}

TEST(EventCards, Screen)
{
    EventFixture e;
    CalendarEvent planning = sampleEvent("Quarterly planning");
    planning.location = QStringLiteral("Room 4, second floor");
    planning.conferenceURL = QStringLiteral("https://meet.example.com/qp-2024");
    planning.attendees = {"Ada Lovelace", "Charles Babbage", "Mary Somerville", "John Herschel", "Augustus De Morgan",
                          "Michael Faraday", "Luigi Menabrea", "George Boole"};
    e.events.cards["a"] = shown(planning, QStringLiteral("#2E9E5B"));
    e.events.cards["b"] = shown(sampleEvent("Design review"), QStringLiteral("#9333EA"));
    CalendarEvent cancelled = sampleEvent("Team lunch");
    cancelled.status = EventStatus::cancelled;
    e.events.cards["c"] = shown(cancelled, QStringLiteral("#EA580C"));
    e.make({para("Meetings this week:"), eventCardBlock("a"), eventCardBlock("b", true), eventCardBlock("c", true),
            para("Notes follow.")},
           QSize(700, 420));
    // An assertion, not an expectation: the lines below use the third card's view without testing
    // the pointer.
    ASSERT_EQ(EventEditing::visibleEventCards(*e.f.view), 3);
    EXPECT_EQ(e.card(2)->statusLabel().text(), "Canceled");
    EXPECT_TRUE(e.card(2)->titleLabel().font().strikeOut());
    EXPECT_TRUE(saveScreen(*e.f.canvas, QStringLiteral("event-card.png"), Widths::asShown));

    // The cards follow the palette's lightness.
    QPalette dark = e.f.canvas->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Mid, QColor(80, 80, 80));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    // The cards exist already, so this checks that they pick up a palette changed after they were
    // made.
    e.f.canvas->setPalette(dark);
    e.settle();
    // Lightness runs from 0 to 255, so a value above 128 means light text, as the dark base needs;
    // the palette's own text colour, 230 in each channel, has a lightness of 230.
    EXPECT_GT(e.card(0)->titleLabel().palette().color(QPalette::Text).lightness(), 128);
    EXPECT_TRUE(saveScreen(*e.f.canvas, QStringLiteral("event-card-dark.png"), Widths::asShown));
}

} // namespace tovra::testing
