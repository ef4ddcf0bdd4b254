// A small window beside the main one while a PDF is being written: what is written, how far it
// got, and Cancel. It follows PDFExportRuns, showing the oldest run, and hides when none is left;
// the main window goes on answering meanwhile.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovra {

class PDFExportProgressWindow : public QWidget {
public:
    explicit PDFExportProgressWindow(QWidget *parent);
    ~PDFExportProgressWindow() override;

private:
    void follow();

    QLabel *m_text = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    quint64 m_shown = 0;
    OutsideConnections m_outside;
};

} // namespace tovra
