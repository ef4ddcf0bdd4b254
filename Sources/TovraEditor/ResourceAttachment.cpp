/*
 * Measures and draws the object that stands for a block in the text: a picture, a card, a divider
 * line or a table of contents. Facts about the resource are asked of the renderer's provider on
 * each call and not kept, so a block can change from card to picture between two calls. Measuring
 * and painting choose their form separately with matching tests, and these must change together or
 * the drawing won't fit the space reserved. The static functions work from a block kind alone,
 * with no attachment object.
 */
#include "TovraEditor/ResourceAttachment.h"

#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/TableOfContents.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileIconProvider>

#include <cmath>

namespace tovra {

namespace {

// drawCard() places its icon and two text rows by fixed offsets that fit this height: the 36-point
// icon leaves 10 above and below, and the rows sit at 10–28 and 30–46.
constexpr double cardHeight = 56;
constexpr double cardMaxWidth = 440;
constexpr double minimumAvailable = 60;

QColor separatorColor(bool dark) { return dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30); }
QColor attachmentAccent() { return QColor(10, 132, 255); }
QColor labelColor(bool dark) { return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217); }
QColor secondaryColor(bool dark) { return dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }
QColor warningColor(bool dark) { return dark ? QColor(255, 69, 58) : QColor(255, 59, 48); }

const QString &kindName(BlockKind::Tag tag)
{
    // Indexed by the tag's numeric value, so the names must stand in the order of BlockKind::Tag,
    // with one for each tag; a tag without an entry would read past the end.
    static const QString names[] = {
        QStringLiteral("paragraph"), QStringLiteral("heading"),   QStringLiteral("codeBlock"),
        QStringLiteral("image"),     QStringLiteral("attachment"), QStringLiteral("divider"),
        QStringLiteral("table"),     QStringLiteral("process"),   QStringLiteral("tableOfContents"),
        QStringLiteral("taskRef"),   QStringLiteral("eventRef"),  QStringLiteral("caption")};
    return names[std::size_t(tag)];
}

// The kinds whose own objects come later are named on their card.
// The outline a table of contents shows: the view's cached one, else built from its text.
std::vector<OutlineEntry> attachmentOutline(const TovraTextView *view)
{
    if (!view)
        return {};
    if (TableOfContents *toc = TableOfContents::of(*view))
        return toc->outline();
    return TableOfContents::buildOutline(view->textStorage().text());
}

// Used by title() when there are no facts and the kind is neither picture nor file. Kinds without
// a name of their own get the default.
QString placeholderTitle(BlockKind::Tag tag)
{
    switch (tag) {
    case BlockKind::Tag::table: return QStringLiteral("Table");
    case BlockKind::Tag::process: return QStringLiteral("Process Diagram");
    case BlockKind::Tag::taskRef: return QStringLiteral("Task");
    case BlockKind::Tag::eventRef: return QStringLiteral("Event");
    case BlockKind::Tag::tableOfContents: return QStringLiteral("Table of Contents");
    default: return QStringLiteral("Attachment");
    }
}

// The type identifier is tried first and the filename's extension second. None means the type is
// unknown, and callers then leave out the type text or go on to their next icon.
std::optional<QMimeType> mimeType(const std::optional<ResourceDisplayInfo> &info)
{
    if (!info)
        return std::nullopt;
    QMimeDatabase db;
    if (info->typeIdentifier && !info->typeIdentifier->isEmpty()) {
        // An identifier with no preferred MIME type is looked up as it stands, so a value that is
        // already a MIME name, such as "image/png", still resolves.
        const QString name = TypeIdentifiers::preferredMIMEType(*info->typeIdentifier).value_or(*info->typeIdentifier);
        const QMimeType byName = db.mimeTypeForName(name);
        if (byName.isValid())
            return byName;
    }
    if (!info->filename.isEmpty()) {
        // MatchExtension goes by the name alone, so the file need not exist under that name or be
        // read.
        const QMimeType byFile = db.mimeTypeForFile(info->filename, QMimeDatabase::MatchExtension);
        // Qt answers an unknown extension with its default type, application/octet-stream.
        // Dropping it here keeps a generic binary type from being shown as if it were a finding.
        if (byFile.isValid() && !byFile.isDefault())
            return byFile;
    }
    return std::nullopt;
}

// A folded-corner page, for themes without file icons.
void drawDocumentIcon(QPainter &painter, const QRectF &box, bool dark)
{
    // All proportions follow the height: a 36-point box gives a page about 26.6 wide and 34 high
    // with a fold of about 8.5.
    const double w = box.height() * 0.74;
    const QRectF page(box.center().x() - w / 2, box.top() + 1, w, box.height() - 2);
    const double fold = w * 0.32;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(secondaryColor(dark), 1));
    painter.setBrush(dark ? QColor(72, 72, 74) : QColor(255, 255, 255));
    painter.drawPath(path);
    painter.drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
    painter.drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
    painter.restore();
}

// Tries the theme's icon for the exact type, then its generic one, then the PDF icon, then Qt's
// plain file icon, and last the drawn page, so a card has an icon even with no theme and no facts.
void drawTypeIcon(QPainter &painter, const QRectF &box, const std::optional<ResourceDisplayInfo> &info, bool dark)
{
    QIcon icon;
    if (const auto type = mimeType(info))
        icon = QIcon::fromTheme(type->iconName(), QIcon::fromTheme(type->genericIconName()));
    if (icon.isNull() && info && info->kind == ResourceDisplayInfo::Kind::pdf)
        icon = QIcon::fromTheme(QStringLiteral("application-pdf"));
    // The file icon provider belongs to QtWidgets and needs a QApplication, so under a plainer
    // application object this step is skipped. The static is first built inside the test, when the
    // application is known to exist.
    if (icon.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        static QFileIconProvider provider;
        icon = provider.icon(QFileIconProvider::File);
    }
    const QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(box.size().toSize());
    // Tested on the pixmap and not the icon, because an icon that isn't null can still give no
    // pixmap.
    if (pixmap.isNull())
        drawDocumentIcon(painter, box, dark);
    else
        painter.drawPixmap(box.toRect(), pixmap);
}

} // namespace

ResourceAttachment::ResourceAttachment(BlockKind kind, ResourceRendering *renderer)
    : m_kind(std::move(kind)), m_renderer(renderer)
{
}

QString ResourceAttachment::kind() const
{
    return kindName(m_kind.tag());
}

// The renderer may be null: the attachment holds it by QPointer, which clears when the renderer is
// destroyed. The block then measures and draws as having no facts.
std::optional<ResourceDisplayInfo> ResourceAttachment::info(const BlockKind &kind, const ResourceRendering *renderer)
{
    ResourceProvider *provider = renderer ? renderer->provider() : nullptr;
    if (!provider)
        return std::nullopt;
    if (const ImageAttributes *image = kind.imageAttributes())
        return provider->info(image->resourceID);
    if (const AttachmentAttributes *file = kind.attachmentAttributes())
        return provider->info(file->resourceID);
    return std::nullopt;
}

QSizeF ResourceAttachment::size(double available) const
{
    // A wrapped picture takes only a token point in the line, and paint() skips it by the same
    // test. If one test changed alone, the picture would be painted into a single point or leave
    // an empty gap.
    if (const ImageAttributes *image = m_kind.imageAttributes(); image && image->wrap)
        return QSizeF(1, 1);
    if (m_kind.tag() == BlockKind::Tag::tableOfContents) {
        const TovraTextView *view = m_renderer ? m_renderer->textView() : nullptr;
        // Without a view the outline is empty and the text size 15; paint() uses the same
        // defaults, so the measured and drawn tables agree.
        return TableOfContentsLayout::size(available, attachmentOutline(view).size(), view ? view->style().baseSize() : 15);
    }
    return layout(m_kind, info(m_kind, m_renderer), available).size;
}

ResourceAttachment::Layout ResourceAttachment::layout(const BlockKind &kind,
                                                      const std::optional<ResourceDisplayInfo> &info,
                                                      double available)
{
    // An infinite or NaN column counts as the minimum, not as unlimited, and a narrow one is
    // raised to it: 20 becomes 60. Everything below can rely on a finite, positive width.
    const double a = std::isfinite(available) ? std::max(available, minimumAvailable) : minimumAvailable;
    if (kind.tag() == BlockKind::Tag::divider)
        return {QSizeF(a, 18), false};
    const ImageAttributes *image = kind.imageAttributes();
    // Until facts say the resource is an image, a picture block has the size of a card.
    if (image && info && info->kind == ResourceDisplayInfo::Kind::image) {
        const std::optional<QSizeF> natural = info->pointSize;
        const double w0 = natural ? natural->width() : 320;
        // A picture of 1200 by 800 has ratio 0.667; with a display width of 400 in a column of 600
        // it comes out 400 by 267. With no known size it is taken as 320 by 200.
        double ratio = natural ? natural->height() / w0 : 200.0 / 320.0;
        // Written as !(w0 > 0) so that NaN is caught along with zero and negative widths. The
        // ratio then falls back to 0.625, the same as 200 to 320.
        if (!(w0 > 0) || !std::isfinite(ratio))
            ratio = 0.625;
        const double wanted = image->displayWidth.value_or(w0);
        // The chosen width never exceeds the column (600 in a column of 500 gives 500), and a
        // width that isn't finite fills it. The floors of 16 wide and 8 high keep very small or
        // very flat pictures from vanishing: 4000 by 20 in a column of 600 would be 3 high and
        // becomes 8.
        const double w = std::max(std::min(a, std::isfinite(wanted) ? wanted : a), 16.0);
        return {QSizeF(std::round(w), std::max(std::round(ratio * w), 8.0)), true};
    }
    return {QSizeF(std::min(a, cardMaxWidth), cardHeight), false};
}

// The two kinds rank their sources differently. A picture prefers the provider's filename and uses
// its alt text only when there are no facts, while a file prefers the name stored in the block, so
// that name stays even when the resource is missing.
QString ResourceAttachment::title(const BlockKind &kind, const std::optional<ResourceDisplayInfo> &info)
{
    if (const ImageAttributes *image = kind.imageAttributes()) {
        if (info)
            return info->filename;
        if (image->alt && !image->alt->isEmpty())
            return *image->alt;
        return QStringLiteral("Image");
    }
    if (const AttachmentAttributes *file = kind.attachmentAttributes()) {
        if (file->filename && !file->filename->isEmpty())
            return *file->filename;
        return info ? info->filename : QStringLiteral("Attachment");
    }
    return info ? info->filename : placeholderTitle(kind.tag());
}

// Missing and failed resources give a warning in place of the facts. Otherwise the known parts are
// joined and unknown ones left out, for instance a type name, then "1.2 MB" for 1,234,567 bytes in
// an English locale, then "3 pages". An import still running adds its note at the end and isn't a
// warning.
ResourceAttachment::Detail ResourceAttachment::detail(const std::optional<ResourceDisplayInfo> &info)
{
    using State = ResourceDisplayInfo::State;
    if (!info || info->state == State::missing)
        return {QStringLiteral("Not available on this computer"), true};
    if (info->state == State::failed)
        return {QStringLiteral("Couldn't import — right-click to retry"), true};
    QStringList parts;
    if (const auto type = mimeType(info); type && !type->comment().isEmpty())
        parts << type->comment();
    if (info->byteSize && *info->byteSize >= 0)
        parts << QLocale().formattedDataSize(*info->byteSize, 1, QLocale::DataSizeSIFormat);
    if (info->pageCount)
        parts << (*info->pageCount == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(*info->pageCount));
    if (info->state == State::importing)
        parts << QStringLiteral("Importing…");
    return {parts.join(QStringLiteral(" · ")), false};
}

void ResourceAttachment::paint(QPainter &painter, const QRectF &rect, bool dark) const
{
    if (const ImageAttributes *image = m_kind.imageAttributes(); image && image->wrap)
        return;
    // Selection is a matter of identity: another attachment showing the same resource isn't
    // outlined.
    const bool selected = m_renderer && m_renderer->selectedAttachment() == this;
    if (m_kind.tag() == BlockKind::Tag::tableOfContents) {
        const TovraTextView *view = m_renderer ? m_renderer->textView() : nullptr;
        TableOfContentsLayout::draw(painter, attachmentOutline(view), view ? view->style().baseSize() : 15, selected,
                                    rect, dark);
        return;
    }
    draw(painter, m_kind, m_renderer, selected, rect, dark);
}

// Static, so a block can be drawn with no attachment object. The wrap test is in paint() and not
// here, so a wrapped picture passed to this function is drawn.
void ResourceAttachment::draw(QPainter &painter, const BlockKind &kind, ResourceRendering *renderer, bool selected,
                              const QRectF &rect, bool dark)
{
    painter.save();
    if (kind.tag() == BlockKind::Tag::divider) {
        // Rounding puts the line on a whole coordinate, so it isn't smeared over two rows: in a
        // rect from 0 to 18 the centre is 9, 8.5 rounds to 9, and the line fills 9 to 10.
        painter.fillRect(QRectF(rect.left(), std::round(rect.center().y() - 0.5), rect.width(), 1),
                         dark ? QColor(84, 84, 88) : QColor(198, 198, 200));
        if (selected)
            painter.fillRect(QRectF(rect.left(), rect.center().y() - 1.5, rect.width(), 3), attachmentAccent());
        painter.restore();
        return;
    }
    const auto facts = info(kind, renderer);
    const ImageAttributes *image = kind.imageAttributes();
    // The same test as in layout(), so a picture is drawn only into a rect measured for one. Only
    // signatures ask for the dark variant, and only in dark mode; other pictures keep their
    // colours.
    if (image && facts && facts->kind == ResourceDisplayInfo::Kind::image)
        drawImage(painter, image->resourceID, renderer, rect, image->signature && dark, dark);
    else
        drawCard(painter, kind, facts, renderer, rect, dark);
    if (selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(attachmentAccent(), 3));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width, which keeps the whole outline inside the block's
        // rect.
        painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
    painter.restore();
}

void ResourceAttachment::drawImage(QPainter &painter, const QString &id, ResourceRendering *renderer,
                                   const QRectF &rect, bool turned, bool dark)
{
    QPainterPath path;
    path.addRoundedRect(rect, 4, 4);
    std::optional<QImage> picture;
    // The renderer may have no picture to give; that, a null image or no renderer at all leads to
    // the placeholder below, drawn in the same rect so the layout doesn't move.
    if (renderer)
        picture = turned ? renderer->darkVariant(id, rect.size()) : renderer->image(id, rect.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture && !picture->isNull()) {
        // The clip rounds the picture's corners. It ends with the restore below; otherwise it
        // would also cut the selection outline that draw() adds afterwards.
        painter.setClipPath(path);
        painter.drawImage(rect, *picture);
    } else {
        painter.fillPath(path, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 13));
        // A framed landscape stands for the picture that isn't there yet.
        const double side = std::min(rect.height() * 0.5, 28.0);
        const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side * 0.8);
        const QColor tint = dark ? QColor(235, 235, 245, 77) : QColor(60, 60, 67, 77);
        painter.setPen(QPen(tint, std::max(1.0, side / 14)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, side / 8, side / 8);
        QPainterPath hills;
        hills.moveTo(box.left() + side * 0.1, box.bottom() - side * 0.12);
        hills.lineTo(box.left() + side * 0.38, box.top() + box.height() * 0.45);
        hills.lineTo(box.left() + side * 0.6, box.bottom() - side * 0.25);
        hills.lineTo(box.left() + side * 0.72, box.top() + box.height() * 0.6);
        hills.lineTo(box.right() - side * 0.1, box.bottom() - side * 0.12);
        painter.drawPath(hills);
        painter.setBrush(tint);
        painter.drawEllipse(QPointF(box.right() - side * 0.26, box.top() + side * 0.22), side * 0.07, side * 0.07);
    }
    painter.restore();
}

void ResourceAttachment::drawCard(QPainter &painter, const BlockKind &kind, const std::optional<ResourceDisplayInfo> &info,
                                  ResourceRendering *renderer, const QRectF &rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(separatorColor(dark), 1));
    painter.setBrush(EditorStyle::codeBlockBackground().resolved(dark));
    // Half a point of inset centres the 1-point border on whole pixels, so it stays sharp and
    // within the rect.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QRectF box(rect.left() + 10, rect.center().y() - 18, 36, 36);
    // Only picture and file blocks have facts to look up. Other kinds leave the detail row empty;
    // without this flag, detail() would mark them as not available.
    const bool resource = kind.imageAttributes() || kind.attachmentAttributes();
    std::optional<QImage> thumbnail;
    if (resource && info && info->kind == ResourceDisplayInfo::Kind::pdf && renderer)
        thumbnail = renderer->image(info->id, QSizeF(36, 36));
    if (thumbnail && !thumbnail->isNull()) {
        // Fits the page into the 36-point box by its longer side: 600 by 800 gives 27 by 36, and
        // 800 by 600 gives 36 by 27. The max() prevents division by a zero height.
        const double aspect = double(thumbnail->width()) / std::max(thumbnail->height(), 1);
        const QSizeF size = aspect < 1 ? QSizeF(36 * aspect, 36) : QSizeF(36, 36 / aspect);
        // toAlignedRect() widens the page to whole coordinates, so the half-point inset of its
        // border below lands on pixels.
        const QRectF page = QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                                   size.width(), size.height())
                                .toAlignedRect();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(page, *thumbnail);
        painter.setPen(QPen(separatorColor(dark), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        drawTypeIcon(painter, box, info, dark);
    }

    // The icon box ends 46 points in, so the text starts 10 points after it. With 12 kept free on
    // the right, a full card of 440 has 372 for text; the floor of 10 keeps the width positive in
    // a tiny rect.
    const double x = rect.left() + 56;
    const double width = std::max(rect.right() - x - 12, 10.0);
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(labelColor(dark));
    // Cutting in the middle keeps both the start of a long filename and its extension readable.
    const QString name = QFontMetricsF(titleFont).elidedText(title(kind, info), Qt::ElideMiddle, width);
    painter.drawText(QRectF(x, rect.top() + 10, width, 18), Qt::AlignLeft | Qt::AlignVCenter, name);

    QFont detailFont = QApplication::font();
    detailFont.setPixelSize(11);
    painter.setFont(detailFont);
    const Detail d = resource ? detail(info) : Detail{};
    painter.setPen(d.isWarning ? warningColor(dark) : secondaryColor(dark));
    painter.drawText(QRectF(x, rect.top() + 30, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(detailFont).elidedText(d.text, Qt::ElideMiddle, width));
    painter.restore();
}

} // namespace tovra
