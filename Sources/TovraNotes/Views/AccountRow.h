// The first line of the sidebar's footer: whether this computer is signed in to a
// TovraNotes account and as whom. It only shows; a click asks for the Settings window,
// where signing in and out happens. Main thread only.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <optional>

namespace tovra {

class TovraNotesAccountRow : public QAbstractButton {
    Q_OBJECT
public:
    // `account`: the name to show, none when not signed in.
    explicit TovraNotesAccountRow(const std::optional<QString> &account = std::nullopt, QWidget *parent = nullptr);

    const std::optional<QString> &account() const { return m_account; }
    void setAccount(const std::optional<QString> &account);
    // A build without an account service: the row says so instead.
    void setUnavailable(const QString &text);

    static QString title(const std::optional<QString> &account);
    static QString help(const std::optional<QString> &account);
    static QString accessibilityLabel(const std::optional<QString> &account);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_account;
};

} // namespace tovra
