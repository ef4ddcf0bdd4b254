// Turns an HTML page lying in a work folder into a paginated PDF. The page is loaded into an
// offscreen web engine view at the paper's content width (an off-the-record profile, the page's
// own scripts off), its pictures decoded, then one measuring script lists every line of text
// and every element that must not be cut; page breaks fall between those boxes (a heading stays
// with what follows it). The laid-out document is printed once by the engine and each page's
// slice is placed, still vector, onto a page of the paper with margins and a centred
// "title — n of N" footer. The page reads only files below its work folder, through a URL
// scheme of the renderer's own; every other request and navigation is refused. The engine runs
// in a helper process of its own for each rendering (PDFEngine.h), driven from the main thread's
// event loop, which goes on meanwhile; the pages are put together and written on the shared
// pool. `pageBreaks` is pure and runs anywhere.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <atomic>
#include <functional>
#include <memory>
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
        // loadFailed: the page can't be loaded in time; renderFailed: it can't be measured or
        // its pages put together.
        enum class Kind { loadFailed, renderFailed };
        explicit RenderError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // A rendering's progress and its Cancel, shared by its caller and its steps. `cancel` may
    // come from any thread; `progressed` runs on the main thread, after `done` grew.
    class Control : public std::enable_shared_from_this<Control> {
    public:
        void cancel() { m_cancelled = true; }
        bool cancelled() const { return m_cancelled; }
        // Thousandths of the rendering done.
        int done() const { return m_done; }
        // Any thread: raises `done` (never lowers it) and tells `progressed` on the main thread.
        void advance(int done);
        std::function<void(int done)> progressed;

    private:
        std::atomic<bool> m_cancelled = false;
        std::atomic<int> m_done = 0;
    };

    // A rendering stopped by its Control's cancel; nothing was written.
    class Cancelled : public AppError {
    public:
        Cancelled() : AppError("the rendering was cancelled") {}
    };

    // The measuring script: the body of a function of `pageHeight`, run in the renderer's own
    // script world. Returns {height, boxes: [[top, bottom, keep], ...]}.
    static const QString &measure();

    // Page ends for a document of `height` cut into pages of `pageHeight`: never inside a box
    // (edges within 0.5 don't count), never between a kept box and the box that starts below
    // it, never in a page's top third unless forced at the page bottom.
    static std::vector<double> pageBreaks(double height, double pageHeight, const std::vector<Box> &boxes);

    // Loads `htmlFile` (which must lie below `readAccess`), measures it, cuts it into pages and
    // writes the PDF to `destination` atomically, readable by its owner only (an existing file
    // there stays as it was when anything fails or it is cancelled). Called on the main thread;
    // returns at once. Fails with RenderError, ExportFileError for the write, or Cancelled.
    static QFuture<Layout> start(const QString &htmlFile, const QString &readAccess, const QString &destination,
                                 const QString &title, const Paper &paper,
                                 std::shared_ptr<Control> control = std::make_shared<Control>());
    // `start`, waited for in an event loop of its own: for tests and tools, never the application.
    static Layout render(const QString &htmlFile, const QString &readAccess, const QString &destination,
                         const QString &title, const Paper &paper);
    // A finished rendering's layout, waited for as `render` waits; rethrows its failure.
    static Layout waitFor(QFuture<Layout> rendering);

    // The measuring script's value as boxes and the document height; none for any other shape.
    static std::optional<std::pair<double, std::vector<Box>>> readMeasurement(const QVariant &value);

    // Puts the pages together: `printed` is the engine's PDF of the whole document as one page
    // at `scale` PDF points per layout pixel; page i shows the slice from break i-1 (0 for the
    // first) to break i at the top margin, one point per pixel, with the footer below. Creator
    // "TovraNotes"; a title entry only for a non-empty title. Throws RenderError (renderFailed)
    // for a printed PDF that isn't one page, ExportFileError for the write, and Cancelled when
    // `control` was cancelled before the write. Any thread.
    static void assemble(const QByteArray &printed, double scale, const std::vector<double> &breaks,
                         const Paper &paper, const QString &title, const QString &destination,
                         Control *control = nullptr);

    // The file a page's request names, when it is a regular file below `readAccess` once links
    // are resolved; none for anything else (other folders, remote addresses).
    static std::optional<QString> readableFile(const QString &readAccess, const QUrl &base, const QUrl &reference);

    // "Trip — 3 of 7", or "3 of 7" for an empty title.
    static QString footerText(const QString &title, int page, int count);

    // The web engine's command-line switches for this process: no GPU (offscreen), and no
    // sandbox only when running as root, where the engine refuses to start with one.
    static QStringList engineSwitches(bool root);
};

} // namespace tovra
