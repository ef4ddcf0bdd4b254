/*
 * Draws the material the signature self-test works on: a one-page lease with a line to sign on, a
 * photo-like picture of a sheet of paper with or without a written name, and a password-protected
 * PDF. Both PDFs start in one helper that paints a single page into memory, and the protected one
 * is then rewritten by qpdf. Positions are mostly given from the bottom-left corner and flipped
 * for QPainter, whose y runs down. The PDF builders report trouble by returning empty bytes, while
 * the PNG builder fails the test.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestModes.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>

// Only the current smart pointers of the library, none of its old holder type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <functional>

namespace tovra::SelfTest {

namespace {

// US Letter in points: 8.5 × 72 = 612 wide and 11 × 72 = 792 high.
constexpr double pageWidth = 612;
constexpr double pageHeight = 792;

// One US Letter page drawn by `draw` in page points, top-left origin; empty when no page.
QByteArray letterPDF(const std::function<void(QPainter &)> &draw)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // The painter and the writer live in this inner scope, so both are finished with the
        // buffer before `bytes` is returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point));
        // Zero margins put the painter's origin at the page's corner; any margin would shift all
        // coordinates inwards.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // At 72 dots per inch one painter unit is one point, which lets the drawing code use page
        // points directly.
        writer.setResolution(72);
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        draw(painter);
        painter.end();
    }
    return bytes;
}

// A point measured from the page's bottom-left corner, turned top-left.
QPointF fromBottom(double x, double y) { return QPointF(x, pageHeight - y); }

// The size is in pixels: points on a 72 dpi page, image pixels in the photo. Fractions are cut
// off, so 12.9 becomes 12.
QFont systemFont(double size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(size));
    font.setWeight(weight);
    return font;
}

// The first script face this computer really has; fontconfig would otherwise substitute one
// silently.
QFont signatureFont()
{
    const QStringList families = QFontDatabase::families();
    for (const QString &family : {QStringLiteral("Snell Roundhand Bold"), QStringLiteral("Snell Roundhand")}) {
        if (families.contains(family)) {
            QFont font(family);
            font.setPixelSize(150);
            return font;
        }
    }
    return systemFont(120, QFont::Light);
}

} // namespace

// One source for the name: it is drawn in the photo, measured for the flourish there, and entered
// as the saved signature's name in signaturesFlow.
QString signerName() { return QStringLiteral("Maren Holt"); }

// The signing line runs from x 72 to 330 at 150 points above the page's bottom. signaturesFlow
// moves the placed signature to that same height, so the two have to change together. Text
// positions are baselines: the title at 700 sits 792 - 700 = 92 points below the top edge.
QByteArray signingSamplePDF()
{
    return letterPDF([](QPainter &painter) {
        painter.save();
        painter.setPen(Qt::black);
        painter.setFont(systemFont(22, QFont::Bold));
        painter.drawText(fromBottom(72, 700), QStringLiteral("Lease agreement"));
        painter.setFont(systemFont(12, QFont::Normal));
        painter.drawText(fromBottom(72, 650),
                         QStringLiteral("The tenant rents the harbour flat from 1 November for twelve months."));
        painter.drawText(fromBottom(72, 628), QStringLiteral("Rent is due on the first day of each month."));
        painter.drawText(fromBottom(72, 606), QStringLiteral("The deposit is returned within thirty days of moving out."));
        painter.drawText(fromBottom(72, 128), QStringLiteral("Tenant's signature"));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(fromBottom(72, 150), fromBottom(330, 150));
        painter.restore();
    });
}

// Both variants share background, paper and light; only the writing differs. That way the blank
// one tests the refusal of a page without ink, and the other the extraction. The image comes back
// null if it can't be allocated.
QImage signaturePhoto(bool ink)
{
    constexpr int width = 1600;
    constexpr int height = 1000;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const auto at = [](double x, double y) { return QPointF(x, height - y); };
    image.fill(QColor::fromRgbF(0.23f, 0.19f, 0.17f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath paper;
    // The corners run bottom-left, bottom-right, top-right, top-left and form an uneven
    // quadrilateral, so the paper isn't a plain upright rectangle.
    paper.moveTo(at(210, 150));
    paper.lineTo(at(1420, 110));
    paper.lineTo(at(1470, 860));
    paper.lineTo(at(170, 890));
    paper.closeSubpath();
    // −35° in bottom-left terms runs down to the right; across the paper's bounds.
    const QRectF bounds = paper.boundingRect();
    const QPointF centre = bounds.center();
    const double angle = -35.0 * M_PI / 180.0;
    // Half the diagonal of the bounds. They are 1300 × 780, so the diagonal is about 1516 and the
    // reach about 758.
    const double reach = std::hypot(bounds.width(), bounds.height()) / 2;
    // The sine is negated for the downward y. This gives roughly (621, 435), so the light end lies
    // up to the left and the darker end down to the right.
    const QPointF along(std::cos(angle) * reach, -std::sin(angle) * reach);
    QLinearGradient gradient(centre - along, centre + along);
    gradient.setColorAt(0, QColor::fromRgbF(0.98f, 0.97f, 0.94f));
    gradient.setColorAt(1, QColor::fromRgbF(0.84f, 0.83f, 0.80f));
    painter.fillPath(paper, gradient);
    if (ink) {
        const QColor colour = QColor::fromRgbF(0.09f, 0.17f, 0.52f);
        painter.save();
        painter.translate(at(800, 500));
        painter.rotate(-2.5); // counter-clockwise on the page, whose y runs down here
        const QFont font = signatureFont();
        const QFontMetricsF metrics(font);
        // Measured from the font actually chosen, so the box and the flourish fit the script face
        // as well as the fallback.
        const double w = metrics.horizontalAdvance(signerName());
        const double h = metrics.height();
        // Centred on the moved origin, 20 units up (y runs down here, so up is negative).
        painter.setFont(font);
        painter.setPen(colour);
        const QRectF box(-w / 2, -h / 2 - 20, w, h);
        painter.drawText(box, Qt::AlignCenter, signerName());
        QPainterPath flourish;
        // The stroke starts 30 units inside the text's left edge, dips towards the bottom of the
        // text height, and ends 10 units inside the right edge.
        flourish.moveTo(-w / 2 + 30, h / 2 - 10);
        flourish.cubicTo(-100, h / 2 + 20, 200, h / 2, w / 2 - 10, h / 2 - 30);
        painter.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(flourish);
        painter.restore();
    }
    painter.end();
    return image;
}

QByteArray signaturePhotoPNG(bool ink)
{
    const QImage image = signaturePhoto(ink);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The checks run in this order, so nothing is encoded when there is no image or the buffer
    // didn't open.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        fail(QStringLiteral("signatures: no sample photo"));
    return bytes;
}

QByteArray encryptedSamplePDF()
{
    const QByteArray plain = letterPDF([](QPainter &painter) {
        // A grey block from 600 to 720 points above the bottom. The rectangle starts at its top
        // edge, hence 600 + 120, and extends downwards.
        painter.fillRect(QRectF(fromBottom(72, 600 + 120), QSizeF(468, 120)), QColor(0x8e, 0x8e, 0x93));
    });
    if (plain.isEmpty())
        return {};
    try {
        QPDF pdf;
        // qpdf reads from this memory without copying it, so `plain` has to outlive `pdf`; it is
        // declared outside the try for longer life.
        pdf.processMemoryFile("locked.pdf", plain.constData(), size_t(plain.size()));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Never opened with them: they only make the file need one.
        writer.setR6EncryptionParameters("harbour12", "owner-key-flat7", true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // Copies the bytes out, because qpdf's buffer is released when `out` goes out of scope.
        return QByteArray(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace tovra::SelfTest
