#include "TovraPaperEditor/PaperClipboard.h"
#include "TovraPaperEditor/PaperEditor.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraFoundation/ID.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraStore/OfficeText.h"
#include "TovraText/AppPasteboard.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <cmath>

namespace tovra {

QString PaperClipboard::plainText(const std::vector<PaperObject> &objects)
{
    QStringList texts;
    for (const PaperObject &o : objects)
        if (const PaperTextBox *box = o.text())
            if (const QString text = PaperRenderer::plainText(*box); !text.isEmpty())
                texts << text;
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<QByteArray> PaperClipboard::png(const std::vector<PaperObject> &objects, const PaperRenderer &renderer,
                                              double scale)
{
    const std::optional<PaperRect> bounds = PaperHit::bounds(objects, renderer.cache()->geometryContext());
    if (!bounds)
        return std::nullopt;
    const QRectF grown = QRectF(bounds->x, bounds->y, bounds->w, bounds->h).adjusted(-4, -4, 4, 4);
    const double w = std::max(std::round(grown.width() * scale), 1.0);
    const double h = std::max(std::round(grown.height() * scale), 1.0);
    if (!std::isfinite(w) || !std::isfinite(h) || w * h > double(maxPixels))
        return std::nullopt;
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-grown.left(), -grown.top());
        for (const PaperObject &o : objects)
            renderer.draw(o, QString(), painter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

void PaperClipboard::write(const std::vector<PaperObject> &objects, QMimeData &board, const PaperRenderer &renderer,
                           const StrokePoints::ChunkReader &readChunk)
{
    if (objects.empty())
        return;
    QByteArray fragment;
    try {
        fragment = PaperFragment::fragment(objects, readChunk).encoded();
    } catch (const JSONError &) {
        return;
    }
    board.clear();
    board.setData(type(), fragment);
    if (const std::optional<QByteArray> picture = png(objects, renderer, pictureScale))
        board.setData(QStringLiteral("image/png"), *picture);
    if (const QString text = plainText(objects); !text.isEmpty())
        board.setText(text);
}

void PaperEditor::copySelection(QMimeData *board)
{
    const std::vector<PaperObject> objects = selectedObjects();
    if (objects.empty())
        return;
    const PaperRenderer &renderer = m_session->tiles()->renderer();
    const StrokePoints::ChunkReader readChunk = geometry().readChunk;
    if (board) {
        PaperClipboard::write(objects, *board, renderer, readChunk);
        return;
    }
    AppPasteboard::copy([&](QMimeData &data) {
        PaperClipboard::write(objects, data, renderer, readChunk);
        return true;
    });
}

void PaperEditor::cutSelection(QMimeData *board)
{
    if (m_selection.empty())
        return;
    if (!m_isEditable)
        return refuse();
    copySelection(board);
    if (attempt([&] { controller().deleteObjects(m_selection, QStringLiteral("Cut")); }))
        clearSelection();
}

void PaperEditor::duplicateSelection()
{
    if (!m_selectionPage || m_selection.empty())
        return;
    paste(selectedObjects(), *m_selectionPage, QStringLiteral("Duplicate"), std::nullopt);
}

namespace {

std::optional<QString> boardText(const QMimeData &board)
{
    // The board's own text: Qt also reads a list of addresses as text, and a dropped file
    // would become its address in a box.
    if (board.hasFormat(QStringLiteral("text/plain")) || board.hasFormat(QStringLiteral("text/plain;charset=utf-8")))
        return board.text();
    if (board.hasFormat(QStringLiteral("text/rtf")) || board.hasFormat(QStringLiteral("application/rtf"))) {
        const QByteArray rtf = board.hasFormat(QStringLiteral("text/rtf")) ? board.data(QStringLiteral("text/rtf"))
                                                                          : board.data(QStringLiteral("application/rtf"));
        if (const std::optional<QString> text = OfficeText::rtf(rtf))
            return text;
    }
    if (board.hasHtml()) {
        QStringList lines;
        for (const Block &block : HTMLImport::blocks(board.html()))
            lines << block.plainText();
        return lines.join(u'\n');
    }
    return std::nullopt;
}

} // namespace

bool PaperEditor::paste(const QMimeData *board, const std::optional<QPointF> &point, const std::optional<QString> &page)
{
    if (!m_isEditable)
        return false;
    if (!board)
        board = AppPasteboard::forPaste();
    const QString target = page.value_or(m_currentPageID);
    if (!board) {
        refuse();
        return false;
    }
    if (board->hasFormat(PaperClipboard::type()))
        if (const auto objects = PaperFragment::read(board->data(PaperClipboard::type())); objects && !objects->empty())
            return paste(*objects, target, QStringLiteral("Paste"), point);
    std::vector<IncomingResource> files;
    const QMimeDatabase types;
    for (const QUrl &url : board->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        if (file.isFile() && types.mimeTypeForFile(file).name().startsWith(QLatin1String("image/")))
            files.push_back(IncomingResource::file(file.filePath()));
    }
    if (!files.empty())
        return !insertImages(files, target, point).empty();
    for (const char *type : {"image/png", "image/tiff"})
        if (board->hasFormat(QLatin1String(type)))
            return !insertImages({IncomingResource::bytes(board->data(QLatin1String(type)), QLatin1String(type))}, target,
                                 point)
                        .empty();
    if (const std::optional<QString> text = boardText(*board); text && !text->trimmed().isEmpty())
        return pasteText(*text, target, point);
    refuse();
    return false;
}

bool PaperEditor::paste(const std::vector<PaperObject> &objects, const QString &pageID, const QString &name,
                        const std::optional<QPointF> &point)
{
    if (!m_isEditable)
        return false;
    const std::optional<PaperFragment::Placed> placed =
        PaperFragment::place(controller().node(), objects, pageID, point, geometry(), [] { return ID::make(); });
    if (!placed)
        return false;
    if (!attempt([&] { controller().commit(PaperStep(name, placed->operations)); }))
        return false;
    setSelection(placed->ids, pageID);
    loadImages();
    return true;
}

bool PaperEditor::pasteText(const QString &text, const QString &pageID, const std::optional<QPointF> &point)
{
    if (!m_isEditable)
        return false;
    const PaperPage *p = page(pageID);
    if (!p)
        return false;
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    if (lines.size() > 2000)
        lines = lines.mid(0, 2000);
    std::vector<DocNode> paragraphs;
    for (const QString &line : lines) {
        const QString joined = DocumentSchema::splitSeparators(line).join(u' ');
        if (joined.isEmpty())
            paragraphs.emplace_back(QStringLiteral("paragraph"));
        else
            paragraphs.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                                    std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                                 std::nullopt, joined)});
    }
    if (paragraphs.empty())
        paragraphs.emplace_back(QStringLiteral("paragraph"));
    const double W = p->width;
    // Never narrower than 1 point, even on a page narrower than the 40 points kept free.
    const double width = std::max(std::min(W - 40, 320.0), 1.0);
    const double x = std::max(std::min(point ? point->x() : (W - width) * 0.5, W - width), 0.0);
    const double y = std::max(point ? point->y() : 80.0, 0.0);
    const PaperTextBox box(ID::make(), x, y, width, paragraphs);
    if (!attempt([&] { controller().add({PaperObject(box)}, pageID, QStringLiteral("Paste")); }))
        return false;
    setSelection({box.id}, pageID);
    return true;
}

} // namespace tovra
