// The one-line Vim status bar under a text note's editor: on the left the open command line
// (cut at its head, with a block cursor), else a message (cut at its tail, red for errors),
// else the mode message in bold; on the right the pending keys, the ruler and the mode label.
// Rebuilt from each status; no state of its own. Main thread only.
#pragma once

#include "TovraEditor/VimStatus.h"

#include <QtWidgets/QFrame>

class QLabel;

namespace tovra {

class VimElidedText;

class VimCommandLineBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;

    explicit VimCommandLineBar(QWidget *parent = nullptr);
    void showStatus(const VimStatus &status);
    // What the line shows on the left: the open command line first, then a message, then the mode.
    static QString leading(const VimStatus &status);
    QString shownText() const;
    // The mode label's text: empty while the left shows the mode message.
    static QString modeLabel(const VimStatus &status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VimElidedText *m_leading;
    QWidget *m_cursor;
    QLabel *m_pending;
    QLabel *m_ruler;
    QLabel *m_mode;
};

} // namespace tovra
