// A passing notice over the foot of a window: one short text that never takes the keyboard, so
// typing goes on where it was. It goes by itself after a few seconds, or when clicked, and
// screen readers are told of it as an alert as it comes up. Main thread only.
#pragma once

#include <QtWidgets/QFrame>

class QLabel;
class QTimer;

namespace tovra {

class PassingNotice : public QFrame {
    Q_OBJECT
public:
    // How long a notice stays unless clicked, in milliseconds.
    static constexpr int lasting = 6000;

    explicit PassingNotice(QWidget *parent);

    // Shows the text as typed (never as markup), or a new one in its place, for a full while.
    void present(const QString &text);
    // Takes it away at once; `dismissed` isn't sent.
    void withdraw();
    QString text() const;
    // Its place in the parent: centred over the foot, as wide as the text up to a limit.
    void place();

signals:
    // Its time ran out or it was clicked.
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    QTimer *m_timer;
};

} // namespace tovra
