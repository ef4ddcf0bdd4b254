// The drawn object on the U+FFFC of a picture, file, PDF, divider or table of contents: its
// size in a column and its drawing (the picture or its placeholder, a card with name and
// facts, the divider line, the selection outline). Atom kinds whose own objects come later
// draw a plain card naming the kind. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraEditor/HostedObject.h"
#include "TovraEditor/ResourceDisplayInfo.h"

#include <QtCore/QPointer>

#include <optional>

namespace tovra {

class ResourceRendering;

class ResourceAttachment final : public HostedObject {
public:
    struct Layout {
        QSizeF size;
        bool isImage = false;
        friend bool operator==(const Layout &, const Layout &) = default;
    };
    struct Detail {
        QString text;
        bool isWarning = false;
        friend bool operator==(const Detail &, const Detail &) = default;
    };

    ResourceAttachment(BlockKind kind, ResourceRendering *renderer);

    const BlockKind &blockKind() const { return m_kind; }
    QString kind() const override;
    QSizeF size(double available) const override;
    void paint(QPainter &painter, const QRectF &rect, bool dark) const override;

    // The size of a block of `kind` in a column of `available` points.
    static Layout layout(const BlockKind &kind, const std::optional<ResourceDisplayInfo> &info, double available);
    static QString title(const BlockKind &kind, const std::optional<ResourceDisplayInfo> &info);
    static Detail detail(const std::optional<ResourceDisplayInfo> &info);
    // The facts the renderer's provider has of a picture or file block; none otherwise.
    static std::optional<ResourceDisplayInfo> info(const BlockKind &kind, const ResourceRendering *renderer);
    static void draw(QPainter &painter, const BlockKind &kind, ResourceRendering *renderer, bool selected,
                     const QRectF &rect, bool dark);

private:
    static void drawImage(QPainter &painter, const QString &id, ResourceRendering *renderer, const QRectF &rect,
                          bool turned, bool dark);
    static void drawCard(QPainter &painter, const BlockKind &kind, const std::optional<ResourceDisplayInfo> &info,
                         ResourceRendering *renderer, const QRectF &rect, bool dark);

    BlockKind m_kind;
    QPointer<ResourceRendering> m_renderer;
};

} // namespace tovra
