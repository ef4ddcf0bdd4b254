/*
 * Builds paper documents from a seeded generator and turns them into sealed documents or a note
 * library on disk. One Random is passed by reference through document(), page() and stroke(), so
 * adding, removing or reordering a draw changes what is generated after it for the same seed.
 * sealed() moves inline points into chunks page by page, and library() repeats that sealing in a
 * real store before it creates the note.
 */
#include "TovraPaperEngine/PaperFixtures.h"

#include "TovraPaperEngine/PaperSealer.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {
constexpr std::uint64_t multiplier = 6364136223846793005ULL;
constexpr std::uint64_t increment = 1442695040888963407ULL;
} // namespace

PaperFixtures::Random::Random(std::uint64_t seed) : state(seed * multiplier + increment) {}

double PaperFixtures::Random::next()
{
    // Unsigned arithmetic wraps, which gives the generator its modulus of 2^64. The shift leaves
    // 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53.
    state = state * multiplier + increment;
    return double(state >> 11) * (1.0 / 9007199254740992.0);
}

QString PaperFixtures::id(std::uint32_t kind, std::uint64_t number)
{
    // Number 41 of kind 0x1990002 gives 01990002-0000-7000-8000-000000000029.
    return QString::asprintf("%08x-0000-7000-8000-%012llx", kind, (unsigned long long)number);
}

InkStroke PaperFixtures::stroke(const QString &id, double x, double y, int points, Random &random, const QString &brush)
{
    double heading = random.range(-0.5, 0.5);
    double pressure = random.range(0.3, 0.7);
    std::vector<InkCodec::DevicePoint> samples;
    const int count = std::max(points, 1);
    for (int i = 0; i < count; ++i) {
        heading += random.range(-0.35, 0.35);
        x += std::cos(heading) * 0.6;
        y += std::sin(heading) * 0.6;
        pressure = std::clamp(pressure + random.range(-0.05, 0.05), 0.05, 1.0);
        // Drawn into locals because C++ leaves the evaluation order of call arguments open; inside
        // the emplace_back call the sequence could differ between compilers.
        const double altitude = random.range(0.6, 1.2);
        const double azimuth = random.range(0, 6);
        samples.emplace_back(x, y, i * 1000.0 / 240.0, pressure, altitude, azimuth);
    }
    const InkCodec::Points q = InkCodec::quantize(samples, InkChannels::every());
    const QByteArray bytes = InkCodec::encode(q);
    // The frame is measured on the quantized points and scaled back to page units, so it fits the
    // encoded stroke and not the unrounded walk.
    const auto [minX, maxX] = std::minmax_element(q.x.begin(), q.x.end());
    const auto [minY, maxY] = std::minmax_element(q.y.begin(), q.y.end());
    const double s = InkCodec::unitsPerPoint;
    return InkStroke(id, brush, QStringLiteral("#1F3A93"), 1.6,
                     {*minX / s, *minY / s, (double(*maxX) - *minX) / s, (double(*maxY) - *minY) / s}, count,
                     InkChannels::every(), InkStroke::Inline{InkCodec::encodeBase64(bytes)});
}

PaperPage PaperFixtures::page(int index, int strokes, int pointsPerStroke, Random &random)
{
    PaperPage page(id(pageKind, std::uint64_t(std::max(index, 0))), 595.28, 841.89);
    page.templateName = QStringLiteral("ruled");
    for (int s = 0; s < strokes; ++s) {
        // A grid of 20 columns and 32 rows, 24 apart, with some jitter. Stroke 41 falls in column
        // 1, row 2, around (74, 108); stroke 640 starts again at the first cell.
        const double x = 50 + 24 * (s % 20) + random.range(-4, 4);
        const double y = 60 + 24 * ((s / 20) % 32) + random.range(-3, 3);
        const QString brush = s % 37 == 0 ? QStringLiteral("highlighter") : QStringLiteral("fountain");
        // Stroke 41 of page 1 gets number 100041. Ids stay distinct across pages while a page
        // holds at most 100000 strokes.
        page.objects.emplace_back(stroke(id(strokeKind, std::uint64_t(std::max(index, 0)) * 100000 + std::uint64_t(s)),
                                         x, y, pointsPerStroke, random, brush));
    }
    return page;
}

DocNode PaperFixtures::document(int pages, int strokesPerPage, int pointsPerStroke, std::uint64_t seed)
{
    Random random(seed);
    Paper paper(id(paperKind, 0));
    paper.size = QStringLiteral("a4");
    paper.templateName = QStringLiteral("ruled");
    for (int i = 0; i < pages; ++i)
        paper.pages.push_back(page(i, strokesPerPage, pointsPerStroke, random));
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper.node()});
}

DocNode PaperFixtures::sealed(const DocNode &document, MemoryInkChunks &chunks)
{
    const DocNode *node = PaperNote::paper(document);
    if (!node)
        return document;
    auto paper = Paper::fromNode(*node);
    if (!paper)
        return document;
    for (PaperPage &page : paper->pages) {
        const std::vector<PaperSealer::Entry> entries = PaperSealer::inlineEntries(page);
        if (entries.empty())
            continue;
        std::vector<QByteArray> bytes;
        bool readable = true;
        for (const PaperSealer::Entry &entry : entries) {
            const auto decoded = InkCodec::decodeBase64(entry.pts);
            if (!decoded) {
                readable = false;
                break;
            }
            bytes.push_back(*decoded);
        }
        // One unreadable stroke leaves its whole page inline. Entry numbers are positions in the
        // list, so a gap would shift the ones after it.
        if (!readable)
            continue;
        const QString chunk = chunks.sealSynchronously(bytes);
        std::map<QString, std::int64_t> entryOf;
        for (std::size_t n = 0; n < entries.size(); ++n)
            entryOf[entries[n].objectID] = std::int64_t(n);
        for (PaperObject &object : page.objects)
            if (InkStroke *ink = object.ink(); ink && ink->id)
                if (const auto it = entryOf.find(*ink->id); it != entryOf.end())
                    ink->points = InkStroke::Chunk{chunk, it->second};
    }
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{paper->node()});
}

std::unique_ptr<NoteStore> PaperFixtures::reopened(const QString &folder)
{
    StoreOpenOptions options;
    // The key is the same on each opening, so a library is opened again under the key it was made
    // with.
    options.documentMarkKey = QByteArray(32, '\x2a');
    return NoteStore::open(folder + QStringLiteral("/bench.sqlite3"), [] { return Instant::now(); }, options);
}

std::pair<std::unique_ptr<NoteStore>, QString> PaperFixtures::library(const QString &folder, const DocNode &document)
{
    MemoryInkChunks memory;
    const DocNode sealedDocument = sealed(document, memory);
    std::unique_ptr<NoteStore> store = reopened(folder);
    // Read from the original document, since the sealed one no longer holds the inline text. The
    // note's chunk references come from `memory`, so this relies on the store naming equal entries
    // in equal order the same way.
    const Paper unsealed = *Paper::fromNode(*PaperNote::paper(document));
    for (const PaperPage &page : unsealed.pages) {
        std::vector<QByteArray> entries;
        for (const PaperSealer::Entry &e : PaperSealer::inlineEntries(page))
            entries.push_back(*InkCodec::decodeBase64(e.pts));
        store->paper().sealInkSynchronously(entries);
    }
    // Created last, when the ink it refers to is already in the store.
    const QString noteID = resultOf(store->notes().createNote(std::nullopt, QStringLiteral("Bench"), sealedDocument)).id;
    return {std::move(store), noteID};
}

} // namespace tovra
