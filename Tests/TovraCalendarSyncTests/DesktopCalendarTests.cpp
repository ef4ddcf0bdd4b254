// This computer's calendars through a fake calendar store (registry, factory, calendars and
// their views) on a private bus.
#include "../Support/EventWait.h"
#include "../TovraNotesTests/PrivateBus.h"

#include "TovraCalendarSync/DesktopCalendarAdapter.h"
#include "TovraPlatform/DesktopCalendars.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>

#include <atomic>
#include <mutex>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
// The aliases keep the commas of the QMap types out of the macro's argument list. The declaration
// alone gives QtDBus no marshalling; SetUp adds that with qDBusRegisterMetaType.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace tovra::test {

// Sources are held as the ObjectManager interface reports them: object path, then interface name,
// then properties.
class FakeSourceRegistry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    ManagedObjects objects;
    void add(const QString &uid, const QString &data)
    {
        // The uid becomes the end of the last path element, so it may hold only letters, digits
        // and underscores; a hyphen would make the object path invalid. "work" gives
        // .../SourceManager/Source_work.
        const QDBusObjectPath path(QStringLiteral("/org/gnome/evolution/dataserver/SourceManager/Source_") + uid);
        objects[path][QStringLiteral("org.gnome.evolution.dataserver.Source")] =
            QVariantMap{{QStringLiteral("UID"), uid}, {QStringLiteral("Data"), data}};
    }
public slots:
    // No lock guards the map, so serveStore() fills it before a test creates its client.
    ManagedObjects GetManagedObjects() { return objects; }
signals:
    void InterfacesAdded(const QDBusObjectPath &path, const InterfaceMap &interfaces);
};

class FakeCalendarView : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.evolution.dataserver.CalendarView")
public:
    // Atomic because Start() arrives over the bus while the test body reads the flag.
    std::atomic<bool> started{false};
public slots:
    void Start() { started = true; }
signals:
    void ObjectsModified(const QStringList &objects);
};

class FakeCalendar : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.evolution.dataserver.Calendar")
public:
    QStringList objects;
    std::mutex mutex;
    QString lastQuery;
public slots:
    // Does nothing, but must exist: QtDBus answers a call to a slot that is not there with an
    // error.
    void Open() {}
    // The query is recorded but not applied: the whole list comes back for whatever range is
    // asked. The test therefore checks the range by the text of lastQuery, and the fake would not
    // reveal a wrong one by returning fewer events.
    QStringList GetObjectList(const QString &query)
    {
        std::lock_guard lock(mutex);
        lastQuery = query;
        return objects;
    }
    // Must name the path at which serveStore() puts the view, or the client would start and listen
    // to an object that does not exist.
    QString GetView(const QString &) { return QStringLiteral("/org/gnome/evolution/dataserver/CalendarView/1"); }
};

// QDBusContext gives the slot access to the call being handled, which sendErrorReply() needs.
class FakeCalendarFactory : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.evolution.dataserver.CalendarFactory")
public slots:
    // QtDBus sends the return value as the first output argument and the non-const reference as
    // the second, so one reply carries both the calendar's path and the bus name to reach it.
    QString OpenCalendar(const QString &uid, QString &busName)
    {
        if (uid != QLatin1String("work")) {
            sendErrorReply(QStringLiteral("org.gnome.evolution.dataserver.Error.NoSuchSource"), uid);
            // The error reply has already gone out, so this empty value is not sent.
            return {};
        }
        busName = QString::fromLatin1(DesktopCalendars::factoryService);
        return QStringLiteral("/org/gnome/evolution/dataserver/Calendar/1");
    }
};

class DesktopCalendarsBus : public PrivateBusFixture {
protected:
    // The map types are registered before the base fixture starts, so that their marshalling is
    // known by the time anything is served or called.
    void SetUp() override
    {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        PrivateBusFixture::SetUp();
    }
    // Kept out of SetUp() so that a test can also run against a bus with no registry. Of the four
    // sources just two should be listed: "off" is disabled and "contacts" has no [Calendar] group.
    // "plain" leaves its name empty and omits Enabled and Color, to bring out the defaults.
    void serveStore()
    {
        registry = serve<FakeSourceRegistry>(QString::fromLatin1(DesktopCalendars::registryService),
                                             QString::fromLatin1(DesktopCalendars::registryPath));
        registry->add("work", "[Data Source]\nDisplayName=Work\nEnabled=true\n[Calendar]\nBackendName=local\nColor=#62a0ea\n");
        registry->add("off", "[Data Source]\nDisplayName=Old\nEnabled=false\n[Calendar]\nColor=#000000\n");
        registry->add("contacts", "[Data Source]\nDisplayName=Contacts\n[Address Book]\n");
        registry->add("plain", "[Data Source]\nDisplayName=\n[Calendar]\n");
        serve<FakeCalendarFactory>(QString::fromLatin1(DesktopCalendars::factoryService),
                                   QString::fromLatin1(DesktopCalendars::factoryPath));
        calendar = serve<FakeCalendar>(QStringLiteral("org.gnome.evolution.dataserver.Calendar8.c1"),
                                       QStringLiteral("/org/gnome/evolution/dataserver/Calendar/1"));
        // One recurring event with two occurrences, on 1 and 2 May, both inside the window. Berlin
        // is at UTC+2 in May, so 09:00 there is 07:00Z, the time expected in the event ids.
        calendar->objects = {QStringLiteral(
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTART;TZID=Europe/Berlin:20240501T090000\r\n"
            "DTEND;TZID=Europe/Berlin:20240501T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n")};
        view = serve<FakeCalendarView>(QStringLiteral("org.gnome.evolution.dataserver.Calendar8.v1"),
                                       QStringLiteral("/org/gnome/evolution/dataserver/CalendarView/1"));
    }
    std::shared_ptr<DesktopCalendars> store() { return std::shared_ptr<DesktopCalendars>(DesktopCalendars::onBus(address)); }

    FakeSourceRegistry *registry = nullptr;
    FakeCalendar *calendar = nullptr;
    FakeCalendarView *view = nullptr;
    // Exactly 604,800 seconds, seven days from midnight UTC, which is why both times in the
    // expected query end in T000000Z.
    const DateInterval window{Instant(1714521600), Instant(1715126400)}; // 2024-05-01 ... 05-08
};

TEST_F(DesktopCalendarsBus, WithoutARegistryReadingIsRefused)
{
    auto calendars = store();
    EXPECT_FALSE(calendars->available());
    DesktopCalendarAdapter adapter("conn", calendars);
    try {
        adapter.calendars();
        // Reached only if the call returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no error";
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e.kind(), CalendarSyncError::Kind::unauthorized);
    }
}

TEST_F(DesktopCalendarsBus, EnabledCalendarsAndTheirEvents)
{
    serveStore();
    auto calendars = store();
    ASSERT_TRUE(calendars->available());
    // The fixed clock makes fetchedAt predictable: each event read must carry Instant(7).
    DesktopCalendarAdapter adapter("conn", calendars, [] { return Instant(7); }, QTimeZone("Europe/Berlin"));
    const auto list = adapter.calendars();
    ASSERT_EQ(list.size(), 2u);
    // An empty DisplayName becomes "Calendar", a missing Enabled key counts as enabled and a
    // missing Color stays empty. The next entry shows that a colour is turned to upper case.
    EXPECT_EQ(list[0], CalendarInfo("conn", "plain", "Calendar", std::nullopt, true));
    EXPECT_EQ(list[1], CalendarInfo("conn", "work", "Work", QStringLiteral("#62A0EA"), true));

    // The last two arguments are given text on purpose: the events must come back all the same, in
    // a single page with neither a next page nor a next cursor.
    const EventPage page = adapter.events("work", window, QStringLiteral("ignored"), QStringLiteral("ignored"));
    ASSERT_EQ(page.events.size(), 2u);
    // The id joins the series UID and the occurrence's start in UTC, so that two occurrences of
    // one series stay distinct.
    EXPECT_EQ(page.events[0].providerEventID, QStringLiteral("series@2024-05-01T07:00:00Z"));
    EXPECT_EQ(page.events[0].seriesID, QStringLiteral("series"));
    EXPECT_EQ(page.events[0].fetchedAt, Instant(7));
    EXPECT_EQ(page.nextPage, std::nullopt);
    EXPECT_EQ(page.nextCursor, std::nullopt);
    {
        // GetObjectList() writes lastQuery under the same mutex.
        std::lock_guard lock(calendar->mutex);
        EXPECT_EQ(calendar->lastQuery,
                  QStringLiteral("(occur-in-time-range? (make-time \"20240501T000000Z\") (make-time \"20240508T000000Z\"))"));
    }
    try {
        // The factory opens no uid but "work". The failure must appear as invalidResponse,
        // distinct from the unauthorized of a bus without a registry.
        adapter.events("missing", window, std::nullopt, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e.kind(), CalendarSyncError::Kind::invalidResponse);
    }
}

TEST_F(DesktopCalendarsBus, ViewsAndTheRegistryTellOfChanges)
{
    serveStore();
    auto calendars = store();
    QObject context;
    std::atomic<int> changes{0};
    calendars->watch(&context, [&] { ++changes; });
    // The result is not needed: reading a calendar is what makes the store open and start its
    // view. Without this call the view's signal below would have no listener.
    calendars->objects("work", window.start.toDateTime(), window.end.toDateTime());
    EXPECT_TRUE(view->started.load());
    // Waits for at least n changes but returns the actual count, so a surplus notification already
    // received fails the comparison too. The count is never reset, hence 1 after the view's signal
    // and 2 after the registry's.
    auto waitFor = [&](int n) {
        tovra::test::awaitUntil([&] { return changes >= n; }, 5000);
        return changes.load();
    };
    emitFrom(view, [](FakeCalendarView *v) { emit v->ObjectsModified({QStringLiteral("x")}); });
    EXPECT_EQ(waitFor(1), 1);
    emitFrom(registry, [](FakeSourceRegistry *r) {
        emit r->InterfacesAdded(QDBusObjectPath("/org/gnome/evolution/dataserver/SourceManager/Source_new"), {});
    });
    EXPECT_EQ(waitFor(2), 2);
}

} // namespace tovra::test

#include "DesktopCalendarTests.moc"
