// This computer's calendars, as the desktop's calendar store (Evolution Data Server) holds them,
// over its D-Bus interfaces: the enabled calendar sources of its registry, and the iCalendar
// objects of one calendar in a time range. Reading is allowed when the registry's name has an
// owner or can be started on the bus; there is no prompt. The blocking calls may come from any
// thread but the main one; `watch` is made on the main thread (it asks only the bus daemon).
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace tovra {

struct DesktopCalendarSource {
    QString id;   // the source's UID
    QString name; // its display name
    std::optional<QString> color;
};

class DesktopCalendarsError : public AppError {
public:
    enum class Kind : std::uint8_t { unavailable, unknownCalendar, failed };
    explicit DesktopCalendarsError(Kind kind) : AppError("DesktopCalendarsError"), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class DesktopCalendars {
public:
    static constexpr char registryService[] = "org.gnome.evolution.dataserver.Sources5";
    static constexpr char registryPath[] = "/org/gnome/evolution/dataserver/SourceManager";
    static constexpr char factoryService[] = "org.gnome.evolution.dataserver.Calendar8";
    static constexpr char factoryPath[] = "/org/gnome/evolution/dataserver/CalendarFactory";

    // The session bus, or the bus at `address` (tests run a private one).
    static std::unique_ptr<DesktopCalendars> session();
    static std::unique_ptr<DesktopCalendars> onBus(const QString &address);
    ~DesktopCalendars();

    // Whether the registry's name has an owner or is activatable. Blocking.
    bool available();
    // The enabled calendar sources, in the registry's order. Throws unavailable or failed.
    std::vector<DesktopCalendarSource> calendars();
    // The calendar's objects that occur in [from, to). Throws unavailable, unknownCalendar or failed.
    std::vector<QByteArray> objects(const QString &calendarID, const QDateTime &from, const QDateTime &to);
    // `changed` runs on `context`'s thread when a source is added or removed, or an object of a
    // calendar read so far changes. One registration; a later call replaces it.
    void watch(QObject *context, std::function<void()> changed);

    struct Private;

private:
    explicit DesktopCalendars(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace tovra
