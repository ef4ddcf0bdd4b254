#include "TovraStore/ResourceInspector.h"

#include <QtCore/QtEndian>

namespace tovra::ResourceInspector {

namespace {

const QByteArray kPNGSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The width and height of the IHDR chunk that must follow the signature.
std::optional<std::pair<std::int64_t, std::int64_t>> pngSize(const QByteArray &bytes)
{
    if (bytes.size() < 24 || !bytes.startsWith(kPNGSignature) || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const std::int64_t width = qFromBigEndian<quint32>(p + 16);
    const std::int64_t height = qFromBigEndian<quint32>(p + 20);
    if (width < 1 || height < 1)
        return std::nullopt;
    return std::make_pair(width, height);
}

} // namespace

Content imageContent(const QByteArray &bytes, std::int64_t maxPixels)
{
    Content c;
    if (!bytes.startsWith(kPNGSignature))
        return c;
    c.typeIdentifier = QStringLiteral("public.png");
    const auto size = pngSize(bytes);
    if (!size)
        return c;
    const std::int64_t pixels = size->first * size->second; // each at most 2^32: no overflow
    if (pixels > maxPixels || pixels > maxDecodedBytes / 4)
        return c;
    c.kind = ResourceKind::image;
    c.pixelWidth = size->first;
    c.pixelHeight = size->second;
    return c;
}

Content pdfContent(const QByteArray &)
{
    Content c;
    c.kind = ResourceKind::pdf;
    c.typeIdentifier = QStringLiteral("com.adobe.pdf");
    return c;
}

Content content(const QByteArray &bytes, std::int64_t maxPixels)
{
    return bytes.startsWith(pdfMagic) ? pdfContent(bytes) : imageContent(bytes, maxPixels);
}

ResourceInspection inspection(const Content &content, std::int64_t byteSize, const QString &filename,
                              const std::optional<QString> &fallbackStem)
{
    QString name;
    for (const QChar ch : filename)
        if (ch != QLatin1Char('/') && ch != QLatin1Char('\\') && !ch.isNonCharacter() && ch.category() != QChar::Other_Control)
            name.append(ch);
    name = name.trimmed();
    if (name.isEmpty())
        name = fallbackStem.value_or(QStringLiteral("Attachment"));
    ResourceInspection i;
    i.filename = name;
    i.mimeType = content.typeIdentifier == QStringLiteral("public.png")      ? QStringLiteral("image/png")
               : content.typeIdentifier == QStringLiteral("com.adobe.pdf")   ? QStringLiteral("application/pdf")
                                                                              : QStringLiteral("application/octet-stream");
    i.typeIdentifier = content.typeIdentifier;
    i.byteSize = byteSize;
    i.kind = content.kind;
    i.pixelWidth = content.pixelWidth;
    i.pixelHeight = content.pixelHeight;
    i.pageCount = content.pageCount;
    return i;
}

} // namespace tovra::ResourceInspector
