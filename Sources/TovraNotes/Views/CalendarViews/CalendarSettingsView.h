// The Calendar pane of Settings: the connected accounts (one `ConnectionRow` each), the full
// connect options under "Connect a Calendar" or "Connect Another", and the collapsed
// "Advanced: your own OAuth apps" group with the user's own client ids (this device's settings)
// and the Google client secret (the keyring, masked; kept in memory when no keyring takes it,
// and the field says so). Disconnecting asks whether to keep the saved events. The pane never
// talks to a calendar service itself. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

#include <map>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QToolButton;
class QVBoxLayout;

namespace tovra {

class CalendarClientSecret;
class CalendarConnectOptions;
class CalendarService;
class ConnectionRow;

class CalendarSettingsView : public QScrollArea {
    Q_OBJECT
public:
    static const QString &memoryOnlyText();

    CalendarSettingsView(CalendarService &calendar, CalendarClientSecret &secret, QWidget *parent = nullptr);
    ~CalendarSettingsView() override;

    QGroupBox *accounts() const { return m_accounts; }
    QGroupBox *connecting() const { return m_connecting; }
    CalendarConnectOptions *options() const { return m_options; }
    ConnectionRow *row(const QString &connectionID) const;
    QToolButton *advancedToggle() const { return m_advancedToggle; }
    bool showsAdvanced() const;
    void setShowsAdvanced(bool shows);
    QLineEdit *googleClientID() const { return m_googleID; }
    QLineEdit *googleSecret() const { return m_secret; }
    QLineEdit *microsoftClientID() const { return m_microsoftID; }
    // Under the secret: where it is kept when that isn't the keyring.
    QLabel *secretNote() const { return m_secretNote; }
    QLabel *help() const { return m_help; }
    // The connection whose disconnect is being confirmed, and its dialog.
    std::optional<CalendarConnection> disconnecting() const { return m_disconnecting; }
    QMessageBox *disconnectDialog() const;
    void askToDisconnect(const CalendarConnection &connection);
    // Whether the last secret written has landed.
    bool secretSettled() const { return m_secretWrites == m_secretLanded; }
    bool secretLoaded() const { return m_secretLoaded; }

private:
    void buildAdvanced(QVBoxLayout *layout);
    void updateConnections();
    void saveSecret();
    void loadSecret();

    CalendarService &m_calendar;
    CalendarClientSecret &m_secretStore;
    QGroupBox *m_accounts;
    QVBoxLayout *m_accountRows;
    std::map<QString, ConnectionRow *> m_rows;
    QGroupBox *m_connecting;
    CalendarConnectOptions *m_options;
    QToolButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    QLineEdit *m_googleID = nullptr;
    QLineEdit *m_secret = nullptr;
    QLineEdit *m_microsoftID = nullptr;
    QLabel *m_secretNote = nullptr;
    QLabel *m_help = nullptr;
    std::optional<CalendarConnection> m_disconnecting;
    QPointer<QMessageBox> m_dialog;
    bool m_fillingSecret = false;
    bool m_secretLoaded = false;
    int m_secretWrites = 0;
    int m_secretLanded = 0;
    int m_secretReads = 0;
    OutsideConnections m_outside;
};

// Opens the Settings window at its Calendar tab, through the "settings" action of `from`'s
// window or of any window that has one.
void openCalendarSettings(QWidget *from);

} // namespace tovra
