// Draws a paper page (background, template, then objects bottom first) or one object into a
// painter whose user space is page space: points, origin at the page's top-left, y down.
// Stroke outlines come ready from the ink cache. A plain value; any number of copies draw at
// once on different threads.
#pragma once

#include "TovraPaperEngine/PaperInkCache.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QPainter;

namespace tovra {

struct PaperPalette {
    static QColor white();
    static QColor placeholder();
    // "#RRGGBB" only, either case.
    static std::optional<QColor> rgb(QStringView hex);
    static QColor tint(const std::optional<QString> &name);
    static QColor sticky(const QString &name);
};

class PaperRenderer {
public:
    // A picture's bitmap by resource id, or none for the placeholder. Callable from any thread.
    using Images = std::function<std::optional<QImage>(const QString &)>;
    // Draws a text box's formatted text into the box-local rectangle; false leaves it to the
    // plain-text fallback. Callable from any thread.
    using TextDrawer = std::function<bool(const PaperTextBox &, QPainter &, const QRectF &)>;

    explicit PaperRenderer(std::shared_ptr<PaperInkCache> cache, Images images = {}, TextDrawer text = {});

    const std::shared_ptr<PaperInkCache> &cache() const { return m_cache; }
    // The part of the page inside `rect` (page points); nothing when they don't meet.
    void draw(const PaperPage &page, QPainter &painter, const QRectF &rect) const;
    // One object, no culling and no background; `page` is where its points are cached.
    void draw(const PaperObject &object, const QString &page, QPainter &painter) const;

    // False while a picture of the page would be drawn as the placeholder.
    bool hasPictures(const PaperPage &page) const;

    static QPainterPath path(const PaperShape &shape);
    static QString plainText(const PaperTextBox &box);

private:
    void drawObject(const PaperObject &object, const QString &page, QPainter &painter,
                    const PaperGeometryContext &geometry) const;
    void drawInk(const InkStroke &stroke, const QString &page, QPainter &painter) const;
    void drawShape(const PaperShape &shape, QPainter &painter) const;
    void drawText(const PaperTextBox &box, QPainter &painter, const PaperGeometryContext &geometry) const;
    void drawImage(const PaperImage &image, QPainter &painter) const;

    std::shared_ptr<PaperInkCache> m_cache;
    Images m_images;
    TextDrawer m_text;
};

} // namespace tovra
