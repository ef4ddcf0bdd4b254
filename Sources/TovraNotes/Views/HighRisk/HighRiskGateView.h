// Views/HighRisk/ holds the high-risk mode's screens: its gate at launch, its setup and its settings.
// The high-risk mode's unlock window: one credential field and one button, the same whichever
// library a credential opens and when none does. The field empties when a try starts; the
// gate decides every text. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovra {

class AppModel;
class HighRiskGate;

// The entry settings of every credential field: no prediction, learning or capitals.
void credentialEntry(QLineEdit *field);

class HighRiskGateView : public QWidget {
    Q_OBJECT
public:
    HighRiskGateView(HighRiskGate &gate, QWidget *parent = nullptr);
    ~HighRiskGateView() override;

    QString title() const;
    QLineEdit *field() const { return m_field; }
    QPushButton *button() const { return m_button; }
    QLabel *messageLabel() const { return m_message; }
    // Takes the field's text (emptying it) to the gate; an empty field does nothing.
    void unlock();

signals:
    // A library opened (`model`) or its model couldn't be built (`failure`).
    void opened(std::shared_ptr<AppModel> model, QString failure);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    HighRiskGate &m_gate;
    QLineEdit *m_field = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_button = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
