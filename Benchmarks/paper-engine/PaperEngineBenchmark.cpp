// The paper engine on a fixed-seed paper of 100 pages × 40 strokes × 200 points, sealed into
// ink chunks of a temporary library. Each figure is printed beside its floor from the same run
// and the ratio: opening the note and rendering its first two pages' tiles at zoom 1 against
// decoding every chunk entry of the 100 pages with the codec alone; 1,000 "Draw" steps on
// page 50 against applying the same operation lists with PaperOps; every tile of one page at
// zoom 1 and 2 against a bare painter filling the same cached outlines into images of the
// same sizes.
#include "BenchSupport.h"

#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPaperEngine/PaperSession.h"
#include "TovraPaperEngine/StoreInkChunks.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreWriter.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/ProcessAllocator.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <chrono>

using namespace tovra;

namespace {

void ratio(const char *name, double value, double floor, double limit)
{
    std::printf("%s: %.2f (%.3f ms against a floor of %.3f ms; at most %.1f)\n", name, value / floor, value, floor,
                limit);
    std::fflush(stdout);
}

// Every page's chunk entries: the chunk file bytes, as the store keeps them.
std::vector<QByteArray> chunkFiles(const Paper &unsealed)
{
    std::vector<QByteArray> files;
    for (const PaperPage &page : unsealed.pages) {
        std::vector<QByteArray> entries;
        for (const PaperSealer::Entry &e : PaperSealer::inlineEntries(page))
            entries.push_back(*InkCodec::decodeBase64(e.pts));
        files.push_back(InkCodec::encodeChunk(entries));
    }
    return files;
}

// A page's strokes as the bare painter fills them: outlines from the ink cache and colours.
struct Fills {
    std::vector<std::shared_ptr<const PaperInkCache::Drawn>> outlines;
    std::vector<QColor> colors;
};

Fills fillsOf(PaperInkCache &cache, const PaperPage &page)
{
    Fills fills;
    for (const PaperObject &o : page.objects) {
        fills.outlines.push_back(cache.outline(*o.ink(), page.id));
        fills.colors.push_back(*PaperPalette::rgb(o.ink()->color));
    }
    return fills;
}

// One tile drawn by a bare painter into an n × n image: the floor the tiles are measured against.
void paintTile(int n, const PaperTileKey &key, const Fills &fills)
{
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF rect = key.rect();
    painter.scale(n / rect.width(), n / rect.width());
    painter.translate(-rect.left(), -rect.top());
    for (std::size_t i = 0; i < fills.outlines.size(); ++i) {
        painter.setOpacity(fills.outlines[i]->outline.opacity);
        painter.setCompositionMode(fills.outlines[i]->outline.blend == BrushProfile::Blend::multiply
                                       ? QPainter::CompositionMode_Multiply
                                       : QPainter::CompositionMode_SourceOver);
        painter.fillPath(fills.outlines[i]->path, fills.colors[i]);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // As main() does: a tile's bitmap otherwise comes from fresh pages or reused ones by what
    // the figures before it left in the heap.
    tuneProcessAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "tovranotes.*.info=false");
    QGuiApplication app(argc, argv);
    // `bench-paper-engine open|commit|tiles` runs one figure.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto runs = [&only](const char *name) { return only.isEmpty() || only == QLatin1String(name); };

    const DocNode document = PaperFixtures::document(100, 40, 200, 1);
    const Paper unsealed = *Paper::fromNode(*PaperNote::paper(document));
    MemoryInkChunks memory;
    const DocNode sealed = PaperFixtures::sealed(document, memory);

    QTemporaryDir dir;
    auto library = PaperFixtures::library(dir.path(), document);
    std::unique_ptr<NoteStore> store = std::move(library.first);
    const QString noteID = library.second;
    auto persistence = std::make_shared<StorePaperPersistence>(*store);

    if (runs("open")) {
    const std::vector<QByteArray> files = chunkFiles(unsealed);
    const Paper sealedPaper = *Paper::fromNode(*PaperNote::paper(sealed));
    const auto decodeAll = [&] {
        std::size_t points = 0;
        for (std::size_t p = 0; p < files.size(); ++p) {
            const std::vector<QByteArray> entries = InkCodec::decodeChunk(files[p]);
            const auto &objects = sealedPaper.pages[p].objects;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const InkStroke &s = *objects[i].ink();
                points += InkCodec::decode(entries[i], s.count, s.channels).count();
            }
        }
        if (points == 0)
            std::abort();
    };
    // Timed from the open to the second page's last tile, drawn as the canvas has it drawn:
    // each page's chunks loaded, then its tiles rendered on the tile pool and handed to the
    // main thread by its page layer. The main thread sleeps between events, as the
    // application's does. Closing the session comes after.
    const auto openSession = [&] {
        const auto start = std::chrono::steady_clock::now();
        PaperSession::Options options;
        options.chunks = std::make_shared<StoreInkChunks>(*store);
        options.screenScale = 1;
        const QFuture<std::shared_ptr<PaperSession>> opening = PaperSession::open(noteID, persistence, options);
        bench::settle(opening);
        const std::shared_ptr<PaperSession> session = opening.result();
        QEventLoop loop;
        std::vector<std::unique_ptr<PaperPageLayer>> layers;
        const auto drawn = [&layers] {
            if (layers.size() < 2)
                return false;
            for (const auto &layer : layers)
                if (layer->pendingCount() > 0)
                    return false;
            return true;
        };
        for (int p = 0; p < 2; ++p) {
            const PaperPage &page = session->controller().pages()[std::size_t(p)];
            whenFinished(&loop, session->prepare(page.id, false), [&, page](QFuture<QSet<QString>>) {
                auto layer = std::make_unique<PaperPageLayer>(page, session->tiles());
                QObject::connect(layer.get(), &PaperPageLayer::changed, &loop, [&] {
                    if (drawn())
                        loop.quit();
                });
                layer->show(QRectF(0, 0, page.width, page.height), 1);
                layers.push_back(std::move(layer));
                if (drawn())
                    loop.quit();
            });
        }
        loop.exec();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Taken in turns, so the load of a shared machine falls on the open and its floor alike.
    std::vector<double> opens, decodes;
    for (int i = 0; i < 9; ++i) {
        opens.push_back(openSession());
        decodes.push_back(bench::medianMillis(1, decodeAll));
    }
    std::sort(opens.begin(), opens.end());
    std::sort(decodes.begin(), decodes.end());
    const double open = opens[opens.size() / 2], decodeFloor = decodes[decodes.size() / 2];
    ratio("open_100_pages_ratio", open, decodeFloor, 2);
    // The part of opening that is the store's read of the note and its document alone, and
    // what is below it: SQLite handing over the document's bytes.
    bench::report("open_store_read", bench::medianMillis(5, [&] { bench::await(persistence->loadPaper(noteID)); }), "ms");
    bench::report("open_sqlite_bytes", bench::medianMillis(5, [&] {
        store->writerForTesting().queue().sync([&] {
            store->writerForTesting().db().queryOne("SELECT document_json FROM note_documents WHERE note_id = ?",
                                                    {noteID}, [](const Row &r) { return r.bytes(0).size(); });
        });
    }), "ms");
    // The drawing the open does, by a bare painter: the first two pages' strokes, outlines
    // ready, filled into images of the tiles' sizes at zoom 1. Part of the open's floor that
    // is Qt's rasteriser, not our code.
    {
        PaperInkCache cache(std::make_shared<MemoryInkChunks>());
        std::vector<std::pair<std::vector<PaperTileKey>, Fills>> pages;
        for (int p = 0; p < 2; ++p) {
            const PaperPage &page = unsealed.pages[std::size_t(p)];
            pages.emplace_back(PaperTiles::keys(page, QRectF(0, 0, page.width, page.height), 1), fillsOf(cache, page));
        }
        const double paintFloor = bench::medianMillis(5, [&] {
            for (const auto &[keys, fills] : pages)
                for (const PaperTileKey &key : keys)
                    paintTile(PaperTiles::tileSize, key, fills);
        });
        std::printf("open_paint_floor: %.3f ms (%.2f times the decoding floor)\n", paintFloor, paintFloor / decodeFloor);
        std::fflush(stdout);
    }
    }

    const Paper sealedPaper = *Paper::fromNode(*PaperNote::paper(sealed));
    if (runs("commit")) {
    std::vector<InkStroke> strokes;
    PaperFixtures::Random random(5);
    for (int i = 0; i < 1000; ++i)
        strokes.push_back(PaperFixtures::stroke(PaperFixtures::id(0x1990003, std::uint64_t(i)), 50 + (i % 20) * 24,
                                                60 + (i / 20) % 32 * 24, 200, random, QStringLiteral("fountain")));
    const QString page50 = sealedPaper.pages[50].id;
    std::vector<std::vector<PaperOp>> steps;
    const double commit = bench::medianCpuMillis(3, [&] {
        PaperDocumentController controller(sealed);
        steps.clear();
        controller.addObserver([&](const PaperDocumentController::Change &c) { steps.push_back(c.operations); });
        for (const InkStroke &s : strokes)
            controller.addStroke(s, page50);
    });
    const DocNode paperNode = *PaperNote::paper(sealed);
    const double applyFloor = bench::medianCpuMillis(3, [&] {
        DocNode node = paperNode;
        for (const std::vector<PaperOp> &ops : steps)
            node = PaperOps::apply(ops, node).paper;
    });
    ratio("commit_ratio", commit, applyFloor, 3);
    }
    if (runs("tiles")) {

    // --- Tiles ---
    auto cache = std::make_shared<PaperInkCache>(std::make_shared<MemoryInkChunks>());
    const PaperPage &page = unsealed.pages[0];
    const Fills fills = fillsOf(*cache, page);
    std::vector<PaperTileKey> keys = PaperTiles::keys(page, QRectF(0, 0, page.width, page.height), 1);
    const auto finer = PaperTiles::keys(page, QRectF(0, 0, page.width, page.height), 2);
    keys.insert(keys.end(), finer.begin(), finer.end());
    const double screenScale = 2;
    // A budget of one tile: each stored tile lets the previous one go, as the floor's images do,
    // so both measure drawing rather than the first touch of fresh memory.
    const double tiles = bench::medianCpuMillis(5, [&] {
        const qint64 oneTile = qint64(PaperTiles::tileSize * screenScale) * qint64(PaperTiles::tileSize * screenScale) * 4;
        PaperTiles cacheOfTiles(PaperRenderer(cache), screenScale, oneTile);
        for (const PaperTileKey &key : keys)
            cacheOfTiles.tile(key, page);
    });
    const int n = int(std::round(PaperTiles::tileSize * screenScale));
    const double paintFloor = bench::medianCpuMillis(5, [&] {
        for (const PaperTileKey &key : keys)
            paintTile(n, key, fills);
    });
    ratio("tile_render_ratio", tiles, paintFloor, 1.5);
    }
    return 0;
}
