// The PDF exports and prints being written, for their progress window and for the quit, which
// cancels them as the window's Cancel does. Main thread only.
#pragma once

#include "TovraExport/PDFRenderer.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <vector>

namespace tovra {

class PDFExportRuns : public QObject {
    Q_OBJECT

public:
    struct Run {
        quint64 id = 0;
        QString text; // "Exporting “Trip” as a PDF…"
        std::shared_ptr<PDFRenderer::Control> control;
    };

    static PDFExportRuns &shared();

    // Oldest first.
    const std::vector<Run> &runs() const { return m_runs; }
    // A run from now until `remove`; its control's progress is told through `changed`.
    quint64 add(const QString &text, const std::shared_ptr<PDFRenderer::Control> &control);
    void remove(quint64 id);
    // Cancels every run; each ends soon after, writing nothing.
    void cancelAll();

signals:
    // A run came, went or moved on.
    void changed();

private:
    using QObject::QObject;

    quint64 m_next = 0;
    std::vector<Run> m_runs;
};

} // namespace tovra
