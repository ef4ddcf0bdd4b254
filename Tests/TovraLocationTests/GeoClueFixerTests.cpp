// The GeoClue fixer against a fake GeoClue on a private bus of its own.
#include "FakeLocationClock.h"
#include "../TovraNotesTests/PrivateBus.h"

#include "TovraLocation/GeoClueFixer.h"
#include "TovraLocation/LocationError.h"
#include "TovraLocation/NoteLocator.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

struct GeoTimestamp {
    quint64 seconds = 0;
    quint64 micros = 0;
    friend bool operator==(const GeoTimestamp &, const GeoTimestamp &) = default;
};
Q_DECLARE_METATYPE(GeoTimestamp)

QDBusArgument &operator<<(QDBusArgument &argument, const GeoTimestamp &t)
{
    argument.beginStructure();
    argument << t.seconds << t.micros;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GeoTimestamp &t)
{
    argument.beginStructure();
    argument >> t.seconds >> t.micros;
    argument.endStructure();
    return argument;
}

namespace {

const QString clientPath = QStringLiteral("/org/freedesktop/GeoClue2/Client/1");

class FakeLocation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Location")
    Q_PROPERTY(double Latitude MEMBER latitude)
    Q_PROPERTY(double Longitude MEMBER longitude)
    Q_PROPERTY(double Accuracy MEMBER accuracy)
    Q_PROPERTY(GeoTimestamp Timestamp MEMBER timestamp)
public:
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    GeoTimestamp timestamp;
};

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Manager")
public slots:
    QDBusObjectPath GetClient() { return QDBusObjectPath(clientPath); }
};

// A client that, once started, announces the locations it was given, one after another;
// or refuses to start. It keeps the accuracy asked for when Start came; unset, GeoClue's is the city.
class FakeClient : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Client")
    Q_PROPERTY(QString DesktopId MEMBER desktopID)
    Q_PROPERTY(uint RequestedAccuracyLevel READ requestedAccuracy WRITE setRequestedAccuracy)
public:
    QString desktopID;
    std::atomic<uint> accuracy{4};
    std::atomic<uint> accuracyAtStart{0};
    std::atomic<bool> refuse{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::mutex mutex;
    QStringList script; // location paths announced at each Start

    uint requestedAccuracy() const { return accuracy; }
    void setRequestedAccuracy(uint level) { accuracy = level; }

public slots:
    void Start()
    {
        accuracyAtStart = accuracy.load();
        ++starts;
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Agent refused"));
            return;
        }
        QStringList paths;
        {
            std::lock_guard lock(mutex);
            paths = script;
        }
        QTimer::singleShot(0, this, [this, paths] {
            QString before = QStringLiteral("/");
            for (const QString &path : paths) {
                emit LocationUpdated(QDBusObjectPath(before), QDBusObjectPath(path));
                before = path;
            }
        });
    }
    void Stop() { ++stops; }

signals:
    void LocationUpdated(const QDBusObjectPath &old, const QDBusObjectPath &now);
};

class PrivateBus : public PrivateBusFixture {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<GeoTimestamp>();
        PrivateBusFixture::SetUp();
    }
    // Puts the object on the server connection at `path` and moves it to the service thread;
    // the fixture deletes it.
    template <typename T>
    T *serveAt(T *object, const QString &path, QDBusConnection::RegisterOptions options)
    {
        served.push_back(object);
        EXPECT_TRUE(connection(QStringLiteral("server")).registerObject(path, object, options));
        object->moveToThread(&serverThread);
        return object;
    }
    template <typename T>
    T *serve(const QString &path)
    {
        return serveAt(new T, path,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                           | QDBusConnection::ExportAllProperties);
    }
    // The whole fake service; `locations` are announced at each Start as {latitude, longitude,
    // accuracy, seconds before now}.
    FakeClient *geoclue(const std::vector<std::array<double, 4>> &locations)
    {
        serve<FakeManager>(QStringLiteral("/org/freedesktop/GeoClue2/Manager"));
        FakeClient *client = serve<FakeClient>(clientPath);
        int n = 0;
        for (const auto &[lat, lon, acc, ago] : locations) {
            const QString path = QStringLiteral("/org/freedesktop/GeoClue2/Location/%1").arg(++n);
            auto *location = new FakeLocation;
            location->latitude = lat;
            location->longitude = lon;
            location->accuracy = acc;
            location->timestamp = {quint64(clock->at.secondsSince1970 - ago), 250'000};
            serveAt(location, path, QDBusConnection::ExportAllProperties);
            client->script << path;
        }
        EXPECT_TRUE(connection(QStringLiteral("server")).registerService(QString::fromLatin1(GeoClueFixer::service)));
        return client;
    }
    GeoClueFixer fixer() { return GeoClueFixer(connection(QStringLiteral("client")), clock); }

    std::shared_ptr<FakeLocationClock> clock = std::make_shared<FakeLocationClock>();
};

// Names every coordinate at once.
struct InstantNamer : PlaceNaming {
    QFuture<std::optional<QString>> placeName(double, double) override
    {
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("Berlin")));
    }
};

void awaitStops(FakeClient *client, int count, std::source_location where = std::source_location::current())
{
    awaitUntil([&] { return client->stops.load() >= count; }, 30000, where);
}

TEST_F(PrivateBus, TheFirstUsableUpdateIsTheFixAndTheClientStops)
{
    // The first update has a negative accuracy and is skipped; a coarse live fix is taken as it is.
    FakeClient *client = geoclue({{48.1, 11.6, -1, 0}, {52.52004, 13.40495, 5000, 3}});
    auto fixer = std::make_shared<GeoClueFixer>(connection(QStringLiteral("client")), clock);
    const QFuture<LocationFix> fix = fixer->currentFix();
    ASSERT_TRUE(settle(fix));
    ASSERT_EQ(fix.resultCount(), 1);
    EXPECT_EQ(fix.result(), (LocationFix{52.52004, 13.40495, 5000, Instant(clock->at.secondsSince1970 - 3 + 0.25)}));
    EXPECT_EQ(client->desktopID, QStringLiteral("tovranotes"));
    EXPECT_EQ(client->accuracyAtStart.load(), 8u) << "the exact position is asked for before Start";
    EXPECT_EQ(client->starts.load(), 1);
    awaitStops(client, 1);
    EXPECT_EQ(client->stops.load(), 1);

    // The locator rounds the coordinate and keeps the live fix's 5000 m.
    clock->advance(200); // too old to reuse: a second live fix
    const NoteLocator locator(fixer, std::make_shared<InstantNamer>(), QStringLiteral("mac"), std::chrono::seconds(5), clock);
    const QFuture<NoteLocation> located = locator.locate();
    ASSERT_TRUE(settle(located));
    ASSERT_EQ(located.resultCount(), 1);
    EXPECT_EQ(located.result().latitude, 52.52);
    EXPECT_EQ(located.result().longitude, 13.405);
    EXPECT_EQ(located.result().accuracy, 5000);
    EXPECT_EQ(located.result().place, QStringLiteral("Berlin"));
    EXPECT_EQ(located.result().source, QStringLiteral("mac"));
    EXPECT_EQ(client->starts.load(), 2);
}

TEST_F(PrivateBus, ItsOwnRecentFixIsReusedOnlyWhenYoungAndGoodEnough)
{
    struct Case {
        double accuracy;
        double later; // seconds after the first fix was measured
        bool reused;
    };
    const Case cases[] = {
        {1000, 119, true},
        {1000, 120, false},
        {1000.5, 0, false},
        {20, 60, true},
    };
    FakeClient *client = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.accuracy << " m, " << c.later << " s");
        if (!client)
            client = geoclue({{1, 2, c.accuracy, 0}});
        auto *location = qobject_cast<FakeLocation *>(served.back());
        QMetaObject::invokeMethod(location, [&] {
            location->accuracy = c.accuracy;
            location->timestamp = {quint64(clock->at.secondsSince1970), 0};
        }, Qt::BlockingQueuedConnection);
        GeoClueFixer fixer(connection(QStringLiteral("client")), clock);
        const int before = client->starts.load();
        QFuture<LocationFix> first = fixer.currentFix();
        ASSERT_TRUE(settle(first));
        ASSERT_EQ(first.resultCount(), 1);
        clock->advance(c.later);
        QFuture<LocationFix> second = fixer.currentFix();
        ASSERT_TRUE(settle(second));
        ASSERT_EQ(second.resultCount(), 1);
        EXPECT_EQ(client->starts.load() - before, c.reused ? 1 : 2);
    }
}

TEST_F(PrivateBus, FailuresAreTheirKinds)
{
    // No update within the time limit.
    {
        FakeClient *client = geoclue({});
        GeoClueFixer fixer(connection(QStringLiteral("client")), clock);
        const QFuture<LocationFix> fix = fixer.currentFix();
        awaitUntil([&] { return client->starts.load() == 1; });
        clock->advance(9.9);
        EXPECT_FALSE(fix.isFinished());
        clock->advance(0.1);
        ASSERT_TRUE(settle(fix));
        EXPECT_EQ(failure(fix), LocationError::Kind::unavailable);
        awaitStops(client, 1);
        EXPECT_EQ(client->stops.load(), 1) << "the client is stopped after a time-out too";

        // The desktop's agent refuses.
        client->refuse = true;
        const QFuture<LocationFix> refused = fixer.currentFix();
        ASSERT_TRUE(settle(refused));
        EXPECT_EQ(failure(refused), LocationError::Kind::denied);
    }
    // The service leaves the bus.
    ASSERT_TRUE(connection(QStringLiteral("server")).unregisterService(QString::fromLatin1(GeoClueFixer::service)));

    // Nobody serves GeoClue, or there is no bus at all.
    GeoClueFixer nobody(connection(QStringLiteral("client")), clock);
    const QFuture<LocationFix> missing = nobody.currentFix();
    ASSERT_TRUE(settle(missing));
    EXPECT_EQ(failure(missing), LocationError::Kind::restricted);
    GeoClueFixer noBus(QDBusConnection(QStringLiteral("no-such-connection")), clock);
    EXPECT_EQ(failure(noBus.currentFix()), LocationError::Kind::restricted);
}

} // namespace

#include "GeoClueFixerTests.moc"
