/*
 * Answers a request for a page's picture from the map in memory, then from the PNG in the folder,
 * and last by drawing it. Map entry and file share one key, a hash over the renderer version, the
 * scale and the page's JSON, so an edited page misses its old picture without any invalidation.
 * The mutex covers the map alone; files are read and pictures drawn outside it, so two threads may
 * draw one page at once, and the later result replaces the earlier.
 */
#include "TovraPaperEngine/PaperThumbnails.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovra {

PaperThumbnails::PaperThumbnails(PaperRenderer renderer, std::optional<QString> directory, double scale)
    : m_renderer(std::move(renderer)), m_directory(std::move(directory)), m_scale(scale)
{
}

QString PaperThumbnails::scaleText(double scale)
{
    // Stays the answer for NaN, which equals nothing and so never matches in the loop. For 1.5,
    // one digit gives 2, which reads back differently, and two digits give 1.5; for 2, one digit
    // is enough and the suffix makes it 2.0.
    QString text = QString::number(scale, 'g', 17);
    // Shortest round trip.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(scale, 'g', precision);
        if (candidate.toDouble() == scale) {
            text = candidate;
            break;
        }
    }
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf") && !text.contains(u"nan"))
        text += QStringLiteral(".0");
    return text;
}

QString PaperThumbnails::key(const PaperPage &page) const
{
    QByteArray bytes = QByteArray(rendererVersion) + '|' + scaleText(m_scale).toUtf8() + '|';
    try {
        bytes += page.node().json().encoded(false);
    } catch (const std::exception &) {
        // A page that can't be written is keyed by its version and scale alone.
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<QImage> PaperThumbnails::cachedInMemory(const PaperPage &page)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_memory.find(key(page));
    return it == m_memory.end() ? std::nullopt : std::optional<QImage>(it->second);
}

std::optional<QImage> PaperThumbnails::draw(const PaperPage &page) const
{
    const int w = int(std::round(m_scale * width));
    // The factor k brings the page to a width of 256 before the scale applies: a page of 800 by
    // 1000 at scale 2 has k = 0.32 and gives 512 by 640 pixels. A very flat page still gets one
    // row.
    const double k = width / std::max(page.width, 1.0);
    const int h = std::max(1, int(std::round(m_scale * k * page.height)));
    if (w <= 0)
        return std::nullopt;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(m_scale * k, m_scale * k);
    m_renderer.draw(page, painter, QRectF(0, 0, page.width, page.height));
    painter.end();
    return image;
}

void PaperThumbnails::write(const QString &key, const QImage &image) const
{
    if (!m_directory)
        return;
    QDir().mkpath(*m_directory);
    const QDir dir(*m_directory);
    // The UUID keeps two writers of one key out of each other's file.
    const QString temporary =
        dir.filePath(QStringLiteral(".%1.%2.png").arg(key, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    if (image.save(temporary, "PNG")) {
        // rename(2) replaces the target whole: readers never see half a picture.
        std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(dir.filePath(key + QStringLiteral(".png"))).constData());
    }
    // Clears up after a failed save or rename; a successful rename leaves nothing under this name.
    QFile::remove(temporary);
}

std::optional<QImage> PaperThumbnails::thumbnail(const PaperPage &page)
{
    const QString k = key(page);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_memory.find(k); it != m_memory.end())
            return it->second;
    }
    if (m_directory) {
        QImageReader reader(QDir(*m_directory).filePath(k + QStringLiteral(".png")));
        QImage stored;
        // A missing or unreadable file is no error: the picture is drawn again.
        if (reader.read(&stored) && !stored.isNull()) {
            std::lock_guard lock(m_mutex);
            m_memory[k] = stored;
            return stored;
        }
    }
    const auto image = draw(page);
    if (!image)
        return std::nullopt;
    // A picture drawn while ink or a picture was still missing is kept nowhere: the same key
    // would go on answering it after they came.
    if (m_renderer.cache()->unloadedChunks(page).isEmpty() && m_renderer.hasPictures(page)) {
        {
            std::lock_guard lock(m_mutex);
            m_memory[k] = *image;
        }
        write(k, *image);
    }
    return image;
}

void PaperThumbnails::prune(qint64 maxBytes)
{
    if (!m_directory)
        return;
    const QDir dir(*m_directory);
    if (!dir.exists())
        return;
    // Hidden files are listed too, so leftover temporaries, whose names start with a dot, count
    // and can be deleted.
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    qint64 total = 0;
    for (const QFileInfo &e : entries)
        total += e.size();
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    // Sizes of 40, 30 and 50, oldest first, with a limit of 90 start at a total of 120, lose the
    // 40 and stop at 80.
    for (const QFileInfo &e : entries) {
        if (total <= maxBytes)
            break;
        QFile::remove(e.filePath());
        total -= e.size();
    }
}

void PaperThumbnails::removeMemory()
{
    std::lock_guard lock(m_mutex);
    m_memory.clear();
}

} // namespace tovra
