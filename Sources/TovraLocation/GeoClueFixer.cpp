#include "TovraLocation/GeoClueFixer.h"
#include "TovraPlatform/DBusSignal.h"
#include "TovraPlatform/Continuation.h"

#include "TovraLocation/LocationClock.h"
#include "TovraLocation/LocationError.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <cmath>

namespace tovra {

namespace {

const QString managerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString managerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString clientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString locationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// GeoClue's accuracy levels run from 1 (country) to 8 (exact).
constexpr quint32 exactAccuracy = 8;

bool refused(const QDBusError &error)
{
    return error.type() == QDBusError::AccessDenied;
}

// GeoClue's Timestamp: seconds and microseconds since 1970.
std::optional<Instant> timestamp(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(tt)"))
        return std::nullopt;
    quint64 seconds = 0;
    quint64 micros = 0;
    argument.beginStructure();
    argument >> seconds >> micros;
    argument.endStructure();
    return Instant(double(seconds) + double(micros) / 1e6);
}

std::optional<double> number(const QVariantMap &properties, const char *key)
{
    const QVariant value = properties.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::Double)
        return std::nullopt;
    return value.toDouble();
}

} // namespace

// One fix: the client's calls in order, the first usable update, the time limit. Deletes
// itself once decided, after asking the client to stop.
class GeoClueRequest : public QObject {
    Q_OBJECT
public:
    GeoClueRequest(QDBusConnection bus, std::shared_ptr<LocationClock> clock, GeoClueFixer::Options options,
                   std::shared_ptr<std::optional<LocationFix>> last)
        : m_bus(std::move(bus)), m_clock(std::move(clock)), m_options(std::move(options)), m_last(std::move(last))
    {
        m_promise.start();
    }

    QFuture<LocationFix> start()
    {
        QFuture<LocationFix> fix = m_promise.future();
        if (!m_bus.isConnected()) {
            fail(LocationError::Kind::restricted);
            return fix;
        }
        QPointer<GeoClueRequest> self(this);
        tovra::then(m_clock->sleep(m_options.timeout), [self](QFuture<void>) {
            // The clock finishes its waits on the main thread.
            if (self)
                self->fail(LocationError::Kind::unavailable);
        });
        QDBusMessage getClient = QDBusMessage::createMethodCall(QString::fromLatin1(GeoClueFixer::service),
                                                                managerPath, managerInterface,
                                                                QStringLiteral("GetClient"));
        then(m_bus.asyncCall(getClient), [this](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                // No service, or one that can't make a client: nothing to ask on this computer.
                fail(refused(QDBusError(reply)) ? LocationError::Kind::denied : LocationError::Kind::restricted);
                return;
            }
            const QDBusObjectPath path = reply.arguments().value(0).value<QDBusObjectPath>();
            if (path.path().isEmpty())
                return fail(LocationError::Kind::restricted);
            m_client = path.path();
            identify();
        });
        return fix;
    }

private slots:
    void locationUpdated(const QDBusObjectPath &, const QDBusObjectPath &now)
    {
        if (m_decided)
            return;
        QDBusMessage getAll = QDBusMessage::createMethodCall(QString::fromLatin1(GeoClueFixer::service), now.path(),
                                                             propertiesInterface, QStringLiteral("GetAll"));
        getAll << locationInterface;
        then(m_bus.asyncCall(getAll), [this](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                return; // that location went away; wait for the next
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
            const std::optional<double> latitude = number(properties, "Latitude");
            const std::optional<double> longitude = number(properties, "Longitude");
            const std::optional<double> accuracy = number(properties, "Accuracy");
            if (!latitude || !longitude || !accuracy || !(*accuracy >= 0))
                return; // not usable: wait for the next
            const LocationFix fix{*latitude, *longitude, *accuracy,
                                  timestamp(properties.value(QStringLiteral("Timestamp"))).value_or(m_clock->now())};
            // A coordinate no location can hold is the locator's to refuse, never one to hand out again.
            if (std::isfinite(fix.latitude) && std::isfinite(fix.longitude))
                *m_last = fix;
            succeed(fix);
        });
    }

private:
    template <typename F>
    void then(const QDBusPendingCall &call, F next)
    {
        auto *watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, next = std::move(next)] {
            watcher->deleteLater();
            if (!m_decided)
                next(watcher->reply());
        });
    }

    // Sets one of the client's properties, then goes on; a refusal ends the fix.
    template <typename F>
    void setClientProperty(const QString &name, const QVariant &value, F next)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QString::fromLatin1(GeoClueFixer::service), m_client,
                                                          propertiesInterface, QStringLiteral("Set"));
        set << clientInterface << name << QVariant::fromValue(QDBusVariant(value));
        then(m_bus.asyncCall(set), [this, next = std::move(next)](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                return fail(refused(QDBusError(reply)) ? LocationError::Kind::denied : LocationError::Kind::unavailable);
            next();
        });
    }

    void identify()
    {
        setClientProperty(QStringLiteral("DesktopId"), m_options.desktopID, [this] {
            // GeoClue's own default is the city; the best the desktop allows is asked for, and
            // whatever it gives is taken.
            setClientProperty(QStringLiteral("RequestedAccuracyLevel"), QVariant::fromValue(exactAccuracy),
                              [this] { listenAndStart(); });
        });
    }

    void listenAndStart()
    {
        // Listen before starting, so the first update isn't missed.
        m_listening = DBusSignal::connect(m_bus, QString::fromLatin1(GeoClueFixer::service), m_client, clientInterface,
                                          QStringLiteral("LocationUpdated"), this,
                                          SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
        if (!m_listening)
            return fail(LocationError::Kind::unavailable);
        QDBusMessage startCall = QDBusMessage::createMethodCall(QString::fromLatin1(GeoClueFixer::service), m_client,
                                                                clientInterface, QStringLiteral("Start"));
        then(m_bus.asyncCall(startCall), [this](const QDBusMessage &started) {
            if (started.type() == QDBusMessage::ErrorMessage)
                fail(refused(QDBusError(started)) ? LocationError::Kind::denied : LocationError::Kind::unavailable);
        });
    }

    void succeed(const LocationFix &fix)
    {
        if (m_decided)
            return;
        m_promise.addResult(fix);
        finish();
    }

    void fail(LocationError::Kind kind)
    {
        if (m_decided)
            return;
        m_promise.setException(std::make_exception_ptr(LocationError(kind)));
        finish();
    }

    void finish()
    {
        m_decided = true;
        m_promise.finish();
        if (m_listening)
            m_bus.disconnect(QString::fromLatin1(GeoClueFixer::service), m_client, clientInterface,
                             QStringLiteral("LocationUpdated"), this,
                             SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
        if (!m_client.isEmpty()) {
            // Also when Start hasn't answered yet: stopping a client that never started is harmless.
            m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(GeoClueFixer::service), m_client,
                                                           clientInterface, QStringLiteral("Stop")));
        }
        deleteLater();
    }

    QDBusConnection m_bus;
    std::shared_ptr<LocationClock> m_clock;
    GeoClueFixer::Options m_options;
    std::shared_ptr<std::optional<LocationFix>> m_last;
    QPromise<LocationFix> m_promise;
    QString m_client;
    bool m_listening = false;
    bool m_decided = false;
};

GeoClueFixer::GeoClueFixer(QDBusConnection bus, std::shared_ptr<LocationClock> clock, Options options)
    : m_bus(std::move(bus)),
      m_clock(std::move(clock)),
      m_options(std::move(options)),
      m_last(std::make_shared<std::optional<LocationFix>>())
{
}

QFuture<LocationFix> GeoClueFixer::currentFix()
{
    if (const std::optional<LocationFix> &last = *m_last) {
        const double age = m_clock->now().secondsSince1970 - last->timestamp.secondsSince1970;
        if (age < m_options.freshness && last->accuracy >= 0 && last->accuracy <= m_options.goodEnough)
            return QtFuture::makeReadyFuture(*last);
    }
    auto *request = new GeoClueRequest(m_bus, m_clock, m_options, m_last);
    return request->start();
}

} // namespace tovra

#include "GeoClueFixer.moc"
