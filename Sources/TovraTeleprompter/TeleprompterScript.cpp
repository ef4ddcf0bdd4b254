/*
 * Turns a document into the lines a teleprompter shows, and says why when there is nothing to
 * read. The document is flattened to blocks, and each block becomes at most one line with its list
 * marker, indent and styled runs; blocks without readable text are dropped. Lines keep the order
 * of the blocks, which the numbering of ordered lists relies on. An absent script and an empty one
 * mean different things, and unavailable() builds its answer on that difference.
 */
#include "TovraTeleprompter/TeleprompterScript.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraPaperModel/PaperModel.h"

#include <QtCore/QHash>

#include <ostream>

namespace tovra {

namespace {

bool isSpace(char32_t c)
{
    return QChar::isSpace(c);
}

// Whitespace judged per code point, so a separator outside the BMP is one character.
qsizetype leadingSpace(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        if (!isSpace(c))
            break;
        i += c > 0xFFFF ? 2 : 1;
    }
    return i;
}

// Walks back from the end and joins a surrogate pair before judging it. The result is in UTF-16
// units, ready for chop().
qsizetype trailingSpace(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0) {
        qsizetype start = end - 1;
        char32_t c = text.at(start).unicode();
        if (text.at(start).isLowSurrogate() && start > 0 && text.at(start - 1).isHighSurrogate()) {
            --start;
            c = QChar::surrogateToUcs4(text.at(start), text.at(start + 1));
        }
        if (!isSpace(c))
            break;
        end = start;
    }
    return text.size() - end;
}

// Trims the line as a whole and leaves whitespace inside it alone. A run that becomes empty is
// removed and trimming goes on in its neighbour: "  " followed by " Hi " ends as the single run
// "Hi". Absent when nothing remains, so a returned list holds at least one run.
std::optional<std::vector<TeleprompterRun>> trimmed(std::vector<TeleprompterRun> runs)
{
    while (!runs.empty()) {
        QString &first = runs.front().text;
        first.remove(0, leadingSpace(first));
        if (!first.isEmpty())
            break;
        runs.erase(runs.begin());
    }
    while (!runs.empty()) {
        QString &last = runs.back().text;
        last.chop(trailingSpace(last));
        if (!last.isEmpty())
            break;
        runs.pop_back();
    }
    if (runs.empty())
        return std::nullopt;
    return runs;
}

bool isQuoteLike(const ListKind &kind)
{
    return kind.tag() == ListKind::Tag::quote || kind.tag() == ListKind::Tag::callout;
}

} // namespace

QString rawValue(TeleprompterLine::Kind kind)
{
    switch (kind) {
    case TeleprompterLine::Kind::heading:
        return QStringLiteral("heading");
    case TeleprompterLine::Kind::paragraph:
        return QStringLiteral("paragraph");
    case TeleprompterLine::Kind::item:
        return QStringLiteral("item");
    }
    return {};
}

QString TeleprompterLine::text() const
{
    QString out;
    for (const TeleprompterRun &run : runs)
        out += run.text;
    return out;
}

std::int64_t TeleprompterLine::words() const
{
    // Counts on the joined text, because a style change can fall inside a word: "Tele" and a bold
    // "prompter" are one word, not two.
    return Teleprompter::wordCount(text());
}

std::int64_t TeleprompterScript::words() const
{
    // Markers are kept apart from the runs, so bullets and list numbers don't add to the count or
    // slow the reading.
    std::int64_t total = 0;
    for (const TeleprompterLine &line : lines)
        total += line.words();
    return total;
}

void PrintTo(const TeleprompterRun &run, std::ostream *os)
{
    *os << '"' << run.text.toStdString() << '"' << (run.bold ? " bold" : "") << (run.italic ? " italic" : "");
}

void PrintTo(const TeleprompterLine &line, std::ostream *os)
{
    *os << rawValue(line.kind).toStdString() << " level " << line.level << " marker "
        << line.marker.value_or(QStringLiteral("-")).toStdString() << " indent " << line.indent
        << (line.quoted ? " quoted" : "") << " [";
    for (const TeleprompterRun &run : line.runs) {
        PrintTo(run, os);
        *os << ';';
    }
    *os << ']';
}

namespace Teleprompter {

QString reason(Unavailable why)
{
    switch (why) {
    case Unavailable::paperNote:
        return QStringLiteral("Paper Notes have no text to read");
    case Unavailable::empty:
        return QStringLiteral("Nothing to read yet");
    }
    return {};
}

// Splits at whitespace and counts a part once, at its first letter or digit. "well-known – 3
// times" gives 3, as the lone dash has neither.
std::int64_t wordCount(QStringView text)
{
    std::int64_t count = 0;
    bool inPart = false;
    bool counted = false;
    for (const char32_t c : text.toUcs4()) {
        if (isSpace(c)) {
            inPart = false;
            continue;
        }
        if (!inPart) {
            inPart = true;
            counted = false;
        }
        if (!counted && QChar::isLetterOrNumber(c)) {
            counted = true;
            ++count;
        }
    }
    return count;
}

// Runs differ only in bold and italic, so neighbours that differ in other marks are merged. Absent
// when the inlines hold nothing but whitespace and breaks.
std::optional<std::vector<TeleprompterRun>> runs(const std::vector<Inline> &inlines)
{
    std::vector<TeleprompterRun> out;
    for (const Inline &in : inlines) {
        TeleprompterRun next;
        if (in.isHardBreak()) {
            next.text = QStringLiteral("\n");
            // A break takes the style of the run before it and so joins that run, rather than
            // cutting bold text in two with a plain newline. A break at either end of the line is
            // trimmed away below.
            if (!out.empty()) {
                next.bold = out.back().bold;
                next.italic = out.back().italic;
            }
        } else {
            next.text = in.text;
            next.bold = in.marks.contains(MarkSet::bold);
            next.italic = in.marks.contains(MarkSet::italic);
        }
        if (next.text.isEmpty())
            continue;
        if (!out.empty() && out.back().bold == next.bold && out.back().italic == next.italic)
            out.back().text += next.text;
        else
            out.push_back(std::move(next));
    }
    return trimmed(std::move(out));
}

// An ordered item's number is settled before its text is looked at, so the numbers don't shift
// when a block is dropped. `taskTitle` may be empty; task references are then left out.
TeleprompterScript script(const std::vector<Block> &blocks, const TaskTitle &taskTitle)
{
    TeleprompterScript out;
    QHash<QString, std::int64_t> counters; // list identifier -> last number given
    for (const Block &block : blocks) {
        const std::vector<ListLevel> &levels = block.levels();
        int indent = 0;
        bool quoted = false;
        for (const ListLevel &level : levels) {
            // Toggles add no depth, while a quote or callout at any level marks the whole line as
            // quoted.
            if (!level.kind.isToggle())
                ++indent;
            quoted = quoted || isQuoteLike(level.kind);
        }

        std::optional<QString> marker;
        // Only the innermost level gives a marker. A continuation belongs to the item before it,
        // so it gets none and uses up no number.
        if (block.list && !block.list->continuation && !levels.empty()) {
            const ListLevel &inner = levels.back();
            switch (inner.kind.tag()) {
            case ListKind::Tag::bullet:
            case ListKind::Tag::task:
                marker = QStringLiteral("•");
                break;
            case ListKind::Tag::ordered: {
                // Every block here uses up a number, also one left out below.
                const auto found = counters.constFind(inner.listID);
                // Example: a list starting at 3 numbers its blocks 3, 4, 5, and carries on with 6
                // after blocks of other lists, since the counter belongs to the list identifier.
                const std::int64_t number = found == counters.constEnd() ? inner.start : *found + 1;
                counters.insert(inner.listID, number);
                marker = QString::number(number) + u'.';
                break;
            }
            default:
                break;
            }
        }

        TeleprompterLine line;
        line.indent = indent;
        line.quoted = quoted;
        std::optional<std::vector<TeleprompterRun>> lineRuns;
        switch (block.kind.tag()) {
        // A heading inside a list keeps its indent but drops the marker worked out above, though
        // its number is used up.
        case BlockKind::Tag::heading:
            line.kind = TeleprompterLine::Kind::heading;
            line.level = int(block.kind.headingLevel().value_or(1));
            lineRuns = runs(block.inlines);
            break;
        case BlockKind::Tag::paragraph:
            line.kind = marker ? TeleprompterLine::Kind::item : TeleprompterLine::Kind::paragraph;
            line.marker = marker;
            lineRuns = runs(block.inlines);
            break;
        case BlockKind::Tag::codeBlock:
            // Code is read as one unstyled run. Trimming removes the indentation of its first line
            // only; later lines keep theirs.
            lineRuns = trimmed({TeleprompterRun{plainText(block.inlines), false, false}});
            break;
        case BlockKind::Tag::taskRef: {
            const TaskBlock *task = block.kind.taskBlock();
            const std::optional<QString> title = taskTitle ? taskTitle(task->taskID) : std::nullopt;
            // No title means no line. A title of whitespace alone is dropped further down, where
            // the trimmed runs are absent.
            if (!title)
                continue;
            line.kind = TeleprompterLine::Kind::item;
            line.marker = QStringLiteral("•");
            // Sits one step deeper than the lists around it, so a task outside any list has indent
            // 1.
            line.indent = indent + 1;
            lineRuns = trimmed({TeleprompterRun{*title, false, false}});
            break;
        }
        default:
            continue;
        }
        if (!lineRuns)
            continue;
        line.runs = std::move(*lineRuns);
        out.lines.push_back(std::move(line));
    }
    return out;
}

// Absent means a paper note only; any other document gives a script, which may have no lines.
std::optional<TeleprompterScript> script(const DocNode &document, const TaskTitle &taskTitle)
{
    if (PaperNote::isPaper(document))
        return std::nullopt;
    return script(Blocks::flatten(document), taskTitle);
}

// Absent means the document can be read. This builds the full script to find out, so it costs as
// much as script() itself.
std::optional<Unavailable> unavailable(const DocNode &document, const TaskTitle &taskTitle)
{
    const std::optional<TeleprompterScript> read = script(document, taskTitle);
    if (!read)
        return Unavailable::paperNote;
    if (read->isEmpty())
        return Unavailable::empty;
    return std::nullopt;
}

} // namespace Teleprompter

} // namespace tovra
