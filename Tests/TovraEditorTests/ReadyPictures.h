// A picture provider for editor tests: pictures of set point sizes whose decodes are ready at
// once, filled with one colour.
#pragma once

#include "TovraEditor/ResourceProvider.h"

#include <QtCore/QFuture>

#include <map>

namespace tovra::testing {

// The point sizes and the decoded pixels are independent: info looks the id up in sizes, while
// image ignores it, so even an id that info doesn't know gets a filled picture.
class ReadyPictures : public ResourceProvider {
public:
    std::map<QString, QSizeF> sizes;
    QColor colour = QColor(46, 125, 160);

    std::optional<ResourceDisplayInfo> info(const QString &id) override
    {
        const auto it = sizes.find(id);
        if (it == sizes.end())
            return std::nullopt;
        ResourceDisplayInfo info;
        info.id = id;
        info.kind = ResourceDisplayInfo::Kind::image;
        info.state = ResourceDisplayInfo::State::ready;
        info.pointSize = it->second;
        info.filename = id + QStringLiteral(".png");
        return info;
    }
    QFuture<std::optional<QImage>> image(const QString &, int maxPixelSize) override
    {
        // The picture is twice as wide as high whatever pointSize says: 400 gives 400 by 200
        // pixels. Halving is in whole numbers, so 1 would give height 0 and a null image.
        QImage image(maxPixelSize, maxPixelSize / 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return QtFuture::makeReadyFuture(std::optional<QImage>(image));
    }
    ResourceIngestResult ingest(const std::vector<IncomingResource> &) override { return {}; }
    std::optional<QString> fileURL(const QString &) override { return std::nullopt; }
    void retry(const QString &) override {}
};

} // namespace tovra::testing
