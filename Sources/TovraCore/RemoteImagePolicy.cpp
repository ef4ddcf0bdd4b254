#include "TovraCore/RemoteImagePolicy.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TextSanitizer.h"

#include <QtCore/QStringList>

namespace tovra {

namespace {

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The width and height declarations of a style attribute that give a length.
QHash<QString, QString> inlineStyle(const QString &style)
{
    QHash<QString, QString> out;
    for (const QString &part : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = trimSpacesAndTabs(part.left(colon)).toLower();
        const QString value = trimSpacesAndTabs(part.mid(colon + 1)).toLower();
        if (name.isEmpty() || value.isEmpty())
            continue;
        bool number = false;
        (void)value.toDouble(&number);
        if (value.endsWith(QLatin1String("px")) || number)
            out.insert(name, value);
    }
    return out;
}

std::optional<QString> attribute(const QHash<QString, QString> &attributes, const char *name)
{
    const auto it = attributes.constFind(QLatin1String(name));
    if (it == attributes.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<PastedImage> PastedImage::fromAttributes(const QHash<QString, QString> &attributes)
{
    PastedImage image;
    image.src = attributes.value(QStringLiteral("src")).trimmed();
    if (image.src.isEmpty()) {
        if (const auto srcset = attribute(attributes, "srcset")) {
            const QStringList candidates = srcset->split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!candidates.isEmpty())
                image.src = candidates.last().trimmed().split(QLatin1Char(' ')).first();
        }
    }
    if (image.src.isEmpty() || image.src.size() > RemoteImagePolicy::maxSourceLength)
        return std::nullopt;
    const QHash<QString, QString> style = inlineStyle(attributes.value(QStringLiteral("style")));
    const auto dimension = [&](const char *name) {
        if (const auto it = style.constFind(QLatin1String(name)); it != style.constEnd())
            return ImageAttributes::width(*it);
        return ImageAttributes::width(attribute(attributes, name));
    };
    image.width = dimension("width");
    image.height = dimension("height");
    if (image.width && image.height && *image.width <= 2 && *image.height <= 2)
        return std::nullopt;
    for (const char *name : {"alt", "title"}) {
        const auto text = attribute(attributes, name);
        if (!text)
            continue;
        QString clean = trimSpacesAndTabs(TextSanitizer::sanitize(*text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (!clean.isEmpty()) {
            image.alt = clean.left(500);
            break;
        }
    }
    return image;
}

QString PastedImage::fallbackText() const { return alt.value_or(src); }

std::optional<QString> PastedImage::fallbackHref() const
{
    const QString lower = src.left(8).toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return LinkPolicy::sanitize(src);
}

PastedImage::Outcome PastedImage::fallback() const
{
    if (const auto href = fallbackHref())
        return Outcome::makeLink(*href, fallbackText());
    if (alt)
        return Outcome::makeLink(QString(), *alt);
    return Outcome::drop();
}

} // namespace tovra
