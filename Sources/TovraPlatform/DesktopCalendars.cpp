/*
 * Reads calendars over blocking D-Bus calls: the registry's managed objects become a list of
 * sources, and one calendar's objects are fetched by opening it through the factory and then
 * querying it. The bus name and path of an opened calendar are cached per UID. The first read of a
 * calendar also starts a view on it, whose signals reach the same relay as the registry's own.
 * watch() only sets what that relay runs, so it may come before or after the reads. Failures
 * surface as DesktopCalendarsError, apart from a view that can't be made.
 */
#include "TovraPlatform/DesktopCalendars.h"
#include "TovraPlatform/DBusSignal.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <map>
#include <mutex>
#include <set>

namespace tovra {

namespace {

// Milliseconds. One objects() call can make several such calls in a row, so its longest wait is a
// multiple of this.
constexpr int callTimeout = 15000;
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString sourceInterface = QStringLiteral("org.gnome.evolution.dataserver.Source");
const QString factoryInterface = QStringLiteral("org.gnome.evolution.dataserver.CalendarFactory");
const QString calendarInterface = QStringLiteral("org.gnome.evolution.dataserver.Calendar");
const QString viewInterface = QStringLiteral("org.gnome.evolution.dataserver.CalendarView");

// Carries the bus's change signals to the thread it lives on.
class ChangeRelay : public QObject {
    Q_OBJECT
public:
    std::function<void()> changed;
public slots:
    void ping()
    {
        // Signals that arrive before watch() has set a function are dropped here.
        if (changed)
            changed();
    }
};

[[noreturn]] void fail(DesktopCalendarsError::Kind kind) { throw DesktopCalendarsError(kind); }

// A reply's first argument as text, whether it came as a string or an object path.
QString pathText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The sections and keys of a source's key-file text.
std::map<QString, std::map<QString, QString>> keyFile(const QString &text)
{
    // Lines before the first header land under the empty section name, and a key given twice in a
    // section keeps its last value.
    std::map<QString, std::map<QString, QString>> sections;
    QString section;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            // The lookup alone creates the section, so a header with no keys under it is still
            // found; calendars() relies on the presence of "Calendar", not on its contents.
            sections[section];
        } else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0 && !line.startsWith(QLatin1Char('#'))) {
            // Split at the first equals sign only, so "Color=a=b" gives the key "Color" and the
            // value "a=b". A line that starts with the sign has no key and is skipped.
            sections[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
        }
    }
    return sections;
}

// Converted to UTC first, since the text ends in Z: 09:30 on 17 March 2024 at +01:00 becomes
// 20240317T083000Z. The T and Z are quoted so that they are copied as they stand and not read as
// format letters.
QString timeText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

struct DesktopCalendars::Private {
    QDBusConnection bus;
    // Guards `opened` and `viewed`, as reads may come from several threads. It is held only around
    // the lookups and inserts, never during a bus call, so a slow calendar doesn't hold up the
    // others.
    std::mutex mutex;
    std::map<QString, std::pair<QString, QString>> opened; // UID -> (bus name, object path)
    std::set<QString> viewed;
    std::unique_ptr<ChangeRelay> relay = std::make_unique<ChangeRelay>();

    explicit Private(QDBusConnection connection) : bus(std::move(connection)) {}

    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // An error or a timeout comes back as a message of another type and is not thrown, so
        // callers compare the type with ReplyMessage before they use the arguments.
        return bus.call(message, QDBus::Block, callTimeout);
    }

    // Gives the bus name and object path that later calls on this calendar go to. Two threads may
    // miss the cache together and both open the calendar; the later one then overwrites the entry.
    std::pair<QString, QString> open(const QString &uid)
    {
        {
            std::lock_guard lock(mutex);
            if (auto it = opened.find(uid); it != opened.end())
                return it->second;
        }
        const QDBusMessage reply = call(QString::fromLatin1(factoryService), QString::fromLatin1(factoryPath),
                                        factoryInterface, QStringLiteral("OpenCalendar"), {uid});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            fail(DesktopCalendarsError::Kind::unknownCalendar);
        const QString path = pathText(reply.arguments().at(0));
        const QString name = reply.arguments().at(1).toString();
        if (path.isEmpty() || name.isEmpty())
            fail(DesktopCalendarsError::Kind::failed);
        // The calendar itself must be opened before it is queried. The entry is cached only after
        // this succeeds, so a failed open is tried again on the next read.
        if (call(name, path, calendarInterface, QStringLiteral("Open")).type() != QDBusMessage::ReplyMessage)
            fail(DesktopCalendarsError::Kind::failed);
        std::lock_guard lock(mutex);
        opened[uid] = {name, path};
        return {name, path};
    }

    // One view per calendar read: its object signals say the calendar changed.
    void view(const QString &uid, const std::pair<QString, QString> &calendar)
    {
        {
            std::lock_guard lock(mutex);
            // Marked before the call is made, so that of two threads reading the same calendar
            // only one asks for a view.
            if (!viewed.insert(uid).second)
                return;
        }
        // The query "#t" is true for every object, so the view covers the whole calendar and not
        // just the range being read.
        const QDBusMessage reply = call(calendar.first, calendar.second, calendarInterface, QStringLiteral("GetView"),
                                        {QStringLiteral("#t")});
        // The read doesn't depend on the view, so this returns quietly where open() would throw.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QString path = pathText(reply.arguments().at(0));
        // Connected before Start, so the first signals the view sends are not missed.
        for (const char *signal : {"ObjectsAdded", "ObjectsModified", "ObjectsRemoved"})
            DBusSignal::connect(bus, calendar.first, path, viewInterface, QString::fromLatin1(signal), relay.get(), SLOT(ping()));
        call(calendar.first, path, viewInterface, QStringLiteral("Start"));
    }
};

std::unique_ptr<DesktopCalendars> DesktopCalendars::session()
{
    // The constructor is private and out of reach of make_unique, hence the plain new.
    return std::unique_ptr<DesktopCalendars>(new DesktopCalendars(std::make_unique<Private>(QDBusConnection::sessionBus())));
}

std::unique_ptr<DesktopCalendars> DesktopCalendars::onBus(const QString &address)
{
    // Qt keeps connections by name, so a second call with the same address gets the connection
    // that is already open.
    const QString name = QStringLiteral("tovra.desktopCalendars.") + address;
    return std::unique_ptr<DesktopCalendars>(
        new DesktopCalendars(std::make_unique<Private>(QDBusConnection::connectToBus(address, name))));
}

DesktopCalendars::DesktopCalendars(std::unique_ptr<Private> d) : d(std::move(d)) {}

// Defined here because the unique_ptr needs the complete Private to delete it, and the header only
// declares that type.
DesktopCalendars::~DesktopCalendars() = default;

bool DesktopCalendars::available()
{
    if (!d->bus.isConnected())
        return false;
    QDBusConnectionInterface *bus = d->bus.interface();
    if (!bus)
        return false;
    const QString name = QString::fromLatin1(registryService);
    // A failed call yields false here and an empty list below, so errors on the bus read as not
    // available.
    if (bus->isServiceRegistered(name).value())
        return true;
    return bus->activatableServiceNames().value().contains(name);
}

std::vector<DesktopCalendarSource> DesktopCalendars::calendars()
{
    if (!available())
        fail(DesktopCalendarsError::Kind::unavailable);
    const QDBusMessage reply = d->call(QString::fromLatin1(registryService), QString::fromLatin1(registryPath),
                                       objectManager, QStringLiteral("GetManagedObjects"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().at(0).canConvert<QDBusArgument>())
        fail(DesktopCalendarsError::Kind::failed);
    std::vector<DesktopCalendarSource> sources;
    // The reply is a map of object paths to maps of interface names to property maps. It is read
    // as a stream: each begin needs its matching end, in order, or the reads after it go out of
    // step.
    const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
    if (objects.currentType() != QDBusArgument::MapType)
        fail(DesktopCalendarsError::Kind::failed);
    objects.beginMap();
    while (!objects.atEnd()) {
        objects.beginMapEntry();
        QDBusObjectPath path;
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            objects.beginMapEntry();
            QString interface;
            QVariantMap properties;
            objects >> interface >> properties;
            // Closed before any of the skips below, so that `continue` leaves the stream at the
            // next entry.
            objects.endMapEntry();
            if (interface != sourceInterface)
                continue;
            const QString uid = properties.value(QStringLiteral("UID")).toString();
            const auto data = keyFile(properties.value(QStringLiteral("Data")).toString());
            auto calendar = data.find(QStringLiteral("Calendar"));
            // The registry lists other kinds of sources too; one counts as a calendar when its key
            // file has a "Calendar" section.
            if (uid.isEmpty() || calendar == data.end())
                continue;
            auto source = data.find(QStringLiteral("Data Source"));
            // Stands in for a missing "Data Source" section, so the lookups below simply find
            // nothing: the source then counts as enabled and is named by its UID.
            const std::map<QString, QString> none;
            const auto &general = source == data.end() ? none : source->second;
            auto enabled = general.find(QStringLiteral("Enabled"));
            // Only the word false, in any letter case, disables a source; a missing key or any
            // other value leaves it enabled.
            if (enabled != general.end() && enabled->second.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                continue;
            auto name = general.find(QStringLiteral("DisplayName"));
            auto color = calendar->second.find(QStringLiteral("Color"));
            sources.push_back({uid, name == general.end() ? uid : name->second,
                               color == calendar->second.end() ? std::nullopt : std::optional<QString>(color->second)});
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    return sources;
}

std::vector<QByteArray> DesktopCalendars::objects(const QString &calendarID, const QDateTime &from, const QDateTime &to)
{
    if (!available())
        fail(DesktopCalendarsError::Kind::unavailable);
    const auto calendar = d->open(calendarID);
    // Started before the list is fetched, so a change made while the list is on its way is still
    // signalled.
    d->view(calendarID, calendar);
    // For the whole of 17 March 2024 in UTC, the two times are 20240317T000000Z and
    // 20240318T000000Z.
    const QString query = QStringLiteral("(occur-in-time-range? (make-time \"%1\") (make-time \"%2\"))")
                              .arg(timeText(from), timeText(to));
    const QDBusMessage reply = d->call(calendar.first, calendar.second, calendarInterface,
                                       QStringLiteral("GetObjectList"), {query});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        fail(DesktopCalendarsError::Kind::failed);
    std::vector<QByteArray> list;
    for (const QString &object : reply.arguments().at(0).toStringList())
        list.push_back(object.toUtf8());
    return list;
}

void DesktopCalendars::watch(QObject *context, std::function<void()> changed)
{
    // Once `context` is destroyed the guard is null and signals do nothing; a null `context`
    // therefore means `changed` never runs.
    QPointer<QObject> guard(context);
    d->relay->changed = [guard, changed = std::move(changed)] {
        if (guard)
            changed();
    };
    for (const char *signal : {"InterfacesAdded", "InterfacesRemoved"})
        DBusSignal::connect(d->bus, QString::fromLatin1(registryService), QString::fromLatin1(registryPath), objectManager,
                       QString::fromLatin1(signal), d->relay.get(), SLOT(ping()));
}

} // namespace tovra

#include "DesktopCalendars.moc"
