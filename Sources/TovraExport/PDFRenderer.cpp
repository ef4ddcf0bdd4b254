/*
 * Turns an HTML page into a paginated PDF in two halves: a helper process measures and prints it
 * as one tall page, then a pool task cuts that print into paper pages over footers drawn here.
 * PDFRenderer::start checks its input and creates a Rendering, which reads the helper's frames on
 * the event loop; the result frame carries the breaks and the printed bytes on to
 * PDFRenderer::assemble, which writes the destination last. The Control is shared by caller, event
 * loop and pool, taking the cancel flag one way and rising progress the other. The application's
 * event loop must run for an answer to come.
 */
#include "TovraExport/PDFRenderer.h"

#include "TovraExport/ExportFiles.h"
#include "TovraExport/PDFEngine.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"

// qpdf 11 without its older pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QPromise>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <csignal>
#include <iterator>
#include <sys/prctl.h>
#include <unistd.h>

namespace tovra {

namespace {

using namespace std::chrono_literals;

// A helper that has said nothing for this long has stopped: each of its steps has a limit of its
// own of at most a minute and a half.
constexpr auto silenceLimit = 180s;

// Shares of a rendering's progress, in thousandths, as each step ends.
constexpr int printedShare = 500; // the helper's steps end at this
// The shares must rise from step to step, as Control::advance drops a value that isn't above the
// last. The stretch from 600 to 950 is divided among the pages, the rest covers writing the file,
// and 1000 is reported once that is done.
constexpr int footersShare = 600;
constexpr int pagesShare = 950;

// PDF has no exponent notation, so numbers for a content stream need the fixed form, where 'g'
// could give 1e-05. Four decimals turn 1 / 0.75 into 1.3333.
QString pdfNumber(double value)
{
    return QString::number(value, 'f', 4);
}

// One page of the paper per page of the document, each with its footer and nothing else.
QByteArray footerPages(int count, const PDFRenderer::Paper &paper, const QString &title,
                       PDFRenderer::Control *control)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One device unit per point.
    writer.setResolution(72);
    // ExactMatch keeps the size as given; a looser match could replace it with a standard size
    // close to it, and the footers and slices would be placed on another paper than the caller's.
    writer.setPageSize(QPageSize(paper.size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("TovraNotes"));
    if (!title.isEmpty())
        writer.setTitle(title);
    QPainter painter;
    if (!painter.begin(&writer))
        throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    // Measured against the writer, so that widths come in its units of one point, the same that
    // drawText places by.
    const QFontMetricsF metrics(font, &writer);
    const QSizeF page = writer.pageLayout().fullRect(QPageLayout::Point).size();
    for (int n = 1; n <= count; ++n) {
        if (control && control->cancelled())
            throw PDFRenderer::Cancelled();
        // The painter opens the first page itself, so a new one is asked for only from the second
        // footer on. That gives exactly `count` pages, which assemble compares with the number of
        // breaks.
        if (n > 1 && !writer.newPage())
            throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
        // Centred by its own width: on a page 595 points wide, a footer of 95 points starts at
        // 297.5 - 47.5 = 250.
        const QString footer = PDFRenderer::footerText(title, n, count);
        // The baseline lies margin - 20 above the bottom edge.
        painter.drawText(QPointF(page.width() / 2 - metrics.horizontalAdvance(footer) / 2,
                                 page.height() - (paper.margin - 20)),
                         footer);
    }
    // Ending the painter writes what closes the PDF into the buffer; the bytes aren't a whole
    // document before it.
    if (!painter.end())
        throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
    return bytes;
}

// The printed document's drawing split into pieces placed by their vertical extent, so that each
// page carries only what lies on it: no hidden text of the neighbouring pages in its margins for
// search and copying to find, and no whole document for a viewer to run through on every page.
class PrintedContent : public QPDFObjectHandle::ParserCallbacks {
public:
    // A run of operators kept as text. Only a drawing is chosen by its place and uses the fields
    // after `text`; save and restore bracket a group, and state (matrices, colours, clips) is
    // copied whenever its group is.
    struct Piece {
        enum class Kind { save, restore, state, drawing };
        Kind kind = Kind::state;
        std::string text;
        bool anywhere = false; // a drawing whose place isn't followed here
        double low = 0;        // vertical extent in the page's space
        double high = 0;
        // Chosen by baseline and not by overlap; low and high are then the lowest and highest
        // baseline of the text object.
        bool textLine = false;
    };

    // `resources` is the page's resource dictionary, used to tell a picture from another form
    // behind a Do. An instance parses one stream and is then asked for its pieces.
    explicit PrintedContent(QPDFObjectHandle resources) : m_resources(std::move(resources)) {}

    // None when the stream holds something this doesn't place (inline pictures).
    std::optional<std::vector<Piece>> pieces() const
    {
        // A stream that ends inside a text object or with a path still open counts as not
        // understood too. The caller then draws the whole print on each page, behind that page's
        // clip.
        if (m_unsupported || m_inText || !m_path.empty())
            return std::nullopt;
        return m_pieces;
    }

    // The drawing that shows between `low` and `high` (a line of text belongs where its baseline
    // is, anything else where it overlaps), with the state it is drawn in. A saved state that
    // holds nothing shown is left out whole, so a page doesn't carry the whole document's state.
    static std::string within(const std::vector<Piece> &pieces, double low, double high)
    {
        // An open q: the text gathered since, and whether a drawing in it, or in a group closed
        // inside it, was chosen.
        struct Group {
            std::string text;
            bool shows = false;
        };
        std::string out;
        std::vector<Group> open;
        const auto sink = [&]() -> std::string & { return open.empty() ? out : open.back().text; };
        for (const Piece &piece : pieces) {
            switch (piece.kind) {
            case Piece::Kind::save:
                open.push_back({piece.text});
                break;
            case Piece::Kind::restore:
                if (open.empty()) {
                    out += piece.text;
                } else {
                    Group group = std::move(open.back());
                    open.pop_back();
                    // With q, cm, a drawing outside the slice and Q, nothing is written. One
                    // chosen drawing keeps its group and, through the parent's flag, the groups
                    // around it. The q and its Q are kept or dropped together, so the output stays
                    // balanced.
                    if (group.shows) {
                        sink() += group.text + piece.text;
                        if (!open.empty())
                            open.back().shows = true;
                    }
                }
                break;
            case Piece::Kind::state:
                sink() += piece.text;
                break;
            case Piece::Kind::drawing:
                // With a slice from 400 up to 700, a baseline at 400 is taken here (400 > 399) and
                // not by the slice below, whose high is 400 (400 < 400 fails). A picture from 380
                // to 450 overlaps both and is drawn in both, each page's clip showing its own
                // part.
                if (piece.anywhere
                    || (piece.textLine ? piece.high > low - 1 && piece.low < high
                                       : piece.high >= low && piece.low <= high)) {
                    sink() += piece.text;
                    if (!open.empty())
                        open.back().shows = true;
                }
                break;
            }
        }
        for (const Group &group : open)
            out += group.text;
        return out;
    }

    // The parser hands over one object at a time, operands before their operator. Operands wait in
    // m_operands until the operator comes; the line rebuilt from both then joins the open text
    // object, if there is one, or else the open path, or becomes a piece.
    void handleObject(QPDFObjectHandle object, size_t, size_t) override
    {
        if (!object.isOperator()) {
            m_unsupported = m_unsupported || object.isInlineImage();
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        std::string line;
        for (QPDFObjectHandle &operand : m_operands)
            line += operand.unparse() + ' ';
        line += op + '\n';
        // Both are read before the operands are cleared; the branches below work from these
        // copies.
        const std::vector<double> values = numbers();
        const std::string name =
            m_operands.size() == 1 && m_operands.front().isName() ? m_operands.front().getName() : std::string();
        m_operands.clear();
        if (op == "BI" || op == "ID" || op == "EI") {
            m_unsupported = true;
            return;
        }
        if (m_inText) {
            text(op, values, line);
            return;
        }
        // Construction operators are held back until the one that ends the path, since only that
        // tells whether the path is drawn or clips.
        if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "h") {
            path(op, values);
            m_path += line;
            return;
        }
        if (op == "W" || op == "W*") {
            m_path += line;
            m_clip = true;
            return;
        }
        if (!m_path.empty()) {
            // The path ends: drawn, or (after W) only clipping.
            const bool paints = op != "n" && !m_clip;
            // A clip is kept as state because it must hold for what its group draws later. A path
            // that gave no points leaves m_low above m_high, so it has no place and is marked for
            // anywhere.
            if (paints)
                m_pieces.push_back({Piece::Kind::drawing, m_path + line, !(m_low <= m_high), m_low, m_high, false});
            else
                m_pieces.push_back({Piece::Kind::state, m_path + line});
            m_path.clear();
            m_clip = false;
            m_low = INFINITY;
            m_high = -INFINITY;
            return;
        }
        // The matrix is saved and restored in step with the stream, so that each extent is
        // computed with the matrix in force at that point.
        if (op == "q") {
            m_stack.push_back(m_ctm);
            m_pieces.push_back({Piece::Kind::save, line});
            return;
        }
        if (op == "Q") {
            if (!m_stack.empty()) {
                m_ctm = m_stack.back();
                m_stack.pop_back();
            }
            m_pieces.push_back({Piece::Kind::restore, line});
            return;
        }
        if (op == "cm" && values.size() == 6) {
            // The new matrix applies before the current one. Under 0.75 0 0 -0.75 0 1500, the
            // operator 1 0 0 1 0 100 cm gives f = 100 * -0.75 + 1500 = 1425. The line is also kept
            // as state, since each slice replays the matrices for itself.
            m_ctm = Matrix{values[0], values[1], values[2], values[3], values[4], values[5]}.then(m_ctm);
        } else if (op == "BT") {
            // Everything from BT to ET becomes a single piece: the font and matrices set along the
            // way are needed by the text after them, so the object isn't divided. PDF starts each
            // text object with both matrices at identity.
            m_inText = true;
            m_textMatrix = m_lineMatrix = Matrix();
            m_text = line;
            m_low = INFINITY;
            m_high = -INFINITY;
            m_textAnywhere = false;
            return;
        } else if (op == "Do" && !isPicture(name)) {
            // A form's extent isn't worked out here, so it goes on every page and the clip hides
            // what lies outside the slice.
            m_pieces.push_back({Piece::Kind::drawing, line, true});
            return;
        } else if (op == "Do") {
            // A picture fills the unit square of its matrix.
            double low = INFINITY;
            double high = -INFINITY;
            // All four corners are needed, as the matrix may flip or turn the picture. With 200 0
            // 0 -150 50 600 cm their heights are 600 and 450, so low is 450 and high 600.
            for (const auto &[x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
                const double py = m_ctm.y(x, y);
                low = std::min(low, py);
                high = std::max(high, py);
            }
            m_pieces.push_back({Piece::Kind::drawing, line, false, low, high, false});
            return;
        } else if (op == "sh") {
            // A shading fills the current clip and has no extent of its own to choose by.
            m_pieces.push_back({Piece::Kind::drawing, line, true});
            return;
        }
        m_pieces.push_back({Piece::Kind::state, line});
    }

    void handleEOF() override {}

private:
    // A PDF matrix, applied as x' = a x + c y + e and y' = b x + d y + f. The default is the
    // identity.
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        // This transformation followed by `next`.
        Matrix then(const Matrix &n) const
        {
            return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c,
                    c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
        }
        // Slices are chosen by height alone, so the horizontal coordinate isn't needed.
        double y(double x0, double y0) const { return b * x0 + d * y0 + f; }
    };

    // Names, strings and arrays are skipped, so callers check the count before they index: a TJ,
    // whose numbers sit inside an array, gives none.
    std::vector<double> numbers() const
    {
        std::vector<double> values;
        for (QPDFObjectHandle operand : m_operands)
            if (operand.isNumber())
                values.push_back(operand.getNumericValue());
        return values;
    }

    // A name that can't be resolved counts as no picture. Its drawing then goes on every page,
    // where the opposite answer would give it an extent it may not have.
    bool isPicture(const std::string &name)
    {
        if (name.empty() || !m_resources.isDictionary())
            return false;
        QPDFObjectHandle xobjects = m_resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return false;
        QPDFObjectHandle picture = xobjects.getKey(name);
        return picture.isStream() && picture.getDict().getKey("/Subtype").isNameAndEquals("/Image");
    }

    void path(const std::string &op, const std::vector<double> &values)
    {
        const auto add = [this](double x, double y) {
            const double py = m_ctm.y(x, y);
            m_low = std::min(m_low, py);
            m_high = std::max(m_high, py);
        };
        // Width and height may be negative and the matrix may turn the rectangle, hence four
        // corners: with no matrix set, y 300 and height -40 span 260 to 300.
        if (op == "re" && values.size() == 4) {
            add(values[0], values[1]);
            add(values[0] + values[2], values[1]);
            add(values[0], values[1] + values[3]);
            add(values[0] + values[2], values[1] + values[3]);
            return;
        }
        // The control points of a curve are counted like its ends. A Bézier curve stays inside
        // their hull, so the extent can come out too large but not too small.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            add(values[i], values[i + 1]);
    }

    // Follows just enough of a text object to know the heights of its baselines, while each of its
    // lines is kept word for word.
    void text(const std::string &op, const std::vector<double> &values, const std::string &line)
    {
        m_text += line;
        if (op == "Tm" && values.size() == 6) {
            m_textMatrix = m_lineMatrix = Matrix{values[0], values[1], values[2], values[3], values[4], values[5]};
        } else if ((op == "Td" || op == "TD") && values.size() == 2) {
            // The move is relative to the start of the current line, not to where the last text
            // ended. After 1 0 0 -1 20 500 Tm, 0 12 Td gives f = 12 * -1 + 500 = 488.
            m_textMatrix = m_lineMatrix = Matrix{1, 0, 0, 1, values[0], values[1]}.then(m_lineMatrix);
        } else if (op == "T*" || op == "'" || op == "\"") {
            m_textAnywhere = true; // moved by the leading: not followed here
        } else if (op == "Tj" || op == "TJ") {
            // The text matrix carried through the page's matrix has the height of the baseline in
            // f. The extent widens over all the lines the object shows.
            const double y = m_textMatrix.then(m_ctm).f;
            m_low = std::min(m_low, y);
            m_high = std::max(m_high, y);
        } else if (op == "ET") {
            // An object that showed nothing, or that moved by the leading, has no known place and
            // is kept for every page.
            const bool placed = !m_textAnywhere && m_low <= m_high;
            m_pieces.push_back({Piece::Kind::drawing, m_text, !placed, m_low, m_high, true});
            m_inText = false;
            m_text.clear();
            m_low = INFINITY;
            m_high = -INFINITY;
        }
    }

    QPDFObjectHandle m_resources;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<Piece> m_pieces;
    // Matrices saved by q, the innermost last.
    std::vector<Matrix> m_stack;
    Matrix m_ctm;
    // The path being built; while it isn't empty, the next operator that neither builds nor clips
    // ends it.
    std::string m_path;
    bool m_clip = false;
    // The extent of the open path or text object. One pair serves both because the two are never
    // open together. Low above high means empty, so the first point sets both.
    double m_low = INFINITY;
    double m_high = -INFINITY;
    bool m_inText = false;
    bool m_textAnywhere = false;
    std::string m_text;
    Matrix m_textMatrix;
    Matrix m_lineMatrix;
    // Stays set once set: a single thing that can't be placed rules out splitting the whole
    // stream.
    bool m_unsupported = false;
};

} // namespace

PDFRenderer::RenderError::RenderError(Kind kind)
    : AppError(kind == Kind::loadFailed ? "PDF renderer: load failed" : "PDF renderer: render failed"), m_kind(kind)
{
}

// Chromium refuses to run as root with its sandbox on, so the switch that turns it off is added
// for root and for no one else.
QStringList PDFRenderer::engineSwitches(bool root)
{
    QStringList switches{QStringLiteral("--disable-gpu")};
    if (root)
        switches.push_back(QStringLiteral("--no-sandbox"));
    return switches;
}

// The body of a script that fits the page to its width and returns its height and boxes, in the
// form readMeasurement takes. Wide elements are shrunk first because that changes the heights
// below them: a table 1000 wide and 300 tall in a body 500 wide is scaled by 0.5 in a box 150
// tall. Positions get scrollY added and so count from the top of the document. As it alters the
// page, the print has to come after it, from the same loaded page, or the breaks won't match.
const QString &PDFRenderer::measure()
{
    // Joined once, on the first call; the reference returned stays valid for the life of the
    // process.
    static const QString script = QStringList{
        QStringLiteral("document.documentElement.style.webkitTextSizeAdjust = '100%';"),
        QStringLiteral("const page = typeof pageHeight === 'number' ? pageHeight : Infinity;"),
        QStringLiteral("const width = document.body.clientWidth;"),
        QStringLiteral("for (const e of document.querySelectorAll('table,pre,.task,.event')) {"),
        QStringLiteral("  const wide = Math.max(e.scrollWidth, e.getBoundingClientRect().width);"),
        QStringLiteral("  if (wide <= width + 1) continue;"),
        QStringLiteral("  // Scaled (CSS zoom stops at the minimum font size), in a box as tall as the result."),
        QStringLiteral("  const scale = width / wide;"),
        QStringLiteral("  const box = document.createElement('div');"),
        QStringLiteral("  e.parentNode.insertBefore(box, e);"),
        QStringLiteral("  box.appendChild(e);"),
        QStringLiteral("  e.style.transformOrigin = '0 0';"),
        QStringLiteral("  e.style.transform = 'scale(' + scale + ')';"),
        QStringLiteral("  e.style.width = wide + 'px';"),
        QStringLiteral("  box.style.height = (e.offsetHeight * scale) + 'px';"),
        QStringLiteral("  box.style.width = width + 'px';"),
        QStringLiteral("}"),
        QStringLiteral("const boxes = [];"),
        QStringLiteral("const scrollY = window.scrollY;"),
        QStringLiteral("const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"),
        QStringLiteral("const range = document.createRange();"),
        QStringLiteral("let node;"),
        QStringLiteral("while ((node = walker.nextNode())) {"),
        QStringLiteral("  range.selectNodeContents(node);"),
        QStringLiteral("  for (const r of range.getClientRects()) {"),
        QStringLiteral("    if (r.height > 0) boxes.push([r.top + scrollY, r.bottom + scrollY, false]);"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QStringLiteral("for (const e of document.querySelectorAll('img,tr,hr,h1,h2,h3,h4,.task,.event,summary,"
                       "figure.process,figure[data-type=figure]')) {"),
        QStringLiteral("  const r = e.getBoundingClientRect();"),
        QStringLiteral("  // A picture and its caption stay together, unless that is taller than a page."),
        QStringLiteral("  if (e.matches('figure[data-type=figure]') && r.height > page) continue;"),
        QStringLiteral("  const keep = /^H[1-4]$/.test(e.tagName);"),
        QStringLiteral("  if (e.matches('figure.process') && r.height > page) {"),
        QStringLiteral("    // Its steps' outlines (the drawing's own paths; arrows and labels are in groups)."),
        QStringLiteral("    for (const step of e.querySelectorAll(':scope > svg > path')) {"),
        QStringLiteral("      const s = step.getBoundingClientRect();"),
        QStringLiteral("      if (s.height > 0) boxes.push([s.top + scrollY, s.bottom + scrollY, false]);"),
        QStringLiteral("    }"),
        QStringLiteral("    continue;"),
        QStringLiteral("  }"),
        QStringLiteral("  if (r.height > 0) boxes.push([r.top + scrollY, r.bottom + scrollY, keep]);"),
        QStringLiteral("}"),
        QStringLiteral("return { height: Math.max(document.documentElement.scrollHeight, document.body.scrollHeight), "
                       "boxes: boxes };"),
    }.join(QLatin1Char('\n'));
    return script;
}

// Page 2 of 5 of a note titled Plan reads "Plan — 2 of 5"; without a title it is "2 of 5". Pages
// count from 1.
QString PDFRenderer::footerText(const QString &title, int page, int count)
{
    QString text = title.isEmpty() ? QString() : title + QStringLiteral(" \u2014 ");
    return text + QString::number(page) + QStringLiteral(" of ") + QString::number(count);
}

// Returns the bottom edge of each page, rising and ending with the document's height. Each page is
// filled as far as it goes without cutting through a box or parting a kept box from what follows
// it; when no such place is found, it is cut at its full height.
std::vector<double> PDFRenderer::pageBreaks(double height, double pageHeight, const std::vector<Box> &boxes)
{
    const double H = height;
    const double P = pageHeight;
    // The comparisons are negated so that NaN is caught as well. The answer is then a single break
    // of at least 1, so a caller still gets one page and not none.
    if (!(H > 0) || !(P > 0))
        return {std::isnan(H) ? 1.0 : std::max(H, 1.0)};
    std::vector<Box> sorted = boxes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Box &a, const Box &b) { return a.top < b.top; });
    // A kept box reaches to the bottom of the first box that starts below it.
    std::vector<std::pair<double, double>> kept;
    for (const Box &box : boxes) {
        if (!box.keep)
            continue;
        // With nothing below it, a kept box ends 1 past its bottom, just enough to refuse a break
        // right under it. A heading from 100 to 130 followed by a line from 140 to 160 is kept to
        // 160, so breaks at 130 and 140 are both refused.
        double end = box.bottom + 1;
        for (const Box &next : sorted) {
            // The boxes are sorted by top, so the first match is the nearest one below. The half
            // pixel accepts a box that touches the heading's bottom.
            if (next.top >= box.bottom - 0.5) {
                end = next.bottom;
                break;
            }
        }
        kept.emplace_back(box.top, end);
    }
    std::vector<double> candidates;
    // Only box edges are tried as breaks. Those at or above 0 or at or past the end of the
    // document would make an empty page.
    for (const Box &box : boxes) {
        for (const double edge : {box.top, box.bottom})
            if (edge > 0 && edge < H)
                candidates.push_back(edge);
    }
    candidates.push_back(H);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // The half pixel of play lets a break touch an edge: a box from 880 to 920 is cut by 890, but
    // not by 880 or 920.
    const auto allowed = [&](double c) {
        for (const Box &box : boxes)
            if (box.top < c - 0.5 && c + 0.5 < box.bottom)
                return false;
        for (const auto &[top, end] : kept)
            if (top < c - 0.5 && c + 0.5 < end)
                return false;
        return true;
    };
    std::vector<double> breaks;
    double top = 0;
    for (;;) {
        const double limit = top + P;
        if (H <= limit) {
            breaks.push_back(H);
            return breaks;
        }
        // With a page height of 900 and a box from 880 to 920, the first limit is 900: 920 lies
        // past it, 880 is allowed and becomes the cut, and the next page may reach to 1780.
        double cut = limit;
        auto it = std::upper_bound(candidates.begin(), candidates.end(), limit);
        while (it != candidates.begin()) {
            const double c = *--it;
            // A break in the first third would leave the page mostly empty, so the search stops
            // there and the full height stands. A page is thus always longer than a third of P,
            // which is also what makes the loop advance and end.
            if (c <= top + P / 3)
                break;
            if (allowed(c)) {
                cut = c;
                break;
            }
        }
        breaks.push_back(cut);
        top = cut;
    }
}

// Answers which file a reference from the page may read: a regular file whose real path lies
// inside `readAccess`, else nullopt. A relative reference is resolved against `base` first.
std::optional<QString> PDFRenderer::readableFile(const QString &readAccess, const QUrl &base, const QUrl &reference)
{
    const QUrl url = reference.isRelative() ? base.resolved(reference) : reference;
    // A file URL with a host names a share on another machine, not a file here.
    if (!url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    const QString root = QFileInfo(readAccess).canonicalFilePath();
    const QFileInfo file(url.toLocalFile());
    const QString resolved = file.canonicalFilePath();
    // Canonical paths have links and ".." resolved, so a link inside the folder that points out of
    // it is refused by its target. They are empty for what doesn't exist. The added slash keeps a
    // folder /work/a from covering /work/ab/x.png.
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(resolved);
    if (!target.isFile())
        return std::nullopt;
    return resolved;
}

// Reads what the script of measure() returned. It is all or nothing: one entry of the wrong shape
// voids the whole, since breaks computed from part of the boxes could cut through the others.
std::optional<std::pair<double, std::vector<PDFRenderer::Box>>> PDFRenderer::readMeasurement(const QVariant &value)
{
    // A script's numbers may arrive as whole or floating ones. Other types are refused instead of
    // converted, as QVariant would turn the text "12" into 12.
    const auto number = [](const QVariant &v) -> std::optional<double> {
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toDouble();
        default:
            return std::nullopt;
        }
    };
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<double> height = number(map.value(QStringLiteral("height")));
    const QVariant list = map.value(QStringLiteral("boxes"));
    if (!height || list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<Box> boxes;
    for (const QVariant &entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        const QVariantList triple = entry.toList();
        if (triple.size() != 3)
            return std::nullopt;
        const std::optional<double> top = number(triple[0]);
        const std::optional<double> bottom = number(triple[1]);
        const bool flag = triple[2].typeId() == QMetaType::Bool;
        // The keep flag is accepted as a boolean or as a number, where anything but 0 means keep.
        const std::optional<double> keep = flag ? std::optional<double>(triple[2].toBool()) : number(triple[2]);
        if (!top || !bottom || !keep)
            return std::nullopt;
        boxes.push_back({*top, *bottom, *keep != 0});
    }
    return std::make_pair(*height, std::move(boxes));
}

// Cuts the tall print into one slice per break and draws each on its own footer page. `scale` is
// the number of points the print uses for one layout pixel, and `breaks` are in layout pixels.
// `control` may be null. The result is built in memory and the destination is written as the last
// step, so a failure or cancel before that leaves it as it was.
void PDFRenderer::assemble(const QByteArray &printed, double scale, const std::vector<double> &breaks,
                           const Paper &paper, const QString &title, const QString &destination, Control *control)
{
    if (breaks.empty() || !(scale > 0))
        throw RenderError(RenderError::Kind::renderFailed);
    const QByteArray footers = footerPages(int(breaks.size()), paper, title, control);
    if (control)
        control->advance(footersShare);
    QByteArray bytes;
    try {
        // Both documents live until the output is complete, because qpdf may read a copied
        // stream's data from its source as late as the write.
        QPDF source;
        source.setSuppressWarnings(true);
        source.processMemoryFile("printed", printed.constData(), std::size_t(printed.size()));
        std::vector<QPDFPageObjectHelper> printedPages = QPDFPageDocumentHelper(source).getAllPages();
        // More than one page would mean the print laid out taller than the measured document:
        // the rest would be lost, so nothing is written.
        if (printedPages.size() != 1)
            throw RenderError(RenderError::Kind::renderFailed);
        QPDFPageObjectHelper printedPage = printedPages.front();
        const QPDFObjectHandle::Rectangle box = printedPage.getMediaBox().getArrayAsRectangle();
        QPDFObjectHandle whole = printedPage.getFormXObjectForPage();
        // Each page gets a form of its own pieces; a stream this can't split is drawn whole.
        std::optional<std::vector<PrintedContent::Piece>> pieces;
        // On a turned page the heights in the stream aren't heights on the paper, so pieces can't
        // be chosen by them; such a print is drawn whole. getAttribute also finds values inherited
        // from the page tree.
        if (!printedPage.getAttribute("/Rotate", false).isInteger()
            || printedPage.getAttribute("/Rotate", false).getIntValue() == 0) {
            PrintedContent content(printedPage.getAttribute("/Resources", false));
            printedPage.parseContents(&content);
            pieces = content.pieces();
        }

        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("footers", footers.constData(), std::size_t(footers.size()));
        // Without pieces, one copy of the whole print is shared by all the pages, which differ in
        // their clip and offset alone.
        const QPDFObjectHandle wholeSlice = pieces ? QPDFObjectHandle() : document.copyForeignObject(whole);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
        if (pages.size() != breaks.size())
            throw RenderError(RenderError::Kind::renderFailed);
        const double k = 1 / scale; // one layout pixel per point
        double previous = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (control) {
                if (control->cancelled())
                    throw Cancelled();
                // Of 5 pages, the one at index 2 reports 600 + 350 * 2 / 5 = 740.
                control->advance(footersShare + int((pagesShare - footersShare) * i / pages.size()));
            }
            QPDFPageObjectHelper &page = pages[i];
            const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
            const double top = media.ury - paper.margin; // the content's top edge
            // The engine paints pictures on whole pixels, so slices are cut on whole pixels:
            // a picture moved to the next page leaves no sliver at the bottom of this one.
            const double from = std::round(previous);
            // Each slice starts at the rounding of the break where the last one ended, so no row
            // is lost or doubled: breaks at 880.4 and 1700.6 make the second slice run from 880
            // for 821 pixels. The least height of 1 covers breaks that round to the same pixel.
            const double height = std::max(std::round(breaks[i]) - from, 1.0);
            QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            int suffix = 0;
            // The footer page has resources of its own, so the slice takes a name not yet used
            // among them.
            const std::string name = resources.getUniqueResourceName("/TovraSlice", suffix);
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (!xobjects.isDictionary()) {
                xobjects = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
            }
            QPDFObjectHandle slice = wholeSlice;
            if (pieces) {
                // Layout pixels count down from the top, PDF heights up from the bottom. With the
                // print's top edge at 1500 and a scale of 0.75, a slice from 880 to 1700 lies
                // between 1500 - 1275 = 225 and 1500 - 660 = 840.
                const double low = box.ury - (from + height) * scale;
                // Made in the source document, since its dictionary refers to objects there and
                // copyForeignObject takes only an object that belongs to another document.
                QPDFObjectHandle own =
                    QPDFObjectHandle::newStream(&source, PrintedContent::within(*pieces, low, box.ury - from * scale));
                QPDFObjectHandle dictionary = whole.getDict();
                // The form's box, matrix and resources are carried over from the whole page. The
                // three keys left out describe how the old data was stored, which doesn't apply to
                // the plain text of this stream.
                for (const std::string &key : dictionary.getKeys())
                    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                        own.getDict().replaceKey(key, dictionary.getKey(key));
                slice = document.copyForeignObject(own);
            }
            xobjects.replaceKey(name, slice);
            // Clip to the slice's rectangle below the top margin, then draw the printed page
            // so that the slice's top meets that edge.
            const double x = media.llx + paper.margin;
            // The offset puts the slice's top edge on the content's top edge: with the print's top
            // at 1500, k = 4/3 and from = 880, the height 840 maps to 1120 + top + 880 - 2000 =
            // top, and 225 maps to top - 820, the bottom of the clip.
            const QString content =
                QStringLiteral("q %1 %2 %3 %4 re W n %5 0 0 %5 %6 %7 cm %8 Do Q\n")
                    .arg(pdfNumber(x), pdfNumber(top - height), pdfNumber(paper.contentWidth()), pdfNumber(height),
                         pdfNumber(k), pdfNumber(x - k * box.llx), pdfNumber(top + from - k * box.ury),
                         QString::fromStdString(name));
            // `true` puts the slice ahead of the footer's drawing, where the page's graphics state
            // is still the initial one; q and Q hand that state on to the footer unchanged.
            page.addPageContents(QPDFObjectHandle::newStream(&document, content.toStdString()), true);
            previous = breaks[i];
        }
        QPDFObjectHandle info = document.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("TovraNotes"));
            if (title.isEmpty())
                info.removeKey("/Title");
        }
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        bytes = QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const RenderError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &) {
        throw RenderError(RenderError::Kind::renderFailed);
    }
    // The last point at which a cancel takes effect. Outside the try, so that an ExportFileError
    // from the write reaches the caller as itself.
    if (control && control->cancelled())
        throw Cancelled();
    ExportFiles::writeAtomically(destination, bytes, 0600);
}

// Raises the progress and reports it on the application's thread; may be called from any thread.
void PDFRenderer::Control::advance(int done)
{
    int before = m_done.load();
    // Keeps the highest value when two threads report at once. A failed exchange loads the current
    // value into `before`, and the loop ends when that has reached `done`.
    while (before < done && !m_done.compare_exchange_weak(before, done)) {
    }
    if (before >= done || weak_from_this().expired() || !QCoreApplication::instance())
        return;
    // Queued, so `progressed` never runs inside the caller's stack or on a pool thread. It gets
    // the value current at delivery, so two quick steps may both report the later one.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = weak_from_this()] {
            // The control may have gone with its caller meanwhile.
            if (const std::shared_ptr<Control> control = alive.lock(); control && control->progressed)
                control->progressed(control->m_done);
        },
        Qt::QueuedConnection);
}

namespace {

// One rendering: the helper started on the page, its frames read as they come, and the pages
// put together on the pool from its result. A Cancel (looked for between its frames, as it may
// come from any thread), the application's quit, its silence past the limit or its end without
// a result kill it or find it ended; a crash is the rendering's failure. Deletes itself when it
// is over.
class Rendering : public QObject {
public:
    using Kind = PDFRenderer::RenderError::Kind;

    // Takes the paths already checked and made canonical by PDFRenderer::start. Must be created
    // with new, as it ends by deleteLater, and on the application's thread, which its timers and
    // process then use.
    Rendering(QString root, QString page, QString destination, QString title, const PDFRenderer::Paper &paper,
              std::shared_ptr<PDFRenderer::Control> control)
        : m_root(std::move(root)), m_page(std::move(page)), m_destination(std::move(destination)),
          m_title(std::move(title)), m_paper(paper), m_control(std::move(control))
    {
        m_promise->start();
        m_silence.setSingleShot(true);
        connect(&m_silence, &QTimer::timeout, this, [this] { fail(PDFRenderer::RenderError(failing())); });
        m_watch.setInterval(50);
        // The Control has no signal for a cancel, so the flag is looked at every 50 ms, even while
        // the helper is silent.
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (m_control->cancelled())
                fail(PDFRenderer::Cancelled());
        });
        // A rendering still running when the loop ends stops, and its helper with it.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            fail(PDFRenderer::Cancelled());
            // Called again after fail, which does nothing once the rendering is over.
            stopHelper();
        });
    }

    ~Rendering() override { stopHelper(); }

    QFuture<PDFRenderer::Layout> future() const { return m_promise->future(); }

    void begin()
    {
        const QString helper = QCoreApplication::applicationDirPath() + QLatin1Char('/')
                               + QString::fromLatin1(PDFEngine::helperName);
        m_process.setProgram(helper);
        // The order of the arguments is the helper's interface and has to change on both sides
        // together.
        m_process.setArguments({m_page, m_root, number(m_paper.size.width()), number(m_paper.size.height()),
                                number(m_paper.margin), number(m_paper.footer)});
        m_process.setProcessEnvironment(helperEnvironment());
        m_process.setWorkingDirectory(m_root);
        m_process.setStandardInputFile(QProcess::nullDevice());
        // The engine's own messages, as when it ran here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Should the application end without stopping it (a crash, a kill), the helper goes too.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { read(); });
        connect(&m_process, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
            ended(how == QProcess::NormalExit ? status : -1);
        });
        // A process that never started doesn't emit finished, so this is the only sign of it.
        // Other errors are left to finished or to the silence timer.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                qCWarning(logApp, "The PDF helper %s couldn't be started: %s", PDFEngine::helperName,
                          qPrintable(m_process.errorString()));
                fail(PDFRenderer::RenderError(Kind::renderFailed));
            }
        });
        // Both timers run before the process is started, so a failure to start, which may be
        // reported from within start(), finds them ready to be stopped.
        m_watch.start();
        m_silence.start(silenceLimit);
        m_process.start();
    }

private:
    // Seventeen significant digits bring a double back exactly: 0.1 is passed as
    // 0.10000000000000001.
    static QString number(double value) { return QString::number(value, 'g', 17); }

    // What the helper is given of this process's environment: where the engine finds its
    // libraries, fonts, locale and temporary folders, and its own switches. No display (it draws
    // offscreen), no session bus and nothing else of the user's session.
    static QProcessEnvironment helperEnvironment()
    {
        const QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment kept;
        static const char *const names[] = {"HOME", "USER", "LOGNAME", "PATH", "LANG", "LANGUAGE", "TZ", "TMPDIR",
                                            "LD_LIBRARY_PATH", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "FONTCONFIG_FILE",
                                            "FONTCONFIG_PATH"};
        static const char *const prefixes[] = {"LC_", "QT_", "QTWEBENGINE_", "ASAN_", "UBSAN_", "LSAN_", "MIMALLOC_"};
        for (const QString &name : all.keys()) {
            const QByteArray latin = name.toLatin1();
            bool keep = std::any_of(std::begin(names), std::end(names), [&](const char *n) { return latin == n; })
                        || std::any_of(std::begin(prefixes), std::end(prefixes),
                                       [&](const char *p) { return latin.startsWith(p); });
            if (keep)
                kept.insert(name, all.value(name));
        }
        // Set after the copying, as QT_QPA_PLATFORM matches the QT_ prefix and the user's value
        // would otherwise be kept.
        kept.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return kept;
    }

    // Before the page has loaded the failure is the page's; after it, the rendering's.
    Kind failing() const { return m_control->done() > 0 ? Kind::renderFailed : Kind::loadFailed; }

    // Reads as many whole frames as have come. Called for new output and once more at the helper's
    // end.
    void read()
    {
        m_stream.setDevice(&m_process);
        for (;;) {
            // A frame may arrive in parts. When one isn't complete, the commit fails and puts the
            // stream back at the frame's first byte, and the next call reads it again from there.
            m_stream.startTransaction();
            quint8 kind = 0;
            m_stream >> kind;
            if (kind == quint8(PDFEngine::Frame::progress)) {
                qint32 share = 0;
                m_stream >> share;
                if (!m_stream.commitTransaction())
                    return;
                // Frames that come after the outcome is settled are read and dropped.
                if (m_over)
                    continue;
                m_silence.start(silenceLimit);
                // Held to the helper's share: a value of 700 would make the later steps at 600
                // vanish, since progress only rises.
                m_control->advance(std::clamp<int>(share, 0, printedShare));
            } else if (kind == quint8(PDFEngine::Frame::result)) {
                double height = 0;
                double pageHeight = 0;
                QList<double> breaks;
                QList<double> boxes;
                QByteArray pdf;
                m_stream >> height >> pageHeight >> breaks >> boxes >> pdf;
                if (!m_stream.commitTransaction())
                    return;
                // Only the first result counts; a second would write the destination twice and
                // finish the promise twice.
                if (m_over || m_result)
                    continue;
                PDFRenderer::Layout layout{height, pageHeight, std::vector<double>(breaks.begin(), breaks.end()), {}};
                // Boxes come flat, as top, bottom, keep. Numbers short of a triple at the end are
                // left out: 7 of them give 2 boxes.
                for (qsizetype i = 0; i + 2 < boxes.size(); i += 3)
                    layout.boxes.push_back({boxes[i], boxes[i + 1], boxes[i + 2] != 0});
                m_result = true;
                assemble(std::move(layout), std::move(pdf));
            } else {
                // The usual way out of the loop: with no bytes left, `kind` stays 0 and the commit
                // fails.
                if (!m_stream.commitTransaction())
                    return;
                // Not a frame of the helper's: nothing after it can be read.
                fail(PDFRenderer::RenderError(Kind::renderFailed));
                return;
            }
        }
    }

    void ended(int status)
    {
        // The helper's last output may still be unread when its end is reported, and the result
        // may be in it.
        read();
        if (m_result || m_over)
            return;
        if (status < 0)
            qCWarning(logApp, "The PDF helper crashed");
        else if (status != PDFEngine::loadFailed && status != PDFEngine::renderFailed)
            qCWarning(logApp, "The PDF helper ended without an answer (status %d)", status);
        if (status == PDFEngine::loadFailed)
            fail(PDFRenderer::RenderError(Kind::loadFailed));
        else
            fail(PDFRenderer::RenderError(Kind::renderFailed));
    }

    // The pages are put together and written on the pool.
    void assemble(PDFRenderer::Layout layout, QByteArray pdf)
    {
        // From here on the pool task owns the outcome. m_over makes later timeouts, cancels and
        // the quit handler pass by, and the task looks at the Control for itself.
        m_control->advance(printedShare);
        m_over = true;
        m_silence.stop();
        m_watch.stop();
        // The task takes copies of what it needs and shares the promise, because this object may
        // be deleted before it runs.
        SharedPool::post([promise = m_promise, pdf = std::move(pdf), layout = std::move(layout), paper = m_paper,
                          title = m_title, destination = m_destination, control = m_control] {
            try {
                // 0.75 is the print's scale: a CSS pixel is 1/96 inch and a point 1/72.
                PDFRenderer::assemble(pdf, 0.75, layout.breaks, paper, title, destination, control.get());
                promise->addResult(layout);
                control->advance(1000);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        // Its answer is all it had to give: ended now, its engine goes with it and without the
        // engine's own shutdown.
        stopHelper();
        deleteLater();
    }

    // A template, so that the exception stored has the error's own type; through a reference to a
    // base class it would be cut down to that base.
    template <typename Error>
    void fail(const Error &error)
    {
        if (m_over)
            return;
        m_over = true;
        m_silence.stop();
        m_watch.stop();
        // The helper is stopped before the answer is given, as the caller may remove the folder it
        // reads from as soon as the future finishes.
        stopHelper();
        m_promise->setException(std::make_exception_ptr(error));
        m_promise->finish();
        // Never from inside the process's own signal.
        deleteLater();
    }

    void stopHelper()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Disconnected first: waitForFinished emits finished, which would otherwise call ended for
        // a helper killed on purpose.
        m_process.disconnect(this);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString m_root;
    QString m_page;
    QString m_destination;
    QString m_title;
    PDFRenderer::Paper m_paper;
    std::shared_ptr<PDFRenderer::Control> m_control;
    // Shared with the pool task, which finishes it after this object has gone.
    std::shared_ptr<QPromise<PDFRenderer::Layout>> m_promise = std::make_shared<QPromise<PDFRenderer::Layout>>();
    QProcess m_process;
    QDataStream m_stream;
    QTimer m_silence;
    QTimer m_watch;
    // The outcome is settled or handed to the pool. It is what keeps the promise from being
    // finished twice.
    bool m_over = false;
    bool m_result = false;
};

} // namespace

// Fails through the future and not by throwing when its input is unusable. A null `control` is
// replaced by a fresh one.
QFuture<PDFRenderer::Layout> PDFRenderer::start(const QString &htmlFile, const QString &readAccess,
                                                const QString &destination, const QString &title,
                                                const Paper &paper, std::shared_ptr<Control> control)
{
    // A future already finished with the error, so callers handle refused input like a failed
    // rendering.
    const auto failed = [](RenderError::Kind kind) {
        QPromise<Layout> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(RenderError(kind)));
        promise.finish();
        return promise.future();
    };
    const double width = paper.contentWidth();
    const double pageHeight = paper.contentHeight();
    // Negated comparisons refuse NaN along with zero and less, as when the margins are wider than
    // the paper.
    if (!(width > 0) || !(pageHeight > 0) || !std::isfinite(paper.size.width()) || !std::isfinite(paper.size.height())
        || width > 100000)
        return failed(RenderError::Kind::renderFailed);
    // The engine's view needs the widgets' application and its thread.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return failed(RenderError::Kind::renderFailed);
    const QString root = QFileInfo(readAccess).canonicalFilePath();
    const QString page = QFileInfo(htmlFile).canonicalFilePath();
    // The page must lie inside the folder the helper may read. A missing file or folder has an
    // empty canonical path and fails here too.
    if (root.isEmpty() || page.isEmpty() || !page.startsWith(root + QLatin1Char('/')))
        return failed(RenderError::Kind::loadFailed);
    if (!control)
        control = std::make_shared<Control>();
    // Owns itself from here and is deleted through the event loop, so the pointer still holds if
    // begin fails at once. The future doesn't depend on the object's life.
    auto *rendering = new Rendering(root, page, destination, title, paper, std::move(control));
    QFuture<Layout> future = rendering->future();
    rendering->begin();
    return future;
}

// Runs an event loop while waiting: the rendering's frames and timers are delivered on this
// thread, so simply blocking it would keep the answer from ever coming. Other events of the
// application are handled meanwhile.
PDFRenderer::Layout PDFRenderer::waitFor(QFuture<Layout> rendering)
{
    if (!rendering.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<Layout> watcher;
        QObject::connect(&watcher, &QFutureWatcher<Layout>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(rendering);
        // Asked again because a pool thread may have finished the future since the first test.
        if (!rendering.isFinished())
            loop.exec();
    }
    rendering.waitForFinished(); // rethrows
    // A future can finish without result or exception, as when it was cancelled; taking a result
    // from it isn't allowed.
    if (rendering.resultCount() == 0)
        throw RenderError(RenderError::Kind::renderFailed);
    return resultOf(rendering);
}

PDFRenderer::Layout PDFRenderer::render(const QString &htmlFile, const QString &readAccess,
                                        const QString &destination, const QString &title, const Paper &paper)
{
    return waitFor(start(htmlFile, readAccess, destination, title, paper));
}

} // namespace tovra
