// The line under a text note's editor while Vim mode reports something: the mode message
// ("-- INSERT --" and the like) or the open command line, and the ruler. Main thread only.
#pragma once

#include "TovraNotes/Session/VimStatus.h"

#include <QtWidgets/QFrame>

class QLabel;

namespace tovra {

class VimCommandLineBar : public QFrame {
    Q_OBJECT
public:
    explicit VimCommandLineBar(QWidget *parent = nullptr);
    void showStatus(const VimStatus &status);
    // What the line shows on the left: the open command line first, then a message, then the mode.
    static QString leading(const VimStatus &status);
    QString shownText() const;

private:
    QLabel *m_leading;
    QLabel *m_ruler;
};

} // namespace tovra
