// Strict models of the part of the Google Calendar API and Microsoft Graph the adapters use,
// served by LoopbackHttpServer on 127.0.0.1: a request that differs from what the services
// take (path, query items and their order, bearer token, headers) gets a 400. Events carry a
// version so sync tokens and delta links return only later changes.
#pragma once

#include "LoopbackHttpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

struct ModelCalendar {
    QString id;
    QByteArray json; // the calendar-list element
    struct Event {
        QByteArray json; // the event element
        int version = 0;
    };
    std::vector<Event> events;
};

class CalendarServiceModel {
public:
    using Request = LoopbackHttpServer::Request;
    using Reply = LoopbackHttpServer::Reply;

    virtual ~CalendarServiceModel() = default;
    Reply handle(const Request &request);

    // Thread-safe edits.
    void addCalendar(const QString &id, const QByteArray &json);
    void addEvent(const QString &calendarID, const QByteArray &json);
    void expireCursors();
    void setToken(const QString &token);
    // Answers this instead of the model's own reply while set.
    void setFault(std::function<std::optional<Reply>(const Request &)> fault);

    int listPageSize = 250;
    int eventPageSize = 250;

protected:
    virtual Reply serve(const Request &request) = 0;
    // The events of a calendar after `version`, from `offset`: one page and whether more follow.
    std::vector<QByteArray> slice(const QString &calendarID, int version, int offset, int size, bool *more) const;
    int version() const { return m_version; }
    bool expired(int version) const { return version <= m_expiredBelow; }
    const std::vector<ModelCalendar> &calendars() const { return m_calendars; }

private:
    mutable std::mutex m_mutex;
    std::vector<ModelCalendar> m_calendars;
    int m_version = 0;
    int m_expiredBelow = -1;
    QString m_token = QStringLiteral("tok");
    std::function<std::optional<Reply>(const Request &)> m_fault;
};

// Paths below "/calendar/v3"; sync tokens "v<version>", page tokens "p<offset>".
class GoogleCalendarModel final : public CalendarServiceModel {
protected:
    Reply serve(const Request &request) override;
};

// Paths below "/v1.0"; links are whole URLs on `root`.
class GraphCalendarModel final : public CalendarServiceModel {
public:
    QByteArray root; // "http://127.0.0.1:<port>"
    QByteArray mail = "null";
    QByteArray userPrincipalName = "\"user@example.org\"";

protected:
    Reply serve(const Request &request) override;
};

// "a=b&c=d" as ordered pairs, decoded.
std::vector<std::pair<QByteArray, QByteArray>> queryItems(const QByteArray &query);

} // namespace tovra
