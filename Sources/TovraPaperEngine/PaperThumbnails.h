// Small pictures of pages, drawn with the paper renderer and kept in memory and as PNG files
// in a folder, keyed by a hash of everything a picture depends on. A picture drawn while some
// of the page's ink chunks are not loaded is returned but kept nowhere. Never throws; any thread.
#pragma once

#include "TovraPaperEngine/PaperRenderer.h"

#include <map>
#include <mutex>

namespace tovra {

class PaperThumbnails {
public:
    static constexpr double width = 256;
    static constexpr const char *rendererVersion = "wp2-1";

    PaperThumbnails(PaperRenderer renderer, std::optional<QString> directory, double scale);

    QString key(const PaperPage &page) const;
    std::optional<QImage> thumbnail(const PaperPage &page);
    std::optional<QImage> cachedInMemory(const PaperPage &page);
    // Deletes the oldest files of the folder until it holds at most `maxBytes`.
    void prune(qint64 maxBytes);
    void removeMemory();

    // The shortest text of a number that reads back the same, with a digit after the point.
    static QString scaleText(double scale);

private:
    std::optional<QImage> draw(const PaperPage &page) const;
    void write(const QString &key, const QImage &image) const;

    PaperRenderer m_renderer;
    std::optional<QString> m_directory;
    double m_scale;
    std::mutex m_mutex;
    std::map<QString, QImage> m_memory;
};

} // namespace tovra
