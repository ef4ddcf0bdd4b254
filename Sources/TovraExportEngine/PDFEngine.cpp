#include "TovraExportEngine/PDFEngineHelper.h"

#include "TovraExport/PDFEngine.h"
#include "TovraExport/PDFRenderer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPageLayout>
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

#include <chrono>
#include <cmath>
#include <cstdio>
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

// Shares of a rendering's progress, in thousandths, as each step ends; the rest is PDFRenderer's.
constexpr int loadedShare = 100;
constexpr int picturesShare = 200;
constexpr int measuredShare = 300;
constexpr int printedShare = 500;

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


// One rendering's steps on the main thread. Each engine request answers through a signal or
// callback; at most one is outstanding, and one that answers after its limit passed or after the
// page's process ended is dropped. Its progress and its end go out as frames; a Cancel is the
// helper's end (PDFRenderer kills it).
class Rendering : public QObject {
public:
    using Kind = PDFRenderer::RenderError::Kind;

    Rendering(const QString &root, QUrl url, const PDFRenderer::Paper &paper, QIODevice &out)
        : m_root(root), m_url(std::move(url)), m_paper(paper), m_out(out)
    {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { fail(m_failing); });
    }

    ~Rendering() override
    {
        // The page answers what is still pending as it goes: nothing of it is taken any more.
        m_over = true;
        m_run.reset();
    }

    void begin()
    {
        m_run = std::make_unique<EngineRun>(m_root, m_paper.contentWidth(), m_paper.contentHeight(),
                                            [this] { fail(m_failing); });
        const quint64 request = expect(Kind::loadFailed, loadLimit);
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_run->page(), &QWebEnginePage::loadFinished, this, [this, request, once](bool ok) {
            disconnect(*once);
            if (!current(request))
                return;
            if (!ok) {
                fail(Kind::loadFailed);
                return;
            }
            advance(loadedShare);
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
                advance(picturesShare);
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
                                  fail(Kind::renderFailed);
                                  return;
                              }
                              const double height = reading->first;
                              m_layout = {height, pageHeight,
                                          PDFRenderer::pageBreaks(height, pageHeight, reading->second),
                                          std::move(reading->second)};
                              advance(measuredShare);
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
                               self->fail(Kind::renderFailed);
                               return;
                           }
                           self->assemble(pdf);
                       },
                       layout);
               });
    }

    // The printed document and its layout go to PDFRenderer, which puts the pages together.
    void assemble(const QByteArray &pdf)
    {
        advance(printedShare);
        QList<double> boxes;
        for (const PDFRenderer::Box &box : m_layout.boxes)
            boxes << box.top << box.bottom << (box.keep ? 1.0 : 0.0);
        QByteArray frame;
        QDataStream stream(&frame, QIODevice::WriteOnly);
        stream << quint8(PDFEngine::Frame::result) << m_layout.height << m_layout.pageHeight
               << QList<double>(m_layout.breaks.begin(), m_layout.breaks.end()) << boxes << pdf;
        send(frame);
        end(PDFEngine::done);
    }

    void advance(int share)
    {
        QByteArray frame;
        QDataStream stream(&frame, QIODevice::WriteOnly);
        stream << quint8(PDFEngine::Frame::progress) << qint32(share);
        send(frame);
    }

    void send(const QByteArray &frame)
    {
        if (m_out.write(frame) != frame.size())
            end(PDFEngine::renderFailed);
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
        return !m_over && request == m_request;
    }

    void fail(Kind kind) { end(kind == Kind::loadFailed ? PDFEngine::loadFailed : PDFEngine::renderFailed); }

    void end(int status)
    {
        if (m_over)
            return;
        m_over = true;
        m_limit.stop();
        // Never from inside the page's own signal or callback: the loop ends after it.
        QCoreApplication::exit(status);
    }

    QString m_root;
    QUrl m_url;
    PDFRenderer::Paper m_paper;
    QIODevice &m_out;
    std::unique_ptr<EngineRun> m_run;
    QTimer m_limit;
    Kind m_failing = Kind::loadFailed;
    quint64 m_request = 0;
    bool m_over = false;
    QElapsedTimer m_waited;
    PDFRenderer::Layout m_layout;
};


} // namespace

void PDFEngine::prepareEngine()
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

int PDFEngine::helperMain(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PAGE READ_ACCESS WIDTH HEIGHT MARGIN FOOTER\n", PDFEngine::helperName);
        return usage;
    }
    const QString page = QFileInfo(QString::fromLocal8Bit(argv[1])).canonicalFilePath();
    const QString root = QFileInfo(QString::fromLocal8Bit(argv[2])).canonicalFilePath();
    bool ok = true;
    PDFRenderer::Paper paper;
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool read = false;
        numbers[i] = QByteArray(argv[3 + i]).toDouble(&read);
        ok = ok && read && std::isfinite(numbers[i]);
    }
    paper = {QSizeF(numbers[0], numbers[1]), numbers[2], numbers[3]};
    if (!ok || !(paper.contentWidth() > 0) || !(paper.contentHeight() > 0))
        return usage;
    prepareEngine();
    // The engine's view needs the widgets' application; the helper draws offscreen.
    QApplication app(argc, argv);
    if (root.isEmpty() || page.isEmpty() || !page.startsWith(root + QLatin1Char('/')))
        return loadFailed;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return renderFailed;
    QUrl url;
    url.setScheme(QString::fromLatin1(exportScheme));
    url.setHost(exportHost);
    url.setPath(page.mid(root.size()), QUrl::DecodedMode);
    int status = renderFailed;
    {
        Rendering rendering(root, url, paper, out);
        QTimer::singleShot(0, &rendering, [&] { rendering.begin(); });
        status = app.exec();
    }
    return status;
}

} // namespace tovra
