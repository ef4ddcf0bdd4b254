// The sheet that shows the safety number shared with one person, to compare and mark as compared.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <utility>

class QVBoxLayout;

namespace tovra {

class AccountService;

class SafetyNumberSheet : public QDialog {
    Q_OBJECT
public:
    // `compared` runs once the number is marked as compared (after the sheet closes too).
    SafetyNumberSheet(AccountService &account, QString email, QString firstName, std::function<void()> compared,
                      QWidget *parent = nullptr);
    // Where the number's group r × 4 + c sits: row r, column c of a 3 × 4 grid.
    static std::pair<int, int> cell(int group);
    static QString accessibleNumber(const QString &number);
    bool loaded() const { return m_loaded; }
    bool marked() const { return m_marked; }
    const std::optional<QString> &number() const { return m_number; }
    void markCompared();

private:
    void rebuild();

    QPointer<AccountService> m_account;
    QString m_email;
    QString m_firstName;
    std::function<void()> m_compared;
    std::optional<QString> m_number;
    bool m_loaded = false;
    bool m_marked = false;
    QVBoxLayout *m_body;
};

} // namespace tovra
