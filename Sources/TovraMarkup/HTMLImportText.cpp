// Character data into runs, whitespace collapsed, and runs closed into blocks.
#include "TovraFoundation/ID.h"
#include "TovraMarkup/HTMLImportBuilder.h"

namespace tovra::htmlimport {

namespace {

// U+00A0 is not in this set, so appendText treats a no-break space as part of a word and does not
// collapse it.
bool isWhitespace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// CR LF goes first so that the pair becomes one line feed; in the other order it would become two.
// "a\r\nb\rc" comes back as "a\nb\nc".
QString normalizedLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool lastRunIsText(const std::vector<Inline> &runs) { return !runs.empty() && !runs.back().isHardBreak(); }

} // namespace

// The reference points at the top entry of the stack, so it must not be used once that entry is
// popped. An empty stack yields a shared default.
const Inherited &Builder::state() const
{
    static const Inherited none;
    return stack.empty() ? none : stack.back().state;
}

Format Builder::effective() const
{
    if (kind && kind->isCodeBlock())
        return Format{};
    const Inherited &s = state();
    return Format{s.effectiveMarks(), s.link, s.allColors()};
}

// Text gathers in tail while the format stays the same; a change of format first moves tail to
// runs. Tail therefore comes after everything in runs, and code that pushes to runs must call
// sealTail before. Bold "a", bold "b" and plain "c" leave one bold run "ab" in runs and "c" in
// tail. Empty text returns before a paragraph would be opened.
void Builder::appendRaw(const QString &text, const Format &given)
{
    if (text.isEmpty())
        return;
    if (!kind) {
        kind = BlockKind::paragraph();
        blockAlign = state().align;
    }
    Format format = kind->isCodeBlock() ? Format{} : given;
    // Code excludes every other mark, links and colours, as in a stored note.
    if (format.marks.contains(MarkSet::code))
        format = Format{MarkSet::code, std::nullopt, TextColors{}};
    if (tail && tail->format == format) {
        tail->text += text;
        return;
    }
    sealTail();
    tail = Tail{text, format};
}

void Builder::sealTail()
{
    if (!tail)
        return;
    runs.push_back(Inline::run(std::move(tail->text), tail->format.marks, std::move(tail->format.link),
                               std::move(tail->format.colors)));
    // Moving the members out leaves tail engaged, so without the reset the next call would push
    // another run from the emptied parts.
    tail.reset();
}

void Builder::appendText(const QString &input)
{
    const Inherited &s = state();
    if (s.hidden())
        return;
    if (s.marker && wordList) {
        wordMarker += input;
        return;
    }
    if (enCodeDepth >= 1) {
        QString text = normalizedLineEnds(input);
        const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QLatin1Char('\t');
        });
        // Blank text counts only on an open code line that already has text. Otherwise it is
        // dropped, and the breaks counted in codeBreaks stay held until real text follows: with
        // two held, "x" goes out as two line feeds and then "x".
        if (blank && !(!codeLineEmpty && codeLineOpen))
            return;
        codeLineEmpty = false;
        if (codeBreaks > 0) {
            appendRaw(QString(codeBreaks, QLatin1Char('\n')), Format{});
            codeBreaks = 0;
        }
        text.replace(QChar(0xA0), QLatin1Char(' '));
        appendRaw(text, effective());
        return;
    }
    if (preDepth >= 1) {
        QString text = normalizedLineEnds(input);
        if (justOpenedPre && text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
        appendRaw(text, effective());
        return;
    }
    if (s.preserveWhitespace) {
        const QStringList lines = normalizedLineEnds(input).split(QLatin1Char('\n'));
        // "a\n\nb" splits into "a", "" and "b" and gives two breaks, since appendRaw ignores the
        // empty part.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                appendBreak();
            appendRaw(lines[i], effective());
        }
        return;
    }
    const Format format = effective();
    QString word;
    const qsizetype n = input.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = input.at(i);
        if (isWhitespace(c.unicode())) {
            if (!word.isEmpty()) {
                appendRaw(word, format);
                word.clear();
                // The space is held back with the format it was read in, and it outlives this
                // call, so it can join text from two elements. "a  b" in one format goes out as
                // "a" and then " b", which appendRaw joins to "a b".
                pendingSpace = format;
            } else if (!pendingSpace) {
                pendingSpace = format;
            }
            continue;
        }
        if (pendingSpace) {
            const Format space = *pendingSpace;
            pendingSpace.reset();
            // A space at the start of a block or after a hard break is dropped here.
            if (tail || lastRunIsText(runs)) {
                if (space == format)
                    word += QLatin1Char(' ');
                else
                    appendRaw(QStringLiteral(" "), space);
            }
        }
        word += c;
    }
    if (!word.isEmpty())
        appendRaw(word, format);
}

void Builder::appendBreak()
{
    const Inherited &s = state();
    if (s.hidden() || (s.marker && wordList))
        return;
    pendingSpace.reset();
    if (!kind) {
        kind = BlockKind::paragraph();
        blockAlign = s.align;
    }
    if (kind->isCodeBlock()) {
        appendRaw(QStringLiteral("\n"), Format{});
        return;
    }
    sealTail();
    runs.push_back(Inline::hardBreak());
}

// Nothing is flushed here. A block still open would land after the divider, so it has to be
// flushed before the call.
void Builder::appendDivider()
{
    Block block{BlockKind::divider()};
    block.list = currentListContext();
    blocks.push_back(std::move(block));
}

// Inside a table the image is set aside and the open text goes on; elsewhere the flush puts the
// text read so far ahead of the image.
void Builder::placeImage(BlockKind placed)
{
    if (table) {
        tableImages.push_back(Block{std::move(placed)});
        return;
    }
    flush();
    Block block{std::move(placed)};
    block.list = currentListContext();
    blocks.push_back(std::move(block));
}

void Builder::flush()
{
    pendingSpace.reset();
    sealTail();
    // A to-do left without text still gets an empty paragraph once the stack is shallower than its
    // depth. Until then kind stays unset and pendingTodo waits for text.
    if (!kind && pendingTodo && stack.size() < pendingTodoDepth)
        kind = BlockKind::paragraph();
    const auto reset = [this] {
        kind.reset();
        blockAlign.reset();
        runs.clear();
        wordList.reset();
        wordMarker.clear();
    };
    if (!kind) {
        reset();
        return;
    }
    if (!runs.empty() && runs.back().isHardBreak())
        runs.pop_back();
    if (kind->isCodeBlock()) {
        if (lastRunIsText(runs) && runs.back().text.endsWith(QLatin1Char('\n'))) {
            runs.back().text.chop(1);
            if (runs.back().text.isEmpty())
                runs.pop_back();
        }
    } else if (!state().preserveWhitespace && lastRunIsText(runs)) {
        QString &text = runs.back().text;
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        if (text.isEmpty())
            runs.pop_back();
    }
    if (table) {
        if (pendingTodo) {
            runs.insert(runs.begin(), Inline::run(*pendingTodo ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")));
            pendingTodo.reset();
        }
        if (table->cell) {
            TableCell &cell = *table->cell;
            if (blockAlign) {
                // Unaligned paragraphs record nothing until an aligned one comes; the gaps are
                // then filled so that indexes match. Two unaligned paragraphs and a third with an
                // alignment give none, none and that alignment. This has to run before the
                // paragraph is pushed.
                while (cell.alignments.size() < cell.paragraphs.size())
                    cell.alignments.push_back(std::nullopt);
                cell.alignments.push_back(blockAlign);
            }
            cell.paragraphs.push_back(runs);
            const CellLine line = cellLine(*kind);
            if (!(line.isPlain() && cell.lines.empty())) {
                while (cell.lines.size() + 1 < cell.paragraphs.size())
                    cell.lines.push_back(CellLine::paragraph());
                cell.lines.push_back(line);
            }
        } else if (!runs.empty()) {
            table->preamble.push_back(runs);
        }
        reset();
        return;
    }
    Block block{*kind};
    block.inlines = std::move(runs);
    if (kind->isHeading() || kind->isParagraph())
        block.textAlign = blockAlign;
    block.list = wordList ? std::optional<ListContext>(wordListContext(*wordList)) : currentListContext();
    if (kind->isParagraph() && pendingTodo) {
        // To-dos in a row share this level and with it one list ID. Any other block clears it, so
        // the next to-do starts a new list.
        if (!todoLevel)
            todoLevel = ListLevel(ListKind::task(), ID::make(), 1, JSONValue());
        std::vector<ListLevel> levels = block.list ? block.list->levels : std::vector<ListLevel>{};
        levels.push_back(*todoLevel);
        block.list = ListContext{std::move(levels), false, *pendingTodo};
    } else {
        todoLevel.reset();
    }
    pendingTodo.reset();
    // Blank paragraphs in a row shrink to one, unless they belong to a list.
    const bool drop = block.inlines.empty() && block.kind.isParagraph() && !block.list && !blocks.empty()
        && HTMLImport::isBlankParagraph(blocks.back());
    if (!drop)
        blocks.push_back(std::move(block));
    reset();
}

} // namespace tovra::htmlimport
