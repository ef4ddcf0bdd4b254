// Pictures of a paper editor: inserting dropped, pasted or chosen pictures, and loading the
// pictures the working set's pages show into the cache the tiles draw from.
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperImageCache.h"

#include "TovraEditor/ResourceProvider.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QFileInfo>

namespace tovra {

// Returns the ids of the pictures added, in the order of the ingested blocks, or an empty list
// when nothing was added. The page is looked up before anything is ingested, so an unknown page
// leaves no resources behind.
std::vector<QString> PaperEditor::insertImages(const std::vector<IncomingResource> &items,
                                               const std::optional<QString> &pageID,
                                               const std::optional<QPointF> &point)
{
    if (!m_isEditable || !m_resources)
        return {};
    const QString target = pageID.value_or(m_currentPageID);
    const PaperPage *p = page(target);
    if (!p)
        return {};
    const double W = p->width, H = p->height;
    const ResourceIngestResult result = m_resources->ingest(items);
    std::vector<PaperObject> pictures;
    std::vector<QString> ids;
    for (const BlockKind &block : result.blocks) {
        const ImageAttributes *image = block.imageAttributes();
        if (!image)
            continue;
        // Counts the pictures already placed, not the blocks, so a skipped block leaves no gap in
        // the 16-point cascade.
        const double k = double(pictures.size());
        const std::optional<ResourceDisplayInfo> info = m_resources->info(image->resourceID);
        double w = 320, h = 240;
        if (info && info->pointSize) {
            w = info->pointSize->width();
            h = info->pointSize->height();
        }
        // Fits the picture inside 40 points of margin and leaves a small one at its own size. On a
        // 600 by 800 page, 1040 by 500 gives factors 0.5 and 1.44, so it becomes 520 by 250 at
        // (40, 72), and a second one like it lands at (56, 88).
        const double sx = (W - 80) / std::max(w, 1.0), sy = (H - 80) / std::max(h, 1.0);
        const double s = std::min({1.0, sx, sy});
        const double width = std::max(w * s, 8.0), height = std::max(h * s, 8.0);
        const double x0 = point ? point->x() - width * 0.5 : (W - width) * 0.5;
        const double y0 = point ? point->y() - height * 0.5 : 72;
        // The clamp keeps a drop near an edge on the page: that 520-wide picture dropped at x 590
        // would start at 330 and is moved back to 80.
        PaperImage picture(ID::make(), image->resourceID, std::min(W - width, std::max(x0 + 16 * k, 0.0)),
                           std::min(H - height, std::max(y0 + 16 * k, 0.0)), width, height);
        if (info)
            picture.alt = QFileInfo(info->filename).completeBaseName();
        ids.push_back(picture.id);
        pictures.emplace_back(std::move(picture));
    }
    if (pictures.empty()) {
        if (!result.rejected.empty() || !items.empty())
            refuse();
        return {};
    }
    const QString name = pictures.size() == 1 ? QStringLiteral("Add Picture") : QStringLiteral("Add Pictures");
    // All pictures go in as one named edit. If it fails, the selection stays as it was.
    if (!attempt([&] { controller().add(pictures, target, name); }))
        return {};
    setSelection(ids, target);
    // Must follow the edit, since loadImages finds what to load by walking the pages' objects.
    loadImages();
    return ids;
}

void PaperEditor::loadImages()
{
    if (!m_resources)
        return;
    QSet<QString> wanted = m_session->workingSet();
    if (wanted.isEmpty())
        wanted.insert(m_currentPageID);
    for (const QString &id : wanted) {
        const PaperPage *p = page(id);
        if (!p)
            continue;
        for (const PaperObject &object : p->objects) {
            const PaperImage *image = object.image();
            if (!image || !m_images->beginLoading(image->resourceID))
                continue;
            const QString resource = image->resourceID;
            whenFinished(this, m_resources->image(resource, 2048), [this, resource](QFuture<std::optional<QImage>> done) {
                std::optional<QImage> picture;
                // A future that ended without a result still reaches finishImage, as a failure, so
                // a load that was begun is also finished.
                if (done.resultCount() > 0)
                    picture = resultOf(done);
                finishImage(resource, picture);
            });
        }
    }
}

void PaperEditor::finishImage(const QString &resource, const std::optional<QImage> &image)
{
    // Goes before the damage: the redraw it causes has to find the picture in the cache.
    m_images->finishLoading(resource, image);
    if (!image)
        return;
    PaperDamage damage;
    for (const PaperPage &p : pages())
        for (const PaperObject &object : p.objects)
            if (object.image() && object.image()->resourceID == resource) {
                damage.addWhole(p.id);
                break;
            }
    // The tiles are invalidated before the listeners hear of it, so a redraw they start doesn't
    // meet the old ones.
    m_session->tiles()->invalidate(damage);
    damaged(damage);
}

// The callback gets the damage in full, while the signal names just the pages damaged whole.
void PaperEditor::damaged(const PaperDamage &damage)
{
    if (onDamage)
        onDamage(damage);
    QStringList whole;
    for (const auto &[id, rects] : damage.rects)
        if (damage.isWhole(id))
            whole << id;
    if (!whole.isEmpty())
        emit pagesRedrawn(whole);
}

} // namespace tovra
