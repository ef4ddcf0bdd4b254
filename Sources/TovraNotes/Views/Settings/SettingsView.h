// The Settings window's General pane: Editor, Reminders, Keyboard and Labs, each control
// reading and writing its preference at once and following it when another window writes it.
// Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Tasks/NotificationClient.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QVBoxLayout;
class QLabel;
class QProgressBar;

namespace tovra {

class ReminderScheduler;
class Settings;

// Whether the desktop lets reminders notify: asked each time the row shows, never watched.
class NotificationStatusRow : public QWidget {
    Q_OBJECT
public:
    // `client`: not owned, may be null (no library open), which reads as denied.
    explicit NotificationStatusRow(NotificationClient *client, QWidget *parent = nullptr);
    ~NotificationStatusRow() override;
    std::optional<NotificationAuthorization> status() const { return m_status; }
    QString text() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setStatus(std::optional<NotificationAuthorization> status);

    QPointer<NotificationClient> m_client;
    std::optional<NotificationAuthorization> m_status;
    QProgressBar *m_busy;
    QLabel *m_label;
    OutsideConnections m_outside;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `reminders`: not owned, may be null; its client feeds the notifications row.
    explicit SettingsView(ReminderScheduler *reminders, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The reminder-time choices, 06:00 to 21:00 in steps of 30 minutes, as minutes of the day.
    static std::vector<int> reminderTimes();
    static QString reminderTimeLabel(int minutes);
    // More rows in Labs after the paper-notes switch, and their words after its footer.
    void addLabs(QWidget *rows, const QString &footer);

protected:
    bool event(QEvent *event) override;

private:
    void load();
    void fitHeight();

    std::unique_ptr<Settings> m_settings;
    QComboBox *m_textSize;
    QCheckBox *m_highContrast;
    QComboBox *m_pastedTodos;
    QComboBox *m_paperResolution;
    QComboBox *m_reminderTime;
    QCheckBox *m_detailedNotifications;
    QCheckBox *m_vimMode;
    QCheckBox *m_vimDisplayLines;
    QCheckBox *m_vimLineNumbers;
    QCheckBox *m_paperNotes;
    QFormLayout *m_labs = nullptr;
    QLabel *m_labsFooter = nullptr;
    QVBoxLayout *m_sections = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
