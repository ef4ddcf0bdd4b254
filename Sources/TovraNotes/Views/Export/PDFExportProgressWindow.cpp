/*
 * Shows the front run of PDFExportRuns with its progress and a Cancel button. The changed signal
 * leads to follow, which reads the list afresh and shows, updates or hides the window. m_shown
 * keeps the id of the run on display and ties Cancel to it; 0 stands for none.
 */
#include "TovraNotes/Views/Export/PDFExportProgressWindow.h"

#include "TovraNotes/Library/PDFExportRuns.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

PDFExportProgressWindow::PDFExportProgressWindow(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("pdfExportProgress"));
    setWindowTitle(QStringLiteral("TovraNotes"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    m_bar = new QProgressBar(this);
    // follow passes control->done() on unscaled, so 250 draws a quarter of the bar.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    setMinimumWidth(360);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Looked up by id, since the run on display may have left the list; then nothing is
        // cancelled.
        for (const PDFExportRuns::Run &run : PDFExportRuns::shared().runs())
            if (run.id == m_shown)
                run.control->cancel();
        m_cancel->setEnabled(false);
    });
    m_outside += connect(&PDFExportRuns::shared(), &PDFExportRuns::changed, this, &PDFExportProgressWindow::follow);
    follow();
}

void PDFExportProgressWindow::follow()
{
    const std::vector<PDFExportRuns::Run> &runs = PDFExportRuns::shared().runs();
    if (runs.empty()) {
        m_shown = 0;
        hide();
        return;
    }
    const PDFExportRuns::Run &run = runs.front();
    // Only a change of run enables Cancel again; further progress of a run already cancelled
    // leaves it disabled.
    if (run.id != m_shown) {
        m_shown = run.id;
        m_cancel->setEnabled(true);
    }
    m_text->setText(run.text);
    m_bar->setValue(run.control->done());
    if (!isVisible())
        show();
}

PDFExportProgressWindow::~PDFExportProgressWindow() { m_outside.cut(); }

} // namespace tovra
