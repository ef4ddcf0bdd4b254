/*
 * Finds to-do lines in pasted blocks and words the offer to convert them. detect passes each block
 * to classify, which sorts it into item, blank or text, using marker to read a checkbox or symbol
 * at the front of the line. Items are collected from the whole paste, but they count only if
 * enough of them follow one another without text in between. Positions inside a line are counted
 * in grapheme clusters and turned back into UTF-16 offsets for the result. The second namespace
 * converts the user's standing answer to and from its stored string.
 */
#include "TovraPastedTodos/PastedTodos.h"

#include "TovraCore/TextSanitizer.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace tovra {

namespace PastedTodos {

namespace {

constexpr char16_t variationSelector16 = 0xFE0F;

// Takes exactly one UTF-16 unit, so a space with a combining mark on it is no blank. The no-break
// space and the ideographic space count as well.
bool isTodoBlank(QStringView g)
{
    if (g.size() != 1)
        return false;
    const char16_t c = g.front().unicode();
    return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000;
}

// The line's characters (grapheme clusters) as UTF-16 offsets: character i is [at[i], at[i+1]).
std::vector<qsizetype> graphemeStarts(const QString &line)
{
    // The list closes with line.size(), so it has one entry more than there are characters; an
    // empty line gives just {0}.
    std::vector<qsizetype> at;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    at.push_back(0);
    while (finder.toNextBoundary() != -1)
        at.push_back(finder.position());
    if (at.back() != line.size())
        at.push_back(line.size());
    return at;
}

// No value means the character is no symbol; false means an unchecked one. Callers must test for
// presence before reading the state.
std::optional<bool> symbolState(QStringView g)
{
    const auto find = [](char16_t c) -> std::optional<bool> {
        for (const Symbol &s : symbols)
            if (s.character == c)
                return s.checked;
        return std::nullopt;
    };
    if (g.size() == 1)
        return find(g.front().unicode());
    // A symbol with an emoji selector is one cluster of two units, such as 0x2611 0xFE0F. Dropping
    // the selector leaves 0x2611, which the table knows as checked.
    QString rest;
    for (QChar c : g)
        if (c.unicode() != variationSelector16)
            rest += c;
    if (rest.size() == 1)
        return find(rest.front().unicode());
    return std::nullopt;
}

bool isBulletCharacter(QStringView g)
{
    return g.size() == 1 && std::find(bullets.begin(), bullets.end(), g.front().unicode()) != bullets.end();
}

bool isASCIIDigit(QStringView g)
{
    return g.size() == 1 && g.front() >= QLatin1Char('0') && g.front() <= QLatin1Char('9');
}

qsizetype characterCount(const QString &text)
{
    return qsizetype(graphemeStarts(text).size()) - 1;
}

// True for empty text too, so an empty paragraph is blank and doesn't end a run.
bool isAllWhiteSpace(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

enum class LineKind { item, blank, text };
struct Line {
    // The default makes a plain {} from classify a text line, which ends the run.
    LineKind kind = LineKind::text;
    Item item;
};

Line classify(const Block &block, qsizetype index)
{
    if (block.kind.tag() != BlockKind::Tag::paragraph)
        return {};
    const QString text = block.plainText();
    // The innermost list level decides. Items of other lists, such as bulleted ones, fall through
    // to the marker test for plain paragraphs.
    if (block.list && !block.list->levels.empty() && block.list->levels.back().kind.hasItems()) {
        const ListContext &list = *block.list;
        if (list.continuation)
            return {isAllWhiteSpace(text) ? LineKind::blank : LineKind::text, {}};
        if (list.levels.back().kind.tag() == ListKind::Tag::task) {
            // A marker typed inside a checklist item is stripped from the title, and the item is
            // checked if either the marker or the list says so. Without a marker the whole text is
            // the title, at offset 0.
            if (const auto m = marker(text))
                return {LineKind::item, Item{index, m->title, m->checked || list.checked, true, m->titleOffset}};
            const QString title = TaskRecord::normalizeTitle(text);
            if (title.isEmpty())
                return {LineKind::blank, {}};
            if (characterCount(TextSanitizer::trimSpacesAndTabs(text)) > maximumTitle)
                return {};
            return {LineKind::item, Item{index, title, list.checked, true, 0}};
        }
    }
    // A marker speaks for a single line, so a paragraph with line breaks inside counts as text.
    if (text.contains(QLatin1Char('\n')))
        return {};
    if (isAllWhiteSpace(text))
        return {LineKind::blank, {}};
    if (const auto m = marker(text))
        return {LineKind::item, Item{index, m->title, m->checked, false, m->titleOffset}};
    return {};
}

} // namespace

// Reads blanks, an optional bullet or number, then a box or symbol, then the title. In "  3. [x]
// Milk" s is 2, prefixEnd 4 and p 5; the title starts at offset 9 and the item is checked.
std::optional<Marker> marker(const QString &line)
{
    const std::vector<qsizetype> at = graphemeStarts(line);
    const qsizetype n = qsizetype(at.size()) - 1;
    const auto g = [&](qsizetype i) { return QStringView(line).mid(at[std::size_t(i)], at[std::size_t(i) + 1] - at[std::size_t(i)]); };
    qsizetype s = 0;
    while (s < n && isTodoBlank(g(s)))
        ++s;
    if (s == n)
        return std::nullopt;

    qsizetype prefixEnd = -1;
    if (isBulletCharacter(g(s))) {
        prefixEnd = s + 1;
    } else {
        qsizetype j = s;
        while (j < n && isASCIIDigit(g(j)))
            ++j;
        const qsizetype digits = j - s;
        if (digits >= 1 && digits <= 9 && j < n && (g(j) == QLatin1String(".") || g(j) == QLatin1String(")")))
            prefixEnd = j + 1;
    }
    qsizetype p = s;
    // The prefix counts only with a blank after it. In "-[ ] Milk" p stays on the hyphen, which is
    // neither box nor symbol, so there is no marker.
    if (prefixEnd >= 0 && prefixEnd < n && isTodoBlank(g(prefixEnd))) {
        p = prefixEnd;
        while (p < n && isTodoBlank(g(p)))
            ++p;
    }
    if (p >= n)
        return std::nullopt;

    bool checked = false;
    qsizetype titleStart = 0;
    if (g(p) == QLatin1String("[") && p + 2 < n && g(p + 2) == QLatin1String("]")) {
        const QStringView box = g(p + 1);
        if (box == QLatin1String(" "))
            checked = false;
        else if (box == QLatin1String("x") || box == QLatin1String("X"))
            checked = true;
        else
            return std::nullopt;
        // Text right after the box rules it out, which keeps a Markdown link such as [x](page)
        // from being a to-do. Symbols need no blank after them.
        if (p + 3 < n && !isTodoBlank(g(p + 3)))
            return std::nullopt;
        titleStart = p + 3;
    } else if (const auto state = symbolState(g(p))) {
        checked = *state;
        titleStart = p + 1;
        // Skips a selector that the boundary finder reports as a character of its own, so it
        // doesn't end up in the title.
        if (g(p).size() == 1 && p + 1 < n && g(p + 1).size() == 1 && g(p + 1).front().unicode() == variationSelector16)
            titleStart = p + 2;
    } else {
        return std::nullopt;
    }
    while (titleStart < n && isTodoBlank(g(titleStart)))
        ++titleStart;
    // titleStart may equal n; the closing entry of the offsets then gives an empty rest, and so no
    // marker.
    const qsizetype offset = at[std::size_t(titleStart)];
    const QString raw = line.mid(offset);
    const QString title = TaskRecord::normalizeTitle(raw);
    if (title.isEmpty() || characterCount(TextSanitizer::trimSpacesAndTabs(raw)) > maximumTitle)
        return std::nullopt;
    return Marker{title, checked, offset};
}

std::optional<std::vector<Item>> detect(const std::vector<Block> &blocks, Source source)
{
    if (source == Source::internalFragment || blocks.size() > std::size_t(maximumBlocks))
        return std::nullopt;
    std::vector<Item> items;
    int run = 0;
    int longest = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Line line = classify(blocks[i], qsizetype(i));
        // Blanks leave the run alone: item, blank, item is a run of 2, while item, text, item
        // never gets past 1.
        switch (line.kind) {
        case LineKind::blank: break;
        case LineKind::text: run = 0; break;
        case LineKind::item:
            items.push_back(std::move(line.item));
            if (items.size() > std::size_t(maximumItems))
                return std::nullopt;
            longest = std::max(longest, ++run);
            break;
        }
    }
    // Only the longest run has to qualify: item, item, text, item returns all three items.
    if (longest < minimumRun)
        return std::nullopt;
    return items;
}

// Any list from detect has at least two items, so the singular serves smaller counts from
// elsewhere.
QString offerTitle(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 line looks like a to-do");
    return QString::number(count) + QStringLiteral(" lines look like a to-do list");
}

} // namespace PastedTodos

namespace PastedTodoChoices {

PastedTodoChoice fromStored(const std::optional<QString> &stored)
{
    return stored ? fromRawValue(*stored).value_or(PastedTodoChoice::ask) : PastedTodoChoice::ask;
}

std::optional<PastedTodoChoice> fromRawValue(const QString &raw)
{
    // The match is exact, case included. A new answer must be added to allCases as well as
    // rawValue, or it is never found here and fromStored reads it as ask.
    for (PastedTodoChoice c : allCases)
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

// These strings are what gets stored: if one changes, answers saved under the old spelling read
// back as ask.
QString rawValue(PastedTodoChoice choice)
{
    switch (choice) {
    case PastedTodoChoice::ask: return QStringLiteral("ask");
    case PastedTodoChoice::makeTasks: return QStringLiteral("makeTasks");
    case PastedTodoChoice::keepAsText: return QStringLiteral("keepAsText");
    }
    return QStringLiteral("ask");
}

// Display text only; nothing here parses it back, so it can change without touching stored
// answers.
QString title(PastedTodoChoice choice)
{
    switch (choice) {
    case PastedTodoChoice::ask: return QStringLiteral("Ask");
    case PastedTodoChoice::makeTasks: return QStringLiteral("Make Tasks");
    case PastedTodoChoice::keepAsText: return QStringLiteral("Keep as Text");
    }
    return QStringLiteral("Ask");
}

} // namespace PastedTodoChoices

} // namespace tovra
