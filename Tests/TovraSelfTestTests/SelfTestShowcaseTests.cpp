// The showcase's pieces that decide what it seeds and finds: the fixture calendar, the task
// dates, the sample documents as stored, the lookups, the versions and the staged storage.
#include "../Support/EventWait.h"
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestShowcase.h"
#include "TovraSelfTest/SelfTestShowcaseCalendar.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Account/AccountRow.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraTasks/LocalDate.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <atomic>

using namespace tovra;
using namespace tovra::SelfTest;

namespace {

LocalDate day(int y, int m, int d) { return *LocalDate::make(y, m, d); }

CalendarEvent event(const QString &calendar, const QString &id)
{
    return CalendarEvent(QStringLiteral("demo"), calendar, id, std::nullopt, std::nullopt, id,
                         EventTime::allDay(day(2026, 12, 19), day(2026, 12, 20)), EventStatus::confirmed, std::nullopt,
                         std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, Instant(1.7e9), std::nullopt);
}

QStringList ids(const EventPage &page)
{
    QStringList out;
    for (const CalendarEvent &e : page.events)
        out << e.providerEventID;
    return out;
}

TEST(SelfTestShowcase, FixtureAdapterAnswersOneCalendarsStoredEventsAsOneLastPage)
{
    FixtureCalendarAdapter adapter(showcaseCalendars(), {event(QStringLiteral("work"), QStringLiteral("a")),
                                                         event(QStringLiteral("home"), QStringLiteral("b")),
                                                         event(QStringLiteral("work"), QStringLiteral("c"))});
    const DateInterval today{Instant(1.7e9), Instant(1.7e9 + 86400)};
    const DateInterval year{Instant(1.6e9), Instant(1.8e9)};
    const struct {
        const char *calendar;
        DateInterval window;
        std::optional<QString> cursor;
        QStringList expected;
    } cases[] = {
        {"work", today, std::nullopt, {QStringLiteral("a"), QStringLiteral("c")}},
        {"work", year, QStringLiteral("cursor"), {QStringLiteral("a"), QStringLiteral("c")}},
        {"home", today, std::nullopt, {QStringLiteral("b")}},
        {"unknown", year, std::nullopt, {}},
        {"Work", today, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        const EventPage page = adapter.events(QString::fromLatin1(c.calendar), c.window, c.cursor, QStringLiteral("page"));
        EXPECT_EQ(ids(page), c.expected) << c.calendar;
        EXPECT_TRUE(page.removed.isEmpty() && page.skipped.isEmpty() && page.cancelled.isEmpty());
        EXPECT_FALSE(page.nextPage || page.nextCursor) << c.calendar;
    }
    EXPECT_EQ(adapter.calendars(), showcaseCalendars());
    EXPECT_FALSE(adapter.supportsCursors());
    EXPECT_EQ(adapter.provider(), CalendarProviderKind::google);
}

TEST(SelfTestShowcase, TheSampleDayHasSixEventsOfTwoCalendars)
{
    const QTimeZone zone("Europe/Stockholm");
    const std::vector<CalendarEvent> events = showcaseEvents(day(2026, 12, 31), zone);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(events[0].time.isAllDay());
    EXPECT_EQ(events[3].calendarID, QStringLiteral("personal"));
    EXPECT_EQ(events[4].status, EventStatus::cancelled);
    EXPECT_EQ(events[2].details, QStringLiteral("Walk through the new onboarding mockups.\nDecide on the empty states."));
}

TEST(SelfTestShowcase, RepeatWeekdayCountsFromTheEpoch)
{
    const struct {
        LocalDate day;
        int weekday;
    } cases[] = {
        {day(1970, 1, 1), 4},   // Thursday
        {day(1969, 12, 31), 3}, // before the epoch the remainder is negative
        {day(1969, 12, 29), 1},
        {day(2026, 12, 21), 1},
        {day(2027, 1, 3), 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(repeatWeekday(c.day), c.weekday) << c.day.description().toStdString();
}

TEST(SelfTestShowcase, TaskDuesFallOnCalendarDaysAcrossMonthAndYearEnds)
{
    const QTimeZone zone("Europe/Stockholm");
    const struct {
        LocalDate today, yesterday, tomorrow, inFour;
        int repeat;
    } cases[] = {
        {day(2026, 12, 31), day(2026, 12, 30), day(2027, 1, 1), day(2027, 1, 4), 1},
        {day(2027, 1, 1), day(2026, 12, 31), day(2027, 1, 2), day(2027, 1, 5), 2},
        {day(2027, 2, 27), day(2027, 2, 26), day(2027, 2, 28), day(2027, 3, 3), 3},
        {day(2026, 12, 17), day(2026, 12, 16), day(2026, 12, 18), day(2026, 12, 21), 1}, // a Thursday run
    };
    for (const auto &c : cases) {
        const std::vector<TaskRecord> tasks = showcaseWeekTasks(QStringLiteral("note"), c.today, zone);
        ASSERT_EQ(tasks.size(), 5u);
        const std::string at = c.today.description().toStdString();
        EXPECT_EQ(tasks[0].due->dateValue(), c.yesterday) << at;
        EXPECT_TRUE(tasks[0].flagged);
        EXPECT_EQ(tasks[1].due->dateValue(), c.today) << at;
        ASSERT_FALSE(tasks[2].due->isDateOnly());
        EXPECT_EQ(tasks[2].due->day(zone), c.tomorrow) << at;
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(tasks[2].due->instantValue().millis(), zone).time(), QTime(14, 0)) << at;
        EXPECT_FALSE(tasks[3].due);
        EXPECT_EQ(tasks[3].status, TaskStatus::completed);
        EXPECT_EQ(tasks[4].due->dateValue(), c.inFour) << at;
        EXPECT_EQ(repeatWeekday(tasks[4].due->dateValue()), c.repeat) << at;
        for (const TaskRecord &task : tasks) {
            EXPECT_EQ(task.noteID, QStringLiteral("note"));
            EXPECT_TRUE(ID::isCanonical(task.id) && ID::isCanonical(task.blockID));
            EXPECT_EQ(task.revision, 1);
        }
    }
}

SampleIDs sampleIDs()
{
    return {ID::make(), ID::make(), ID::make(), ID::make(), ID::make()};
}

// The blocks as the store keeps them: built into a document, then read back.
std::vector<Block> stored(const std::vector<Block> &blocks) { return Blocks::flatten(Blocks::build(blocks)); }

TEST(SelfTestShowcase, SampleRunsSurviveTheDocumentAsWritten)
{
    const SampleIDs ids = sampleIDs();
    const std::vector<Block> strategy = stored(productStrategyBlocks(ids));
    ASSERT_EQ(strategy.size(), 23u);
    EXPECT_EQ(strategy[4].inlines.size(), 7u);
    EXPECT_EQ(strategy[4].inlines[1].colors.text, QStringLiteral("#16A34A"));
    EXPECT_EQ(strategy[4].inlines[3].colors.highlight, QStringLiteral("#FEF08A"));
    EXPECT_TRUE(strategy[8].list->checked);
    EXPECT_FALSE(strategy[9].list->checked);
    EXPECT_EQ(strategy[14].levels().size(), 2u);
    // The two texts this platform words its own way (docs/ARCHITECTURE.md, the showcase).
    EXPECT_EQ(strategy[14].inlines[0].text, QStringLiteral("Text layout, "));
    const TableData *milestones = strategy[10].kind.tableData();
    ASSERT_TRUE(milestones);
    const std::vector<Inline> &sync = milestones->rows[2][0].paragraphs.at(0);
    ASSERT_EQ(sync.size(), 3u);
    EXPECT_TRUE(sync[1].isHardBreak());
    EXPECT_EQ(sync[2].text, QStringLiteral("(cloud)"));
    EXPECT_EQ(strategy[20].inlines.size(), 3u);
    EXPECT_TRUE(strategy[20].inlines[1].isHardBreak());
    EXPECT_TRUE(strategy[21].kind.isCodeBlock());
    EXPECT_TRUE(strategy[21].plainText().contains(QStringLiteral("\treturn total; // \"done\"")));

    const std::vector<Block> specimen = stored(typeSpecimenBlocks());
    ASSERT_EQ(specimen.size(), 11u);
    ASSERT_EQ(specimen[7].inlines.size(), 5u);
    const std::optional<std::int64_t> sizes[] = {std::nullopt, 9, std::nullopt, 18, 28};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(specimen[7].inlines[i].colors.fontSize(), sizes[i]) << i;
    EXPECT_EQ(specimen[7].inlines[2].text, QStringLiteral("12 pt "));
    EXPECT_TRUE(specimen[7].inlines[2].colors.isEmpty());
    for (std::size_t i = 0; i < allFontFamilies.size(); ++i) {
        EXPECT_EQ(specimen[2 + i].inlines[0].text, title(allFontFamilies[i]));
        EXPECT_EQ(specimen[2 + i].inlines[1].colors.fontFamily, allFontFamilies[i]);
    }
    EXPECT_EQ(specimen[10].textAlign, TextAlignment::justify);
}

TEST(SelfTestShowcase, FAQPairsAreOneToggleListEachAndListAIsShared)
{
    const SampleIDs ids = sampleIDs();
    const std::vector<Block> handbook = stored(teamHandbookBlocks(ID::make(), ID::make()));
    ASSERT_EQ(handbook.size(), 12u);
    EXPECT_TRUE(handbook[3].collapsed);
    const struct {
        std::size_t first;
        bool open;
    } pairs[] = {{6, false}, {8, true}};
    for (const auto &pair : pairs) {
        const ListLevel &a = handbook[pair.first].levels().at(0);
        const ListLevel &b = handbook[pair.first + 1].levels().at(0);
        EXPECT_TRUE(a.kind.isToggle());
        EXPECT_EQ(a.kind.isOpen(), pair.open);
        EXPECT_EQ(a, b);
        EXPECT_FALSE(handbook[pair.first].list->continuation || handbook[pair.first + 1].list->continuation);
    }
    EXPECT_NE(handbook[6].levels()[0].listID, handbook[8].levels()[0].listID);

    // The stored tree keeps no list identifiers, so the sharing is in what the seeding builds.
    const std::vector<Block> reading = readingListBlocks(ids);
    const std::vector<Block> layout = imageLayoutBlocks(ids);
    EXPECT_EQ(reading[0].levels()[0].listID, ids.listA);
    EXPECT_EQ(reading[1].levels()[0].listID, ids.listA);
    EXPECT_EQ(layout[2].levels()[0].listID, ids.listA);
    EXPECT_EQ(layout[3].levels()[0].listID, ids.listA);
    EXPECT_TRUE(stored(layout)[0].kind.isImage());
}

NoteItemPtr row(const QString &title)
{
    NoteSummary summary;
    summary.id = ID::make();
    summary.title = title;
    return std::make_shared<NoteItem>(summary);
}

TEST(SelfTestShowcase, LookupsMatchExactTitlesOnly)
{
    const std::vector<NoteItemPtr> rows = {row(QStringLiteral("product strategy")), row(QStringLiteral("Product strategy ")),
                                           row(QStringLiteral("Product strategy")), row(QStringLiteral("Product strategy"))};
    EXPECT_EQ(rowTitled(rows, QStringLiteral("Product strategy")), rows[2]);
    EXPECT_EQ(rowTitled(rows, QStringLiteral("Product  strategy")), nullptr);
    EXPECT_EQ(rowTitled({}, QStringLiteral("Product strategy")), nullptr);

    Tag upper, planning;
    upper.name = QStringLiteral("Planning");
    planning.id = QStringLiteral("p");
    planning.name = QStringLiteral("planning");
    EXPECT_EQ(tagNamed({upper, planning}, QStringLiteral("planning"))->id, QStringLiteral("p"));
    EXPECT_FALSE(tagNamed({upper}, QStringLiteral("planning")));
}

TEST(SelfTestShowcase, AnchoredNoteLinksAreTheOnlyTargets)
{
    const QString note = ID::make();
    const QString anchor = ID::make();
    const QString anchored = NoteLink{note, anchor}.href();
    Block first;
    first.inlines = {Inline::run(QStringLiteral("plain")), Inline::hardBreak(),
                     Inline::run(QStringLiteral("note"), {}, NoteLink{note, std::nullopt}.href()),
                     Inline::run(QStringLiteral("web"), {}, QStringLiteral("https://example.org/#x"))};
    Block second;
    second.inlines = {Inline::run(QStringLiteral("heading"), {}, anchored),
                      Inline::run(QStringLiteral("bad"), {}, QStringLiteral("tovranotes://note/NOT-AN-ID#x"))};
    EXPECT_EQ(allInlines({first, second}).size(), 6u);
    EXPECT_EQ(anchoredNoteLinkTargets(allInlines({first, second})), QStringList{anchored});
    EXPECT_TRUE(anchoredNoteLinkTargets(allInlines({first})).isEmpty());
    EXPECT_TRUE(allInlines({}).empty());

    // The handbook's second link carries the stored heading's anchor, and none without one.
    const std::vector<Block> strategy = stored(productStrategyBlocks(sampleIDs()));
    const std::optional<QString> priorities = anchorOfBlock(strategy, QStringLiteral("Priorities"));
    ASSERT_TRUE(priorities);
    const QStringList targets = anchoredNoteLinkTargets(allInlines(stored(teamHandbookBlocks(note, priorities))));
    EXPECT_EQ(targets, QStringList{(NoteLink{note, priorities}.href())});
    EXPECT_TRUE(anchoredNoteLinkTargets(allInlines(stored(teamHandbookBlocks(note, std::nullopt)))).isEmpty());
    EXPECT_FALSE(anchorOfBlock(strategy, QStringLiteral("priorities")));
}

TEST(SelfTestShowcase, EditedVersionsInsertAfterTheFirstBlock)
{
    Block a, b;
    a.inlines = {Inline::run(QStringLiteral("a"))};
    b.inlines = {Inline::run(QStringLiteral("b"))};
    const std::vector<Block> edited = editedBlocks({a, b});
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_EQ(edited[1].plainText(), QStringLiteral("An earlier opening paragraph, since rewritten."));
    EXPECT_EQ(edited[2], b);
    EXPECT_EQ(firstBlocks(edited, 6).size(), 3u);
    EXPECT_EQ(firstBlocks(stored(productStrategyBlocks(sampleIDs())), 6).size(), 6u);
    try {
        editedBlocks({});
        ADD_FAILURE() << "an empty note was edited";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "the note has no blocks");
    }
}

// Fails the test on any request.
class ForbiddenTransport final : public HTTPTransport {
public:
    HTTPAnswer send(const HTTPRequest &request) override
    {
        ++requests;
        ADD_FAILURE() << "request to " << request.url.toString().toStdString();
        throw std::runtime_error("no requests");
    }
    std::atomic<int> requests{0};
};

template<typename T>
void await(QFuture<T> future, std::source_location where = std::source_location::current())
{
    tovra::test::awaitFinished(future, 60000, where);
}

TEST(SelfTestShowcase, StorageStepLeavesNoScratchFolderAndMakesNoRequest)
{
    QTemporaryDir library;
    QTemporaryDir pictures;
    ASSERT_TRUE(library.isValid() && pictures.isValid());
    auto model = std::make_unique<AppModel>(NoteStore::open(library.filePath(QStringLiteral("tovranotes.sqlite3"))));
    await(model->load());
    // Pauses end at once, on a timer rather than a posted call: the waits for the window to settle
    // see the loop idle only between events.
    setTimer([](std::chrono::milliseconds, std::function<void()> then) {
        QTimer::singleShot(std::chrono::milliseconds(1), Qt::PreciseTimer, QCoreApplication::instance(), std::move(then));
    });
    auto transport = std::make_shared<ForbiddenTransport>();
    Task<> step = showcaseStorage(model.get(), pictures.path(), transport);
    step.start();
    while (!step.done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    step.result();
    setTimer([](std::chrono::milliseconds delay, std::function<void()> then) {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(then));
    });

    EXPECT_EQ(transport->requests.load(), 0);
    // The step's scratch lives in this process's private scratch folder, not the temporary one.
    const QString scratch = PrivateScratch::processFolder();
    ASSERT_FALSE(scratch.isEmpty());
    EXPECT_EQ(QDir(scratch).entryList({QStringLiteral("Showcase-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    for (const char *name : {"20-storage-setup", "20b-storage-settings", "20c-storage-settings-cloud", "20d-sync-details",
                             "20e-sync-conflicts", "20f-change-storage"})
        EXPECT_TRUE(QFileInfo::exists(picturePath(pictures.path(), QString::fromLatin1(name)))) << name;
}

// The lone sidebar's picture shows the account row the main window shows: that this build has
// no accounts, or that nobody is signed in.
TEST(SelfTestShowcase, TheLoneSidebarsAccountRowShowsTheAccountsState)
{
    QTemporaryDir library;
    QTemporaryDir pictures;
    ASSERT_TRUE(library.isValid() && pictures.isValid());
    auto model = std::make_unique<AppModel>(NoteStore::open(library.filePath(QStringLiteral("tovranotes.sqlite3"))));
    await(model->load());
    struct Case {
        const char *name;
        AccountServer server;
        QString shown;
    };
    const std::vector<Case> cases{
        // This repository's builds name no account service.
        {"no accounts", AccountServer::production(), AccountService::unavailableText},
        {"signed out", AccountServer(QUrl(QStringLiteral("https://127.0.0.1:9/"))),
         TovraNotesAccountRow::title(std::nullopt)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server == AccountServer::production() && c.server.available())
            continue; // a build that names a service has accounts
        Settings defaults(
            std::make_unique<QSettings>(library.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat));
        AccountService::Parts parts;
        parts.client = std::make_shared<AccountClient>(AccountApp::mac, c.server,
                                                       std::make_shared<MemoryAccountVault>(),
                                                       std::make_shared<ForbiddenTransport>());
        parts.defaults = &defaults;
        parts.settingsCopy = std::make_shared<MemorySettingsCopyStore>();
        AccountService account(std::move(parts));
        renderSidebar(model.get(), &account, pictures.path());
        EXPECT_TRUE(QFileInfo::exists(picturePath(pictures.path(), QStringLiteral("9-sidebar"))));
        // Pictured and let go; found until the loop next deletes.
        SidebarView *pictured = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *sidebar = qobject_cast<SidebarView *>(window))
                pictured = sidebar;
        ASSERT_TRUE(pictured);
        EXPECT_EQ(pictured->accountRow()->text(), c.shown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

