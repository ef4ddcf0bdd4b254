#include "TovraExport/PDFRenderer.h"

#include "TovraExport/ExportFiles.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// A page document that reads pictures only from regular files below its work folder and
// nothing else: no style sheets or pictures from other folders or the network.
class ExportPageDocument : public QTextDocument {
public:
    explicit ExportPageDocument(QString readAccess) : m_readAccess(std::move(readAccess)) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        const std::optional<QString> file = PDFRenderer::readableFile(m_readAccess, baseUrl(), name);
        if (!file)
            return {};
        QImageReader reader(*file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        return image.isNull() ? QVariant() : QVariant(image);
    }

private:
    QString m_readAccess;
};

// Pictures are drawn one point per pixel (or per pixel of their given width), no wider than
// their paragraph's room in the column, keeping their proportions. The picture handler scales a format's size by the device's
// resolution against the screen's, so sizes are set in the units it draws.
void fitExportPictures(QTextDocument &document, double width)
{
    // How wide a picture of format width 1000 comes out on this device.
    QTextDocument probe;
    probe.documentLayout()->setPaintDevice(document.documentLayout()->paintDevice());
    probe.setDocumentMargin(0);
    probe.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("probe")), QImage(4, 4, QImage::Format_RGB32));
    QTextImageFormat sample;
    sample.setName(QStringLiteral("probe"));
    sample.setWidth(1000);
    sample.setHeight(1000);
    QTextCursor(&probe).insertImage(sample);
    const double unit = probe.idealWidth() > 0 ? probe.idealWidth() / 1000 : 1.0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat paragraph = block.blockFormat();
        const double room = std::max(1.0, width - paragraph.leftMargin() - paragraph.rightMargin()
                                              - std::max(0.0, paragraph.textIndent()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
            const QImage image = resource.value<QImage>();
            if (image.isNull())
                continue;
            double w = format.width() > 0 ? format.width() : image.width();
            double h = format.height() > 0 ? format.height() : image.height() * w / std::max(image.width(), 1);
            if (w > room) {
                h = h * room / w;
                w = room;
            }
            format.setWidth(w / unit);
            format.setHeight(h / unit);
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

// Every line of text (pictures sit on lines too), every heading of level 1 to 4 (kept with what
// follows) and every table row, in layout units.
std::vector<PDFRenderer::Box> measureExportPage(QTextDocument &document)
{
    std::vector<PDFRenderer::Box> boxes;
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        const double y = lines->position().y();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (line.height() > 0)
                boxes.push_back({y + line.y(), y + line.y() + line.height(), false});
        }
        const int level = block.blockFormat().headingLevel();
        if (level >= 1 && level <= 4 && lines->lineCount() > 0) {
            const QTextLine last = lines->lineAt(lines->lineCount() - 1);
            boxes.push_back({y + lines->lineAt(0).y(), y + last.y() + last.height(), true});
        }
    }
    // Table rows: from the top of a row's highest cell to the bottom of its lowest.
    std::vector<QTextFrame *> frames{document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame *frame = frames.back();
        frames.pop_back();
        for (QTextFrame *child : frame->childFrames())
            frames.push_back(child);
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        for (int row = 0; row < table->rows(); ++row) {
            double top = INFINITY;
            double bottom = -INFINITY;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (!cell.isValid() || cell.row() != row)
                    continue;
                for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
                    const QRectF r = layout->blockBoundingRect(b);
                    top = std::min(top, r.top());
                    bottom = std::max(bottom, r.bottom());
                    if (b == cell.lastCursorPosition().block())
                        break;
                }
            }
            if (std::isfinite(top) && bottom > top)
                boxes.push_back({top, bottom, false});
        }
    }
    return boxes;
}

} // namespace

PDFRenderer::RenderError::RenderError(Kind kind)
    : AppError(kind == Kind::loadFailed ? "PDF renderer: load failed" : "PDF renderer: render failed"), m_kind(kind)
{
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

QString PDFRenderer::richTextPage(QString html)
{
    static const QRegularExpression style(QStringLiteral("<style>.*?</style>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    html.remove(style);
    // A task item's box starts its paragraph, so the box and the text share one line.
    static const QRegularExpression itemBox(QStringLiteral("<input type=\"checkbox\" disabled( checked)?><p([^>]*)>"));
    QString boxed;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = itemBox.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool done = match.capturedLength(1) > 0;
        boxed += QStringView(html).mid(from, match.capturedStart() - from);
        boxed += (done ? QStringLiteral("<p class=\"done\"") : QStringLiteral("<p")) + match.capturedView(2).toString()
               + (done ? QStringLiteral(">\u2611\u00a0") : QStringLiteral(">\u2610\u00a0"));
        from = match.capturedEnd();
    }
    boxed += QStringView(html).mid(from);
    html = std::move(boxed);
    html.replace(QStringLiteral("<input type=\"checkbox\" disabled checked>"), QStringLiteral("\u2611"));
    html.replace(QStringLiteral("<input type=\"checkbox\" disabled>"), QStringLiteral("\u2610"));
    // Callouts and quotes as a bar beside their blocks: this engine draws no side borders.
    const auto barred = [](const char *bar, const char *background) {
        return QStringLiteral("<table class=\"barred\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                              "<td width=\"3\" bgcolor=\"%1\"></td><td%2><div class=\"barred\">")
            .arg(QLatin1String(bar),
                 background ? QStringLiteral(" bgcolor=\"%1\"").arg(QLatin1String(background)) : QString());
    };
    static const QRegularExpression callout(QStringLiteral("<aside data-type=\"callout\"[^>]*>"));
    html.replace(callout, barred("#0071e3", "#f5f8ff"));
    html.replace(QStringLiteral("<blockquote>"), barred("#d2d2d7", nullptr) + QStringLiteral("<div class=\"quote\">"));
    html.replace(QStringLiteral("</blockquote>"), QStringLiteral("</div></div></td></tr></table>"));
    html.replace(QStringLiteral("</aside>"), QStringLiteral("</div></td></tr></table>"));
    return html;
}

const QString &PDFRenderer::richTextStyleSheet()
{
    // Lengths in px: the engine reads margins and padding in no other unit, and the page is laid
    // out at one pixel per point.
    static const QString sheet = QStringLiteral(
        "body{font-size:10.5pt;color:#1d1d1f}h1.title{font-size:22pt;margin-bottom:4px}"
        "p.subtitle{font-size:9.5pt;color:#6e6e73}a{color:#0066cc}pre{background-color:#f5f5f7}"
        "table{border-collapse:collapse}td,th{border:1px solid #d2d2d7;padding:2px 5px}"
        "table.barred{margin-top:4px;margin-bottom:4px}table.barred td{border:none;padding:0}"
        "div.barred{margin:3px 9px}div.quote{color:#424245}"
        "ul.contains-task-list{list-style-type:none}p.done{color:#6e6e73}"
        ".event{color:#424245}figcaption{font-size:9pt;color:#6e6e73}");
    return sheet;
}

PDFRenderer::Layout PDFRenderer::render(const QString &htmlFile, const QString &readAccess,
                                        const QString &destination, const QString &title, const Paper &paper)
{
    QFile file(htmlFile);
    if (!file.open(QIODevice::ReadOnly))
        throw RenderError(RenderError::Kind::loadFailed);
    const QString html = richTextPage(QString::fromUtf8(file.readAll()));
    file.close();
    const double width = paper.contentWidth();
    const double pageHeight = paper.contentHeight();
    if (!(width > 0) || !(pageHeight > 0) || !std::isfinite(paper.size.width()) || !std::isfinite(paper.size.height()))
        throw RenderError(RenderError::Kind::renderFailed);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One device unit per point, so the page is laid out in points as it is printed.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(paper.size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("TovraNotes"));
    if (!title.isEmpty())
        writer.setTitle(title);

    ExportPageDocument document(readAccess);
    document.documentLayout()->setPaintDevice(&writer);
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(htmlFile).absolutePath() + QLatin1Char('/')));
    document.setDocumentMargin(0);
    document.setDefaultStyleSheet(richTextStyleSheet());
    document.setHtml(html);
    document.setTextWidth(width);
    fitExportPictures(document, width);
    // Content that can't wrap to the column (a wide table) is laid out at its own width and the
    // whole page scaled down to the column, so nothing reaches past the margins.
    const double natural = std::max(width, document.documentLayout()->documentSize().width());
    if (natural > width)
        document.setTextWidth(natural);
    const double scale = width / std::max(natural, 1.0);

    std::vector<Box> boxes = measureExportPage(document);
    for (Box &box : boxes) {
        box.top *= scale;
        box.bottom *= scale;
    }
    const double height = document.size().height() * scale;
    Layout result{height, pageHeight, pageBreaks(height, pageHeight, boxes), std::move(boxes)};

    QPainter painter;
    if (!painter.begin(&writer))
        throw RenderError(RenderError::Kind::renderFailed);
    QFont footerFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    footerFont.setPointSizeF(8);
    const int count = int(result.breaks.size());
    double previous = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !writer.newPage())
            throw RenderError(RenderError::Kind::renderFailed);
        const double end = result.breaks[std::size_t(i)];
        const double slice = std::max(end - previous, 1.0);
        painter.save();
        painter.translate(paper.margin, paper.margin);
        painter.setClipRect(QRectF(0, 0, width, slice));
        painter.translate(0, -previous);
        painter.scale(scale, scale);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, previous / scale, natural, slice / scale);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        const QString footer = footerText(title, i + 1, count);
        painter.setFont(footerFont);
        painter.setPen(QColor::fromRgbF(0.45f, 0.45f, 0.45f));
        const double advance = QFontMetricsF(footerFont, &writer).horizontalAdvance(footer);
        painter.drawText(QPointF(paper.size.width() / 2 - advance / 2, paper.size.height() - (paper.margin - 20)),
                         footer);
        previous = end;
    }
    if (!painter.end())
        throw RenderError(RenderError::Kind::renderFailed);
    buffer.close();
    ExportFiles::writeAtomically(destination, bytes);
    return result;
}

} // namespace tovra
