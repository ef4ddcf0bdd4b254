// One connected calendar account in the Calendar settings: its account and status line, the
// "Refresh" or "Reconnect…" button, "Disconnect…" (which the pane confirms), a failed
// reconnect in red, and one switch per calendar of the account. Every change goes through the
// calendar service; the row follows its connections and calendars. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class CalendarService;

class ConnectionRow : public QWidget {
    Q_OBJECT
public:
    // "Google Calendar", "Microsoft Outlook", "Calendars on this computer".
    static QString providerName(CalendarProviderKind kind);
    // The provider's name, then " · " and the trouble, "Connected" or "Updated <when>".
    static QString statusText(const CalendarConnection &connection, Instant now,
                              const QLocale &locale = QLocale::system());

    ConnectionRow(CalendarService &calendar, CalendarConnection connection, QWidget *parent = nullptr);
    ~ConnectionRow() override;

    const CalendarConnection &connection() const { return m_connection; }
    // A newer state of the same connection.
    void setConnection(CalendarConnection connection);

    QLabel *account() const { return m_account; }
    QLabel *status() const { return m_status; }
    QLabel *failure() const { return m_failure; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *reconnectButton() const { return m_reconnect; }
    QPushButton *disconnectButton() const { return m_disconnect; }
    bool reconnecting() const { return m_reconnecting; }
    const std::vector<QCheckBox *> &switches() const { return m_switches; }

    void reconnect();

signals:
    void disconnectRequested(const tovra::CalendarConnection &connection);
    void reconnectFinished();

private:
    void update();
    void rebuildSwitches();

    CalendarService &m_calendar;
    CalendarConnection m_connection;
    bool m_reconnecting = false;
    QLabel *m_account;
    QLabel *m_status;
    QLabel *m_failure;
    QPushButton *m_refresh;
    QPushButton *m_reconnect;
    QPushButton *m_disconnect;
    QProgressBar *m_progress;
    QVBoxLayout *m_switchLayout;
    std::vector<QCheckBox *> m_switches;
    OutsideConnections m_outside;
};

} // namespace tovra
