// An alert whose texts hold names or messages from elsewhere: both its lines show them as
// typed, never as markup. Call it after the informative text is set (Qt makes that line then).
#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace tovra {

inline void showTextsAsTyped(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

} // namespace tovra
