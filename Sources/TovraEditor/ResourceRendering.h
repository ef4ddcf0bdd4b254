// One per note editor: puts a `ResourceAttachment` on every atom of restyled text, decodes
// pictures through the attachment service into a cache bounded in bytes, redraws the
// attachments whose resources changed and moves the selected look with the selection.
// Holds the provider weakly. Main thread only.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/WeakProvider.h"

#include <QtCore/QCache>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <memory>
#include <optional>

namespace tovra {

class ResourceAttachment;
class TovraTextView;

class ResourceRendering final : public QObject, public ResourceRenderingHook {
    Q_OBJECT
public:
    static constexpr qsizetype cacheBytes = 201326592;
    static constexpr int boundStep = 256;
    static constexpr int maxBound = 8192;

    // The text view must outlive the rendering.
    ResourceRendering(ResourceProvider *provider, TovraTextView *textView, QObject *parent = nullptr);
    ~ResourceRendering() override;

    void setProvider(ResourceProvider *provider) { m_provider.set(provider); }
    ResourceProvider *provider() const override { return m_provider.get(); }
    TovraTextView *textView() const { return m_textView; }

    void attach(TextRange range, TextStorage &storage) override;
    void selectionChanged() override;
    const ResourceAttachment *selectedAttachment() const { return m_selected.lock().get(); }

    // The cached picture (perhaps decoded for a smaller size); starts a decode when the cache
    // can't serve `size` points.
    std::optional<QImage> image(const QString &id, QSizeF size);
    std::optional<QImage> darkVariant(const QString &id, QSizeF size);
    // Lays out and redraws the attachments of these resources.
    void invalidate(const QSet<QString> &ids);
    // A change notification's payload: "ids" as a string list or set; anything else is none.
    void resourcesDidChange(const QVariantMap &userInfo);
    void resourcesChanged(const QSet<QString> &ids);

    // Device pixels per point; 2 without a window.
    double scale() const;
    void setScale(std::optional<double> scale) { m_scale = scale; }
    // The pixel bound asked for a drawing of `size` points: the longer side times the scale,
    // rounded up to a multiple of 256, at most 8192; 0 for an empty or unusable size.
    static int decodeBound(QSizeF size, double scale);
    // Decodes started so far, for tests.
    int decodesStarted() const { return m_decodesStarted; }

private:
    struct DecodedImage {
        int pixels = 0;
        QImage image;
        std::optional<std::optional<QImage>> darkVariant;
    };
    void finishDecode(const QString &id, int bound, std::optional<QImage> image);
    static std::optional<QImage> makeDarkVariant(const QImage &image);

    WeakProvider<ResourceProvider> m_provider;
    TovraTextView *m_textView;
    QCache<QString, DecodedImage> m_images;
    QSet<QString> m_loading;
    std::weak_ptr<const ResourceAttachment> m_selected;
    std::optional<double> m_scale;
    int m_decodesStarted = 0;
};

} // namespace tovra
