// The block pass of the Markdown reader, line by line, and the test whether pasted text
// reads as Markdown. No setext headings and no lazy continuation: a line under a paragraph
// either interrupts it or continues it with a hard break.
#include "TovraMarkup/MarkdownImport.h"
#include "TovraMarkup/MarkupImportError.h"

#include "TovraFoundation/ID.h"
#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra {

namespace {

// Limits the outer levels and open lists counted together in placeItem. An item beyond it opens no
// new list.
constexpr int maxLevels = 32;

// Takes in the Unicode space separators, the no-break space among them, but no line ends.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Differs from QString::trimmed(), which also strips line ends. Text of nothing but spaces comes
// back empty.
QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

int leadingSpaces(const QString &line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

// Only tabs in the indent are expanded, to stops of four columns, so that indents can be compared
// as counts of spaces. A space and a tab before "x" become four spaces; tabs after the first other
// character stay.
QString expandTabs(const QString &line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString out;
    bool leading = true;
    for (const QChar c : line) {
        if (leading && c == QLatin1Char('\t')) {
            out += QString(4 - out.size() % 4, QLatin1Char(' '));
            continue;
        }
        if (c != QLatin1Char(' '))
            leading = false;
        out += c;
    }
    return out;
}

// Works on the raw line, so tabs behind the removed indent survive in code. A tab that reaches
// past the wanted column is split, and its rest comes back as spaces: dropping 2 columns from a
// tab and "x" leaves two spaces and "x". Removal stops early at the first character that is
// neither space nor tab.
QString dropIndent(const QString &line, int columns)
{
    int column = 0;
    qsizetype i = 0;
    while (i < line.size() && column < columns) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ')) {
            ++column;
        } else if (c == QLatin1Char('\t')) {
            const int next = (column / 4 + 1) * 4;
            if (next > columns)
                return QString(next - columns, QLatin1Char(' ')) + line.mid(i + 1);
            column = next;
        } else {
            break;
        }
        ++i;
    }
    return line.mid(i);
}

// Needs three or more of one mark, with spaces allowed between them: "- - -" passes, "--" and
// "-*-" do not.
bool isThematicBreak(QStringView content)
{
    QChar first;
    int count = 0;
    for (const QChar c : content) {
        if (c == QLatin1Char(' '))
            continue;
        if (count == 0) {
            if (c != QLatin1Char('-') && c != QLatin1Char('*') && c != QLatin1Char('_'))
                return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

// One list line taken apart. The indents are columns in the expanded line, marker is the bullet or
// the delimiter after the number, start is set just for numbered items, and task just for items
// with a checkbox.
struct Item {
    int markerIndent = 0;
    int contentIndent = 0;
    QChar marker;
    std::optional<std::int64_t> start;
    std::optional<bool> task;
    QString text;
};

// Expects a line that has been through expandTabs, as indents are counted in spaces. A marker with
// nothing behind it is still an item, with empty text.
std::optional<Item> plainListItem(const QString &expanded)
{
    Item item;
    item.markerIndent = leadingSpaces(expanded);
    if (item.markerIndent >= expanded.size())
        return std::nullopt;
    const QChar lead = expanded.at(item.markerIndent);
    if (lead != QLatin1Char('-') && lead != QLatin1Char('*') && lead != QLatin1Char('+') && !lead.isDigit())
        return std::nullopt;
    const QString rest = expanded.mid(item.markerIndent);
    if (rest.isEmpty())
        return std::nullopt;
    int width = 0;
    const QChar c = rest.at(0);
    if (c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+')) {
        // A line such as "* * *" is a divider and must not become a list item.
        if ((rest.size() > 1 && rest.at(1) != QLatin1Char(' ')) || isThematicBreak(rest))
            return std::nullopt;
        item.marker = c;
        width = 1;
    } else {
        int digits = 0;
        // Counting goes up to ten so that a number of ten digits can be told from one of nine and
        // refused below. The ASCII range also turns away other digits that isDigit() let through.
        while (digits < rest.size() && digits < 10 && rest.at(digits) >= QLatin1Char('0')
               && rest.at(digits) <= QLatin1Char('9'))
            ++digits;
        if (digits < 1 || digits > 9 || digits >= rest.size())
            return std::nullopt;
        const QChar delimiter = rest.at(digits);
        if (delimiter != QLatin1Char('.') && delimiter != QLatin1Char(')'))
            return std::nullopt;
        if (digits + 1 < rest.size() && rest.at(digits + 1) != QLatin1Char(' '))
            return std::nullopt;
        bool ok = false;
        const std::int64_t number = rest.left(digits).toLongLong(&ok);
        item.start = ok ? number : 1;
        item.marker = delimiter;
        width = digits + 1;
    }
    int spaces = 0;
    while (width + spaces < rest.size() && rest.at(width + spaces) == QLatin1Char(' '))
        ++spaces;
    // The content column takes at least one and at most four spaces after the marker. "  - foo"
    // gives 2 + 1 + 1 = 4, "10. x" gives 0 + 3 + 1 = 4, and a bare "-" gives 2.
    item.contentIndent = item.markerIndent + width + std::clamp(spaces, 1, 4);
    item.text = trimmed(rest.mid(width));
    return item;
}

// Adds the checkbox to a bullet item; numbered items pass through unchanged. "[x] done" is a
// checked task, while "[x](page)" stays text because no space follows the bracket.
std::optional<Item> listItem(const QString &expanded)
{
    auto item = plainListItem(expanded);
    if (!item || item->start)
        return item;
    const QString &t = item->text;
    if (t.size() > 2 && t.at(0) == QLatin1Char('[') && t.at(2) == QLatin1Char(']')
        && (t.at(1) == QLatin1Char(' ') || t.at(1) == QLatin1Char('x') || t.at(1) == QLatin1Char('X'))
        && (t.size() == 3 || t.at(3) == QLatin1Char(' '))) {
        item->task = t.at(1) != QLatin1Char(' ');
        // This comes last because t refers to the very text that is replaced here.
        item->text = trimmed(t.mid(3));
    }
    return item;
}

struct Fence {
    QChar character;
    int length = 0;
    std::optional<QString> language;
};

// A run of three or more marks opens a fence. With backticks, another backtick later in the line
// makes it ordinary text, so "```a```" can still be a code span; tildes have no such limit. A
// first word that codeLanguage refuses leaves the language unset but keeps the fence.
std::optional<Fence> fence(const QString &content)
{
    if (content.isEmpty() || (content.at(0) != QLatin1Char('`') && content.at(0) != QLatin1Char('~')))
        return std::nullopt;
    Fence f;
    f.character = content.at(0);
    while (f.length < content.size() && content.at(f.length) == f.character)
        ++f.length;
    if (f.length < 3)
        return std::nullopt;
    const QString info = trimmed(content.mid(f.length));
    if (f.character == QLatin1Char('`') && info.contains(QLatin1Char('`')))
        return std::nullopt;
    const QStringList words = info.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty())
        f.language = MarkdownImport::codeLanguage(words.first());
    return f;
}

// Takes one to six "#" followed by a space or the end of the line. Closing marks are cut only when
// a space or nothing stands before them: "## Title ##" gives level 2 and "Title", "# C#" keeps
// "C#", and "## ##" gives empty text.
std::optional<std::pair<int, QString>> heading(const QString &content)
{
    int level = 0;
    while (level < content.size() && content.at(level) == QLatin1Char('#'))
        ++level;
    if (level < 1 || level > 6 || (level < content.size() && content.at(level) != QLatin1Char(' ')))
        return std::nullopt;
    QString text = trimmed(content.mid(level));
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char('#'))
        --end;
    if (end < text.size() && (end == 0 || text.at(end - 1) == QLatin1Char(' ')))
        text = trimmed(text.left(end));
    return std::make_pair(level, text);
}

// Each column needs three dashes besides its optional colons, so ":---:" passes and ":-:" does
// not. The colons are just tolerated here; BlockParser::table() steps over this line without
// reading it.
bool isTableSeparator(const QString &line)
{
    QString t = trimmed(line);
    if (!t.contains(QLatin1Char('|')) || !t.contains(QLatin1Char('-')))
        return false;
    if (t.startsWith(QLatin1Char('|')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('|')))
        t.chop(1);
    for (QString part : t.split(QLatin1Char('|'))) {
        part = trimmed(part);
        if (part.startsWith(QLatin1Char(':')))
            part.remove(0, 1);
        if (part.endsWith(QLatin1Char(':')))
            part.chop(1);
        if (part.size() < 3 || std::any_of(part.begin(), part.end(), [](QChar c) { return c != QLatin1Char('-'); }))
            return false;
    }
    return true;
}

// Asks for a leading pipe and a second one after it, so a lone "|" starts no row.
bool startsRow(const QString &text) { return text.startsWith(QLatin1Char('|')) && text.indexOf(QLatin1Char('|'), 1) > 0; }

// Splits at pipes that have no backslash before them and drops the outer ones. "| a \| b | c |"
// gives "a | b" and "c". The result has at least one cell, which may be empty.
QStringList cells(const QString &line)
{
    QString t = trimmed(line);
    if (t.startsWith(QLatin1Char('|')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('|')) && !(t.size() > 1 && t.at(t.size() - 2) == QLatin1Char('\\')))
        t.chop(1);
    QStringList out;
    QString cell;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == QLatin1Char('\\') && i + 1 < t.size() && t.at(i + 1) == QLatin1Char('|')) {
            cell += QLatin1Char('|');
            ++i;
        } else if (t.at(i) == QLatin1Char('|')) {
            out << trimmed(cell);
            cell.clear();
        } else {
            cell += t.at(i);
        }
    }
    out << trimmed(cell);
    return out;
}

// Takes off one level only, so ">> a" becomes "> a" and the inner parser finds the next quote
// itself.
QString unquote(const QString &line)
{
    qsizetype i = leadingSpaces(line);
    if (i < line.size() && line.at(i) == QLatin1Char('>'))
        ++i;
    if (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return line.mid(i);
}

// The label must fill the whole line, in any letter case; with more text on it the quote stays a
// plain one. Note that NOTE maps to info, while IMPORTANT maps to note.
std::optional<CalloutTone> alertTone(const QString &line)
{
    const QString t = trimmed(line).toUpper();
    if (t == QLatin1String("[!NOTE]"))
        return CalloutTone::info;
    if (t == QLatin1String("[!IMPORTANT]"))
        return CalloutTone::note;
    if (t == QLatin1String("[!TIP]"))
        return CalloutTone::success;
    if (t == QLatin1String("[!WARNING]"))
        return CalloutTone::warning;
    if (t == QLatin1String("[!CAUTION]"))
        return CalloutTone::danger;
    return std::nullopt;
}

// An odd count of closing backslashes means the last one is a break mark; an even count is made of
// escaped pairs and stays. flushParagraph sets the break between lines by itself, so the mark
// would otherwise show up as text.
QString withoutHardBreakMarker(const QString &line)
{
    qsizetype count = 0;
    while (count < line.size() && line.at(line.size() - 1 - count) == QLatin1Char('\\'))
        ++count;
    return count % 2 == 1 ? line.left(line.size() - 1) : line;
}

// An open list. The indents and the marker are those of the item that opened it; later items of
// the same list do not change them.
struct ListFrame {
    ListLevel level;
    int markerIndent;
    int contentIndent;
    QChar marker;
};

// Turns lines into a flat vector of blocks, where nesting is carried in the list levels of each
// block. Lines gather in paragraph until flushParagraph sends them out, and appendBlock stamps the
// block with outer and lists as they stand at that moment. Hence the paragraph has to be flushed
// before lists changes. A quote is read by a child parser of the same class.
class BlockParser {
public:
    std::vector<Block> blocks;
    std::vector<ListFrame> lists;
    QStringList paragraph;
    BlockKind paragraphKind;
    // Set by placeItem and cleared with the next block, which thereby becomes the first block of
    // the item.
    bool startsItem = false;
    bool itemChecked = false;
    bool afterBlank = false;
    // Levels handed down from enclosing quotes and their lists; they come before the levels in
    // lists.
    std::vector<ListLevel> outer;
    int depth = 0;
    int maxHeading = 4;

    // Decides for each line whether it extends the open paragraph, closes lists or starts a block.
    // The helpers that read several lines return the index of the first line they did not use,
    // which is why those branches skip the increment at the end.
    void parse(const QStringList &lines)
    {
        const qsizetype n = lines.size();
        qsizetype i = 0;
        while (i < n) {
            const QString expanded = expandTabs(lines[i]);
            const int indent = leadingSpaces(expanded);
            const QString content = indent == 0 ? expanded : expanded.mid(indent);
            if (content.isEmpty()) {
                flushParagraph();
                afterBlank = true;
                ++i;
                continue;
            }
            const auto item = listItem(expanded);
            const auto opensFence = fence(content);
            const auto heads = heading(content);
            const bool tableStart = startsRow(content) && i + 1 < n && isTableSeparator(lines[i + 1]);
            // A marker left of the open list's content belongs to a sibling or an outer item and
            // interrupts. Elsewhere an item needs text or a checkbox and, if numbered, the number
            // 1, so a line beginning "1986. " under a paragraph stays part of it.
            const bool interrupts =
                (item
                 && ((!lists.empty() && item->markerIndent < lists.back().contentIndent)
                     || ((!item->text.isEmpty() || item->task) && (!item->start || *item->start == 1))))
                || opensFence || heads || isThematicBreak(content) || content.startsWith(QLatin1Char('>'))
                || tableStart;
            if (!paragraph.isEmpty() && !interrupts && !afterBlank) {
                paragraph << content;
                ++i;
                continue;
            }
            if (!item) {
                bool closed = false;
                // The flush comes before the first pop, since the waiting paragraph still belongs
                // to the list being closed. Item lines are left out because placeItem does its own
                // closing.
                while (!lists.empty() && lists.back().contentIndent > indent) {
                    if (!closed)
                        flushParagraph();
                    closed = true;
                    lists.pop_back();
                }
            }
            // Kept for the test for indented code below, as the flag itself is cleared for the
            // coming line.
            const bool hadBlank = afterBlank;
            afterBlank = false;
            const int base = lists.empty() ? 0 : lists.back().contentIndent;
            if (opensFence && indent - base <= 3) {
                i = fencedCode(lines, i, *opensFence, indent);
                continue;
            }
            bool headingAllowed = true;
            // Four columns beyond the list content mean code, but only after a blank line or
            // before any block exists, with no paragraph open. Otherwise the line goes on to the
            // tests below, with headings ruled out.
            if (indent - base >= 4) {
                if (paragraph.isEmpty() && !item && (hadBlank || blocks.empty())) {
                    i = indentedCode(lines, i, base);
                    continue;
                }
                headingAllowed = false;
            }
            if (headingAllowed && heads) {
                flushParagraph();
                // The heading goes out through flushParagraph as a paragraph of another kind. Its
                // list holds one string even for a bare "#", so an empty heading is still written.
                // With maxHeading 4, "##### x" becomes level 4.
                paragraph = QStringList{heads->second};
                paragraphKind = BlockKind::heading(std::min(heads->first, maxHeading));
                flushParagraph();
            } else if (isThematicBreak(content)) {
                flushParagraph();
                appendBlock(Block{BlockKind::divider()});
            } else if (item) {
                placeItem(*item);
            } else if (tableStart) {
                i = table(lines, i, content);
                continue;
            } else if (content.startsWith(QLatin1Char('>')) && depth <= 31) {
                i = quote(lines, i, content);
                continue;
            } else {
                paragraph << content;
            }
            ++i;
        }
        // The last paragraph has no blank line behind it to send it out.
        flushParagraph();
    }

private:
    // With startsItem set, an empty paragraph is written too, so a bare "-" still yields its item.
    // Lines are parsed for inline marks one at a time and joined by hard breaks, so emphasis does
    // not reach from one line into the next.
    void flushParagraph()
    {
        if (!paragraph.isEmpty() || startsItem) {
            Block block{paragraphKind};
            for (qsizetype k = 0; k < paragraph.size(); ++k) {
                if (k > 0)
                    block.inlines.push_back(Inline::hardBreak());
                const auto runs = MarkdownImport::InlineParser::runs(withoutHardBreakMarker(trimmed(paragraph[k])));
                block.inlines.insert(block.inlines.end(), runs.begin(), runs.end());
            }
            appendBlock(std::move(block));
        }
        paragraph.clear();
        paragraphKind = BlockKind::paragraph();
        startsItem = false;
    }

    // The first block of an item is the only one to carry the checked state; the flags are cleared
    // here, so the blocks that follow count as its continuation. Without any level the block gets
    // no list at all.
    void appendBlock(Block block)
    {
        std::vector<ListLevel> levels = outer;
        for (const ListFrame &frame : lists)
            levels.push_back(frame.level);
        if (!levels.empty()) {
            const bool first = startsItem && !lists.empty();
            block.list = ListContext{std::move(levels), !first, first && itemChecked};
        }
        startsItem = false;
        itemChecked = false;
        blocks.push_back(std::move(block));
    }

    // The closing line needs the same character at least as often as the opening one, so "```"
    // does not end a block opened with "````". Without a closing line the code runs to the end of
    // the input. Code lines lose at most the indent of the opening line.
    qsizetype fencedCode(const QStringList &lines, qsizetype i, const Fence &f, int indent)
    {
        flushParagraph();
        QStringList code;
        qsizetype j = i + 1;
        for (; j < lines.size(); ++j) {
            const QString expanded = expandTabs(lines[j]);
            const QString rest = expanded.mid(leadingSpaces(expanded));
            int run = 0;
            while (run < rest.size() && rest.at(run) == f.character)
                ++run;
            if (run >= f.length
                && std::all_of(rest.begin() + run, rest.end(),
                               [&](QChar c) { return c == f.character || c == QLatin1Char(' '); })) {
                ++j;
                break;
            }
            code << dropIndent(lines[j], indent);
        }
        const QString text = code.join(QLatin1Char('\n'));
        // Text that does not parse as a diagram falls through and stays a code block, with its
        // language kept.
        if (f.language == QLatin1String("mermaid")) {
            if (auto diagram = ProcessDiagram::fromMermaid(text)) {
                appendBlock(Block{BlockKind::process(diagram->normalized())});
                return j;
            }
        }
        Block block{BlockKind::codeBlock(f.language)};
        if (!text.isEmpty())
            block.inlines.push_back(Inline::run(text));
        appendBlock(std::move(block));
        return j;
    }

    // The caller has checked that the first line is indented far enough, so at least one line is
    // used up and parse() moves on.
    qsizetype indentedCode(const QStringList &lines, qsizetype i, int base)
    {
        QStringList code;
        int blanks = 0;
        qsizetype j = i;
        for (; j < lines.size(); ++j) {
            const QString expanded = expandTabs(lines[j]);
            const int indent = leadingSpaces(expanded);
            if (indent == expanded.size()) {
                ++blanks;
                continue;
            }
            if (indent - base < 4)
                break;
            // Blank lines are added only once more code follows them: "a", a blank line and "b"
            // keep the gap, while blank lines at the end stay out of the code.
            for (; blanks > 0; --blanks)
                code << QString();
            code << dropIndent(lines[j], base + 4);
        }
        // These lines have been consumed here, so parse() has to be told that a blank line came
        // before the next one.
        if (blanks > 0)
            afterBlank = true;
        Block block{BlockKind::codeBlock()};
        block.inlines.push_back(Inline::run(code.join(QLatin1Char('\n'))));
        appendBlock(std::move(block));
        return j;
    }

    void placeItem(const Item &item)
    {
        flushParagraph();
        const ListKind kind = item.start ? ListKind::ordered() : item.task ? ListKind::task() : ListKind::bullet();
        bool continues = false;
        // Lists are closed until the marker fits. Left of the marker column, the list is popped;
        // between marker and content columns, the item is a sibling; at or beyond the content
        // column, it opens a nested list. After "- a" with columns 0 and 2, a marker at column 1
        // is a sibling and one at column 2 is nested.
        while (!lists.empty() && item.markerIndent < lists.back().contentIndent) {
            const ListFrame &top = lists.back();
            if (item.markerIndent >= top.markerIndent) {
                // Another marker or kind starts a new list at the same depth, as "* b" does after
                // "- a", or "- [ ] b" does after a plain bullet.
                if (top.level.kind == kind && top.marker == item.marker)
                    continues = true;
                else
                    lists.pop_back();
                break;
            }
            lists.pop_back();
        }
        if (!continues && outer.size() + lists.size() < std::size_t(maxLevels))
            lists.push_back(ListFrame{ListLevel(kind, ID::make(), item.start.value_or(1), JSONValue()),
                                      item.markerIndent, item.contentIndent, item.marker});
        if (!item.text.isEmpty())
            paragraph << item.text;
        // Set after the flush above, which would otherwise clear the flag or use it for the
        // previous item.
        startsItem = true;
        itemChecked = item.task.value_or(false);
    }

    qsizetype table(const QStringList &lines, qsizetype i, const QString &content)
    {
        flushParagraph();
        std::vector<QStringList> rows{cells(content)};
        // Skips the header row and the separator line, which parse() has already tested.
        qsizetype j = i + 2;
        for (; j < lines.size(); ++j) {
            const QString t = trimmed(lines[j]);
            if (!startsRow(t))
                break;
            rows.push_back(cells(t));
        }
        TableData data;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<TableCell> row;
            for (const QString &text : rows[r])
                row.emplace_back(r == 0, 1, 1, std::nullopt,
                                 std::vector<std::vector<Inline>>{MarkdownImport::InlineParser::runs(text)});
            data.rows.push_back(std::move(row));
        }
        appendBlock(Block{BlockKind::table(data.normalized())});
        return j;
    }

    // Gathers the lines that start with ">", takes one level off and reads them with a child
    // parser. The child gets the outer levels, the open lists and the new quote level, so its
    // blocks come back with full nesting and are moved over without appendBlock.
    qsizetype quote(const QStringList &lines, qsizetype i, const QString &content)
    {
        flushParagraph();
        QStringList inner{unquote(content)};
        qsizetype j = i + 1;
        for (; j < lines.size(); ++j) {
            const QString expanded = expandTabs(lines[j]);
            const QString rest = expanded.mid(leadingSpaces(expanded));
            if (!rest.startsWith(QLatin1Char('>')))
                break;
            inner << unquote(rest);
        }
        ListKind kind = ListKind::quote();
        if (const auto tone = alertTone(inner.first())) {
            inner.removeFirst();
            kind = ListKind::callout(*tone);
        }
        BlockParser child;
        child.outer = outer;
        for (const ListFrame &frame : lists)
            child.outer.push_back(frame.level);
        child.outer.emplace_back(kind, ID::make(), 1, JSONValue());
        child.depth = depth + 1;
        child.maxHeading = maxHeading;
        child.parse(inner);
        // A quote with no content, such as a lone ">" or just an alert label, would vanish without
        // this empty block.
        if (child.blocks.empty()) {
            Block block;
            block.list = ListContext{child.outer, false, false};
            blocks.push_back(std::move(block));
        } else {
            std::move(child.blocks.begin(), child.blocks.end(), std::back_inserter(blocks));
        }
        return j;
    }
};

// Detection line tests.
bool isATXHeadingLine(const QString &line)
{
    int level = 0;
    while (level < line.size() && line.at(level) == QLatin1Char('#'))
        ++level;
    if (level < 1 || level > 6 || level >= line.size() || line.at(level) != QLatin1Char(' '))
        return false;
    return std::any_of(line.begin() + level + 1, line.end(), [](QChar c) { return c != QLatin1Char(' '); });
}

// A bullet must have text behind it, while a number needs just its delimiter and a space.
bool isListMarkerLine(const QString &line)
{
    if (line.size() >= 2 && (line.at(0) == QLatin1Char('-') || line.at(0) == QLatin1Char('*') || line.at(0) == QLatin1Char('+'))
        && line.at(1) == QLatin1Char(' '))
        return std::any_of(line.begin() + 2, line.end(), [](QChar c) { return c != QLatin1Char(' '); });
    int digits = 0;
    while (digits < line.size() && line.at(digits) >= QLatin1Char('0') && line.at(digits) <= QLatin1Char('9'))
        ++digits;
    return digits >= 1 && digits <= 9 && digits + 1 < line.size()
        && (line.at(digits) == QLatin1Char('.') || line.at(digits) == QLatin1Char(')'))
        && line.at(digits + 1) == QLatin1Char(' ');
}

// Looks at line endings and first words typical of program code. The space after most words keeps
// "important" or "letter" from matching.
bool looksLikeCodeLine(const QString &line)
{
    const QString t = line.trimmed();
    if (t.endsWith(QLatin1Char(';')) || t.endsWith(QLatin1Char('{')) || t.endsWith(QLatin1Char('}')))
        return true;
    if (t.endsWith(QLatin1Char(':')) && t.contains(QLatin1Char('(')) && t.contains(QLatin1Char(')')))
        return true;
    for (const char *start : {"def ", "class ", "import ", "from ", "var ", "let ", "const ", "function ", "return ",
                              "#include"})
        if (t.startsWith(QLatin1String(start)))
            return true;
    return false;
}

// Finds "**" with text right after it and a later "**" with text right before it. "**a**" passes,
// "2 ** 3 ** 4" does not, because spaces surround the stars.
bool hasStrongEmphasis(const QList<uint> &s)
{
    if (s.size() < 2)
        return false;
    const auto plain = [](uint c) { return c != '\t' && c != ' ' && c != '*'; };
    bool open = false;
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '*' || s[i + 1] != '*')
            continue;
        if (open && i > 0 && plain(s[i - 1]))
            return true;
        if (!open && i + 2 < s.size() && plain(s[i + 2]))
            open = true;
        ++i;
    }
    return false;
}

bool hasInlineLink(const QList<uint> &s)
{
    // The last "[" not closed yet; -1 for none.
    qsizetype open = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '[') {
            open = i;
        } else if (s[i] == ']') {
            const bool closes = open >= 0 && i - open > 1 && i + 1 < s.size() && s[i + 1] == '(';
            open = -1;
            if (!closes)
                continue;
            QString next;
            for (qsizetype k = i + 2; k < s.size() && k < i + 10; ++k)
                next += QString::fromUcs4(reinterpret_cast<const char32_t *>(&s[k]), 1);
            next = next.toLower();
            if (next.startsWith(QLatin1String("http://")) || next.startsWith(QLatin1String("https://"))
                || next.startsWith(QLatin1String("mailto:")))
                return true;
        }
    }
    return false;
}

// The first two backticks must have something between them, so "``" does not count.
bool hasCodeSpan(const QList<uint> &s)
{
    const qsizetype first = s.indexOf('`');
    if (first < 0)
        return false;
    const qsizetype second = s.indexOf('`', first + 1);
    return second > first + 1;
}

QStringList splitLines(const QString &text)
{
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

// Does not check the length; the callers do so first.
std::vector<Block> parsed(const QString &text, int maxHeading)
{
    BlockParser parser;
    parser.maxHeading = maxHeading;
    parser.parse(splitLines(text));
    return std::move(parser.blocks);
}

} // namespace

// Accepts up to 32 characters, each a letter, a number or one of "+#-_.", and returns them in
// lower case: "C++" gives "c++", while "{.python}" and an empty word give nothing.
std::optional<QString> MarkdownImport::codeLanguage(const QString &word)
{
    const QString lower = word.toLower();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, lower);
    int count = 0;
    for (qsizetype at = 0; at < lower.size(); at = graphemes.toNextBoundary()) {
        // A character is judged by its first scalar; the marks combined with it go along.
        const QChar unit = lower.at(at);
        const char32_t first = unit.isHighSurrogate() && at + 1 < lower.size() && lower.at(at + 1).isLowSurrogate()
                                 ? QChar::surrogateToUcs4(unit, lower.at(at + 1))
                                 : unit.unicode();
        if (++count > 32 || !(QChar::isLetterOrNumber(first) || (first < 0x80 && QStringLiteral("+#-_.").contains(QChar(first)))))
            return std::nullopt;
    }
    if (count == 0)
        return std::nullopt;
    return lower;
}

// Input over the limit gives an empty result here, the same as empty text; read() throws instead.
// The length is counted in UTF-16 units.
std::vector<Block> MarkdownImport::parse(const QString &text, int maxHeading)
{
    return text.size() > maxInputLength ? std::vector<Block>() : parsed(text, maxHeading);
}

std::vector<Block> MarkdownImport::blocks(const QString &text) { return Blocks::canonicalize(parse(text, 4)); }

std::vector<Block> MarkdownImport::read(const QString &text)
{
    if (text.size() > maxInputLength)
        throw MarkupImportError(maxInputLength, MarkupImportError::Unit::characters);
    return Blocks::canonicalize(parsed(text, 4));
}

// Counts signs line by line over at most 400 lines that are not empty. A fence settles the matter
// at once, even among lines of code.
bool MarkdownImport::looksLikeMarkdown(const QString &text)
{
    if (text.size() > maxInputLength || text.startsWith(QLatin1String("#!")))
        return false;
    int examined = 0;
    int markers = 0;
    int codeLines = 0;
    bool strong = false;
    bool link = false;
    bool span = false;
    // Split at line feeds that are characters of their own: CR LF is one character.
    std::vector<QStringView> rawLines;
    qsizetype from = 0;
    // The index runs one past the last character so that a final line without a line feed is taken
    // too.
    for (qsizetype i = 0; i <= text.size() && rawLines.size() < 400; ++i) {
        if (i < text.size() && (text.at(i) != QLatin1Char('\n') || (i > 0 && text.at(i - 1) == QLatin1Char('\r'))))
            continue;
        if (i > from)
            rawLines.push_back(QStringView(text).mid(from, i - from));
        from = i + 1;
    }
    for (const QStringView raw : rawLines) {
        ++examined;
        qsizetype start = 0;
        while (start < raw.size() && (raw.at(start) == QLatin1Char(' ') || raw.at(start) == QLatin1Char('\t')))
            ++start;
        const QString line = raw.mid(start).toString();
        if (line.startsWith(QLatin1String("```")) || line.startsWith(QLatin1String("~~~")))
            return true;
        // The three tests need different first characters, so a line adds at most one marker.
        markers += isATXHeadingLine(line) + isListMarkerLine(line) + line.startsWith(QLatin1String("> "));
        codeLines += looksLikeCodeLine(line);
        const QList<uint> scalars = line.toUcs4();
        strong = strong || hasStrongEmphasis(scalars);
        link = link || hasInlineLink(scalars);
        span = span || hasCodeSpan(scalars);
    }
    // Text that is at least half code is turned down even with a link or bold in it: 2 code lines
    // of 4 are enough, 1 of 3 is not.
    if (codeLines > 0 && 2 * codeLines >= examined)
        return false;
    // A single marker is weak evidence, as a lone "# " or "- " line occurs in plain text; it needs
    // a second marker or a code span, while a link or bold text suffices alone.
    return markers >= 2 || link || strong || (markers >= 1 && span);
}

} // namespace tovra
