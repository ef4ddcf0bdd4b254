// Turns an HTML page lying in a work folder into a paginated PDF: the page is laid out at the
// paper's content width (QTextDocument), every line of text, heading and table row is measured,
// page breaks fall between those boxes (a heading stays with what follows it), and each page's
// slice is drawn onto a page of the paper with margins and a centred "title — n of N" footer
// (QPdfWriter, so text stays vector). The page may read only regular files below its work
// folder; nothing is fetched from the network and no link is followed. Main thread only (fonts
// and pictures); `pageBreaks` is pure and runs anywhere.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <vector>

namespace tovra {

class PDFRenderer {
public:
    // The page set-up, in PDF points.
    struct Paper {
        QSizeF size;
        double margin = 54;
        double footer = 18;

        double contentWidth() const { return size.width() - 2 * margin; }
        double contentHeight() const { return size.height() - 2 * margin - footer; }
        static Paper a4() { return {QSizeF(595, 842)}; }
        static Paper letter() { return {QSizeF(612, 792)}; }
        friend bool operator==(const Paper &, const Paper &) = default;
    };

    // One measured box, offsets from the top of the document; `keep` for a heading of level 1-4.
    struct Box {
        double top = 0;
        double bottom = 0;
        bool keep = false;
        friend bool operator==(const Box &, const Box &) = default;
    };

    struct Layout {
        double height = 0;          // the whole document
        double pageHeight = 0;      // the paper's content height
        std::vector<double> breaks; // page ends, ascending; the last is the height (1 when empty)
        std::vector<Box> boxes;
    };

    class RenderError : public AppError {
    public:
        // loadFailed: the page can't be read; renderFailed: it can't be measured or drawn.
        enum class Kind { loadFailed, renderFailed };
        explicit RenderError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // Page ends for a document of `height` cut into pages of `pageHeight`: never inside a box
    // (edges within 0.5 don't count), never between a kept box and the box that starts below
    // it, never in a page's top third unless forced at the page bottom.
    static std::vector<double> pageBreaks(double height, double pageHeight, const std::vector<Box> &boxes);

    // Lays out `htmlFile`, cuts it into pages and writes the PDF to `destination` atomically
    // (an existing file there stays as it was when anything fails). Pictures are read only from
    // regular files below `readAccess`. Throws RenderError, or ExportFileError for the write.
    static Layout render(const QString &htmlFile, const QString &readAccess, const QString &destination,
                         const QString &title, const Paper &paper);

    // The file a page's picture reference names, when it is a regular file below `readAccess`
    // once links are resolved; none for anything else (other folders, remote addresses).
    // The export page as Qt's rich-text engine can draw it: the page's own style sheet is for
    // browsers (flex boxes, attribute selectors, rem), which this engine misreads, so it gives way
    // to `richTextStyleSheet`; check boxes become ballot box characters and callouts a tinted
    // one-cell table with the callout's bar.
    static QString richTextPage(QString html);
    static const QString &richTextStyleSheet();
    static std::optional<QString> readableFile(const QString &readAccess, const QUrl &base, const QUrl &reference);

    // "Trip — 3 of 7", or "3 of 7" for an empty title.
    static QString footerText(const QString &title, int page, int count);
};

} // namespace tovra
