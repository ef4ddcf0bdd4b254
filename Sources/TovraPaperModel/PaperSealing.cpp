/*
 * Moves the inline points of a page's strokes into an ink chunk and back, and checks that a
 * changed paper differs by nothing else. To seal a page, the points from inlineEntries are encoded
 * as one chunk, inkChunkResourceID names it from its digest, and seal points the strokes at that
 * id; unseal reverses this for one stroke. The steps agree because inlineEntries and seal both
 * walk the objects in page order and number only the inline strokes. onlySealed rebuilds each
 * chunk from the earlier paper's points and compares ids.
 */
#include "TovraPaperModel/PaperSealing.h"

#include <QtCore/QCryptographicHash>

#include <map>

namespace tovra {

namespace {

// The object's stroke, or its shape's source stroke; const or not as the object is.
template <typename Object>
auto strokeOf(Object &object) -> decltype(object.ink())
{
    // Null for text boxes, pictures and shapes without a source stroke.
    if (auto *s = object.ink())
        return s;
    auto *shape = object.shape();
    return shape && shape->sourceInk ? &*shape->sourceInk : nullptr;
}

} // namespace

QString PaperSealing::inkChunkResourceID(QStringView sha256)
{
    const bool hex = sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
    if (!hex)
        throw Failure(QStringLiteral("not a SHA-256 in lowercase hex"));
    QString h = sha256.left(32).toString();
    // Position 12 opens the third group and holds the UUID version. Position 16 opens the fourth
    // and keeps its low two bits under the variant bits 10: an f becomes (15 & 3) | 8 = 11,
    // written b, and a 4 becomes 8.
    h[12] = u'8';
    const int variant = (QStringView(h).mid(16, 1).toInt(nullptr, 16) & 3) | 8;
    h[16] = QLatin1Char("0123456789abcdef"[variant]);
    return h.left(8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' + h.mid(20);
}

std::vector<InkStroke> PaperSealing::strokes(const PaperPage &page)
{
    std::vector<InkStroke> out;
    for (const PaperObject &object : page.objects) {
        if (const InkStroke *s = object.ink())
            out.push_back(*s);
        else if (const PaperShape *shape = object.shape(); shape && shape->sourceInk)
            out.push_back(*shape->sourceInk);
    }
    return out;
}

std::vector<QByteArray> PaperSealing::inlineEntries(const PaperPage &page)
{
    std::vector<QByteArray> out;
    for (const InkStroke &s : strokes(page)) {
        const auto *in = std::get_if<InkStroke::Inline>(&s.points);
        // Chunk strokes take no slot: inline, chunk, inline gives entries 0 and 1, the same
        // numbers seal hands out.
        if (!in)
            continue;
        auto bytes = InkCodec::decodeBase64(in->text);
        if (!bytes)
            throw Failure(QStringLiteral("pts is not canonical base64"));
        out.push_back(std::move(*bytes));
    }
    return out;
}

qsizetype PaperSealing::inlineByteSize(const PaperPage &page)
{
    qsizetype total = 0;
    // Counts the base64 text as held in the note, not the decoded points: AAAA adds 4, though it
    // decodes to 3 bytes.
    for (const InkStroke &s : strokes(page))
        if (const auto *in = std::get_if<InkStroke::Inline>(&s.points))
            total += in->text.toUtf8().size();
    return total;
}

PaperPage PaperSealing::seal(const PaperPage &page, const QString &chunk)
{
    PaperPage out = page;
    std::int64_t entry = 0;
    auto sealOne = [&](InkStroke &s) {
        // The counter advances only for inline strokes, so a stroke already in a chunk keeps its
        // place and leaves no gap.
        if (s.isInline())
            s.points = InkStroke::Chunk{chunk, entry++};
    };
    for (PaperObject &object : out.objects) {
        if (InkStroke *s = object.ink())
            sealOne(*s);
        else if (PaperShape *shape = object.shape(); shape && shape->sourceInk)
            sealOne(*shape->sourceInk);
    }
    return out;
}

bool PaperSealing::onlySealed(const Paper &before, const Paper &after)
{
    if (before.pages.size() != after.pages.size())
        return false;
    // `after` with each stroke sealed since `before` inline again, and what each chunk entry
    // must hold for that to be so.
    Paper unsealed = after;
    // The inner map is sorted by entry number, which the gap check below relies on.
    std::map<QString, std::map<std::int64_t, QByteArray>> chunks;
    for (size_t p = 0; p < unsealed.pages.size(); ++p) {
        std::vector<PaperObject> &objects = unsealed.pages[p].objects;
        const std::vector<PaperObject> &was = before.pages[p].objects;
        if (objects.size() != was.size())
            return false;
        for (size_t i = 0; i < objects.size(); ++i) {
            InkStroke *now = strokeOf(objects[i]);
            const InkStroke *then = strokeOf(was[i]);
            // Any other pair is left as it is, for the comparison of the whole papers to judge.
            if (!now || !then || now->isInline() || !then->isInline())
                continue;
            const auto bytes = InkCodec::decodeBase64(std::get<InkStroke::Inline>(then->points).text);
            if (!bytes)
                return false;
            const auto &chunk = std::get<InkStroke::Chunk>(now->points);
            // Two strokes may name the same entry if they held the same bytes; differing bytes
            // can't both be its content.
            const auto [at, added] = chunks[chunk.resourceID].emplace(chunk.entry, *bytes);
            if (!added && at->second != *bytes)
                return false;
            now->points = then->points;
        }
    }
    // No chunks means nothing was sealed, so two equal papers give false.
    if (chunks.empty() || !(unsealed == before))
        return false;
    for (const auto &[id, entries] : chunks) {
        std::vector<QByteArray> list;
        for (const auto &[entry, bytes] : entries) {
            // Entries 0, 1, 3 fail at 3, where the list holds 2: without entry 2 the chunk can't
            // be rebuilt.
            if (entry != std::int64_t(list.size()))
                return false;
            list.push_back(bytes);
        }
        try {
            const QByteArray digest = QCryptographicHash::hash(InkCodec::encodeChunk(list), QCryptographicHash::Sha256);
            if (inkChunkResourceID(QString::fromLatin1(digest.toHex())) != id)
                return false;
        } catch (const AppError &) {
            return false;
        }
    }
    return true;
}

InkStroke PaperSealing::unseal(const InkStroke &stroke, const QByteArray &entry)
{
    if (stroke.isInline())
        return stroke;
    // Count, box and the other fields stay, so the bytes must be those of the entry this stroke
    // names.
    InkStroke out = stroke;
    out.points = InkStroke::Inline{InkCodec::encodeBase64(entry)};
    return out;
}

} // namespace tovra
