/*
 * Lists the PDF writings in progress under rising ids and turns their progress into one `changed`
 * signal.
 */
#include "TovraNotes/Library/PDFExportRuns.h"

#include <QtCore/QCoreApplication>

namespace tovra {

PDFExportRuns &PDFExportRuns::shared()
{
    // Never destroyed: runs may end while the application goes.
    static auto *runs = new PDFExportRuns();
    return *runs;
}

quint64 PDFExportRuns::add(const QString &text, const std::shared_ptr<PDFRenderer::Control> &control)
{
    const quint64 id = ++m_next;
    m_runs.push_back({id, text, control});
    control->progressed = [this](int) { emit changed(); };
    emit changed();
    return id;
}

void PDFExportRuns::remove(quint64 id)
{
    const auto it = std::find_if(m_runs.begin(), m_runs.end(), [id](const Run &run) { return run.id == id; });
    if (it == m_runs.end())
        return;
    // The writer may still hold the control; without this a late report would emit `changed` for a
    // run that is gone.
    it->control->progressed = nullptr;
    m_runs.erase(it);
    emit changed();
}

void PDFExportRuns::cancelAll()
{
    // Entries stay listed until `remove` is called for them.
    for (const Run &run : m_runs)
        run.control->cancel();
}

} // namespace tovra
