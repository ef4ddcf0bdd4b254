// The list context of each imported block, from open list frames or Word list paragraphs.
#include "TovraFoundation/ID.h"
#include "TovraMarkup/HTMLImportBuilder.h"

#include <QtCore/QStringList>

namespace tovra {

namespace htmlimport {

// Not a plain getter: it marks each open item as having a block. The first call inside an item
// gives its starting block, and later calls give continuations of the same item.
std::optional<ListContext> Builder::currentListContext()
{
    if (lists.empty())
        return std::nullopt;
    // A copy, taken before the loop sets itemHasBlock. Read afterwards, the flag would make every
    // block look like a continuation.
    const ListFrame inner = lists.back();
    std::vector<ListLevel> levels;
    levels.reserve(lists.size());
    for (ListFrame &frame : lists) {
        if (frame.itemOpen)
            frame.itemHasBlock = true;
        levels.push_back(frame.level);
    }
    if (inner.level.kind.hasItems()) {
        // Only the block that starts an item carries its check mark.
        const bool starts = inner.itemOpen && !inner.itemHasBlock;
        return ListContext{std::move(levels), !starts, starts && inner.checked};
    }
    return ListContext{std::move(levels), false, false};
}

// Builds the levels for a Word list paragraph and remembers them under the list's id, so later
// paragraphs with that id share the same level IDs. The depth must be at least 1, which
// HTMLImport::wordList ensures.
ListContext Builder::wordListContext(const std::pair<QString, int> &list)
{
    const auto &[id, depth] = list;
    QString marker = wordMarker;
    const auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xA0); };
    while (!marker.isEmpty() && blank(marker.front()))
        marker.remove(0, 1);
    while (!marker.isEmpty() && blank(marker.back()))
        marker.chop(1);
    const bool ordered = HTMLImport::isOrderedMarker(marker);
    std::vector<ListLevel> levels = wordLevels.value(id);
    // Going back up forgets the deeper levels. After depths 3 and then 1, a paragraph at depth 2
    // gets a new level with a new ID.
    if (levels.size() > std::size_t(depth))
        levels.erase(levels.begin() + depth, levels.end());
    while (levels.size() < std::size_t(depth)) {
        // Only the paragraph's own level takes its kind from the marker. A jump from depth 1 to 3
        // with "1." makes level 2 a bullet and level 3 ordered.
        const bool innermost = levels.size() + 1 == std::size_t(depth);
        if (ordered && innermost) {
            qsizetype digits = 0;
            while (digits < marker.size() && marker.at(digits).isDigit())
                ++digits;
            bool ok = false;
            // The marker "4." starts the list at 4. One without leading digits, such as "b.",
            // starts at 1.
            const std::int64_t start = marker.left(digits).toLongLong(&ok);
            levels.emplace_back(ListKind::ordered(), ID::make(), digits > 0 && ok ? start : 1, JSONValue());
        } else {
            levels.emplace_back(ListKind::bullet(), ID::make(), 1, JSONValue());
        }
    }
    const ListKind wanted = ordered ? ListKind::ordered() : ListKind::bullet();
    // Holds only for a level reused from an earlier paragraph, since a new innermost level already
    // has the wanted kind. The replacement gets its own ID.
    if (levels.back().kind != wanted)
        levels.back() = ListLevel(wanted, ID::make(), 1, JSONValue());
    wordLevels.insert(id, levels);
    return ListContext{std::move(levels), false, false};
}

} // namespace htmlimport

// Reads an mso-list value: "l0 level2 lfo1" gives the key "l0-lfo1" and depth 2. The tokens may
// come in any order, but the list and level tokens must both be there.
std::optional<std::pair<QString, int>> HTMLImport::wordList(const QString &value)
{
    const QStringList tokens = value.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto isNumber = [](QStringView text) {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                   return c >= QLatin1Char('0') && c <= QLatin1Char('9');
               });
    };
    std::optional<QString> listToken;
    // "level2" and "lfo1" also begin with "l", so the rest of the token must be all digits.
    for (const QString &token : tokens)
        if (token.startsWith(QLatin1Char('l')) && isNumber(QStringView(token).mid(1))) {
            listToken = token;
            break;
        }
    if (!listToken)
        return std::nullopt;
    std::optional<QString> levelToken;
    for (const QString &token : tokens)
        if (token.startsWith(QLatin1String("level"))) {
            levelToken = token;
            break;
        }
    if (!levelToken || !isNumber(QStringView(*levelToken).mid(5)))
        return std::nullopt;
    bool ok = false;
    const long long level = QStringView(*levelToken).mid(5).toLongLong(&ok);
    // Depth is held to 1 through 32: "level0" gives 1 and "level40" gives 32, as does a number too
    // large to convert.
    const int depth = ok ? int(std::clamp<long long>(level, 1, 32)) : 32;
    QString override;
    for (const QString &token : tokens)
        if (token.startsWith(QLatin1String("lfo"))) {
            override = token;
            break;
        }
    return std::make_pair(*listToken + QLatin1Char('-') + override, depth);
}

// Accepts markers such as "12.", "a)" and "iv.", but not a bullet sign or "(1)", whose opening
// bracket fits none of the tests.
bool HTMLImport::isOrderedMarker(const QString &marker)
{
    if (marker.isEmpty() || (marker.back() != QLatin1Char('.') && marker.back() != QLatin1Char(')')))
        return false;
    const QString body = marker.chopped(1);
    // The empty case must be refused here, because all_of is true for an empty string.
    if (body.isEmpty() || body.size() > 9)
        return false;
    if (std::all_of(body.begin(), body.end(), [](QChar c) { return c.isDigit(); }))
        return true;
    if (body.size() == 1 && body.at(0).isLetter())
        return true;
    // Membership alone is tested, so "iiii." passes just as "iv." does.
    const QString lower = body.toLower();
    return std::all_of(lower.begin(), lower.end(), [](QChar c) { return QStringLiteral("ivxlcdm").contains(c); });
}

} // namespace tovra
