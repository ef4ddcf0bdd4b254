// Wet ink on the paper canvas: a 1,000-sample synthetic tablet stroke over a page of 2,000
// sealed strokes, offscreen at zoom 1 with the page's tiles cached. Each sample's latency runs
// from sending its tablet event to the canvas having painted the dirty rectangle it asked for.
// The floor, from the same run, is a bare painter repainting the same rectangles into an image
// of the viewport's size: the page colour, the same tile images and the same live outline
// filled. Printed as p95 figures beside each other and their ratio.
//
// Then a 100-page note of handwriting (200 strokes of 40 points a page), every page's ink sealed
// into its own chunk: the time from opening it in a 900 × 900 canvas to every visible page's
// chunks read and tiles drawn, and the same after jumping to page 40 once the note is read
// whole (the rest of it is read while the first pages are drawn). The floor of each is a
// renderer drawing the same tiles from ink already read and decoded, in the same run; the
// opening's second floor adds what libraries alone take for the rest of the same work: raw
// SQLite reading the note's row on a connection of its own and libsodium's BLAKE2b over its
// bytes. The opening's parts follow: when the editor had the note, the canvas its first
// layout, the first paint, the visible pages' ink chunks in, and, measured alone on the same
// bytes, the row's read, the mark's hash and the first pages' parse.
#include "BenchSupport.h"

#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEngine/PaperFixtures.h"
#include "TovraPaperEngine/PaperPageLayer.h"
#include "TovraPaperEngine/PaperSession.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QTabletEvent>
#include <QtGui/QPointingDevice>
#include <QtWidgets/QApplication>

#include <cmath>

#include <sodium.h>
#include <sqlite3.h>

using namespace tovra;

namespace {

// The pages whose frames meet the canvas's viewport, copied: the note's pages change under
// the loop as the rest of the note comes in.
std::vector<PaperPage> visiblePages(const PaperCanvasView &canvas, const PaperEditor &editor)
{
    const QRectF port(QPointF(), QSizeF(canvas.viewport()->size()));
    std::vector<PaperPage> shown;
    for (const PaperPage &page : editor.pages()) {
        const QRectF frame(canvas.widgetPoint(page.id, {0, 0}), canvas.widgetPoint(page.id, {page.width, page.height}));
        if (frame.intersects(port))
            shown.push_back(page);
    }
    return shown;
}

// Runs the event loop until every visible page has its chunks and its layer every tile it
// asked for, drawn after them; `chunksIn` is called once when the chunks are all in.
void untilVisibleInkDrawn(const PaperCanvasView &canvas, const PaperEditor &editor,
                          const std::function<void()> &chunksIn = {})
{
    bool chunks = false;
    const auto done = [&] {
        const std::vector<PaperPage> pages = visiblePages(canvas, editor);
        for (const PaperPage &page : pages)
            if (!editor.session().ink()->unloadedChunks(page).isEmpty())
                return false;
        if (!std::exchange(chunks, true) && chunksIn)
            chunksIn();
        for (const PaperPage &page : pages) {
            const PaperPageLayer *layer = canvas.pageLayer(page.id);
            if (!layer || layer->tiles().empty() || layer->pendingCount() > 0)
                return false;
            for (const PaperPageLayer::Tile *tile : layer->tiles())
                if (!tile->image)
                    return false;
        }
        return true;
    };
    // Sleeps between events as the application's loop does: whatever `done` reads changes in
    // an event, and a polling loop would take a core from the reads and renders it waits for.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Stamps the viewport's first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &timer) : m_timer(timer) {}
    double ms = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ms < 0)
            ms = double(m_timer.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    const QElapsedTimer &m_timer;
};

// The least of three runs of `work`, in ms.
template <typename F>
double leastMs(F &&work)
{
    double least = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        least = std::min(least, double(timer.nsecsElapsed()) / 1e6);
    }
    return least;
}

// Raw SQLite reading the note's row as the store does, each time on a connection of its own
// opened before the timing: the mark, stored after the document, and the document's bytes
// into a buffer of the caller's, read from the file, never mapped. The least of three reads,
// in ms; the bytes stay empty on failure.
double rawRowReadMs(const QString &path, const QString &noteID, QByteArray &bytes, QByteArray &mark)
{
    double least = 1e300;
    for (int i = 0; i < 3; ++i) {
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        const QByteArray id = noteID.toUtf8();
        bytes.clear();
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, "SELECT rowid, document_mark FROM note_documents WHERE note_id = ?", -1, &st,
                                  nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return 0;
        }
        QElapsedTimer timer;
        timer.start();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_blob *blob = nullptr;
        if (sqlite3_step(st) == SQLITE_ROW) {
            mark = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1));
            if (sqlite3_blob_open(db, "main", "note_documents", "document_json", sqlite3_column_int64(st, 0), 0, &blob)
                == SQLITE_OK) {
                bytes = QByteArray(sqlite3_blob_bytes(blob), Qt::Uninitialized);
                if (sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), 0) != SQLITE_OK)
                    bytes.clear();
            }
        }
        sqlite3_blob_close(blob);
        sqlite3_reset(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        least = std::min(least, double(timer.nsecsElapsed()) / 1e6);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    return least;
}

// The floor: the tiles the canvas asks for on the visible pages (the view and a quarter page
// above and below), drawn by a renderer of its own from ink read and decoded beforehand: the
// outlines are built and filled inside the timing, as a tile render does.
double tileFloorMs(const PaperCanvasView &canvas, const PaperEditor &editor)
{
    const std::vector<PaperPage> pages = visiblePages(canvas, editor);
    auto decoded = std::make_shared<PaperInkCache>(editor.session().chunks(), 4096);
    for (const PaperPage &page : pages) {
        bench::await(decoded->load(page, false));
        for (const PaperObject &object : page.objects)
            if (const InkStroke *stroke = object.ink())
                decoded->points(*stroke, page.id);
    }
    const PaperRenderer renderer(decoded);
    const int n = editor.session().tiles()->pixelSize();
    QElapsedTimer timer;
    timer.start();
    for (const PaperPage &page : pages) {
        const QPointF at = canvas.widgetPoint(page.id, {0, 0});
        const QRectF wide = QRectF(-at, QSizeF(canvas.viewport()->size())).adjusted(0, -page.height / 4, 0, page.height / 4);
        for (const PaperTileKey &key : PaperTiles::keys(page, wide, editor.zoom())) {
            QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.scale(n / key.span(), n / key.span());
            painter.translate(-key.rect().topLeft());
            renderer.draw(page, painter, key.rect());
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

int visibleInk()
{
    const DocNode document = PaperFixtures::document(100, 200, 40, 11);
    QTemporaryDir dir;
    auto library = PaperFixtures::library(dir.path(), document);
    // Closed and opened again, as a library written in an earlier run is found: its log copied
    // back and emptied, and the memory the writing freed there for the opening's reads to take
    // up again, as the floor's least of three reads takes up what the reads before it freed.
    library.first.reset();
    library.first = PaperFixtures::reopened(dir.path());
    PaperToolState tools;
    PaperEditor::OpenOptions options;
    options.noteID = library.second;
    options.store = library.first.get();
    options.isEditable = true;
    options.tools = &tools;
    options.screenScale = 1;

    QElapsedTimer timer;
    FirstPaint painted(timer);
    timer.start();
    QFuture<std::shared_ptr<PaperEditor>> opening = PaperEditor::open(options);
    bench::settle(opening);
    std::shared_ptr<PaperEditor> editor = opening.result();
    const double loaded = double(timer.nsecsElapsed()) / 1e6;
    auto canvas = std::make_unique<PaperCanvasView>(*editor);
    canvas->viewport()->installEventFilter(&painted);
    canvas->resize(900, 900);
    canvas->show();
    const double shown = double(timer.nsecsElapsed()) / 1e6;
    double chunksIn = 0;
    untilVisibleInkDrawn(*canvas, *editor, [&] { chunksIn = double(timer.nsecsElapsed()) / 1e6; });
    const double opened = double(timer.nsecsElapsed()) / 1e6;
    const double openFloor = tileFloorMs(*canvas, *editor);
    // The same work alone, on the same bytes.
    const QString path = dir.path() + QStringLiteral("/bench.sqlite3");
    QByteArray bytes, mark;
    const double rawRead = rawRowReadMs(path, library.second, bytes, mark);
    if (bytes.isEmpty() || mark.isEmpty() || sodium_init() < 0) {
        std::fprintf(stderr, "the raw read of the note failed\n");
        return 1;
    }
    // Keyed BLAKE2b-256 over the bytes, as the mark is.
    const double rawHash = leastMs([&] {
        const QByteArray key(crypto_generichash_KEYBYTES, '\x2a');
        unsigned char out[crypto_generichash_BYTES];
        crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(bytes.constData()),
                           std::size_t(bytes.size()), reinterpret_cast<const unsigned char *>(key.constData()),
                           std::size_t(key.size()));
    });
    const double firstParse = leastMs([&] {
        if (!DocumentSchema::readFirstPages(bytes, PaperSession::firstPages))
            std::fprintf(stderr, "the first pages did not read\n");
    });
    // The rest of the note is read while the first pages are drawn; the jump is timed in a
    // note read whole, so that it measures drawing a page far off, not the opening's tail.
    // A rest that failed to read never completes: the wait is bounded.
    bench::runUntil([&] { return editor->controller().isComplete(); }, 120000);
    if (!editor->controller().isComplete()) {
        std::fprintf(stderr, "the rest of the note did not read\n");
        return 1;
    }
    const double whole = double(timer.nsecsElapsed()) / 1e6;

    timer.start();
    editor->goToPage(editor->pages()[39].id);
    untilVisibleInkDrawn(*canvas, *editor);
    const double jumped = double(timer.nsecsElapsed()) / 1e6;
    const double jumpFloor = tileFloorMs(*canvas, *editor);
    if (visiblePages(*canvas, *editor).front().id != editor->pages()[39].id) {
        std::fprintf(stderr, "the jump did not reach page 40\n");
        return 1;
    }
    std::printf("visible_ink_after_open_ms: %.1f ms, floor tile render from decoded ink: %.1f ms, "
                "ratio %.2f (at most 2)\n",
                opened, openFloor, opened / openFloor);
    const double libraries = rawRead + rawHash + openFloor;
    std::printf("visible_ink_after_open_over_libraries_ms: %.1f ms, floor raw SQLite row read + libsodium BLAKE2b "
                "+ tile render: %.1f ms, ratio %.2f (at most 2)\n",
                opened, libraries, opened / libraries);
    // The note's own reading and parsing, which bench-paper-engine's open figure holds to its floor.
    std::printf("visible_ink_after_open_of_which_opening_the_note_ms: %.1f ms\n", loaded);
    std::printf("visible_ink_after_open_of_which_canvas_first_layout_ms: %.1f ms\n", shown - loaded);
    std::printf("visible_ink_after_open_first_paint_at_ms: %.1f ms\n", painted.ms);
    std::printf("visible_ink_after_open_visible_chunks_in_at_ms: %.1f ms\n", chunksIn);
    std::printf("visible_ink_after_open_of_which_tiles_after_chunks_ms: %.1f ms\n", opened - chunksIn);
    // Alone: the opening reads the row, then checks the mark beside parsing the first pages.
    std::printf("visible_ink_after_open_alone_raw_row_read_ms: %.1f ms\n", rawRead);
    std::printf("visible_ink_after_open_alone_raw_mark_hash_ms: %.1f ms\n", rawHash);
    std::printf("visible_ink_after_open_alone_first_pages_parse_ms: %.1f ms\n", firstParse);
    // Read after the first pages, on an idle thread; the whole is in before any edit or save.
    std::printf("visible_ink_after_open_whole_note_read_ms: %.1f ms\n", whole);
    std::printf("visible_ink_after_jump_ms: %.1f ms, floor tile render from decoded ink: %.1f ms, "
                "ratio %.2f (at most 2)\n",
                jumped, jumpFloor, jumped / jumpFloor);
    std::fflush(stdout);
    canvas.reset();
    bench::settle(editor->close());
    return 0;
}

} // namespace

namespace {

double p95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(std::ceil(values.size() * 0.95)) - 1)];
}

// One repaint of the floor: what the canvas paints under and into a dirty rectangle.
struct FloorFrame {
    QRect rect;
    QPainterPath outline;
    double opacity = 1;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "tovranotes.*.info=false");
    QApplication app(argc, argv);
    // `bench-paper-editor visible` runs the visible-ink figures alone.
    if (argc > 1 && QByteArray(argv[1]) == "visible")
        return visibleInk();

    // One page of 2,000 strokes, its ink sealed into chunks as a saved note keeps it.
    const DocNode document = PaperFixtures::document(1, 2000, 60, 7);
    const Paper unsealed = *Paper::fromNode(*PaperNote::paper(document));
    QTemporaryDir dir;
    auto library = PaperFixtures::library(dir.path(), document);
    std::unique_ptr<NoteStore> store = std::move(library.first);
    const QString noteID = library.second;

    PaperToolState tools;
    tools.setTool(PaperTool::pen);
    PaperEditor::OpenOptions options;
    options.noteID = noteID;
    options.store = store.get();
    options.isEditable = true;
    options.tools = &tools;
    options.screenScale = 1;
    std::shared_ptr<PaperEditor> editor = bench::await(PaperEditor::open(options));
    const QString pageID = editor->pages().front().id;

    PaperCanvasView canvas(*editor);
    canvas.resize(900, 900);
    canvas.show();
    // Each drawn tile comes back to the canvas as a queued call.
    bench::runUntil([&] { return canvas.tilesSettled(); }, 20000);
    QCoreApplication::processEvents();

    QPointingDevice pen(QStringLiteral("bench pen"), 91, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                            QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                        1, 3);
    qint64 clock = 0;
    const auto send = [&](QEvent::Type type, QPointF page, double pressure) {
        const QPointF at = canvas.widgetPoint(pageID, page);
        QTabletEvent event(type, &pen, at, canvas.viewport()->mapToGlobal(at), pressure, 15, -10, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        event.setTimestamp(++clock * 4);
        QCoreApplication::sendEvent(canvas.viewport(), &event);
    };
    // A looping line across the visible part of the page.
    const auto pathPoint = [](int i) {
        const double t = i / 1000.0;
        return QPointF(80 + 420 * t, 300 + 180 * std::sin(t * 18));
    };

    std::vector<double> latencies;
    std::vector<FloorFrame> frames;
    latencies.reserve(1000);
    send(QEvent::TabletPress, pathPoint(0), 0.4);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    for (int i = 1; i <= 1000; ++i) {
        timer.start();
        send(QEvent::TabletMove, pathPoint(i), 0.3 + 0.4 * std::abs(std::sin(i / 50.0)));
        const QRect dirty = canvas.inkDirtyRect();
        canvas.viewport()->repaint(dirty);
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        // What the floor paints for this sample, taken outside the timing.
        FloorFrame frame;
        frame.rect = dirty;
        if (const auto &gesture = editor->gesture(); gesture && gesture->stroke)
            if (const std::optional<InkOutline> outline = gesture->stroke->outline()) {
                frame.outline = PaperInkCache::path(*outline);
                frame.opacity = outline->opacity;
            }
        frames.push_back(std::move(frame));
    }
    send(QEvent::TabletRelease, pathPoint(1000), 0);
    QCoreApplication::processEvents();
    if (editor->pages().front().objects.size() != unsealed.pages.front().objects.size() + 1) {
        std::fprintf(stderr, "the stroke did not land\n");
        return 1;
    }

    // The floor: the same tile images (the page's layer over the same cache) and outlines.
    PaperPageLayer layer(editor->pages().front(), editor->session().tiles());
    const QPointF origin = canvas.widgetPoint(pageID, QPointF());
    const QRectF pageFrame(origin, QSizeF(editor->pages().front().width, editor->pages().front().height));
    layer.show(QRectF(QPointF(0, 0) - origin, QSizeF(canvas.viewport()->size())).intersected(layer.bounds()), 1);
    bench::runUntil([&] { return layer.pendingCount() == 0; }, 20000);
    const QColor color = *PaperPalette::rgb(tools.color(tools.brush()));
    QImage target(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> floors;
    floors.reserve(frames.size());
    for (const FloorFrame &frame : frames) {
        timer.start();
        QPainter painter(&target);
        painter.setClipRect(frame.rect);
        painter.fillRect(frame.rect, QColor(230, 230, 230));
        painter.fillRect(pageFrame, layer.background());
        for (const PaperPageLayer::Tile *tile : layer.tiles()) {
            if (!tile->image)
                continue;
            const QRectF dest = tile->frame.translated(origin);
            if (!dest.intersects(frame.rect))
                continue;
            const QImage &image = *tile->image;
            const QRectF &c = tile->contentsRect;
            painter.drawImage(dest, image,
                              QRectF(c.x() * image.width(), (1 - c.y() - c.height()) * image.height(),
                                     c.width() * image.width(), c.height() * image.height()));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(origin);
        painter.setOpacity(frame.opacity);
        painter.fillPath(frame.outline, color);
        painter.end();
        floors.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    const double latency = p95(latencies);
    const double floor = p95(floors);
    std::printf("stroke_latency_p95_ms: %.3f\n", latency);
    std::printf("stroke_floor_p95_ms: %.3f\n", floor);
    std::printf("stroke_latency_ratio: %.2f (at most 4)\n", latency / floor);
    std::fflush(stdout);
    return visibleInk();
}
