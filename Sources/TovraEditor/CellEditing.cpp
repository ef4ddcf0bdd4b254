/*
 * Computes new versions of a table cell's lines for list, code, indent and checkbox commands, and
 * the text that shows them. The editing functions work on a copy and return it, after clamping any
 * range they are given. A line's list position is a stack of levels, outermost first, and lines
 * share a list where their listID matches, so copying a level from another line joins its list.
 * isList and isCode decide which way the toggles go, and displayLines numbers items by the same
 * listID.
 */
#include "TovraEditor/CellEditing.h"

#include <map>

namespace tovra::CellEditing {

namespace {

LineRange clampedCellLines(const std::vector<Block> &lines, LineRange range)
{
    // `to` is clamped first and then bounds `from`, so an inverted or outlying range becomes
    // empty: with 3 lines, 5 to 9 gives 3 to 3, and 4 to 2 gives 2 to 2.
    const std::size_t to = std::min(range.to, lines.size());
    return LineRange{std::min(range.from, to), to};
}

ListKind cellListKind(ListStyle style)
{
    switch (style) {
    case ListStyle::bullet:
        return ListKind::bullet();
    case ListStyle::ordered:
        return ListKind::ordered();
    case ListStyle::checklist:
        break;
    }
    return ListKind::task();
}

bool innermostIsContainer(const ListContext &list)
{
    return !list.levels.empty() && list.levels.back().kind.isContainer();
}

// A code line's text as runs: the text lines as plain runs, hard breaks between them.
std::vector<Inline> cellLineRunsOf(const QString &text)
{
    std::vector<Inline> runs;
    // Splitting an empty text gives one empty segment and so no runs. "a", an empty line and "b"
    // become run, break, break, run.
    const QStringList segments = text.split(QLatin1Char('\n'));
    for (qsizetype k = 0; k < segments.size(); ++k) {
        if (k > 0)
            runs.push_back(Inline::hardBreak());
        if (!segments[k].isEmpty())
            runs.push_back(Inline::run(segments[k]));
    }
    return runs;
}

} // namespace

bool isList(const std::vector<Block> &lines, LineRange range, ListStyle style)
{
    range = clampedCellLines(lines, range);
    if (range.from == range.to)
        return false;
    const ListKind kind = cellListKind(style);
    for (std::size_t i = range.from; i < range.to; ++i) {
        const auto &list = lines[i].list;
        // The innermost level alone decides: a bullet nested in an ordered list counts as a
        // bullet.
        if (!list || list->levels.empty() || list->levels.back().kind != kind)
            return false;
    }
    return true;
}

bool isCode(const std::vector<Block> &lines, LineRange range)
{
    range = clampedCellLines(lines, range);
    if (range.from == range.to)
        return false;
    for (std::size_t i = range.from; i < range.to; ++i)
        if (!lines[i].kind.isCodeBlock())
            return false;
    return true;
}

std::vector<Block> toggleList(const std::vector<Block> &lines, LineRange range, ListStyle style)
{
    range = clampedCellLines(lines, range);
    std::vector<Block> out = lines;
    if (range.from == range.to)
        return out;
    if (isList(lines, range, style)) {
        for (std::size_t i = range.from; i < range.to; ++i) {
            // Drops all levels at once, so a nested item leaves its outer lists too, unlike in
            // outdent.
            out[i].list.reset();
            out[i].kind = BlockKind::paragraph();
        }
        return out;
    }
    const ListKind kind = cellListKind(style);
    std::optional<ListLevel> level;
    if (range.from > 0) {
        const auto &above = lines[range.from - 1].list;
        if (above && !above->levels.empty() && above->levels.front().kind == kind)
            level = above->levels.front(); // the range continues the list above
    }
    // Made once before the loop and copied to each line, so the whole range shares one listID and
    // numbers as a single list.
    if (!level)
        level.emplace(kind);
    for (std::size_t i = range.from; i < range.to; ++i) {
        Block &line = out[i];
        // Must run while the line is still code. Its newlines become hard breaks, so a code line
        // of several text lines turns into one item.
        if (line.kind.isCodeBlock())
            line.inlines = cellLineRunsOf(line.plainText());
        line.kind = BlockKind::paragraph();
        line.list = ListContext{{*level}, false, false};
    }
    return out;
}

std::vector<Block> toggleCode(const std::vector<Block> &lines, LineRange range)
{
    range = clampedCellLines(lines, range);
    if (range.from == range.to)
        return lines;
    // Splitting and merging change the number of lines, so the result is assembled from the part
    // before the range, the new lines and the part after it.
    std::vector<Block> out(lines.begin(), lines.begin() + std::ptrdiff_t(range.from));
    if (isCode(lines, range)) {
        for (std::size_t i = range.from; i < range.to; ++i) {
            const Block &code = lines[i];
            for (const QString &segment : code.plainText().split(QLatin1Char('\n'))) {
                Block line;
                // The split lines keep their nesting as continuations, so one item's code doesn't
                // turn into several items.
                if (code.list)
                    line.list = ListContext{code.list->levels, true, false};
                if (!segment.isEmpty())
                    line.inlines = {Inline::run(segment)};
                out.push_back(std::move(line));
            }
        }
    } else {
        QStringList texts;
        // A mixed range merges whole, code lines included. Plain text is what gets carried over,
        // so inline formatting is lost.
        for (std::size_t i = range.from; i < range.to; ++i)
            texts << lines[i].plainText();
        Block code;
        code.kind = BlockKind::codeBlock();
        const QString text = texts.join(QLatin1Char('\n'));
        if (!text.isEmpty())
            code.inlines = {Inline::run(text)};
        if (const auto &first = lines[range.from].list)
            code.list = ListContext{first->levels, true, false};
        out.push_back(std::move(code));
    }
    out.insert(out.end(), lines.begin() + std::ptrdiff_t(range.to), lines.end());
    return out;
}

std::vector<Block> indent(const std::vector<Block> &lines, LineRange range)
{
    range = clampedCellLines(lines, range);
    std::vector<Block> out = lines;
    for (std::size_t i = std::max<std::size_t>(range.from, 1); i < range.to; ++i) {
        auto &list = out[i].list;
        const auto &above = out[i - 1].list;
        if (!list || list->levels.empty() || !above)
            continue;
        const std::size_t depth = list->levels.size();
        // An item can't skip a level: at depth 2 below a line of depth 1 it stays put.
        if (depth >= maxDepth || above->levels.size() < depth)
            continue;
        bool sameLists = true;
        // All levels the line already has must be the same lists as above, or the new level would
        // nest it under an item of another list.
        for (std::size_t k = 0; k < depth && sameLists; ++k)
            sameLists = above->levels[k].listID == list->levels[k].listID;
        if (!sameLists)
            continue;
        // Joins the sub-list of the item above when it has one, else starts one.
        ListLevel deeper = above->levels.size() > depth ? above->levels[depth] : ListLevel(list->levels.back().kind);
        list->levels.push_back(std::move(deeper));
        list->checked = false;
    }
    return out;
}

std::vector<Block> outdent(const std::vector<Block> &lines, LineRange range)
{
    range = clampedCellLines(lines, range);
    std::vector<Block> out = lines;
    for (std::size_t i = range.from; i < range.to; ++i) {
        Block &line = out[i];
        if (!line.list)
            continue;
        if (!line.list->levels.empty())
            line.list->levels.pop_back();
        if (!line.list->levels.empty()) {
            line.list->checked = false;
            continue;
        }
        // No level left (or none to begin with): the line leaves its list.
        line.list.reset();
        // A code line leaves the list but remains code.
        if (!line.kind.isCodeBlock())
            line.kind = BlockKind::paragraph();
    }
    return out;
}

std::optional<std::vector<Block>> togglingChecked(const std::vector<Block> &lines, std::size_t line)
{
    if (line >= lines.size())
        return std::nullopt;
    const auto &list = lines[line].list;
    // A continuation belongs to an item but has no checkbox of its own.
    if (!list || list->levels.empty() || list->continuation || list->levels.back().kind != ListKind::task())
        return std::nullopt;
    std::vector<Block> out = lines;
    out[line].list->checked = !list->checked;
    return out;
}

std::optional<std::optional<ListContext>> lineAfter(const Block &line)
{
    // This is an outer value holding an empty inner one, meaning a next line outside lists; a bare
    // nullopt would mean that Return ends the item.
    if (!line.list)
        return std::optional<ListContext>();
    const ListContext &list = *line.list;
    if (line.inlines.empty() && !list.continuation) {
        if (!list.levels.empty() && list.levels.back().kind.hasItems())
            return std::nullopt; // Return on an empty item ends it
        return std::optional<ListContext>(ListContext{list.levels, false, false});
    }
    // Return in an item's continuation starts a new item, while in a container such as a quote the
    // continuation goes on. The new line starts unchecked.
    return std::optional<ListContext>(ListContext{list.levels, list.continuation && innermostIsContainer(list), false});
}

std::vector<QString> displayLines(const std::vector<Block> &lines)
{
    std::vector<QString> out;
    std::map<QString, std::int64_t> counters; // the last number per ordered list
    for (const Block &line : lines) {
        QString prefix;
        if (line.list && !line.list->levels.empty()) {
            const ListContext &list = *line.list;
            const ListLevel &innermost = list.levels.back();
            prefix = QString(QStringLiteral("  ")).repeated(qsizetype(list.levels.size()) - 1);
            if (list.continuation || innermost.kind.isContainer()) {
                prefix += QStringLiteral("  ");
            } else if (innermost.kind.tag() == ListKind::Tag::ordered) {
                // Numbers are kept by listID, so a nested list between two items doesn't restart
                // the outer one. A list starting at 5 shows 5, then 6; continuations take no
                // number.
                const auto last = counters.find(innermost.listID);
                const std::int64_t number = last == counters.end() ? innermost.start : last->second + 1;
                counters[innermost.listID] = number;
                prefix += QString::number(number) + QStringLiteral(". ");
            } else if (innermost.kind.tag() == ListKind::Tag::task) {
                prefix += list.checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
            } else {
                prefix += QStringLiteral("\u2022 ");
            }
        }
        // Even an empty text splits into one segment, so front() is valid and a blank line still
        // shows its marker.
        const QStringList segments = line.plainText().split(QLatin1Char('\n'));
        out.push_back(prefix + segments.front());
        for (qsizetype k = 1; k < segments.size(); ++k)
            out.push_back(segments[k]);
    }
    return out;
}

} // namespace tovra::CellEditing
