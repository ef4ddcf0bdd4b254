// A handwritten paper note for the outside: a PDF with one page per paper page at that page's
// own size (drawn by the paper renderer, so it stays vector), PNG pages rasterised from that
// PDF, and the standalone HTML page with its pictures copied beside it. Any thread: `write` and
// `writePNGs` wait on the store while they draw, so the application runs them on a thread of
// their own, never on the window thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraMarkup/PaperExport.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

class NoteStore;

// The export resolution of PNG pages, a user setting.
class PaperExportResolution {
public:
    enum Value { dpi150 = 150, dpi300 = 300 };
    static constexpr const char *defaultsKey = "export.paperPNGResolution";

    // None for any other value.
    static std::optional<PaperExportResolution> fromRawValue(int raw);
    // 300 dpi when the stored value is exactly 300, else 150 dpi.
    static PaperExportResolution fromStored(const std::optional<int> &stored);
    static const std::vector<PaperExportResolution> &allCases();

    int rawValue() const { return m_value; }
    QString label() const { return QString::number(m_value) + QStringLiteral(" dpi"); }
    friend bool operator==(const PaperExportResolution &, const PaperExportResolution &) = default;

private:
    explicit PaperExportResolution(Value value) : m_value(value) {}
    Value m_value;
};

// Every export's page SVG: the full page picture with its text boxes.
class SharedPaperSVG : public PaperSVGWriting {
public:
    bool drawsText() const override { return true; }
    QString pageSVG(const DocNode &page, int number, const DocNode &paper,
                    const PaperDrawingContext &context) const override;
};

struct PaperPDF {
    struct Materials {
        QHash<QString, QString> links;                   // picture id → relative link
        QHash<QString, std::vector<QByteArray>> ink;     // ink chunk id → its entries
    };

    // Writes the PDF atomically; the number of pages. Throws RenderError (renderFailed for a
    // paper without pages or a page size that isn't finite), the store's error, ExportFileError.
    static int write(const QString &title, const DocNode &document, NoteStore &store, const QString &destination);

    // One PNG per page of the PDF at `dpi` (rendered between 36 and 600 dpi, tagged with
    // `dpi`), on white. Throws RenderError.
    static std::vector<QByteArray> pngs(const QString &pdf, double dpi);

    // Writes "<name> page <n>.png" into `folder` (made when missing) through a temporary PDF
    // in `scratch` that is removed afterwards; the files written, in page order. Pages
    // written before a failure stay.
    static QStringList writePNGs(const QString &title, const DocNode &document, NoteStore &store, const QString &folder,
                                 const QString &name, double dpi, const QString &scratch);

    // The pictures (kind image, no role) copied into folder/prefix, and the ink chunks' entries.
    // A document that isn't a paper note gives nothing and touches no file.
    static Materials materials(const DocNode &document, NoteStore &store, const QString &folder,
                               const QString &prefix);
    // The standalone HTML page, pictures copied as `materials` does.
    static QString page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                        const DocNode &document, NoteStore &store, const QString &folder, const QString &prefix);
};

} // namespace tovra
