// The ways to add a calendar: this computer's calendars (Evolution Data Server, one click),
// Google Calendar and Microsoft Outlook (browser sign-in, offered when the build or the user
// has a client id). The full form explains each in a row; the compact form is a list of
// one-line rows with a plus button, for the Calendar window's side panel. One connection at a
// time per view; its failure shows in red under the options until the next attempt. This
// computer's access is read again whenever the application becomes active. Both forms link to the
// desktop's online accounts settings, whose accounts arrive with this computer's calendars. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/Calendar.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtWidgets/QWidget>

#include <array>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace tovra {

class CalendarService;

class CalendarConnectOptions : public QWidget {
    Q_OBJECT
public:
    CalendarConnectOptions(CalendarService &calendar, bool compact, QWidget *parent = nullptr);
    ~CalendarConnectOptions() override;

    // The provider's title in the full form and name in the compact one.
    static QString title(CalendarProviderKind kind);
    static QString panelName(CalendarProviderKind kind);
    // The full form's second line for Google and Microsoft.
    static QString detail(CalendarProviderKind kind, bool offered);
    // The link to the desktop's online accounts settings, and its help.
    static const QString &onlineAccountsText();
    static const QString &onlineAccountsHelp();
    // Whether the sign-in is offered: a built-in client, or the user's own id (trimmed, not blank).
    static bool offered(CalendarProviderKind kind);

    bool compact() const { return m_compact; }
    std::optional<CalendarProviderKind> busy() const { return m_busy; }
    // Empty while nothing failed.
    QString failure() const;
    DesktopCalendarAccess access() const { return m_access; }
    // Whether the provider's row is listed (this computer's only while not connected).
    bool lists(CalendarProviderKind kind) const;
    // The button that connects the provider; hidden while it connects or isn't offered.
    QAbstractButton *connectButton(CalendarProviderKind kind) const;
    bool showsProgress(CalendarProviderKind kind) const;
    // Why this computer's calendars can't connect, under their row.
    bool showsUnavailableNote() const;
    // The full form's second line, or the compact form's help.
    QString rowDetail(CalendarProviderKind kind) const;
    void readAccess();
    void connectProvider(CalendarProviderKind kind);

signals:
    void accessRead();
    void attemptFinished();

private:
    struct Row {
        QWidget *row = nullptr;
        QLabel *title = nullptr;
        QLabel *detail = nullptr;
        QLabel *notice = nullptr;
        QLabel *soon = nullptr;
        QAbstractButton *button = nullptr;
        QProgressBar *progress = nullptr;
    };
    Row &row(CalendarProviderKind kind) { return m_rows[std::size_t(kind)]; }
    const Row &row(CalendarProviderKind kind) const { return m_rows[std::size_t(kind)]; }
    void buildFull();
    void buildCompact();
    void refresh();

    CalendarService &m_calendar;
    const bool m_compact;
    std::array<Row, 3> m_rows;
    QLabel *m_failure = nullptr;
    std::optional<CalendarProviderKind> m_busy;
    DesktopCalendarAccess m_access = DesktopCalendarAccess::allowed;
    int m_reads = 0;
    OutsideConnections m_outside;
};

} // namespace tovra
