// Views/Teleprompter/ holds the teleprompter's full-screen reading and its controls.
// The teleprompter's floating control bar: transport, pace, appearance and times, read from
// the model's `shown` and turning every press into one command for the model. One row when it
// fits the width it is given, else two. It fades with the model's controlsVisible (at once when
// the desktop asks for less motion) and takes no clicks while hidden. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraTeleprompter/TeleprompterPlayback.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QBoxLayout;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace tovra {

class TeleprompterModel;

class TeleprompterControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 250;

    // `model` is not owned and outlives the bar.
    explicit TeleprompterControls(TeleprompterModel &model, QWidget *parent = nullptr);
    ~TeleprompterControls() override;

    // Picks the arrangement for `available` points of width and returns the bar's size in it.
    QSize arrange(int available);
    bool isNarrow() const { return m_narrow; }
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    // The opacity shown now (the animation's current value while fading).
    double opacity() const;
    // The button with this tooltip, for tests; null when none.
    QAbstractButton *button(const QString &title) const;
    QLabel *speedLabel() const { return m_speed; }
    QLabel *timesLabel() const { return m_times; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *addButton(QBoxLayout *into, const QString &title, const QString &symbol,
                               TeleprompterCommand command, bool prominent);
    void refresh();
    void fadeTo(bool visible);
    QSize wideSize() const;

    TeleprompterModel &m_model;
    QWidget *m_groups[4] = {};
    QWidget *m_separators[3] = {};
    QAbstractButton *m_play = nullptr;
    QAbstractButton *m_slower = nullptr;
    QAbstractButton *m_faster = nullptr;
    QAbstractButton *m_smaller = nullptr;
    QAbstractButton *m_larger = nullptr;
    QAbstractButton *m_mirror = nullptr;
    QAbstractButton *m_countdown = nullptr;
    QLabel *m_speed = nullptr;
    QLabel *m_times = nullptr;
    QBoxLayout *m_rows[2] = {};
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_narrow = false;
    bool m_reduceMotion = false;
    bool m_visible = true;
    OutsideConnections m_outside;
};

} // namespace tovra
