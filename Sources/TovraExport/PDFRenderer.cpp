#include "TovraExport/PDFRenderer.h"

#include "TovraExport/ExportFiles.h"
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
#include <QtCore/QPromise>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace tovra {

namespace {

using namespace std::chrono_literals;

// The page and everything it loads come through this scheme; its one host is the work folder.
const QByteArray exportScheme = QByteArrayLiteral("tovra-export");
const QString exportHost = QStringLiteral("page");

constexpr auto loadLimit = 60s;
// The pictures' own limit is inside the page (30 s); this one only ends a page that stopped answering.
constexpr auto answerLimit = 60s;
constexpr auto pictureLimit = 31s; // past the page's own 30 s, should its timer be held back
constexpr auto settleTime = 100ms;
constexpr auto pollTime = 5ms;

// Shares of a rendering's progress, in thousandths, as each step ends.
constexpr int loadedShare = 100;
constexpr int picturesShare = 200;
constexpr int measuredShare = 300;
constexpr int printedShare = 500;
constexpr int footersShare = 600;
constexpr int pagesShare = 950;

// Serves regular files below the work folder, GET only; refuses everything else.
class ExportSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit ExportSchemeHandler(QString root) : m_root(std::move(root)) {}

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        if (job->requestMethod() != QByteArrayLiteral("GET") || url.host() != exportHost) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl local = QUrl::fromLocalFile(m_root + url.path(QUrl::FullyDecoded));
        const std::optional<QString> file = PDFRenderer::readableFile(m_root, QUrl(), local);
        QFile source(file.value_or(QString()));
        if (!file || !source.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *reply = new QBuffer(job);
        reply->setData(source.readAll());
        reply->open(QIODevice::ReadOnly);
        job->reply(m_types.mimeTypeForFile(*file).name().toLatin1(), reply);
    }

private:
    QString m_root;
    QMimeDatabase m_types;
};

// No request leaves the renderer's scheme: no network, no other files.
class ExportRequestFilter : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        info.block(info.requestUrl().scheme().toLatin1() != exportScheme);
    }
};

// A link in the page is never followed, and the page opens no windows.
class ExportPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return url.scheme().toLatin1() == exportScheme && url.host() == exportHost;
    }
};

// One offscreen page in an off-the-record profile of its own, for one rendering. Main thread.
class EngineRun {
public:
    EngineRun(const QString &root, double width, double height, std::function<void()> ended) : m_handler(root)
    {
        m_profile = std::make_unique<QWebEngineProfile>();
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        m_profile->setUrlRequestInterceptor(&m_filter);
        m_profile->installUrlSchemeHandler(exportScheme, &m_handler);
        m_page = std::make_unique<ExportPage>(m_profile.get());
        QWebEngineSettings *settings = m_page->settings();
        // The page's own scripts never run; the renderer's run in the application's world.
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
        settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        // A scroll bar would take its width from the layout.
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
        QObject::connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, m_page.get(), std::move(ended),
                         Qt::QueuedConnection);
        m_view = std::make_unique<QWebEngineView>();
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->setPage(m_page.get());
        m_view->setGeometry(-20000, -20000, int(std::ceil(width)), int(std::ceil(height)));
        m_view->show();
    }

    ~EngineRun()
    {
        // The page goes before its profile, and the profile before its handlers.
        m_view->hide();
        m_view->setPage(nullptr);
        m_view.reset();
        m_page.reset();
        m_profile.reset();
    }

    EngineRun(const EngineRun &) = delete;
    EngineRun &operator=(const EngineRun &) = delete;

    ExportPage &page() { return *m_page; }

private:
    ExportSchemeHandler m_handler;
    ExportRequestFilter m_filter;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<ExportPage> m_page;
    std::unique_ptr<QWebEngineView> m_view;
};

// The engine prints in steps of a quarter of a printer dot: a page whose width in layout pixels
// is a multiple of 8 comes out at exactly 0.75 points per pixel.
int printWidth(double width)
{
    return int(std::ceil(std::ceil(width) / 8)) * 8;
}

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
    const QFontMetricsF metrics(font, &writer);
    const QSizeF page = writer.pageLayout().fullRect(QPageLayout::Point).size();
    for (int n = 1; n <= count; ++n) {
        if (control && control->cancelled())
            throw PDFRenderer::Cancelled();
        if (n > 1 && !writer.newPage())
            throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
        const QString footer = PDFRenderer::footerText(title, n, count);
        // The baseline lies margin - 20 above the bottom edge.
        painter.drawText(QPointF(page.width() / 2 - metrics.horizontalAdvance(footer) / 2,
                                 page.height() - (paper.margin - 20)),
                         footer);
    }
    if (!painter.end())
        throw PDFRenderer::RenderError(PDFRenderer::RenderError::Kind::renderFailed);
    return bytes;
}

// The printed document's drawing split into pieces placed by their vertical extent, so that each
// page carries only what lies on it: no hidden text of the neighbouring pages in its margins for
// search and copying to find, and no whole document for a viewer to run through on every page.
class PrintedContent : public QPDFObjectHandle::ParserCallbacks {
public:
    struct Piece {
        enum class Kind { save, restore, state, drawing };
        Kind kind = Kind::state;
        std::string text;
        bool anywhere = false; // a drawing whose place isn't followed here
        double low = 0;        // vertical extent in the page's space
        double high = 0;
        bool textLine = false;
    };

    explicit PrintedContent(QPDFObjectHandle resources) : m_resources(std::move(resources)) {}

    // None when the stream holds something this doesn't place (inline pictures).
    std::optional<std::vector<Piece>> pieces() const
    {
        if (m_unsupported || m_inText || !m_path.empty())
            return std::nullopt;
        return m_pieces;
    }

    // The drawing that shows between `low` and `high` (a line of text belongs where its baseline
    // is, anything else where it overlaps), with the state it is drawn in. A saved state that
    // holds nothing shown is left out whole, so a page doesn't carry the whole document's state.
    static std::string within(const std::vector<Piece> &pieces, double low, double high)
    {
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
            m_ctm = Matrix{values[0], values[1], values[2], values[3], values[4], values[5]}.then(m_ctm);
        } else if (op == "BT") {
            m_inText = true;
            m_textMatrix = m_lineMatrix = Matrix();
            m_text = line;
            m_low = INFINITY;
            m_high = -INFINITY;
            m_textAnywhere = false;
            return;
        } else if (op == "Do" && !isPicture(name)) {
            m_pieces.push_back({Piece::Kind::drawing, line, true});
            return;
        } else if (op == "Do") {
            // A picture fills the unit square of its matrix.
            double low = INFINITY;
            double high = -INFINITY;
            for (const auto &[x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
                const double py = m_ctm.y(x, y);
                low = std::min(low, py);
                high = std::max(high, py);
            }
            m_pieces.push_back({Piece::Kind::drawing, line, false, low, high, false});
            return;
        } else if (op == "sh") {
            m_pieces.push_back({Piece::Kind::drawing, line, true});
            return;
        }
        m_pieces.push_back({Piece::Kind::state, line});
    }

    void handleEOF() override {}

private:
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        // This transformation followed by `next`.
        Matrix then(const Matrix &n) const
        {
            return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c,
                    c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
        }
        double y(double x0, double y0) const { return b * x0 + d * y0 + f; }
    };

    std::vector<double> numbers() const
    {
        std::vector<double> values;
        for (QPDFObjectHandle operand : m_operands)
            if (operand.isNumber())
                values.push_back(operand.getNumericValue());
        return values;
    }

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
        if (op == "re" && values.size() == 4) {
            add(values[0], values[1]);
            add(values[0] + values[2], values[1]);
            add(values[0], values[1] + values[3]);
            add(values[0] + values[2], values[1] + values[3]);
            return;
        }
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            add(values[i], values[i + 1]);
    }

    void text(const std::string &op, const std::vector<double> &values, const std::string &line)
    {
        m_text += line;
        if (op == "Tm" && values.size() == 6) {
            m_textMatrix = m_lineMatrix = Matrix{values[0], values[1], values[2], values[3], values[4], values[5]};
        } else if ((op == "Td" || op == "TD") && values.size() == 2) {
            m_textMatrix = m_lineMatrix = Matrix{1, 0, 0, 1, values[0], values[1]}.then(m_lineMatrix);
        } else if (op == "T*" || op == "'" || op == "\"") {
            m_textAnywhere = true; // moved by the leading: not followed here
        } else if (op == "Tj" || op == "TJ") {
            const double y = m_textMatrix.then(m_ctm).f;
            m_low = std::min(m_low, y);
            m_high = std::max(m_high, y);
        } else if (op == "ET") {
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
    std::vector<Matrix> m_stack;
    Matrix m_ctm;
    std::string m_path;
    bool m_clip = false;
    double m_low = INFINITY;
    double m_high = -INFINITY;
    bool m_inText = false;
    bool m_textAnywhere = false;
    std::string m_text;
    Matrix m_textMatrix;
    Matrix m_lineMatrix;
    bool m_unsupported = false;
};

} // namespace

PDFRenderer::RenderError::RenderError(Kind kind)
    : AppError(kind == Kind::loadFailed ? "PDF renderer: load failed" : "PDF renderer: render failed"), m_kind(kind)
{
}

QStringList PDFRenderer::engineSwitches(bool root)
{
    QStringList switches{QStringLiteral("--disable-gpu")};
    if (root)
        switches.push_back(QStringLiteral("--no-sandbox"));
    return switches;
}

void PDFRenderer::prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QList<QByteArray> given = flags.split(' ');
    for (const QString &wanted : PDFRenderer::engineSwitches(::geteuid() == 0)) {
        const QByteArray option = wanted.toLatin1();
        if (!given.contains(option))
            flags += (flags.isEmpty() ? QByteArray() : QByteArrayLiteral(" ")) + option;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QWebEngineUrlScheme scheme(exportScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

const QString &PDFRenderer::measure()
{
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

QString PDFRenderer::footerText(const QString &title, int page, int count)
{
    QString text = title.isEmpty() ? QString() : title + QStringLiteral(" \u2014 ");
    return text + QString::number(page) + QStringLiteral(" of ") + QString::number(count);
}

std::vector<double> PDFRenderer::pageBreaks(double height, double pageHeight, const std::vector<Box> &boxes)
{
    const double H = height;
    const double P = pageHeight;
    if (!(H > 0) || !(P > 0))
        return {std::isnan(H) ? 1.0 : std::max(H, 1.0)};
    std::vector<Box> sorted = boxes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Box &a, const Box &b) { return a.top < b.top; });
    // A kept box reaches to the bottom of the first box that starts below it.
    std::vector<std::pair<double, double>> kept;
    for (const Box &box : boxes) {
        if (!box.keep)
            continue;
        double end = box.bottom + 1;
        for (const Box &next : sorted) {
            if (next.top >= box.bottom - 0.5) {
                end = next.bottom;
                break;
            }
        }
        kept.emplace_back(box.top, end);
    }
    std::vector<double> candidates;
    for (const Box &box : boxes) {
        for (const double edge : {box.top, box.bottom})
            if (edge > 0 && edge < H)
                candidates.push_back(edge);
    }
    candidates.push_back(H);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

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
        double cut = limit;
        auto it = std::upper_bound(candidates.begin(), candidates.end(), limit);
        while (it != candidates.begin()) {
            const double c = *--it;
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

std::optional<QString> PDFRenderer::readableFile(const QString &readAccess, const QUrl &base, const QUrl &reference)
{
    const QUrl url = reference.isRelative() ? base.resolved(reference) : reference;
    if (!url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    const QString root = QFileInfo(readAccess).canonicalFilePath();
    const QFileInfo file(url.toLocalFile());
    const QString resolved = file.canonicalFilePath();
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(resolved);
    if (!target.isFile())
        return std::nullopt;
    return resolved;
}

std::optional<std::pair<double, std::vector<PDFRenderer::Box>>> PDFRenderer::readMeasurement(const QVariant &value)
{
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
        const std::optional<double> keep = flag ? std::optional<double>(triple[2].toBool()) : number(triple[2]);
        if (!top || !bottom || !keep)
            return std::nullopt;
        boxes.push_back({*top, *bottom, *keep != 0});
    }
    return std::make_pair(*height, std::move(boxes));
}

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
        if (!printedPage.getAttribute("/Rotate", false).isInteger()
            || printedPage.getAttribute("/Rotate", false).getIntValue() == 0) {
            PrintedContent content(printedPage.getAttribute("/Resources", false));
            printedPage.parseContents(&content);
            pieces = content.pieces();
        }

        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("footers", footers.constData(), std::size_t(footers.size()));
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
                control->advance(footersShare + int((pagesShare - footersShare) * i / pages.size()));
            }
            QPDFPageObjectHelper &page = pages[i];
            const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
            const double top = media.ury - paper.margin; // the content's top edge
            // The engine paints pictures on whole pixels, so slices are cut on whole pixels:
            // a picture moved to the next page leaves no sliver at the bottom of this one.
            const double from = std::round(previous);
            const double height = std::max(std::round(breaks[i]) - from, 1.0);
            QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            int suffix = 0;
            const std::string name = resources.getUniqueResourceName("/TovraSlice", suffix);
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (!xobjects.isDictionary()) {
                xobjects = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
            }
            QPDFObjectHandle slice = wholeSlice;
            if (pieces) {
                const double low = box.ury - (from + height) * scale;
                QPDFObjectHandle own =
                    QPDFObjectHandle::newStream(&source, PrintedContent::within(*pieces, low, box.ury - from * scale));
                QPDFObjectHandle dictionary = whole.getDict();
                for (const std::string &key : dictionary.getKeys())
                    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                        own.getDict().replaceKey(key, dictionary.getKey(key));
                slice = document.copyForeignObject(own);
            }
            xobjects.replaceKey(name, slice);
            // Clip to the slice's rectangle below the top margin, then draw the printed page
            // so that the slice's top meets that edge.
            const double x = media.llx + paper.margin;
            const QString content =
                QStringLiteral("q %1 %2 %3 %4 re W n %5 0 0 %5 %6 %7 cm %8 Do Q\n")
                    .arg(pdfNumber(x), pdfNumber(top - height), pdfNumber(paper.contentWidth()), pdfNumber(height),
                         pdfNumber(k), pdfNumber(x - k * box.llx), pdfNumber(top + from - k * box.ury),
                         QString::fromStdString(name));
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
    if (control && control->cancelled())
        throw Cancelled();
    ExportFiles::writeAtomically(destination, bytes, 0600);
}

void PDFRenderer::Control::advance(int done)
{
    int before = m_done.load();
    while (before < done && !m_done.compare_exchange_weak(before, done)) {
    }
    if (before >= done || weak_from_this().expired() || !QCoreApplication::instance())
        return;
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

// One rendering's steps on the main thread. Each engine request answers through a signal or
// callback; at most one is outstanding, and one that answers after its limit passed, the page's
// process ended or the rendering was cancelled is dropped. Deletes itself when it is over.
class Rendering : public QObject {
public:
    using Kind = PDFRenderer::RenderError::Kind;

    Rendering(const QString &root, QUrl url, QString destination, QString title, const PDFRenderer::Paper &paper,
              std::shared_ptr<PDFRenderer::Control> control)
        : m_root(root), m_url(std::move(url)), m_destination(std::move(destination)), m_title(std::move(title)),
          m_paper(paper), m_control(std::move(control))
    {
        m_promise->start();
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { fail(PDFRenderer::RenderError(m_failing)); });
        // A Cancel may come from any thread: it is looked for here, between the engine's answers.
        m_watch.setInterval(50);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (m_control->cancelled())
                fail(PDFRenderer::Cancelled());
        });
        // The engine goes before the application: a rendering still running when the loop ends stops.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            fail(PDFRenderer::Cancelled());
            m_run.reset();
        });
    }

    ~Rendering() override
    {
        // The page answers what is still pending as it goes: nothing of it is taken any more.
        m_over = true;
        m_run.reset();
    }

    QFuture<PDFRenderer::Layout> future() const { return m_promise->future(); }

    void begin()
    {
        m_watch.start();
        PDFRenderer::prepareEngine();
        m_run = std::make_unique<EngineRun>(m_root, m_paper.contentWidth(), m_paper.contentHeight(), [this] {
            fail(PDFRenderer::RenderError(m_failing));
        });
        const quint64 request = expect(Kind::loadFailed, loadLimit);
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_run->page(), &QWebEnginePage::loadFinished, this, [this, request, once](bool ok) {
            disconnect(*once);
            if (!current(request))
                return;
            if (!ok) {
                fail(PDFRenderer::RenderError(Kind::loadFailed));
                return;
            }
            m_control->advance(loadedShare);
            decodePictures();
        });
        m_run->page().load(m_url);
    }

private:
    // The document is laid out at the content width in print too; then its pictures are decoded,
    // waiting at most 30 s (the page's own timer), and the layout settles.
    void decodePictures()
    {
        script(QStringLiteral("(function () {\n"
                              "document.documentElement.style.width = '%1px';\n"
                              "const pictures = Array.from(document.images,\n"
                              "  (image) => image.decode().catch(() => {}));\n"
                              "window.tovraPictures = false;\n"
                              "Promise.race([Promise.all(pictures), new Promise((done) => setTimeout(done, 30000))])\n"
                              "  .then(() => { window.tovraPictures = true; });\n"
                              "return true;\n"
                              "})()")
                   .arg(m_paper.contentWidth(), 0, 'g', 17),
               [this](const QVariant &) {
                   m_waited.start();
                   awaitPictures();
               });
    }

    void awaitPictures()
    {
        script(QStringLiteral("window.tovraPictures === true"), [this](const QVariant &decoded) {
            if (decoded.toBool() || std::chrono::milliseconds(m_waited.elapsed()) >= pictureLimit) {
                m_control->advance(picturesShare);
                after(settleTime, [this] { measure(); });
            } else {
                after(pollTime, [this] { awaitPictures(); });
            }
        });
    }

    void measure()
    {
        // Print lays table rows out on whole pixels, the screen with fractions (rows a fifth of a
        // pixel apart add up over a long table): rows are given their height rounded up, which both
        // then keep, before they are measured.
        script(QStringLiteral("(function () {\n"
                              "const rows = Array.from(document.querySelectorAll('tr'));\n"
                              "const heights = rows.map((row) => Math.ceil(row.getBoundingClientRect().height));\n"
                              "rows.forEach((row, i) => { row.style.height = heights[i] + 'px'; });\n"
                              "return true;\n"
                              "})()"),
               [this](const QVariant &) {
                   const double pageHeight = m_paper.contentHeight();
                   script(QStringLiteral("(function (pageHeight) {\n") + PDFRenderer::measure()
                              + QStringLiteral("\n})(%1)").arg(pageHeight, 0, 'g', 17),
                          [this, pageHeight](const QVariant &measured) {
                              std::optional<std::pair<double, std::vector<PDFRenderer::Box>>> reading =
                                  PDFRenderer::readMeasurement(measured);
                              if (!reading) {
                                  fail(PDFRenderer::RenderError(Kind::renderFailed));
                                  return;
                              }
                              const double height = reading->first;
                              m_layout = {height, pageHeight,
                                          PDFRenderer::pageBreaks(height, pageHeight, reading->second),
                                          std::move(reading->second)};
                              m_control->advance(measuredShare);
                              print();
                          });
               });
    }

    // One print of the whole laid-out document on a single page a little taller than it. A
    // scaled-down element still takes its unscaled size in layout; unclipped, that overflow would
    // make the print shrink the whole document to fit its width (moving every line off its
    // measured place), and print pagination reads it at its unscaled height, so the page also
    // holds that height.
    void print()
    {
        script(QStringLiteral("(function () {\n"
                              "let bottom = 0;\n"
                              "for (const e of document.querySelectorAll('table,pre,.task,.event')) {\n"
                              "  if (e.style.transform.startsWith('scale(')) e.parentNode.style.overflow = 'clip';\n"
                              "  bottom = Math.max(bottom, e.getBoundingClientRect().top + window.scrollY + "
                              "e.offsetHeight);\n"
                              "}\n"
                              "return bottom;\n"
                              "})()"),
               [this](const QVariant &reach) {
                   const double height = m_layout.height;
                   double extent = std::max(std::isfinite(height) ? height : 1.0, 1.0);
                   if (reach.typeId() == QMetaType::Double && std::isfinite(reach.toDouble()))
                       extent = std::max(extent, reach.toDouble());
                   const int printed = printWidth(m_paper.contentWidth());
                   const double tall = std::ceil((extent + 16) / 8) * 8;
                   const QPageLayout layout(QPageSize(QSizeF(printed * 0.75, tall * 0.75), QPageSize::Point,
                                                      QString(), QPageSize::ExactMatch),
                                            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
                   const quint64 request = expect(Kind::renderFailed, answerLimit);
                   QPointer<Rendering> self(this);
                   m_run->page().printToPdf(
                       [self, request](const QByteArray &pdf) {
                           if (!self || !self->current(request))
                               return;
                           if (pdf.isEmpty()) {
                               self->fail(PDFRenderer::RenderError(Kind::renderFailed));
                               return;
                           }
                           self->assemble(pdf);
                       },
                       layout);
               });
    }

    // The pages are put together and written on the pool; the engine goes now.
    void assemble(const QByteArray &pdf)
    {
        m_control->advance(printedShare);
        over();
        SharedPool::post([promise = m_promise, pdf, layout = m_layout, paper = m_paper, title = m_title,
                          destination = m_destination, control = m_control] {
            try {
                PDFRenderer::assemble(pdf, 0.75, layout.breaks, paper, title, destination, control.get());
                promise->addResult(layout);
                control->advance(1000);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    }

    // Runs `source` in the application's world; `next` gets its value (invalid when it failed).
    void script(const QString &source, std::function<void(const QVariant &)> next)
    {
        const quint64 request = expect(Kind::renderFailed, answerLimit);
        QPointer<Rendering> self(this);
        m_run->page().runJavaScript(source, QWebEngineScript::ApplicationWorld,
                                    [self, request, next = std::move(next)](const QVariant &value) {
                                        if (self && self->current(request))
                                            next(value);
                                    });
    }

    void after(std::chrono::milliseconds time, std::function<void()> next)
    {
        const quint64 request = expect(Kind::renderFailed, time + answerLimit);
        QTimer::singleShot(time, this, [this, request, next = std::move(next)] {
            if (current(request))
                next();
        });
    }

    // A new request: the one before it is answered or dropped.
    quint64 expect(Kind failing, std::chrono::milliseconds limit)
    {
        m_failing = failing;
        m_limit.start(limit);
        return ++m_request;
    }

    bool current(quint64 request)
    {
        if (m_over || request != m_request)
            return false;
        if (m_control->cancelled()) {
            fail(PDFRenderer::Cancelled());
            return false;
        }
        return true;
    }

    template <typename Error>
    void fail(const Error &error)
    {
        if (m_over)
            return;
        m_promise->setException(std::make_exception_ptr(error));
        m_promise->finish();
        over();
    }

    void over()
    {
        m_over = true;
        m_limit.stop();
        m_watch.stop();
        // Never from inside the page's own signal or callback.
        deleteLater();
    }

    QString m_root;
    QUrl m_url;
    QString m_destination;
    QString m_title;
    PDFRenderer::Paper m_paper;
    std::shared_ptr<PDFRenderer::Control> m_control;
    std::shared_ptr<QPromise<PDFRenderer::Layout>> m_promise = std::make_shared<QPromise<PDFRenderer::Layout>>();
    std::unique_ptr<EngineRun> m_run;
    QTimer m_limit;
    QTimer m_watch;
    Kind m_failing = Kind::loadFailed;
    quint64 m_request = 0;
    bool m_over = false;
    QElapsedTimer m_waited;
    PDFRenderer::Layout m_layout;
};

} // namespace

QFuture<PDFRenderer::Layout> PDFRenderer::start(const QString &htmlFile, const QString &readAccess,
                                                const QString &destination, const QString &title,
                                                const Paper &paper, std::shared_ptr<Control> control)
{
    const auto failed = [](RenderError::Kind kind) {
        QPromise<Layout> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(RenderError(kind)));
        promise.finish();
        return promise.future();
    };
    const double width = paper.contentWidth();
    const double pageHeight = paper.contentHeight();
    if (!(width > 0) || !(pageHeight > 0) || !std::isfinite(paper.size.width()) || !std::isfinite(paper.size.height())
        || width > 100000)
        return failed(RenderError::Kind::renderFailed);
    // The engine's view needs the widgets' application and its thread.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return failed(RenderError::Kind::renderFailed);
    const QString root = QFileInfo(readAccess).canonicalFilePath();
    const QString page = QFileInfo(htmlFile).canonicalFilePath();
    if (root.isEmpty() || page.isEmpty() || !page.startsWith(root + QLatin1Char('/')))
        return failed(RenderError::Kind::loadFailed);
    QUrl url;
    url.setScheme(QString::fromLatin1(exportScheme));
    url.setHost(exportHost);
    url.setPath(page.mid(root.size()), QUrl::DecodedMode);
    if (!control)
        control = std::make_shared<Control>();
    auto *rendering = new Rendering(root, url, destination, title, paper, std::move(control));
    QFuture<Layout> future = rendering->future();
    rendering->begin();
    return future;
}

PDFRenderer::Layout PDFRenderer::waitFor(QFuture<Layout> rendering)
{
    if (!rendering.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<Layout> watcher;
        QObject::connect(&watcher, &QFutureWatcher<Layout>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(rendering);
        if (!rendering.isFinished())
            loop.exec();
    }
    rendering.waitForFinished(); // rethrows
    if (rendering.resultCount() == 0)
        throw RenderError(RenderError::Kind::renderFailed);
    return rendering.result();
}

PDFRenderer::Layout PDFRenderer::render(const QString &htmlFile, const QString &readAccess,
                                        const QString &destination, const QString &title, const Paper &paper)
{
    return waitFor(start(htmlFile, readAccess, destination, title, paper));
}

} // namespace tovra
