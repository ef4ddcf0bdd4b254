// The button that connects this computer's calendars with one click ("Connect This Computer's
// Calendars", "Connecting…" while it runs), with the failure in red under it. While Evolution
// Data Server doesn't answer it is disabled and says why. The access is read again whenever
// the application becomes active. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/CalendarViews/CalendarTexts.h"

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;

namespace tovra {

class CalendarService;

class DesktopCalendarButton : public QWidget {
    Q_OBJECT
public:
    static const QString &unavailableText();

    explicit DesktopCalendarButton(CalendarService &calendar, QWidget *parent = nullptr);
    ~DesktopCalendarButton() override;

    QPushButton *button() const { return m_button; }
    QLabel *failure() const { return m_failure; }
    DesktopCalendarAccess access() const { return m_access; }
    bool busy() const { return m_busy; }
    // Reads the access again.
    void readAccess();

signals:
    void accessRead();

protected:
    // The desktop's calendars are asked about when the button shows, not when a pane that may
    // never show it is made.
    void showEvent(QShowEvent *event) override;

private:
    void connectCalendars();
    void update();

    CalendarService &m_calendar;
    QPushButton *m_button;
    QLabel *m_note;
    QLabel *m_failure;
    DesktopCalendarAccess m_access = DesktopCalendarAccess::allowed;
    bool m_busy = false;
    int m_reads = 0;
    OutsideConnections m_outside;
};

} // namespace tovra
