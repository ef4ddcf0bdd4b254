// Live strokes, the renderer, tiles and layout, page layers, thumbnails and fixtures.
#include "PaperEngineTestSupport.h"

#include "TovraPaperEngine/LiveStroke.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPaperEngine/PaperThumbnails.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>

namespace tovra {
namespace {

using test::pageID;
using test::stroke;
using test::uuid;

// Times are in seconds. Tests vary only position and time: the 0.5 is the same in every sample and
// the last two members stay empty.
LiveStroke::Sample at(double x, double y, double t) { return LiveStroke::Sample{QPointF(x, y), t, 0.5, {}, {}}; }

TEST(LiveStroke, SamplesPredictionsAndDirtyAreas)
{
    LiveStroke live(QStringLiteral("ballpoint"), QStringLiteral("#000000"), 2, std::nullopt, InkChannels::every());
    // With no real samples and one prediction, there is an outline to draw but finish returns no
    // pieces, so a guessed point can't end up in the document.
    live.add({}, {at(5, 5, 10)});
    EXPECT_TRUE(live.outline());
    EXPECT_TRUE(live.finish(uuid(1)).empty()) << "predictions alone leave no stroke";

    live.add({at(10, 10, 100.0), at(12, 10, 100.25)}, {at(40, 40, 100.3)});
    // Sample times are stored in milliseconds from the first real sample: (100.25 - 100.0) × 1000
    // = 250. The earlier prediction at t = 10 doesn't become the origin. newestTimestamp keeps the
    // caller's own clock in seconds.
    EXPECT_EQ(live.samples()[0].t, 0);
    EXPECT_EQ(live.samples()[1].t, 250);
    EXPECT_EQ(live.newestTimestamp(), 100.25);
    // Empties the dirty area gathered so far, so that the next check sees only what the empty add
    // causes.
    live.takeDirtyRect();
    // Each add replaces the previous prediction, even with nothing. The spot at (40, 40) must then
    // be reported dirty, or the old guess would stay on screen.
    live.add({}, {});
    EXPECT_TRUE(live.predicted().empty());
    EXPECT_TRUE(live.takeDirtyRect().contains(QPointF(40, 40))) << "where the old prediction was drawn";
    // Taking the rectangle also resets it, so a second take with no change in between is null.
    EXPECT_TRUE(live.takeDirtyRect().isNull());
    // With two samples the valid indexes are 0 and 1. A late correction for index 2 is ignored and
    // marks nothing for redrawing.
    live.update(2, 0.9, std::nullopt, std::nullopt);
    EXPECT_TRUE(live.takeDirtyRect().isNull()) << "an index past the samples";
    live.update(1, 0.9, std::nullopt, std::nullopt);
    EXPECT_EQ(live.samples()[1].pressure, 0.9);

    LiveStroke dot(QStringLiteral("ballpoint"), QStringLiteral("#123456"), 2, 0.5, InkChannels::time());
    dot.add({at(3.5, 4.25, 1)});
    const auto finished = dot.finish(uuid(2));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].count, 1);
    // The box is x, y, width, height of the sample positions alone. A single tap has zero size,
    // and the pen width of 2 isn't added.
    EXPECT_EQ(finished[0].box, std::vector<double>({3.5, 4.25, 0, 0}));
    EXPECT_EQ(finished[0].opacity, 0.5);

    InkOutline twoPoints;
    // Polygons are flat lists of x, y pairs, so these four numbers are just two points. They
    // enclose no area, and the path skips them.
    twoPoints.polygons = {{0, 0, 10, 10}};
    EXPECT_TRUE(PaperInkCache::path(twoPoints).isEmpty());
}

TEST(LiveStroke, AStrokePastThePointLimitIsSplitIntoOneDrawStep)
{
    LiveStroke live(QStringLiteral("ballpoint"), QStringLiteral("#000000"), 1, std::nullopt, InkChannels::none());
    std::vector<LiveStroke::Sample> samples;
    // The samples run in rows of 500, 0.1 apart, and integer division moves y down by 1 after each
    // row. Times are one millisecond apart.
    for (int i = 0; i < 100005; ++i)
        samples.push_back(at(10 + (i % 500) * 0.1, 10 + i / 500, i * 0.001));
    live.add(samples);
    int n = 10;
    const auto pieces = live.finish(uuid(1), [&n] { return uuid(n++); });
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].count, 50000);
    EXPECT_EQ(pieces[1].count, 50000);
    // Neighbouring pieces share their joining sample so that the line has no gap: samples 0 to
    // 49,999, then 49,999 to 99,998, then 99,998 to 100,004, which is 7.
    EXPECT_EQ(pieces[2].count, 7) << "100,005 samples, two shared between pieces";
    PaperDocumentController c(test::paperDocument());
    // All pieces go in through one call, which is what makes them a single undo step. One call per
    // piece would leave part of the stroke behind after an undo.
    c.addStrokes(pieces, pageID());
    EXPECT_EQ(c.pages()[0].objects.size(), 3u);
    c.undo();
    EXPECT_TRUE(c.pages()[0].objects.empty()) << "one step";
}

// Draws on a transparent image, so alpha 0 in a result means the renderer painted nothing there.
// The painter is neither scaled nor moved: a page point lands on the pixel with the same
// coordinates, and rect only names the area to draw. Without a cache argument the ink store is one
// that offers no chunks.
QImage render(const PaperPage &page, const QRectF &rect, QSize size, PaperRenderer::Images images = {},
              PaperRenderer::TextDrawer text = {}, std::shared_ptr<PaperInkCache> cache = {})
{
    if (!cache)
        cache = std::make_shared<PaperInkCache>(std::make_shared<UnavailableInkChunks>());
    PaperRenderer renderer(cache, std::move(images), std::move(text));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.draw(page, painter, rect);
    return image;
}

TEST(PaperRenderer, BackgroundOnlyWhereThePageIs)
{
    PaperPage page(pageID(), 100, 100);
    page.tint = QStringLiteral("blue");
    const QImage image = render(page, QRectF(0, 0, 200, 200), QSize(200, 200));
    EXPECT_EQ(image.pixelColor(50, 50), *PaperPalette::rgb(u"#EEF4FB"));
    // The page ends at 100, so this pixel lies inside the requested rectangle but off the page and
    // gets no background.
    EXPECT_EQ(image.pixelColor(150, 150).alpha(), 0);
    // This rectangle misses the page altogether, so not even (50, 50), which is on the page, is
    // filled.
    EXPECT_EQ(render(page, QRectF(300, 300, 10, 10), QSize(200, 200)).pixelColor(50, 50).alpha(), 0);
}

TEST(PaperPalette, Colours)
{
    EXPECT_EQ(PaperPalette::rgb(u"#a0B1c2"), PaperPalette::rgb(u"#A0B1C2"));
    EXPECT_EQ(PaperPalette::rgb(u"#A0B1C2")->red(), 0xA0);
    // Only a hash sign and exactly six hex digits parse, in either case. Short forms, names, an
    // empty string, eight digits and non-hex letters give no colour.
    for (const char16_t *bad : {u"#ABC", u"red", u"", u"#A0B1C2FF", u"#GGGGGG"})
        EXPECT_FALSE(PaperPalette::rgb(bad)) << QString::fromUtf16(bad).toStdString();
    // An unknown sticky name falls back to this fill instead of failing, so a box with an
    // unfamiliar colour can still be drawn.
    EXPECT_EQ(PaperPalette::sticky(QStringLiteral("nonsense")), *PaperPalette::rgb(u"#FFF3B0"));
}

TEST(PaperRenderer, ObjectsOnSmallImages)
{
    PaperPage page(pageID(), 100, 100);
    PaperImage picture(uuid(1), uuid(2), 10, 10, 20, 20);
    PaperShape arrow(uuid(3), QStringLiteral("arrow"), {{40, 80}, {90, 80}}, QStringLiteral("#FF0000"), 1);
    PaperTextBox box(uuid(4), 10, 40, 60, {DocNode(QStringLiteral("paragraph"), std::nullopt,
                                                   std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt,
                                                                                std::nullopt, std::nullopt,
                                                                                QStringLiteral("WWWW WWWW"))})});
    box.sticky = QStringLiteral("green");
    page.objects = {PaperObject(picture), PaperObject(arrow), PaperObject(box)};
    const QImage plain = render(page, QRectF(0, 0, 100, 100), QSize(100, 100));
    // (20, 20) is the middle of the picture, which spans 10 to 30 both ways, so no border or edge
    // smoothing affects the reading.
    const QColor placeholder = plain.pixelColor(20, 20);
    EXPECT_LT(placeholder.blue(), 255) << "a picture without its bitmap is the placeholder";
    EXPECT_NE(placeholder, QColor(Qt::white));
    // The tip is at (90, 80). A pixel 4 to the left and 3 above it is well off the one-point line,
    // so only the arrow head can colour it red.
    EXPECT_GT(plain.pixelColor(86, 77).red(), 200);
    EXPECT_LT(plain.pixelColor(86, 77).green(), 100) << "the arrow's head at its end";
    EXPECT_EQ(plain.pixelColor(42, 75), QColor(Qt::white)) << "and none at its start";

    QImage red(4, 4, QImage::Format_ARGB32_Premultiplied);
    // The bitmap is solid blue, and the check below looks for exactly that colour, which the
    // placeholder could not pass for.
    red.fill(Qt::blue);
    const QImage pictured = render(page, QRectF(0, 0, 100, 100), QSize(100, 100), [&](const QString &) {
        return std::optional<QImage>(red);
    });
    EXPECT_EQ(pictured.pixelColor(20, 20), QColor(Qt::blue));

    // Counts text pixels inside the box. The threshold of 120 leaves out the pale sticky fill and
    // also the arrow, since pure red has a lightness of 127.
    const auto inked = [](const QImage &image) {
        int dark = 0;
        for (int y = 42; y < 80; ++y)
            for (int x = 12; x < 68; ++x)
                dark += image.pixelColor(x, y).lightness() < 120;
        return dark;
    };
    EXPECT_GT(inked(plain), 0) << "the plain-text fallback";
    bool asked = false;
    // The owner's drawer gets a rectangle starting at (0, 0), not at the box's place on the page
    // (10, 40), and so works in the box's own coordinates. Returning true says the text is done,
    // which suppresses the plain-text fallback but not the sticky fill painted by the renderer.
    const QImage drawnByOwner = render(page, QRectF(0, 0, 100, 100), QSize(100, 100), {},
                                       [&](const PaperTextBox &, QPainter &, const QRectF &r) {
                                           asked = r == QRectF(0, 0, 60, 24);
                                           return true;
                                       });
    EXPECT_TRUE(asked);
    EXPECT_EQ(inked(drawnByOwner), 0) << "the owner drew it";
    EXPECT_EQ(drawnByOwner.pixelColor(60, 50), *PaperPalette::rgb(u"#D9F2D0")) << "the sticky fill stays";
}

TEST(PaperRenderer, PlainTextKeepsItsParagraphsOnLinesOfTheirOwn)
{
    const auto paragraph = [](const QString &text) {
        return DocNode(QStringLiteral("paragraph"), std::nullopt,
                       std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt,
                                                    text)});
    };
    PaperPage page(pageID(), 200, 200);
    PaperTextBox box(uuid(1), 0, 0, 190, {paragraph(QStringLiteral("WWWW")), paragraph(QStringLiteral("WWWW"))});
    // Leaves ample room for two lines, so the box's height plays no part in the result.
    box.height = 150;
    page.objects = {PaperObject(box)};
    const QImage image = render(page, QRectF(0, 0, 200, 200), QSize(200, 200));
    // The rows holding ink: two bands, one a line below the other, and nothing right of the first words.
    std::vector<int> rows;
    int widest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.pixelColor(x, y).lightness() < 120) {
                // The scan goes row by row, so comparing with the last entry is enough to keep
                // rows sorted and free of duplicates.
                if (rows.empty() || rows.back() != y)
                    rows.push_back(y);
                widest = std::max(widest, x);
            }
    ASSERT_FALSE(rows.empty());
    int bands = 1;
    // A jump of more than one row starts a new band. Rows 10, 11, 12, 30, 31 would count as two,
    // because 30 is greater than 13.
    for (std::size_t i = 1; i < rows.size(); ++i)
        bands += rows[i] > rows[i - 1] + 1;
    EXPECT_EQ(bands, 2) << "one line for each paragraph";
    EXPECT_LT(widest, 85) << "the second paragraph isn't drawn after the first";
}

TEST(PaperRenderer, AMissingChunkDrawsADashedBox)
{
    PaperPage page(pageID(), 100, 100);
    // The stroke holds no points itself, only a reference to entry 0 of a chunk. The store created
    // below is empty, so loading can't find it, and the stroke's box is all there is to draw.
    InkStroke sealed(uuid(1), QStringLiteral("ballpoint"), QStringLiteral("#000000"), 1, {20, 20, 40, 40}, 3,
                     InkChannels::none(), InkStroke::Chunk{uuid(50), 0});
    page.objects = {PaperObject(sealed)};
    auto cache = std::make_shared<PaperInkCache>(std::make_shared<MemoryInkChunks>());
    // Walks the top edge of the stroke's box, from x = 20 to 60, and counts the pixels that differ
    // from the white page. A solid line would mark about all 41, so the upper limit of 38 proves
    // there are gaps.
    const auto edge = [](const QImage &image) {
        int marked = 0;
        for (int x = 20; x <= 60; ++x)
            marked += image.pixelColor(x, 20) != QColor(Qt::white);
        return marked;
    };
    EXPECT_EQ(edge(render(page, QRectF(0, 0, 100, 100), QSize(100, 100), {}, {}, cache)), 0) << "not loaded yet";
    // Only a finished load turns "not loaded yet" into "missing". Before it the renderer leaves
    // the place blank, so a dashed box doesn't flash up while ink is on its way.
    test::await(cache->load(page, false));
    const int marked = edge(render(page, QRectF(0, 0, 100, 100), QSize(100, 100), {}, {}, cache));
    EXPECT_GT(marked, 5);
    EXPECT_LT(marked, 38) << "dashed";
}

TEST(PaperTiles, LevelsAndKeys)
{
    // The level is the smallest power of two that isn't below the zoom, held between -2 and 2.
    // Zoom 0.3 gives 0.5, level -1, and 1.01 gives 2, level 1. Tiles are thus scaled down on
    // screen rather than up, until the zoom passes 4.
    const std::vector<std::pair<double, int>> levels{{0.2, -2}, {0.25, -2}, {0.3, -1}, {0.5, -1}, {0.75, 0}, {1, 0},
                                                     {1.01, 1}, {2, 1},     {3, 2},     {4, 2},   {8, 2}};
    for (const auto &[zoom, level] : levels)
        EXPECT_EQ(PaperTiles::level(zoom), level) << zoom;
    const PaperPage page(pageID(), 612, 792);
    // A level 0 tile spans 512 points, and a rectangle ending exactly at 512 doesn't reach into
    // the next column or row.
    EXPECT_EQ(PaperTiles::keys(page, QRectF(0, 0, 512, 512), 1).size(), 1u);
    const auto four = PaperTiles::keys(page, QRectF(0, 0, 612, 792), 1);
    ASSERT_EQ(four.size(), 4u);
    // Keys hold page, level, column and row, and are listed row by row, so the second one is
    // column 1 of row 0.
    EXPECT_EQ(four[1], (PaperTileKey{pageID(), 0, 1, 0}));
    // At level 1 a tile spans 256 points: 612 needs 3 columns and 792 needs 4 rows, hence 12.
    EXPECT_EQ(PaperTiles::keys(page, QRectF(0, 0, 612, 792), 2).size(), 12u);
    EXPECT_TRUE(PaperTiles::keys(page, QRectF(700, 0, 50, 50), 1).empty());
}

class Tiles : public ::testing::Test {
protected:
    std::shared_ptr<PaperTiles> make(qint64 budget)
    {
        // A scale of 0.125 shrinks a 512-point tile to 64 pixels a side, which keeps renders cheap
        // and gives tileBytes its 64 × 64 pixels of 4 bytes.
        return std::make_shared<PaperTiles>(
            PaperRenderer(std::make_shared<PaperInkCache>(std::make_shared<UnavailableInkChunks>())), 0.125, budget);
    }
    static qint64 tileBytes() { return 64 * 64 * 4; }
    PaperPage page{pageID(), 612, 792};
};

TEST_F(Tiles, StaleRendersAndEviction)
{
    auto tiles = make(3 * tileBytes());
    const PaperTileKey a{pageID(), 0, 0, 0}, b{pageID(), 0, 1, 0}, c{pageID(), 0, 0, 1}, d{pageID(), 0, 1, 1};
    // The epoch is read before the invalidation, as a render already under way would have done.
    // Even empty damage moves the epoch on. The caller still gets the picture, but storing it
    // could bring back outdated content.
    const int before = tiles->currentEpoch();
    tiles->invalidate(PaperDamage());
    EXPECT_TRUE(tiles->tile(a, page, before));
    EXPECT_EQ(tiles->cachedCount(), 0) << "rendered from an epoch before an invalidation";
    tiles->tile(a, page);
    tiles->tile(b, page);
    tiles->tile(c, page);
    // Looking a tile up counts as using it. This check makes b the oldest entry, so b and not a
    // gives way when d exceeds the three-tile budget.
    EXPECT_TRUE(tiles->cached(a));
    tiles->tile(d, page);
    EXPECT_EQ(tiles->cachedCount(), 3);
    EXPECT_TRUE(tiles->cached(a));
    EXPECT_FALSE(tiles->cached(b)) << "the least recently used";
    // Storing a key that is already cached must replace its bytes, not add to them, or the total
    // would drift up and evict tiles too early.
    tiles->store(d, *tiles->cached(d), tiles->currentEpoch());
    EXPECT_EQ(tiles->cachedBytes(), 3 * tileBytes());
    // One render of a that wasn't kept, then a, b, c and d. Store only takes a finished picture
    // and isn't counted.
    EXPECT_EQ(tiles->renderCount(), 5);

    PaperDamage near;
    near.add(pageID(), QRectF(512.5, 600, 10, 10)); // within a point of column 0
    const auto removed = tiles->invalidate(near);
    // The damage lies in d, and c is caught by the one-point margin, which covers ink smoothed
    // across a tile border. Tile a, in the row above, stays.
    EXPECT_EQ(removed.size(), 2u);
    tiles->tile({pageID(), 1, 0, 0}, page);
    PaperDamage whole;
    whole.addWhole(pageID());
    EXPECT_EQ(tiles->invalidate(whole).size(), 2u) << "every level";
}

TEST_F(Tiles, Retain)
{
    auto tiles = make(1 << 30);
    const PaperPage other(pageID(1), 612, 792);
    tiles->tile({pageID(), 0, 0, 0}, page);
    tiles->tile({pageID(), 1, 0, 0}, page);
    tiles->tile({pageID(1), 1, 0, 0}, other);
    // A tile must match both the page list and the level to stay: this drops level 0 of the same
    // page and level 1 of the other page.
    tiles->retain({pageID()}, 1);
    EXPECT_EQ(tiles->cachedCount(), 1);
    EXPECT_TRUE(tiles->cached({pageID(), 1, 0, 0}));
    tiles->retain({}, std::nullopt);
    EXPECT_EQ(tiles->cachedCount(), 0);
}

// A tile holding most of a page's ink is drawn in bands at once, on the tile pool and by the
// caller: the picture is the one a single render of the whole square makes, at any scale.
TEST(PaperTiles, ADenseTileDrawnInBandsIsTheSamePicture)
{
    PaperFixtures::Random random(3);
    const PaperPage page = PaperFixtures::page(0, 200, 40, random);
    for (const double scale : {0.5, 1.0, 1.5}) {
        for (const PaperTileKey &key : {PaperTileKey{page.id, 0, 0, 0}, PaperTileKey{page.id, 1, 1, 0}}) {
            SCOPED_TRACE(testing::Message() << scale << " " << testing::PrintToString(key));
            auto cache = std::make_shared<PaperInkCache>(std::make_shared<UnavailableInkChunks>());
            PaperTiles tiles(PaperRenderer(cache), scale, qint64(1) << 30);
            const std::optional<QImage> banded = tiles.tile(key, page);
            ASSERT_TRUE(banded);
            const int n = tiles.pixelSize();
            QImage whole(n, n, QImage::Format_ARGB32_Premultiplied);
            {
                QPainter painter(&whole);
                painter.setRenderHint(QPainter::Antialiasing, true);
                // Scaling comes first, so the translation is in page points and the tile's top
                // left corner lands on pixel (0, 0). The drawing settings have to match those of
                // the tile render, because the images are compared exactly.
                painter.scale(n / key.span(), n / key.span());
                painter.translate(-key.rect().topLeft());
                tiles.renderer().draw(page, painter, key.rect());
            }
            EXPECT_TRUE(*banded == whole);
        }
    }
}

TEST(PaperLayout, Column)
{
    const PaperLayout layout({PaperPage(pageID(0), 612, 792), PaperPage(pageID(1), 595.28, 842),
                              PaperPage(pageID(2), 612, 792)});
    EXPECT_EQ(layout.frames[0].x(), 24);
    // The column is as wide as the widest page plus a margin of 24 on each side, 660 here.
    // Narrower pages are centred: (660 - 595.28) / 2 = 32.36.
    EXPECT_NEAR(layout.frames[1].x(), 32.36, 1e-9);
    EXPECT_EQ(layout.size.width(), 660);
    const PaperLayout empty({});
    EXPECT_EQ(empty.size, QSizeF(48, 24));
    EXPECT_TRUE(empty.visible(QRectF(0, 0, 100, 100)).isEmpty());
    // With no pages only the margins remain, 48 wide, so the zoom is 96 / 48 and there is no
    // division by zero.
    EXPECT_EQ(empty.fitWidthZoom(96), 2);
    std::vector<PaperPage> ten;
    for (int i = 0; i < 10; ++i)
        ten.emplace_back(pageID(i), 600, 800);
    const PaperLayout tall(ten);
    // Trimming a point from the top and bottom keeps the rectangle clear of the neighbouring
    // pages.
    const QRectF pages3and4 = tall.frames[2].united(tall.frames[3]).adjusted(0, 1, 0, -1);
    EXPECT_EQ(tall.visible(pages3and4), (PaperLayout::Range{2, 4}));
    // Ranges exclude their end. The working set adds one page on each side of the visible ones,
    // and the next check shows that it stops at the first page.
    EXPECT_EQ(tall.workingSet(pages3and4), (PaperLayout::Range{1, 5}));
    EXPECT_EQ(tall.workingSet(tall.frames[0]), (PaperLayout::Range{0, 2}));
}

class PageLayer : public ::testing::Test {
protected:
    void waitForTiles(PaperPageLayer &layer)
    {
        // The order matters: renders have to finish before the events are drained, so that the
        // results they hand back to the layer are delivered too.
        PaperPageLayer::queue().waitForDone();
        test::drainEvents();
        Q_UNUSED(layer);
    }
    std::shared_ptr<PaperTiles> tiles = std::make_shared<PaperTiles>(
        PaperRenderer(std::make_shared<PaperInkCache>(std::make_shared<UnavailableInkChunks>())), 0.125, 1 << 30);
    PaperPage page{pageID(), 612, 792};
};

TEST_F(PageLayer, EdgeTilesAndRepeatedShows)
{
    PaperPageLayer layer(page, tiles);
    layer.show(QRectF(0, 0, 612, 792), 1);
    const PaperPageLayer::Tile *edge = layer.tile({pageID(), 0, 1, 1});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->frame, QRectF(512, 512, 100, 280));
    // The page ends inside this tile, so only 100 × 280 of its 512 points are shown. contentsRect
    // gives that part as fractions of the picture with y counted from the bottom, which is why the
    // upper part starts at 1 - 280 / 512.
    EXPECT_EQ(edge->contentsRect, QRectF(0, 1 - 280.0 / 512, 100.0 / 512, 280.0 / 512));
    EXPECT_EQ(layer.requestCount(), 4);
    layer.show(QRectF(0, 0, 612, 792), 1);
    EXPECT_EQ(layer.requestCount(), 4);
    waitForTiles(layer);
    EXPECT_EQ(layer.pendingCount(), 0);
    EXPECT_TRUE(layer.tile({pageID(), 0, 0, 0})->image);
}

TEST_F(PageLayer, OldLevelsStayUntilTheNewOneIsComplete)
{
    PaperPageLayer layer(page, tiles);
    layer.show(QRectF(0, 0, 100, 100), 1);
    waitForTiles(layer);
    // Zoom 1.5 needs level 1. The finished level 0 tile stays beneath the new one, so the page
    // doesn't go blank meanwhile.
    layer.show(QRectF(0, 0, 100, 100), 1.5);
    EXPECT_TRUE(layer.tile({pageID(), 0, 0, 0})) << "kept while level 1 renders";
    EXPECT_GT(layer.tile({pageID(), 1, 0, 0})->z, layer.tile({pageID(), 0, 0, 0})->z);
    waitForTiles(layer);
    EXPECT_FALSE(layer.tile({pageID(), 0, 0, 0}));
    EXPECT_TRUE(layer.tile({pageID(), 1, 0, 0})->image);
}

TEST_F(PageLayer, LateRendersAreDropped)
{
    PaperPageLayer layer(page, tiles);
    layer.show(QRectF(0, 0, 100, 100), 1);
    // Clears the layer while its render may still be running. The result that arrives later must
    // not put a tile back.
    layer.clear();
    waitForTiles(layer);
    EXPECT_TRUE(layer.tiles().empty());

    layer.show(QRectF(0, 0, 100, 100), 1);
    waitForTiles(layer);
    const int before = layer.requestCount();
    PaperDamage elsewhere;
    elsewhere.addWhole(pageID(7));
    PaperPage tinted = page;
    tinted.tint = QStringLiteral("pink");
    // The damage names another page, so the new tint reaches the background at once without any
    // tile being requested again.
    layer.update(tinted, elsewhere);
    EXPECT_EQ(layer.requestCount(), before);
    EXPECT_EQ(layer.background(), PaperPalette::tint(QStringLiteral("pink")));
    PaperDamage whole;
    whole.addWhole(pageID());
    // The shared cache has to drop its tiles before the layer is updated, otherwise the layer
    // could be given the old picture again. One tile is visible, so exactly one request follows.
    tiles->invalidate(whole);
    layer.update(tinted, whole);
    EXPECT_EQ(layer.requestCount(), before + 1);
}

// A tile scrolled away before its render came back is no longer waited for: the layer settles.
TEST_F(PageLayer, TilesNoLongerShownAreNotWaitedFor)
{
    PaperPageLayer layer(page, tiles);
    layer.show(QRectF(0, 0, 100, 100), 1);
    layer.show(QRectF(520, 520, 80, 80), 1);
    EXPECT_EQ(layer.pendingCount(), 1) << "only the tile now shown";
    waitForTiles(layer);
    EXPECT_EQ(layer.pendingCount(), 0);
    EXPECT_FALSE(layer.tile({pageID(), 0, 0, 0}));
    EXPECT_TRUE(layer.tile({pageID(), 0, 1, 1})->image);
}

TEST(InkLatencyMeter, Percentiles)
{
    InkLatencyMeter meter;
    EXPECT_EQ(meter.summary(), u"no samples yet");
    // Only finite latencies from zero up to, but not including, one second are recorded, so a
    // clock error or a long pause can't distort the figures.
    for (double bad : {-0.001, 1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        meter.record(bad);
    EXPECT_EQ(meter.count(), 0);
    meter.record(0.010);
    EXPECT_EQ(meter.summary(), QString::fromUtf8("median 10.0 ms · p95 10.0 ms · 1 samples"));
    meter.record(0.020);
    // With an even count the median is the upper of the two middle samples, not their mean of
    // 0.015.
    EXPECT_EQ(meter.median(), 0.020);
    EXPECT_EQ(meter.summary(), QString::fromUtf8("median 20.0 ms · p95 20.0 ms · 2 samples"));
    // Holds three samples. The fourth pushes out the oldest, 0.1, which leaves 0.2 as the
    // smallest.
    InkLatencyMeter full(3);
    for (double s : {0.1, 0.2, 0.3, 0.4})
        full.record(s);
    EXPECT_EQ(full.count(), 3);
    EXPECT_EQ(full.percentile(0), 0.2);
}

TEST(PaperThumbnails, KeysPicturesAndTheDisk)
{
    QTemporaryDir dir;
    MemoryInkChunks elsewhere;
    auto chunks = std::make_shared<MemoryInkChunks>();
    // Sealing moves the points into a store that the cache doesn't use, so the page refers to a
    // chunk that can't be found at first.
    const Paper paper = *Paper::fromNode(*PaperNote::paper(
        PaperFixtures::sealed(PaperFixtures::document(1, 2, 5, 4), elsewhere)));
    const PaperPage page = paper.pages[0];
    auto cache = std::make_shared<PaperInkCache>(chunks);
    PaperThumbnails thumbnails(PaperRenderer(cache), dir.path(), 2);

    // The key hashes a prefix, the scale and the page's whole encoded content, so an edit or
    // another scale leads to a new file name and old files needn't be updated. A change to this
    // format orphans thumbnails already on disk.
    const QByteArray golden = "wp2-1|2.0|" + page.node().json().encoded();
    EXPECT_EQ(thumbnails.key(page),
              QString::fromLatin1(QCryptographicHash::hash(golden, QCryptographicHash::Sha256).toHex()));
    EXPECT_NE(PaperThumbnails(PaperRenderer(cache), std::nullopt, 1).key(page), thumbnails.key(page));
    EXPECT_EQ(PaperThumbnails::scaleText(1.5), u"1.5");

    const auto incomplete = thumbnails.thumbnail(page);
    ASSERT_TRUE(incomplete);
    EXPECT_EQ(incomplete->size(), QSize(512, 724));
    // A picture with ink absent is handed out but kept neither in memory nor on disk. The key
    // depends on the page alone, so it would otherwise go on being served after the ink had
    // loaded.
    EXPECT_FALSE(thumbnails.cachedInMemory(page)) << "its chunk is not loaded";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // The same seed produces the same document and chunk ids, so this fills the cache's store with
    // exactly the chunk the page refers to.
    PaperFixtures::sealed(PaperFixtures::document(1, 2, 5, 4), *chunks);
    test::await(cache->load(page, false));
    ASSERT_TRUE(thumbnails.thumbnail(page));
    EXPECT_TRUE(thumbnails.cachedInMemory(page));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{thumbnails.key(page) + QStringLiteral(".png")});

    PaperThumbnails reopened(PaperRenderer(cache), dir.path(), 2);
    EXPECT_FALSE(reopened.cachedInMemory(page)) << "on disk only";
    EXPECT_TRUE(reopened.thumbnail(page));
    // Names starting with a dot are hidden on Unix, so the final listing asks for hidden files
    // too. Pruning to zero must also remove such leftovers.
    QFile leftover(QDir(dir.path()).filePath(QStringLiteral(".stale.png")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("x");
    leftover.close();
    reopened.prune(0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const PaperPage letter(pageID(), 612, 792);
    EXPECT_EQ(PaperThumbnails(PaperRenderer(cache), std::nullopt, 2).thumbnail(letter)->size(), QSize(512, 663));
    // 256 × 2 / 0.5 would be 1024 high. The expected 512 shows that an extremely narrow page
    // doesn't keep its proportions, which bounds the image size.
    EXPECT_EQ(PaperThumbnails(PaperRenderer(cache), std::nullopt, 1).thumbnail(PaperPage(pageID(), 0.5, 2))->size(),
              QSize(256, 512));
}

TEST(PaperFixtures, EqualSeedsEqualDocuments)
{
    const DocNode one = PaperFixtures::document(2, 38, 10, 1);
    EXPECT_EQ(one, PaperFixtures::document(2, 38, 10, 1));
    const Paper paper = *Paper::fromNode(*PaperNote::paper(one));
    const Paper other = *Paper::fromNode(*PaperNote::paper(PaperFixtures::document(2, 38, 10, 2)));
    EXPECT_TRUE(paper.pages[0].id.endsWith(u"000000000000"));
    EXPECT_TRUE(paper.pages[1].id.endsWith(u"000000000001"));
    const auto &strokes = paper.pages[1].objects;
    EXPECT_EQ(strokes[0].ink()->brush, u"highlighter");
    EXPECT_EQ(strokes[37].ink()->brush, u"highlighter");
    EXPECT_EQ(strokes[1].ink()->brush, u"fountain");
    // Stroke ids combine page and position, 1 × 100,000 + 37, and don't depend on the seed.
    // Documents from different seeds therefore share ids while their strokes differ.
    EXPECT_EQ(strokes[37].id(), PaperFixtures::id(PaperFixtures::strokeKind, 100037));
    EXPECT_EQ(other.pages[1].objects[37].id(), strokes[37].id());
    EXPECT_NE(other.pages[1].objects[37], strokes[37]);
    EXPECT_NEAR(strokes[20].ink()->box[1], 84, 6) << "stroke 20 starts a new row";

    PaperFixtures::Random random(9);
    const InkStroke long_ = PaperFixtures::stroke(uuid(1), 100, 100, 241, random, QStringLiteral("fountain"));
    const InkCodec::Points points = *long_.inlinePoints();
    EXPECT_EQ((*points.t)[0], 0);
    // 241 points make 240 intervals, which together cover 1000.
    EXPECT_EQ((*points.t)[240], 1000);
    for (std::int32_t p : *points.p)
        EXPECT_TRUE(p >= 13 && p <= 255) << p; // 0.05 to 1 in 1/255

    MemoryInkChunks chunks;
    const DocNode sealed = PaperFixtures::sealed(one, chunks);
    // Each of the two pages gets one chunk, and a stroke's entry is its position on the page. A
    // document without paper passes through unchanged.
    EXPECT_EQ(chunks.count(), 2);
    const Paper sealedPaper = *Paper::fromNode(*PaperNote::paper(sealed));
    EXPECT_EQ(std::get<InkStroke::Chunk>(sealedPaper.pages[1].objects[5].ink()->points).entry, 5);
    EXPECT_EQ(PaperFixtures::sealed(DocNode::emptyDocument(), chunks), DocNode::emptyDocument());
}

} // namespace
} // namespace tovra
