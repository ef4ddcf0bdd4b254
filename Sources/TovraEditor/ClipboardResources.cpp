/*
 * Decides which clipboard or drop data becomes attachments, and puts the selected picture or file
 * on the clipboard. On the way in, resourceItems prefers local files, then a single picture
 * wrapped by pastedPicture, and gives way when hasRichText finds text worth keeping. On the way
 * out, selectedResourceTypes names the formats on offer and writeSelectedResource fills those it
 * is asked for. Both find the resource through the view's selection and its provider, which are
 * read anew on each call.
 */
#include "TovraEditor/ClipboardResources.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPlatform/TypeIdentifiers.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PastedPicture.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>

namespace tovra::Clipboard {

namespace {

ResourceProvider *providerOf(const TovraTextView &view)
{
    const ResourceRenderingHook *hook = view.layoutHelpers().resourceRendering;
    return hook ? hook->provider() : nullptr;
}

// The picture or file block exactly selected, with its resource.
std::optional<QString> selectedResourceID(const TovraTextView &view)
{
    const auto p = ResourceEditing::selectedResource(view);
    if (!p || !p->block)
        return std::nullopt;
    if (const ImageAttributes *image = p->block->kind().imageAttributes())
        return image->resourceID;
    if (const AttachmentAttributes *file = p->block->kind().attachmentAttributes())
        return file->resourceID;
    return std::nullopt;
}

// The picture type a resource is written as: its MIME type when it is one of ours.
std::optional<QString> pictureType(const ResourceDisplayInfo &info)
{
    // Refuses resources that are not images and types outside imageTypes(). An identifier without
    // a known MIME type is tried as a MIME type itself, the counterpart of the fallback in
    // pastedPicture.
    if (info.kind != ResourceDisplayInfo::Kind::image || !info.typeIdentifier)
        return std::nullopt;
    const QString mime = TypeIdentifiers::preferredMIMEType(*info.typeIdentifier).value_or(*info.typeIdentifier);
    if (!imageTypes().contains(mime))
        return std::nullopt;
    return mime;
}

} // namespace

std::optional<std::vector<IncomingResource>> resourceItems(const QMimeData &data)
{
    std::vector<IncomingResource> items;
    if (data.hasUrls())
        for (const QUrl &url : data.urls())
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                items.push_back(IncomingResource::file(url.toLocalFile()));
    if (!items.empty())
        return items;
    const QStringList &types = imageTypes();
    // The first match in imageTypes() order wins, not the first format the source lists.
    const auto offered = std::find_if(types.begin(), types.end(), [&](const QString &t) { return data.hasFormat(t); });
    if (offered == types.end() || hasRichText(data))
        return std::nullopt;
    if (auto item = pastedPicture(data.data(*offered), *offered))
        return std::vector<IncomingResource>{std::move(*item)};
    return std::nullopt;
}

std::optional<IncomingResource> pastedPicture(const QByteArray &bytes, const QString &mimeType)
{
    if (bytes.isEmpty() || bytes.size() > maxPictureBytes)
        return std::nullopt;
    const QString tiffType = QStringLiteral("image/tiff");
    // A type outside imageTypes() is handled as TIFF. If the PNG conversion fails, the bytes go on
    // unchanged with the TIFF type.
    QString type = imageTypes().contains(mimeType) ? mimeType : tiffType;
    QByteArray data = bytes;
    if (type == tiffType)
        if (auto png = losslessPNG(bytes)) {
            data = std::move(*png);
            type = QStringLiteral("image/png");
        }
    const QString identifier = TypeIdentifiers::forMIMEType(type).value_or(type);
    return IncomingResource::bytes(std::move(data), identifier, QStringLiteral("Pasted Image"));
}

std::optional<QByteArray> losslessPNG(const QByteArray &tiff)
{
    return PastedPicture::losslessPNG(tiff);
}

bool hasRichText(const QMimeData &data)
{
    if (!data.hasHtml() || !data.hasText())
        return false;
    QString text = data.text();
    // U+FFFC stands for an embedded object, so text made up of pictures alone trims down to
    // nothing and does not count as rich.
    const auto trimmable = [](QChar c) { return c.isSpace() || c == QChar(0xFFFC); };
    qsizetype from = 0, to = text.size();
    while (from < to && trimmable(text[from]))
        ++from;
    while (to > from && trimmable(text[to - 1]))
        --to;
    if (from == to)
        return false;
    const QStringView trimmed = QStringView(text).mid(from, to - from);
    // After trimming, "two words" and "word" both count as rich text. An unbroken run with "://"
    // in it does not, so a picture copied with just its address is still taken as a picture.
    if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return true;
    return !trimmed.contains(QLatin1String("://"));
}

// Reads no picture data and does not weigh rich text, so true here does not promise that
// resourceItems returns something.
bool hasResourceTypes(const QMimeData &data)
{
    if (data.hasUrls())
        for (const QUrl &url : data.urls())
            if (url.isLocalFile())
                return true;
    const QStringList &types = imageTypes();
    return std::any_of(types.begin(), types.end(), [&](const QString &t) { return data.hasFormat(t); });
}

QStringList selectedResourceTypes(const TovraTextView &view)
{
    ResourceProvider *provider = providerOf(view);
    const auto id = selectedResourceID(view);
    // A copy kept in the app never hands its files to other programs.
    if (!provider || !id || AppPasteboard::policy() == AppPasteboard::Policy::keptInApp)
        return {};
    const auto info = provider->info(*id);
    if (!info)
        return {};
    QStringList types{QString::fromLatin1(uriListType)};
    if (const auto type = pictureType(*info))
        types << *type;
    return types;
}

// True once at least one format was set. Only formats listed in types are written, so an empty
// list, as selectedResourceTypes gives under the kept-in-app policy, writes nothing.
bool writeSelectedResource(const TovraTextView &view, QMimeData &data, const QStringList &types)
{
    ResourceProvider *provider = providerOf(view);
    const auto id = selectedResourceID(view);
    if (!provider || !id)
        return false;
    const auto path = provider->fileURL(*id);
    if (!path || path->isEmpty())
        return false;
    bool wrote = false;
    if (types.contains(QLatin1String(uriListType))) {
        data.setUrls({QUrl::fromLocalFile(*path)});
        wrote = true;
    }
    const auto info = provider->info(*id);
    const auto type = info ? pictureType(*info) : std::nullopt;
    // The recorded size is checked before the file is opened and the actual size before it is
    // read, as the two may differ. Above 33554432 bytes (32 MiB) the picture data is left out.
    if (type && types.contains(*type) && info->byteSize && *info->byteSize <= maxWrittenPictureBytes) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxWrittenPictureBytes) {
            data.setData(*type, file.readAll());
            wrote = true;
        }
    }
    return wrote;
}

} // namespace tovra::Clipboard
