// Ranking of note-list entries for the link picker (NoteSummary::rankedForLinking).

#include "TovraCore/Entities.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraPlatform/Unicode.h"

#include <algorithm>

namespace tovra {

namespace {

// A text folded for comparison (case and diacritics removed), with each folded code
// unit's origin in the source so a match can be traced back to its neighbour.
struct Folded {
    QString text;
    std::vector<qsizetype> origin; // source offset of the scalar each unit came from
    std::vector<bool> startsScalar; // the unit is the first of its scalar's folded form
};

Folded fold(const QString &source)
{
    Folded f;
    f.text.reserve(source.size());
    for (qsizetype i = 0; i < source.size();) {
        qsizetype width = 1;
        if (source.at(i).isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate())
            width = 2;
        const char16_t u = source.at(i).unicode();
        if (u < 0x80) {
            // ASCII folds to itself apart from case: no detour through the Unicode tables.
            f.text.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
            f.origin.push_back(i);
            f.startsScalar.push_back(true);
            ++i;
            continue;
        }
        const QString folded = Unicode::caseFolded(Unicode::diacriticsFolded(source.mid(i, width)));
        for (qsizetype k = 0; k < folded.size(); ++k) {
            f.origin.push_back(i);
            f.startsScalar.push_back(k == 0);
        }
        f.text.append(folded);
        i += width;
    }
    return f;
}

QString foldedText(const QString &s)
{
    return fold(s).text;
}

char32_t scalarBefore(const QString &s, qsizetype offset)
{
    QChar low = s.at(offset - 1);
    if (low.isLowSurrogate() && offset >= 2 && s.at(offset - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(offset - 2), low);
    return low.unicode();
}

// 0: the title starts with the query; 1: a word starts with it; 2: it starts inside a
// word; 3: only the notebook name contains it; absent: no match.
std::optional<int> score(const NoteSummary &note, const QString &query,
                         const QHash<QString, QString> &notebookNames)
{
    const Folded title = fold(note.title);
    const qsizetype at = title.text.indexOf(query);
    if (at >= 0) {
        // Only the first occurrence counts.
        if (at >= qsizetype(title.origin.size()) || !title.startsScalar[at])
            return at == 0 ? 0 : 2;
        const qsizetype source = title.origin[at];
        if (source == 0)
            return 0;
        const char32_t before = scalarBefore(note.title, source);
        return (QChar::isSpace(before) || QChar::isPunct(before)) ? 1 : 2;
    }
    const auto name = notebookNames.constFind(note.notebookID);
    if (name != notebookNames.constEnd() && foldedText(*name).contains(query))
        return 3;
    return std::nullopt;
}

} // namespace

std::vector<NoteSummary> NoteSummary::rankedForLinking(const std::vector<NoteSummary> &notes,
                                                       const QString &query,
                                                       const std::optional<QString> &excluding,
                                                       qsizetype limit,
                                                       const QHash<QString, QString> &notebookNames)
{
    Q_ASSERT(limit >= 0);
    const std::size_t max = std::size_t(std::max<qsizetype>(limit, 0));
    // Spaces of every width: a CJK input method's Space types U+3000.
    const QString trimmed = TextSanitizer::trimSpaces(query);

    std::vector<const NoteSummary *> order;
    order.reserve(notes.size());
    for (const NoteSummary &n : notes)
        if (!excluding || n.id != *excluding)
            order.push_back(&n);
    std::stable_sort(order.begin(), order.end(),
                     [](const NoteSummary *a, const NoteSummary *b) { return a->updatedAt > b->updatedAt; });

    std::vector<NoteSummary> result;
    if (trimmed.isEmpty()) {
        for (std::size_t i = 0; i < order.size() && result.size() < max; ++i)
            result.push_back(*order[i]);
        return result;
    }

    const QString folded = foldedText(trimmed);
    std::vector<std::pair<int, const NoteSummary *>> scored;
    for (const NoteSummary *n : order)
        if (auto s = score(*n, folded, notebookNames))
            scored.emplace_back(*s, n);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < scored.size() && result.size() < max; ++i)
        result.push_back(*scored[i].second);
    return result;
}

} // namespace tovra
