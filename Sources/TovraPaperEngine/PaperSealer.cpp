/*
 * Finds the base64 point text still held inline on a page, has the ink chunk store write all of it
 * as one chunk, then swaps each inline text for a reference made of the chunk id and a position in
 * it. Everything up to the store call runs at once. The swap runs later in a continuation on the
 * controller, whose page may have changed by then, so it carries the old text along with the new
 * reference.
 */
#include "TovraPaperEngine/PaperSealer.h"

#include "TovraPlatform/Continuation.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

namespace tovra {

std::vector<PaperSealer::Entry> PaperSealer::inlineEntries(const PaperPage &page)
{
    std::vector<Entry> entries;
    for (const PaperObject &o : page.objects) {
        if (const InkStroke *ink = o.ink()) {
            // A stroke without an id is passed over, because the later replacement is keyed by
            // object id.
            if (ink->id)
                if (const auto *text = std::get_if<InkStroke::Inline>(&ink->points))
                    entries.push_back({*ink->id, text->text});
        } else if (const PaperShape *shape = o.shape(); shape && shape->sourceInk) {
            if (const auto *text = std::get_if<InkStroke::Inline>(&shape->sourceInk->points))
                entries.push_back({shape->id, text->text});
        }
    }
    return entries;
}

qsizetype PaperSealer::inlineByteSize(const PaperPage &page)
{
    qsizetype total = 0;
    // Base64 text is ASCII: its UTF-8 length is its length.
    for (const Entry &entry : inlineEntries(page))
        total += entry.pts.toUtf8().size();
    return total;
}

QFuture<int> PaperSealer::seal(const QString &pageID, PaperDocumentController &controller,
                               std::shared_ptr<InkChunkStore> store)
{
    const PaperPage *page = controller.page(pageID);
    if (!page)
        return QtFuture::makeReadyFuture(0);
    const std::vector<Entry> entries = inlineEntries(*page);
    if (entries.empty())
        return QtFuture::makeReadyFuture(0);
    InkChunkStore::Entries bytes;
    // One entry that does not decode leaves the whole page inline, so position n in `bytes` is
    // always entry n.
    for (const Entry &entry : entries) {
        const auto decoded = InkCodec::decodeBase64(entry.pts);
        if (!decoded)
            return QtFuture::makeReadyFuture(0);
        bytes.push_back(*decoded);
    }
    QFuture<QString> sealing;
    try {
        sealing = store->sealInk(bytes);
    } catch (const AppError &) {
        return QtFuture::makeReadyFuture(0); // the ink stays inline
    }
    auto done = std::make_shared<QPromise<int>>();
    done->start();
    QFuture<int> result = done->future();
    QPointer<PaperDocumentController> target(&controller);
    whenFinished(&controller, sealing, [target, entries, done](QFuture<QString> sealed) {
        int count = 0;
        try {
            const QString chunk = resultOf(sealed);
            PaperDocumentController::PointsReplacement map;
            // Positions follow page order: with strokes a, b and c inline, c becomes entry 2 of
            // the chunk.
            for (std::size_t n = 0; n < entries.size(); ++n)
                map[entries[n].objectID] = {InkStroke::Inline{entries[n].pts},
                                            InkStroke::Chunk{chunk, std::int64_t(n)}};
            if (target)
                count = target->replacePoints(map);
        } catch (const AppError &) {
            count = 0; // the ink stays inline
        } catch (...) {
            done->setException(std::current_exception());
            done->finish();
            return;
        }
        done->addResult(count);
        done->finish();
    });
    // Finished with 0 when the controller went before the chunk was stored.
    if (!result.isFinished())
        QObject::connect(&controller, &QObject::destroyed, [done] {
            // This connection lasts as long as the controller, usually well past the end of the
            // seal, and the promise must not be finished twice.
            if (!done->future().isFinished()) {
                done->addResult(0);
                done->finish();
            }
        });
    return result;
}

} // namespace tovra
