// The sheet that sets up and turns on the high-risk mode.
#pragma once

#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Views/HighRisk/HighRiskSetupForm.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class AppModel;

class HighRiskSetupSheet : public QDialog {
    Q_OBJECT
public:
    explicit HighRiskSetupSheet(AppModel &model, QWidget *parent = nullptr);

    // What holds the mode's device keys on this computer, and what that leaves open.
    static QString keyHolderText(bool tpm);

    HighRiskSetupForm &form() { return m_form; }
    // Replaceable: turning on (the model's, with the application's stores), the device check
    // (on a worker thread) and the restart after success.
    std::function<QFuture<HighRiskSetupOutcome>(HighRiskModel::Enabling)> enable;
    std::function<QString()> deviceCheck;
    std::function<void()> relaunch;

    // Shows the form's state; call after changing `form()` directly.
    void refresh();
    void turnOn();
    void check();

protected:
    void reject() override;

private:
    QWidget *credentialSection(bool isPrimary);
    void rebuildSamples();

    AppModel &m_model;
    HighRiskSetupForm m_form;
    std::vector<ProviderConfiguration> m_copies;
    bool m_updating = false;
    QList<QLabel *> m_nouned; // labels whose text names the credential, refreshed with the kind
    struct Section {
        QLabel *title = nullptr;
        QLineEdit *credential = nullptr;
        QLineEdit *again = nullptr;
        QLabel *shown = nullptr;
        QLabel *hint = nullptr;
        QPushButton *random = nullptr;
        QLabel *problems = nullptr;
        QLabel *mismatch = nullptr;
    } m_sections[2];
    QButtonGroup *m_kinds = nullptr;
    QCheckBox *m_destroys = nullptr;
    QCheckBox *m_understandsDestruction = nullptr;
    QLabel *m_understandsDestructionText = nullptr;
    QWidget *m_understandsDestructionRow = nullptr;
    QLabel *m_destructionFooter = nullptr;
    QCheckBox *m_addsSamples = nullptr;
    QWidget *m_samples = nullptr;
    QVBoxLayout *m_sampleRows = nullptr;
    QLabel *m_samplesFooter = nullptr;
    QButtonGroup *m_cloud = nullptr;
    QLabel *m_cloudFooter = nullptr;
    QCheckBox *m_understands[3] = {};
    QLabel *m_failure = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_copyReport = nullptr;
    QLabel *m_report = nullptr;
    QProgressBar *m_checkBusy = nullptr;
    QLabel *m_bottomText = nullptr;
    QProgressBar *m_working = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_turnOn = nullptr;
};

} // namespace tovra
