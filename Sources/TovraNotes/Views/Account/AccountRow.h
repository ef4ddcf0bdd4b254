// The first line of the sidebar's footer: whether this computer is signed in to a
// TovraNotes account and as whom. It only shows; a click asks for the Settings window,
// where signing in and out happens. Main thread only.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <optional>

namespace tovra {

class AccountService;

class TovraNotesAccountRow : public QAbstractButton {
    Q_OBJECT
public:
    // `account`: the name to show, none when not signed in.
    explicit TovraNotesAccountRow(const std::optional<QString> &account = std::nullopt, QWidget *parent = nullptr);

    const std::optional<QString> &account() const { return m_account; }
    void setAccount(const std::optional<QString> &account);
    // A build without an account service: the row says so instead, in full, wrapped.
    void setUnavailable(const QString &text);

    static QString title(const std::optional<QString> &account);
    static QString help(const std::optional<QString> &account);
    static QString accessibilityLabel(const std::optional<QString> &account);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's box beside the person symbol at the row's width `width`.
    QRect textBox(int width, int height) const;

    std::optional<QString> m_account;
    bool m_unavailable = false;
};

// Gives `row` the state of `account`: who is signed in, nobody, or that this build has no accounts.
void showAccountState(TovraNotesAccountRow &row, const AccountService &account);

} // namespace tovra
