// The high-risk mode's screens in Settings: the Labs rows that offer it and open the setup sheet
// (`HighRiskSetupSheet`), the Privacy & Security sections shown inside the mode (the mode's own
// controls only in the private library) and the sheet that turns it off. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Views/HighRisk/HighRiskSetupSheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tovra {

class AppModel;

namespace HighRiskDefaults {
// What the sheets pass in the application: the mode's keyring service for the limiter and the
// binding keys, this computer's caches and temporary folder, the standard settings.
HighRiskModel::Enabling completed(HighRiskModel::Enabling request);
HighRiskModel::TurningOff turningOff(const QString &credential);
} // namespace HighRiskDefaults

class HighRiskLabsRows : public QWidget {
    Q_OBJECT
public:
    // Only in an ordinary, unencrypted library with the mode off.
    static bool shows(AppModel *model);
    static QString footer();

    explicit HighRiskLabsRows(AppModel &model, QWidget *parent = nullptr);
    QCheckBox *toggle() const { return m_toggle; }
    QPushButton *setUpButton() const { return m_setUp; }
    HighRiskSetupSheet *sheet() const { return m_sheet; }
    void openSetup();

private:
    void refresh();

    AppModel &m_model;
    QCheckBox *m_toggle;
    QPushButton *m_setUp;
    QPointer<HighRiskSetupSheet> m_sheet;
};

class HighRiskTurnOffSheet : public QDialog {
    Q_OBJECT
public:
    explicit HighRiskTurnOffSheet(AppModel &model, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *turnOffButton() const { return m_turnOff; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString failure() const;
    bool working() const { return m_working; }
    // Replaceable: turning off with the application's stores, and the restart after success.
    std::function<QFuture<HighRiskSetupOutcome>(const QString &credential)> turnOffAction;
    std::function<void()> relaunch;
    void turnOff();

protected:
    void reject() override;

private:
    void refresh();

    AppModel &m_model;
    QLineEdit *m_field;
    QProgressBar *m_busy;
    QLabel *m_failure;
    QPushButton *m_cancel;
    QPushButton *m_turnOff;
    bool m_working = false;
};

class HighRiskSecuritySections : public QWidget {
    Q_OBJECT
public:
    explicit HighRiskSecuritySections(AppModel &model, QWidget *parent = nullptr);
    ~HighRiskSecuritySections() override;

    QCheckBox *exportsSwitch() const { return m_exports; }
    HighRiskTurnOffSheet *turnOffSheet() const { return m_sheet; }
    // Replaceable: the question asked before exports are allowed (true: allow).
    std::function<bool()> askExports;
    void openTurnOff();

private:
    void refresh();

    AppModel &m_model;
    QCheckBox *m_exports = nullptr;
    QPointer<HighRiskTurnOffSheet> m_sheet;
    OutsideConnections m_outside;
};

} // namespace tovra
