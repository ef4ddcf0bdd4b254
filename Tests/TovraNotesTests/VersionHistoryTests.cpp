// The version history sheet on the real widgets, offscreen, with a fixed clock, zone and locale.
#include "../Support/ScreenCheck.h"
#include "TestSupport.h"
#include "../Support/DocumentText.h"

#include "TovraPaperModel/PaperModel.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EventAttachment.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/NotePane/VersionHistoryView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QSettings>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

// 2023-11-14 22:13:20 UTC, a Tuesday; the ticking store's clock starts here too.
constexpr double now = 1.7e9;
// In seconds, the unit of `now`, so that a version's time reads as a distance back from the clock.
constexpr double day = 86400;

// Fixes what the sheet's texts depend on besides the versions themselves: the current time, the
// zone that decides where a day begins, and the language and form of dates. Without it the
// expected titles would change with the computer and the day.
VersionHistoryView::Calendar fixedCalendar(const QTimeZone &zone = QTimeZone::utc())
{
    VersionHistoryView::Calendar calendar;
    calendar.now = [] { return Instant(now).toDateTime(); };
    calendar.zone = zone;
    // United States English gives the forms the tests expect, such as "10:13 PM" and "Sunday,
    // November 12, 2023".
    calendar.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return calendar;
}

// How much of `text` colour `image` holds over `background`, in whole pixels' worth: the same
// for a text wherever its lines break.
double ink(const QImage &image, const QColor &background, const QColor &text)
{
    // The distance in grey between the two colours, so that a pixel wholly in the text colour
    // counts 1 and a half blended one about 0.5: grey 128 of black on white gives 127 / 255. The
    // two colours must differ in grey, or this would divide by zero.
    const double span = std::abs(qGray(text.rgb()) - qGray(background.rgb()));
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += std::abs(qGray(image.pixel(x, y)) - qGray(background.rgb())) / span;
    return sum;
}

class VersionHistorySheet : public ::testing::Test {
protected:
    template <typename T>
    T get(QFuture<T> future)
    {
        // Waits for the store's answer first, so that the tests can read as plain sequences of
        // steps.
        await(future);
        return resultOf(future);
    }
    // Makes a note with text but no version: a sheet opened right after it finds an empty history.
    QString make(const QString &title = QStringLiteral("Plan"))
    {
        return get(model->store().notes().createNote(std::nullopt, title, paragraphs({QStringLiteral("current text")})))
            .id;
    }
    // Records a version as of `at`, in seconds since 1970, so a test can lay out days of history
    // at once. The note's own content stays as make left it.
    NoteRevision version(const QString &id, const QString &title, const DocNode &document, double at,
                         RevisionReason reason = RevisionReason::periodic)
    {
        return *get(model->store().versions().checkpoint(id, title, document, Instant(at), reason));
    }
    // The sheet as the root window hosts it, once its list and first preview are in.
    VersionHistoryView *open(const QString &id, EventProvider *events = nullptr)
    {
        // Replaces the dialog of an earlier call, and the view in it goes too, so a pointer from
        // that call must not be used any more.
        dialog = std::make_unique<QDialog>();
        auto *layout = new QVBoxLayout(dialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view's closing callback may be called when the dialog is already gone; the guarded
        // pointer is null by then and the call does nothing.
        QPointer<QDialog> host = dialog.get();
        // Event cards come from the model's calendar unless a test hands in its own provider.
        auto *view = new VersionHistoryView(model.get(), model->resources(), model->tasks(),
                                            events ? events : &model->calendar(), id,
                                            [host] { if (host) host->accept(); }, fixedCalendar(), dialog.get());
        layout->addWidget(view);
        dialog->resize(980, 600);
        dialog->show();
        settle(view);
        return view;
    }
    // The list and the preview are read one after the other. The sheet is settled when the list is
    // in and, if a version is selected, its preview or the reason it failed has come; an empty
    // history has no preview to wait for.
    static void settle(VersionHistoryView *view)
    {
        awaitUntil([&] {
            return view->revisions()
                && (!view->selection() || view->preview() || view->previewFailure());
        });
    }
    // The list as shown: day titles and rows in order, a row as its three lines.
    static QStringList shownRows(const VersionHistoryView &view)
    {
        QStringList rows;
        const QAbstractItemModel *items = view.list()->model();
        for (int row = 0; row < items->rowCount(); ++row) {
            const QModelIndex index = items->index(row, 0);
            // The model has day titles and versions in one column, and a title is known by not
            // being selectable. It is marked with "# " so that the expected lists can tell the two
            // apart.
            const bool header = !(index.flags() & Qt::ItemIsSelectable);
            // The accessible text joins a row's three lines with commas, so one string checks all
            // of them.
            rows << (header ? QStringLiteral("# ") : QString()) + index.data(Qt::AccessibleTextRole).toString();
        }
        return rows;
    }
    static QString shownPage(QStackedWidget *pages) { return pages->currentWidget()->objectName(); }
    static QStackedWidget *previewPages(VersionHistoryView *view)
    {
        // QStackedWidget takes its pages as children, so the stack is reached from a page as that
        // page's parent.
        return qobject_cast<QStackedWidget *>(view->findChild<QWidget *>(QStringLiteral("preview"))->parentWidget());
    }
    static QStackedWidget *listPages(VersionHistoryView *view)
    {
        // The list is itself a page of its stack, next to the one shown for no versions.
        return qobject_cast<QStackedWidget *>(view->list()->parentWidget());
    }
    void exec(const char *sql, const SQLValues &values)
    {
        // Writes past the store's own interface, for rows the tests want spoilt. It runs on the
        // writer's queue, in turn with the store's own writes, and `sync` returns only when it is
        // done, so the references it captures stay valid.
        NoteStore &store = model->store();
        store.writerForTesting().queue().sync([&] { store.writerForTesting().db().execute(sql, values); });
    }

    // Declared before the model, whose initialiser uses it, and so destroyed after the store in
    // it.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(tickingStore(dir));
    // Declared after the model, so the sheet goes before the model it works on, except in the
    // tests that move the model out.
    std::unique_ptr<QDialog> dialog;
};

} // namespace

// Days are told apart by the date in the given zone, not by the hours gone by.
TEST(VersionDays, DayTitlesFollowTheInjectedClockAndZone)
{
    struct Case {
        const char *name;
        double at;
        QByteArray zone;
        QString title;
    };
    // The clock stands at 22:13:20 UTC, so 22 hours back is 00:13:20 on the same date and still
    // "Today", while 24 hours back is "Yesterday". From two days back the full date is used.
    const std::vector<Case> cases{
        {"an hour ago", now - 3600, "UTC", QStringLiteral("Today")},
        {"just after midnight", now - 22 * 3600, "UTC", QStringLiteral("Today")},
        {"a day ago", now - day, "UTC", QStringLiteral("Yesterday")},
        {"the day before yesterday", now - 2 * day, "UTC", QStringLiteral("Sunday, November 12, 2023")},
        // 13:13 UTC is already the evening before in Tokyo, where it is 07:13 the next day.
        {"this afternoon, seen from Tokyo", now - 9 * 3600, "Asia/Tokyo", QStringLiteral("Yesterday")},
        {"an hour ago, seen from Tokyo", now - 3600, "Asia/Tokyo", QStringLiteral("Today")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VersionHistoryView::dayTitle(Instant(c.at), fixedCalendar(QTimeZone(c.zone))), c.title);
    }
    // Only 1 takes the singular; 0 is plural like 2.
    EXPECT_EQ(VersionHistoryView::wordsText(0), QStringLiteral("0 words"));
    EXPECT_EQ(VersionHistoryView::wordsText(1), QStringLiteral("1 word"));
    EXPECT_EQ(VersionHistoryView::wordsText(2), QStringLiteral("2 words"));
}

TEST_F(VersionHistorySheet, ListsVersionsByDayNewestFirstWithTheirThreeLines)
{
    const QString id = make();
    // A document with one empty paragraph, which counts as 0 words.
    const DocNode empty(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{DocNode(QStringLiteral("paragraph"))});
    // Added oldest first, so the order expected below comes from the sorting and not from the
    // order of insertion.
    version(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("two words")}), now - 3 * day, RevisionReason::session);
    version(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("one")}), now - day, RevisionReason::largePaste);
    version(id, QString(), empty, now - 3600, RevisionReason::manual);
    version(id, QStringLiteral("Later"), paragraphs({QStringLiteral("later today")}), now - 60, RevisionReason::periodic);

    VersionHistoryView *view = open(id);
    // The times follow from the clock at 22:13:20: a minute earlier is 22:12:20, shown as 10:12
    // PM, and an hour earlier is 9:13 PM. Each reason has its own wording, and the empty title of
    // the manual version shows as "Untitled".
    EXPECT_EQ(shownRows(*view), (QStringList{
        QStringLiteral("# Today"),
        QStringLiteral("10:12 PM, While editing, Later \u00b7 2 words"),
        QStringLiteral("9:13 PM, Saved version, Untitled \u00b7 0 words"),
        QStringLiteral("# Yesterday"),
        QStringLiteral("10:13 PM, Before a large paste, Plan \u00b7 1 word"),
        QStringLiteral("# Saturday, November 11, 2023"),
        QStringLiteral("10:13 PM, Before an editing session, Plan \u00b7 2 words"),
    })) << shownRows(*view).join(QLatin1Char('\n')).toStdString();
    // An assertion, since the lines below go through the selected version.
    ASSERT_TRUE(view->selected());
    EXPECT_EQ(view->selected()->title, QStringLiteral("Later")) << "the newest content is selected";
    EXPECT_EQ(view->previewTitle()->text(), QStringLiteral("Later"));
    EXPECT_FALSE(view->preview()->textView().isEditable());
    EXPECT_EQ(view->preview()->textView().string().trimmed(), QStringLiteral("later today"));

    // A version without a title says so in the preview too.
    view->setSelection(view->revisions()->at(1).id);
    // Index 1 is the second newest, the one without a title; `revisions` holds versions only, so
    // the day titles in the list don't shift it.
    awaitUntil([&] { return view->previewTitle()->text() == QStringLiteral("Untitled"); });
}

// A row's last line shows a title's underscores, which sit lower than any letter: two rows alike
// but for underscores against spaces differ by the underscores' ink.
TEST_F(VersionHistorySheet, ARowShowsTheUnderscoresOfItsTitle)
{
    const QString id = make();
    // The two versions are ten seconds apart, at 22:03:10 and 22:03:20. Both show 10:03 PM with
    // the same reason and word count, so their rows differ in the title alone.
    version(id, QStringLiteral("Q3_plan_v2_final_draft"), paragraphs({QStringLiteral("a")}), now - 610,
            RevisionReason::manual);
    version(id, QStringLiteral("Q3 plan v2 final draft"), paragraphs({QStringLiteral("b")}), now - 600,
            RevisionReason::manual);
    // The newest version is the one selected on opening. This third one takes the highlight, which
    // would otherwise change the colours of one of the two rows compared.
    version(id, QStringLiteral("Latest"), paragraphs({QStringLiteral("c")}), now - 60, RevisionReason::manual);
    VersionHistoryView *view = open(id);
    QListView *list = view->list();
    // The row positions must be final before the picture is taken, as the rows are cut out of it
    // by them.
    settleLayouts();
    const QImage shown = list->viewport()->grab().toImage();
    // The lower right corner lies below the three rows and their title, so it shows the bare
    // background.
    const QColor background = shown.pixelColor(list->viewport()->width() - 2, list->viewport()->height() - 2);
    // The colour the last line is measured in, the one that holds the title.
    const QColor text = list->palette().color(QPalette::PlaceholderText);
    // Finds a row by its title and measures the ink in its part of the one picture. What the two
    // rows share, such as the time and the reason, cancels out when one is taken from the other.
    const auto rowInk = [&](const QString &title) {
        const QAbstractItemModel *items = list->model();
        for (int row = 0; row < items->rowCount(); ++row) {
            const QModelIndex index = items->index(row, 0);
            if (index.data(Qt::AccessibleTextRole).toString().contains(title))
                return ink(shown.copy(list->visualRect(index)), background, text);
        }
        // ASSERT can't be used in a lambda that returns a number, so the failure is only recorded
        // and 0 is returned.
        ADD_FAILURE() << "no row for " << title.toStdString();
        return 0.0;
    };
    // Four underscores, at least a pixel's worth each.
    EXPECT_GT(rowInk(QStringLiteral("Q3_plan")) - rowInk(QStringLiteral("Q3 plan")), 4.0) << "the underscores are cut";
}

TEST_F(VersionHistorySheet, AnEmptyHistoryOffersSavingAndTheNewVersionIsSelected)
{
    const QString id = make();
    // Nothing has been saved for this note, so the sheet settles without a selection.
    VersionHistoryView *view = open(id);
    EXPECT_EQ(shownPage(listPages(view)), QStringLiteral("noVersions"));
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("noVersions"))->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("No Earlier Versions"));
    EXPECT_FALSE(view->restoreButton()->isEnabled());
    // Saving must be possible from an empty history, as it is the way to get a first version here;
    // restoring needs one selected.
    EXPECT_TRUE(view->saveButton()->isEnabled());

    // The spy is attached before the click, so the change can't slip by unseen.
    QSignalSpy listed(view, &VersionHistoryView::revisionsChanged);
    view->saveButton()->click();
    awaitUntil([&] { return !listed.isEmpty(); });
    // The new list comes before the new version's preview; settling waits for both, and only then
    // can restoring be expected.
    settle(view);
    // An assertion, because the first version is read below.
    ASSERT_EQ(view->revisions()->size(), 1u);
    EXPECT_EQ(shownRows(*view).front(), QStringLiteral("# Today"));
    EXPECT_EQ(view->selection(), view->revisions()->front().id);
    EXPECT_TRUE(view->restoreButton()->isEnabled());
}

// On opening, the newest version is selected. Once the user has chosen another, a new version at
// the top must not take its place.
TEST_F(VersionHistorySheet, SavingAVersionKeepsTheUsersSelection)
{
    const QString id = make();
    const NoteRevision older = version(id, QStringLiteral("Old"), paragraphs({QStringLiteral("old")}), now - day);
    version(id, QStringLiteral("Newer"), paragraphs({QStringLiteral("newer")}), now - 60);
    VersionHistoryView *view = open(id);
    view->setSelection(older.id);
    settle(view);

    QSignalSpy listed(view, &VersionHistoryView::revisionsChanged);
    view->saveButton()->click();
    awaitUntil([&] { return !listed.isEmpty(); });
    EXPECT_EQ(view->revisions()->size(), 3u);
    // The new version is at the front and has the manual reason, so the list was really read again
    // before the selection is checked.
    EXPECT_EQ(view->revisions()->front().reason, RevisionReason::manual);
    EXPECT_EQ(view->selection(), older.id);
    // The list's own highlight is checked apart from the view's selection: the added row moves the
    // older one down, and a highlight kept by row number would now be on the wrong version.
    const QModelIndexList chosen = view->list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.front().data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Old")));
}

// Reads of versions may end in another order than they began. Only the one for the current
// selection may reach the preview, and the late ones must not even flash past.
TEST_F(VersionHistorySheet, RapidSelectionShowsOnlyTheLastPreviewWhateverOrderTheReadsEndIn)
{
    const QString id = make();
    // Made oldest first, so "Version 3" is the newest and is selected on opening; choosing 0, 1
    // and 2 is then a change every time.
    std::vector<NoteRevision> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(version(id, QStringLiteral("Version %1").arg(i), paragraphs({QStringLiteral("text %1").arg(i)}),
                               now - (4 - i) * 600));
    // Opened before the reads are held, so that the first preview comes in as usual.
    VersionHistoryView *view = open(id);
    // Each read waits until the test lets it end.
    using Read = std::pair<NoteRevision, DocNode>;
    std::vector<std::pair<QString, std::shared_ptr<QPromise<Read>>>> held;
    // Stands in for the reading of a version: it notes which one was asked for and hands back a
    // future that stays pending until `finish`.
    view->readVersion = [&](const QString &revision) {
        auto promise = std::make_shared<QPromise<Read>>();
        // Started at once, so that the future counts as running and the sheet has to wait for it.
        promise->start();
        held.emplace_back(revision, promise);
        return promise->future();
    };
    // Gives the held read its real result from the store and ends it. The event loop then turns,
    // so what was waiting for this read acts before the next one ends.
    auto finish = [&](std::size_t index) {
        held[index].second->addResult(get(model->store().versions().revision(held[index].first)));
        held[index].second->finish();
        QCoreApplication::processEvents();
    };

    QStringList shown;
    // Records each change of the preview and not just the final state, so an outdated preview
    // shown for a moment would be found as well.
    QObject::connect(view, &VersionHistoryView::previewChanged, view,
                     [&] { shown << (view->preview() ? view->previewTitle()->text() : QStringLiteral("none")); });
    for (int i = 0; i < 3; ++i)
        view->setSelection(made[i].id);
    // Each of the three selections begins a read of its own; the count is asserted since `finish`
    // indexes the list.
    ASSERT_EQ(held.size(), 3u);
    // The last one asked for ends first. The two that follow belong to versions no longer selected
    // and must be dropped.
    finish(2);
    awaitUntil([&] { return !shown.isEmpty(); });
    finish(0);
    finish(1);
    // One entry in all: the preview changed once, to the version chosen last.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Version 2")});
    EXPECT_EQ(view->preview()->textView().string().trimmed(), QStringLiteral("text 2"));
}

// Two ways for a stored version to fail, each with its own text: a schema newer than this program
// reads, and a document it can't make sense of.
TEST_F(VersionHistorySheet, AVersionThatCantBeShownSaysWhyAndCantBeRestored)
{
    struct Case {
        const char *name;
        const char *sql;
        QString text;
    };
    // The second statement stores well-formed JSON whose only fault is a node of unknown type, so
    // it is the reading of the document that fails and not the parsing of the JSON.
    const std::vector<Case> cases{
        {"newer schema", "UPDATE note_revisions SET document_schema_version = 20 WHERE id = ?",
         QStringLiteral("That version was saved by a newer version of TovraNotes. Update TovraNotes to restore it.")},
        {"unreadable", "UPDATE note_revisions SET document_json = '{\"type\":\"doc\",\"content\":[{\"type\":\"nonsense\"}]}' WHERE id = ?",
         QStringLiteral("That version couldn't be read safely, so nothing was changed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new note per case, so the version spoilt in one doesn't appear in the next.
        const QString id = make();
        const NoteRevision good = version(id, QStringLiteral("Good"), paragraphs({QStringLiteral("fine")}), now - day);
        // Newer than the good one, so the sheet opens on it and the failure is the first thing
        // shown.
        const NoteRevision bad = version(id, QStringLiteral("Bad"), paragraphs({QStringLiteral("spoilt")}), now - 60);
        // Saved properly first and then spoilt in the database, by its id, so the good version is
        // left alone.
        exec(c.sql, {SQLValue(bad.id)});

        VersionHistoryView *view = open(id);
        ASSERT_EQ(view->selection(), bad.id);
        EXPECT_EQ(view->previewFailure(), c.text);
        EXPECT_EQ(shownPage(previewPages(view)), QStringLiteral("previewFailure"));
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("previewFailure"))->findChild<QLabel *>(QStringLiteral("title"))->text(),
                  QStringLiteral("Can't Show This Version"));
        EXPECT_FALSE(view->restoreButton()->isEnabled());
        // The failure takes the place of the preview; no earlier one may stay behind it.
        EXPECT_FALSE(view->preview());

        // A failure holds for its own version only: choosing a readable one clears the message and
        // allows restoring again.
        view->setSelection(good.id);
        settle(view);
        EXPECT_FALSE(view->previewFailure());
        EXPECT_TRUE(view->restoreButton()->isEnabled());
    }
}

// Used both by the provider below and by the document with the event card; the card finds its
// event only because the two are the same.
constexpr char linkID1[] = "5f0c7a52-3d1e-4a8b-9c2d-0e1f2a3b4c5d";

// The cards of one known event; every other link is unknown.
class OneEvent : public EventProvider {
public:
    // Answers at once from fixed data. An unknown link gets the unavailable content, so a preview
    // asking for the wrong link would fail the check of the card's kind.
    EventCardContent eventCard(const QString &linkID) override
    {
        if (linkID != QLatin1String(linkID1))
            return EventCardContent::unavailable();
        CalendarEvent e;
        e.key = QStringLiteral("standup");
        e.title = QStringLiteral("Standup");
        // A quarter of an hour from the tests' clock: 900 seconds.
        e.time = EventTime::timed(Instant(now), Instant(now + 900));
        return EventCardContent::shows(e, QStringLiteral("Work"), std::nullopt, false);
    }
    // A preview only shows its cards, so the provider's actions do nothing here.
    void chooseEvent(QWidget *, const QRect &, EventCardTextView *) override {}
    void openConference(const QUrl &) override {}
    void showLinkedNotes(const QString &, QWidget *, EventCardTextView *) override {}
};

TEST_F(VersionHistorySheet, APreviewShowsTheVersionsAttachmentsAndEventCards)
{
    const QString id = make();
    Block text;
    text.inlines = {Inline::run(QStringLiteral("older text"))};
    Block card;
    // The document holds only a reference to the event; the title checked at the end can come from
    // nowhere but the provider.
    card.kind = BlockKind::eventRef(EventBlock{QString::fromLatin1(linkID1), false});
    version(id, QStringLiteral("Plan"), Blocks::build({text, card}), now - 60);
    OneEvent events;
    // The provider is passed in instead of the model's calendar, which is what open uses
    // otherwise.
    VersionHistoryView *view = open(id, &events);
    ASSERT_TRUE(view->preview());
    // The same object and not merely an equal one: the preview reads attachments from the model's
    // own resources.
    EXPECT_EQ(view->preview()->resourceProvider(), &model->resources());
    // The cards may not be in place yet when the preview is, so they are waited for.
    awaitUntil([&] { return !EventEditing::eventCardAttachments(view->preview()->textView()).empty(); });
    const auto cards = EventEditing::eventCardAttachments(view->preview()->textView());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->content().kind, EventCardContent::Kind::event);
    EXPECT_EQ(cards[0]->content().event.title, QStringLiteral("Standup"));
}

// A paper note has pages and not paragraphs; the preview turns them into text under a heading per
// page, and says so for a page with nothing on it.
TEST_F(VersionHistorySheet, APaperVersionPreviewsAsTextPerPage)
{
    const QString id = make();
    version(id, QStringLiteral("Sketch"), PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            now - 60);
    VersionHistoryView *view = open(id);
    ASSERT_TRUE(view->preview());
    const QString text = view->preview()->textView().string();
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Empty page"))) << text.toStdString();
}

TEST_F(VersionHistorySheet, RestoringAsksFirstAndClosesTheSheetOnSuccess)
{
    const QString id = make();
    // Three days before the clock is November 11 at 10:13 PM, the time the question below names.
    const NoteRevision older = version(id, QStringLiteral("Old"), paragraphs({QStringLiteral("old text")}), now - 3 * day);
    version(id, QStringLiteral("Newer"), paragraphs({QStringLiteral("newer")}), now - 60);
    VersionHistoryView *view = open(id);
    view->setSelection(older.id);
    settle(view);

    // The click only asks: the restore begins with the button in the question.
    view->restoreButton()->click();
    ASSERT_TRUE(view->confirming());
    QMessageBox *box = view->confirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Restore the version from Nov 11, 2023, 10:13 PM?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("The note's current content is kept in its history, so you can return to it."));
    // The box is searched by the button's text, which also checks the wording the user sees.
    QPushButton *restore = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Restore"))
            restore = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(restore);
    // A save ahead in the queue keeps the restore running while the sheet is looked at.
    auto gate = std::make_shared<std::binary_semaphore>(0);
    // Takes the next turn in the save queue and blocks it until the gate is opened. The job has
    // its own share of the gate, so the semaphore lives until the job is through with it.
    model->saving().saveQueue().reserve([gate] { gate->acquire(); });
    restore->click();
    // The restore is queued behind the gate and can't have finished, so this state is certain and
    // doesn't depend on speed.
    EXPECT_TRUE(view->restoring());
    EXPECT_FALSE(view->restoreButton()->isEnabled()) << "no second restore while one runs";
    gate->release();

    // Success closes the sheet through the callback it was opened with, which accepts the dialog.
    awaitUntil([&] { return !dialog->isVisible(); });
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    auto note = model->store().notes().note(id);
    await(note);
    // Read back from the store: the old version has become the note's content, and not just what
    // the sheet showed.
    EXPECT_EQ(firstText(resultOf(note).second), QStringLiteral("old text"));
}

TEST_F(VersionHistorySheet, AFailedRestoreLeavesTheSheetOpenAndRestoringPossibleAgain)
{
    const QString id = make();
    const NoteRevision older = version(id, QStringLiteral("Old"), paragraphs({QStringLiteral("old")}), now - day);
    VersionHistoryView *view = open(id);
    // Put in the Trash behind the open sheet, so the sheet still offers a restore that the store
    // then refuses.
    await(model->store().notes().trashNote(id));

    // The signal comes twice, once when the restore begins and once when it ends; the second means
    // it is over, whatever came of it.
    QSignalSpy restoring(view, &VersionHistoryView::restoringChanged);
    // Called directly, so this test goes past the question.
    view->restoreSelected();
    awaitUntil([&] { return restoring.size() == 2; });
    EXPECT_FALSE(view->restoring());
    // A failure leaves everything as it was: the sheet is open, the same version is selected, and
    // the restore can be tried again once the note is out of the Trash.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(view->selection(), older.id);
    EXPECT_TRUE(view->restoreButton()->isEnabled());
    EXPECT_EQ(model->presentation().errorMessage(), QStringLiteral("Restore the note from the Trash first."));
}

// Goes through the whole window: the presentation's state opens the sheet, and closing the sheet
// has to clear that state again.
TEST_F(VersionHistorySheet, TheRootWindowShowsItForShowingHistoryWithEscapeAndReturn)
{
    QTemporaryDir settingsDir;
    // Sends the window's settings to a temporary folder, so that it neither reads nor changes
    // those of the person running the tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    // The window shares ownership of the model. The fixture's own pointer is null from here on, so
    // its helpers make, version and open can't be used in this test.
    auto shared = std::shared_ptr<AppModel>(std::move(model));
    await(shared->load());
    auto made =
        shared->store().notes().createNote(std::nullopt, QStringLiteral("Plan"), paragraphs({QStringLiteral("now")}));
    await(made);
    const QString id = resultOf(made).id;
    // The window brings its own calendar, so nothing here depends on how the version's time is
    // shown.
    auto stored = shared->store().versions().checkpoint(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("before")}),
                                                        Instant(now - 60), RevisionReason::manual);
    await(stored);
    MainWindow window(Launch::ready(shared), std::function<bool()>());
    window.resize(1240, 820);
    window.show();
    RootView *root = window.findChild<RootView *>();
    ASSERT_TRUE(root);

    struct Case {
        Qt::Key key;
        // Whether the sheet is still asked for after the key: Return puts its question on top of
        // the sheet, Escape ends the sheet.
        bool staysOpen;
        bool confirming;
    };
    for (const Case &c : {Case{Qt::Key_Return, true, true}, Case{Qt::Key_Escape, false, false}}) {
        SCOPED_TRACE(c.key);
        shared->presentation().setShowingHistory(id);
        // Asked for right after the state was set: the sheet is made within that call.
        QDialog *sheet = root->historySheet();
        ASSERT_TRUE(sheet);
        // Escape closes the sheet, and the view may go with it.
        QPointer<VersionHistoryView> view = sheet->findChild<VersionHistoryView *>();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->noteID(), id);
        settle(view);
        ASSERT_TRUE(view->preview());
        // The root window must give the sheet the model's calendar, the provider that event cards
        // are drawn from.
        EXPECT_EQ(view->preview()->eventProvider(), &shared->calendar());
        // The dialog shows what its layout took in on the next turn of the event loop.
        awaitUntil([&] { return view->restoreButton()->isVisible(); });
        EXPECT_GE(sheet->width(), 760);
        EXPECT_GE(sheet->height(), 480);
        // Sent to the list, so the keys have to work from there and not only from the buttons.
        QTest::keyClick(view->list(), c.key);
        QCoreApplication::processEvents();
        // The pointer is tested first because Escape may have destroyed the view; a view that is
        // gone counts as not asking.
        EXPECT_EQ(view && view->confirming(), c.confirming);
        EXPECT_EQ(shared->presentation().showingHistory().has_value(), c.staysOpen);
        if (c.confirming && view && view->confirmation())
            view->confirmation()->reject();
        // After Return the sheet is still up. Clearing the state closes it, so the next case
        // begins without one and setting the same note is a change again.
        shared->presentation().setShowingHistory(std::nullopt);
        awaitUntil([&] { return !root->historySheet(); });
    }

    // Another note asked for while the sheet is up: its history replaces the first one's.
    auto other = shared->store().notes().createNote(std::nullopt, QStringLiteral("Other"));
    await(other);
    shared->presentation().setShowingHistory(id);
    QPointer<QDialog> sheet = root->historySheet();
    shared->presentation().setShowingHistory(resultOf(other).id);
    QCoreApplication::processEvents();
    // The dialog stays and only the view in it is replaced.
    ASSERT_EQ(root->historySheet(), sheet);
    const auto views = sheet->findChildren<VersionHistoryView *>();
    // Exactly one: the first note's view must be gone, not lie hidden beneath the new one.
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views.front()->noteID(), resultOf(other).id);
    // Taking down the first view must not clear the state, which by now names the other note.
    EXPECT_EQ(shared->presentation().showingHistory(), resultOf(other).id);
}

// The preview takes the focus on a click, and the sheet's keys still answer there: Escape closes
// the sheet and Return asks to restore the version shown.
TEST_F(VersionHistorySheet, EscapeAndReturnAnswerFromThePreview)
{
    QTemporaryDir settingsDir;
    // As in the test above, the settings go to a temporary folder before the window is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    auto shared = std::shared_ptr<AppModel>(std::move(model));
    await(shared->load());
    auto made =
        shared->store().notes().createNote(std::nullopt, QStringLiteral("Plan"), paragraphs({QStringLiteral("now")}));
    await(made);
    const QString id = resultOf(made).id;
    await(shared->store().versions().checkpoint(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("before")}),
                                                Instant(now - 60), RevisionReason::manual));
    MainWindow window(Launch::ready(shared), std::function<bool()>());
    window.resize(1240, 820);
    window.show();
    RootView *root = window.findChild<RootView *>();
    ASSERT_TRUE(root);

    struct Case {
        Qt::Key key;
        bool staysOpen;
        bool confirming;
    };
    // The keypad's Enter is a key of its own in Qt and must ask just as Return does.
    for (const Case &c : {Case{Qt::Key_Return, true, true}, Case{Qt::Key_Enter, true, true},
                          Case{Qt::Key_Escape, false, false}}) {
        SCOPED_TRACE(c.key);
        shared->presentation().setShowingHistory(id);
        QPointer<QDialog> sheet = root->historySheet();
        ASSERT_TRUE(sheet);
        QPointer<VersionHistoryView> view = sheet->findChild<VersionHistoryView *>();
        ASSERT_TRUE(view);
        settle(view);
        ASSERT_TRUE(view->preview());
        // A widget gets the keyboard focus only in an active window, so the sheet is made active
        // before the click.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        // The preview may exist before the layout shows it, and a click needs the place where it
        // will be.
        awaitUntil([&] { return view->preview()->isVisible(); });
        EditorCanvas &canvas = view->preview()->scrollView();
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, canvas.viewport()->rect().center());
        // The focus is waited for, or the key below would go to whatever had it before and the
        // test would pass without the preview.
        awaitUntil([&] { return canvas.hasFocus(); });
        // Sent to the widget that has the focus, so the key starts inside the preview and has to
        // find its way to the sheet.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        // Waits for the effect that belongs to the key. If the view is gone, the first wait ends
        // too, and the check below then fails instead of the test hanging.
        if (c.confirming)
            awaitUntil([&] { return !view || view->confirming(); });
        else
            awaitUntil([&] { return !shared->presentation().showingHistory(); });
        EXPECT_EQ(view && view->confirming(), c.confirming);
        EXPECT_EQ(shared->presentation().showingHistory().has_value(), c.staysOpen);
        // The question is answered with no before the sheet is closed beneath it.
        if (view && view->confirmation())
            view->confirmation()->reject();
        shared->presentation().setShowingHistory(std::nullopt);
        awaitUntil([&] { return !root->historySheet(); });
    }
}

// A day's header is no version: clicking it or arrowing across it leaves a version row selected,
// and the sheet's selection is the one the list shows.
TEST_F(VersionHistorySheet, ADayHeaderNeverTakesTheSelection)
{
    const QString id = make();
    // On two different days, so a second header lies between the two versions and must be crossed
    // to get from one to the other.
    const NoteRevision older = version(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("older")}), now - day);
    const NoteRevision newer = version(id, QStringLiteral("Plan"), paragraphs({QStringLiteral("newer")}), now - 600);
    VersionHistoryView *view = open(id);
    QListView *list = view->list();
    const QAbstractItemModel *items = list->model();
    // Row 0 is "Today", 1 the newer version, 2 "Yesterday" and 3 the older one; the row numbers
    // below rely on this.
    ASSERT_EQ(shownRows(*view).size(), 4) << shownRows(*view).join(u'|').toStdString();
    ASSERT_EQ(view->selection(), newer.id);
    // The one row the list shows selected, -1 for none or more.
    const auto selectedRow = [&] {
        // Anything other than a single selected row fails the comparisons, so a header highlighted
        // along with a version is found too.
        const QModelIndexList chosen = list->selectionModel()->selectedIndexes();
        return chosen.size() == 1 ? chosen.front().row() : -1;
    };
    const QModelIndex secondHeader = items->index(2, 0);
    ASSERT_FALSE(secondHeader.flags() & Qt::ItemIsSelectable);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(secondHeader).center());
    EXPECT_EQ(view->selection(), newer.id);
    // The current row is checked apart from the selection: the arrow keys start from it, so a
    // header that took it would change where Down leads.
    EXPECT_EQ(list->currentIndex().row(), 1) << "the header took the current row";
    EXPECT_EQ(selectedRow(), 1);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    // From row 1 to row 3 with one key press; stopping at row 2 would leave the keyboard on a row
    // that can't be selected.
    EXPECT_EQ(list->currentIndex().row(), 3) << "Down crosses the header";
    awaitUntil([&] { return view->selection() == older.id; });
    EXPECT_EQ(selectedRow(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1) << "Up crosses the header";
    EXPECT_EQ(view->selection(), newer.id);
    EXPECT_EQ(selectedRow(), 1);

    // A Ctrl+click on the selected row leaves it the selected one, as the version shown.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(items->index(1, 0)).center());
    // In Qt's item views a Ctrl+click takes a selected row out of the selection. Here that would
    // leave the preview showing a version with no row marked for it.
    EXPECT_EQ(selectedRow(), 1) << "the row shown keeps its highlight";
    EXPECT_EQ(view->selection(), newer.id);
}

TEST_F(VersionHistorySheet, Screenshot)
{
    // Four versions over three days, one without a title, so the picture has several headers and
    // different reasons in it.
    const QString id = make();
    version(id, QStringLiteral("Trip plan"), paragraphs({QStringLiteral("Flights booked"), QStringLiteral("Hotel: two nights near the station")}),
            now - 3 * day, RevisionReason::session);
    version(id, QStringLiteral("Trip plan"), paragraphs({QStringLiteral("Flights booked"), QStringLiteral("Hotel: three nights")}),
            now - day, RevisionReason::largePaste);
    // Three hours before the clock, still today, so the first header has two versions below it.
    version(id, QString(), paragraphs({QStringLiteral("Draft")}), now - 3 * 3600, RevisionReason::periodic);
    version(id, QStringLiteral("Trip plan"), paragraphs({QStringLiteral("Flights booked"), QStringLiteral("Hotel: three nights"),
                                                         QStringLiteral("Museum on Saturday")}),
            now - 600, RevisionReason::manual);
    VersionHistoryView *view = open(id);
    dialog->setWindowTitle(QStringLiteral("Version History"));
    // The picture should hold the finished preview, so the test waits until it is shown and not
    // just loaded.
    awaitUntil([&] { return view->preview() && view->preview()->isVisible(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(*dialog, QStringLiteral("history.png"), Widths::asShown));
}

// A long title wraps under the preview's heading, at the sheet's first size and at its narrowest:
// it neither widens the sheet nor runs past the pane.
TEST_F(VersionHistorySheet, ALongTitleWrapsInThePreviewHeading)
{
    struct Case {
        const char *name;
        QString title;
    };
    // Words the width can't hold are broken inside.
    const std::vector<Case> cases{
        {"history-long-title", QStringLiteral("Quarterly planning meeting with the design team")},
        {"history-long-word", QStringLiteral("Jahresabschlussbesprechungsprotokollentwurf")},
        {"history-long-name", QStringLiteral("Q3_planning_meeting_design_team_2026_final")},
    };
    // Three kinds of title: words that wrap at spaces, one long word, and a name joined by
    // underscores. The last two offer no space to break at.
    for (const Case &c : cases) {
        const QString id = make();
        version(id, c.title, paragraphs({QStringLiteral("Agenda"), QStringLiteral("Roadmap for the next quarter")}),
                now - 600, RevisionReason::manual);
        // Opens a new dialog for the title; the one of the title before it is destroyed.
        VersionHistoryView *view = open(id);
        dialog->setWindowTitle(QStringLiteral("Version History"));
        awaitUntil([&] { return view->preview() && view->preview()->isVisible(); });
        auto *heading = view->findChild<QLabel *>(QStringLiteral("previewTitle"));
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), c.title);
        struct Size {
            int width;
            const char *suffix;
        };
        for (const bool dark : {false, true}) {
            // Holds the dark scheme for one pass only: it is destroyed at the end of the pass, so
            // the next title starts in the light one again.
            std::optional<DarkScheme> scheme;
            if (dark)
                scheme.emplace();
            // First the size the sheet opens at, then the narrow one, on the same dialog, so the
            // heading also has to wrap anew when the width shrinks.
            for (const Size size : {Size{980, ""}, Size{760, "-narrow"}}) {
                const QString name = QString::fromLatin1(c.name) + QString::fromLatin1(size.suffix)
                    + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png"));
                SCOPED_TRACE(name.toStdString());
                dialog->resize(size.width, 600);
                settleLayouts();
                // A heading that couldn't be broken would raise the dialog's minimum width, and
                // the dialog would end up wider than it was asked to be.
                EXPECT_EQ(dialog->width(), size.width);
                // Whole inside the pane, and all of it drawn: as much ink as the title takes
                // on one line of its own.
                QWidget *pane = heading->parentWidget();
                EXPECT_LE(heading->geometry().right(), pane->width());
                // Grabbed from the pane and cut to the heading's area, so it shows what is really
                // drawn there.
                const QImage shown = pane->grab(heading->geometry()).toImage();
                // The measure to compare with: the same title in a label that doesn't wrap, with
                // the heading's font and palette, so that equal text gives equal ink.
                QLabel line(c.title);
                line.setFont(heading->font());
                line.setPalette(heading->palette());
                // Never shown: a window is kept inside the screen.
                line.resize(line.sizeHint());
                const QImage whole = line.grab().toImage();
                const QColor text = heading->palette().color(heading->foregroundRole());
                // The background is taken from the picture itself, near the heading's upper right
                // corner, so the measure holds in the light and the dark scheme alike.
                const double drawn = ink(shown, shown.pixelColor(shown.width() - 4, 4), text);
                const double needed = ink(whole, line.palette().color(QPalette::Window), text);
                // Breaking the lines leaves the ink the same, so the ratio is about 1 for a title
                // drawn whole. Were a third of it cut off, it would be near 0.67; the 3 percent
                // allow for small differences in how the letters are drawn.
                EXPECT_NEAR(drawn / needed, 1.0, 0.03) << "the title is cut";
                EXPECT_TRUE(saveScreen(*dialog, name, Widths::asShown));
            }
        }
    }
}
