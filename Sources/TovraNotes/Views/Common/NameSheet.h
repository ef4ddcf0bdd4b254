// A small sheet that asks for a name: a headline, a "Name" field and Cancel beside the
// action button, which stays disabled while the name is blank. Committing trims spaces and
// tabs from both ends and hands the name on; Escape closes without committing.
#pragma once

#include <QtWidgets/QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tovra {

class NameSheet : public QDialog {
    Q_OBJECT
public:
    NameSheet(const QString &title, const QString &actionTitle, const QString &name,
              std::function<void(const QString &)> onCommit, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *actionButton() const { return m_action; }
    // Spaces and tabs only: line breaks stay.
    static QString trimmed(const QString &name);
    void commit();

private:
    std::function<void(const QString &)> m_onCommit;
    QLineEdit *m_name;
    QPushButton *m_action;
};

} // namespace tovra
