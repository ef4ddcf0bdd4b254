// Views/Settings/ holds the settings window and those of its pages that belong to no other family.
// The AI pane of Settings: the model's state, the switch for search by meaning with the count
// of described notes (read again every 2 s while shown) and "Describe All Notes Again", and the
// notebooks kept out of the assistant, each with "Let In". Everything goes through the
// assistant service. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace tovra {

class AIService;
class OrganizationController;

class AISettingsView : public QWidget {
    Q_OBJECT
public:
    AISettingsView(AIService &ai, OrganizationController &organization, QWidget *parent = nullptr);
    ~AISettingsView() override;

    QCheckBox *meaningSwitch() const { return m_switch; }
    QLabel *stateLabel() const { return m_state; }
    QLabel *describedLabel() const { return m_described; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *describeAgainButton() const { return m_describeAgain; }
    QLabel *noneLabel() const { return m_none; }
    // The "Let In" buttons, in the rows' order; each holds its notebook's id as "notebookID".
    QList<QPushButton *> letInButtons() const;
    QTimer *refreshTimer() const { return m_refresh; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshNotebooks();

    AIService &m_ai;
    OrganizationController &m_organization;
    QLabel *m_icon;
    QLabel *m_state;
    QCheckBox *m_switch;
    QWidget *m_describedRow;
    QProgressBar *m_progress;
    QLabel *m_described;
    QPushButton *m_describeAgain;
    QLabel *m_none;
    QWidget *m_notebooks;
    QVBoxLayout *m_notebookRows;
    QTimer *m_refresh;
    OutsideConnections m_outside;
};

} // namespace tovra
