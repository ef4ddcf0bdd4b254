/*
 * Turns text that is already decoded into a title and a list of blocks, with one route per source
 * format. Markdown and HTML go through their own parsers, and the code here then decides which
 * heading becomes the title. Plain text maps line by line, and PDF text is first rebuilt into
 * paragraphs from line lengths and end punctuation. The routes share small helpers and no state.
 * Except for PDF, a result has at least one block, an empty paragraph if need be.
 */
#include "TovraImportFormats/NoteFileConversion.h"

#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkdownImport.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace tovra::NoteFileConversion {

namespace {

constexpr qsizetype kConversionMaxTitleCharacters = 4000;

// A level-1 heading inside a list item doesn't count as a title, because taking it out would take
// away a list item.
bool isConversionTitleHeading(const Block &block) { return block.kind.headingLevel() == 1 && !block.list; }

std::vector<Block> withEmptyParagraph(std::vector<Block> blocks)
{
    if (blocks.empty())
        blocks.emplace_back();
    return blocks;
}

// Grapheme clusters ("characters" as a reader counts them) of a text.
std::vector<QStringView> conversionCharacters(QStringView text)
{
    std::vector<QStringView> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        out.push_back(text.sliced(from, finder.position() - from));
        from = finder.position();
    }
    return out;
}

// With the default of -1 the count never equals stopAfter, so the whole text is counted. A
// positive value ends the walk early, which keeps a length check cheap on a very long text.
qsizetype conversionCharacterCount(QStringView text, qsizetype stopAfter = -1)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        if (++n == stopAfter)
            break;
    return n;
}

// Finds the title element by plain search in the source, without parsing the page. A missing
// opening tag, ">" or closing tag gives none, as does a title over 4,000 characters or one of
// white space alone; the caller then falls back to a heading or the file's title.
std::optional<QString> conversionPageTitle(const QString &html)
{
    const qsizetype open = html.indexOf(QLatin1String("<title"), 0, Qt::CaseInsensitive);
    if (open < 0)
        return std::nullopt;
    const qsizetype gt = html.indexOf(QLatin1Char('>'), open + 6);
    if (gt < 0)
        return std::nullopt;
    const qsizetype close = html.indexOf(QLatin1String("</title"), gt + 1, Qt::CaseInsensitive);
    if (close < 0)
        return std::nullopt;
    QString raw = html.sliced(gt + 1, close - gt - 1);
    if (conversionCharacterCount(raw, kConversionMaxTitleCharacters + 1) > kConversionMaxTitleCharacters)
        return std::nullopt;
    // Title text can't hold elements, so "<" is escaped first: in "Using <b> well" the "<b>" stays
    // text when the paragraph is parsed. "&" is left alone, so that character references are still
    // read.
    raw.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    const std::vector<Block> blocks = HTMLImport::blocks(QStringLiteral("<p>") + raw + QStringLiteral("</p>"));
    const QString title = blocks.empty() ? QString() : blocks.front().plainText();
    // Each run of white space, line breaks included, becomes one space and the ends are dropped: a
    // title broken over two indented lines comes out as one line.
    const QString joined = title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

Note noteFromHTML(const QString &html, std::vector<Block> blocks, const QString &fallbackTitle)
{
    const std::optional<QString> pageTitle = conversionPageTitle(html);
    Note note;
    if (!blocks.empty() && isConversionTitleHeading(blocks.front())) {
        const QString heading = blocks.front().plainText();
        // The heading is removed only when it would repeat the title. With page title "Shop" and
        // heading "Prices" the note is called "Shop" and keeps "Prices" as its first block; if
        // both say "Prices", or there is no page title, the heading moves into the title.
        if (pageTitle && *pageTitle != heading) {
            note.title = *pageTitle;
        } else {
            note.title = heading;
            blocks.erase(blocks.begin());
        }
    } else {
        note.title = pageTitle.value_or(fallbackTitle);
    }
    note.blocks = withEmptyParagraph(std::move(blocks));
    return note;
}

bool isPageLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == 0x0B || u == 0x0C || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedHorizontally(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

// A cluster of several code points, such as a letter with a combining accent, has no single case
// property, so it is compared with its own case mappings. The second comparison rules out
// characters without case, which equal both mappings.
bool isLowercaseCharacter(QStringView character)
{
    const QList<uint> scalars = character.toUcs4();
    if (scalars.size() == 1)
        return QChar::isLower(scalars.front());
    const QString text = character.toString();
    return text == text.toLower() && text != text.toUpper();
}

bool endsParagraphCharacter(QStringView character)
{
    static const QString closers = QStringLiteral(".!?:;\"\u201D)");
    return character.size() == 1 && closers.contains(character.front());
}

void pageParagraphs(const QString &page, QStringList &out)
{
    QStringList lines;
    qsizetype from = 0;
    // Runs one step past the last character, so the text after the last break, or a page without
    // breaks, is taken as a line too.
    for (qsizetype i = 0; i <= page.size(); ++i) {
        if (i < page.size() && !isPageLineBreak(page[i]))
            continue;
        lines.push_back(trimmedHorizontally(QStringView(page).sliced(from, i - from)));
        from = i + 1;
    }
    std::vector<qsizetype> lengths;
    // Holds views into the strings of `lines`, so that list must not change until the joining loop
    // is done.
    std::vector<std::vector<QStringView>> characters(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        characters[i] = conversionCharacters(lines[i]);
        if (!characters[i].empty())
            lengths.push_back(qsizetype(characters[i].size()));
    }
    double threshold = 0;
    if (!lengths.empty()) {
        std::sort(lengths.begin(), lengths.end());
        const std::size_t n = lengths.size();
        // A line counts as short below 0.8 of the upper-quartile length, measured per page without
        // empty lines. Lengths 40, 60, 70 and 80 pick index 3, so 80, and a threshold of 64. The
        // upper quartile stands for a full line even if a page has many short ones.
        threshold = 0.8 * double(lengths[std::min(3 * n / 4, n - 1)]);
    }
    QString current;
    const auto finish = [&] {
        const QString paragraph = trimmedHorizontally(current);
        if (!paragraph.isEmpty())
            out.push_back(paragraph);
        current.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const std::vector<QStringView> &chars = characters[i];
        // A line that is empty after trimming ends the paragraph whatever its length or
        // punctuation.
        if (chars.empty()) {
            finish();
            continue;
        }
        if (current.isEmpty()) {
            // The hyphen goes only if the next line starts in lower case: "exam-" and "ple" give
            // "example", while "Anglo-" and "Saxon" are joined with a space and keep it.
            current = line;
        } else if (current.endsWith(QLatin1Char('-')) && isLowercaseCharacter(chars.front())) {
            current.chop(1);
            current += line;
        } else {
            current += QLatin1Char(' ');
            current += line;
        }
        // Both signs are needed. A full-width line that ends in a full stop may just be a sentence
        // ending at the margin, and a short line without closing punctuation may go on below.
        if (endsParagraphCharacter(chars.back()) && double(chars.size()) < threshold)
            finish();
    }
    finish();
}

} // namespace

Note markdown(const QString &source, const QString &fallbackTitle)
{
    std::vector<Block> blocks = MarkdownImport::parse(source, 5);
    // Keeps a source with visible text from becoming an empty note when the parser returns
    // nothing.
    if (blocks.empty() && !source.trimmed().isEmpty())
        return text(source, fallbackTitle);
    Note note{fallbackTitle, {}};
    bool promote = false;
    if (!blocks.empty() && isConversionTitleHeading(blocks.front())) {
        note.title = blocks.front().plainText();
        blocks.erase(blocks.begin());
        // Looks at what is left after the title heading has been taken out. "# A", "## B", "### C"
        // give title A with B at level 1 and C at level 2; a further "# D" leaves all levels as
        // they are.
        promote = std::none_of(blocks.begin(), blocks.end(),
                               [](const Block &b) { return b.kind.headingLevel() == 1; });
    }
    for (Block &block : blocks) {
        const std::optional<std::int64_t> level = block.kind.headingLevel();
        if (!level)
            continue;
        const std::int64_t moved = promote ? *level - 1 : *level;
        // The clamp brings level 5 down to 4 when nothing is promoted; a promoted level 5 arrives
        // at 4 by itself.
        block.kind = BlockKind::heading(std::clamp<std::int64_t>(moved, 1, 4));
    }
    note.blocks = withEmptyParagraph(Blocks::canonicalize(blocks));
    return note;
}

Note text(const QString &source, const QString &fallbackTitle)
{
    QString normalized = source;
    // The pair has to go first. If single "\r" were replaced before it, each "\r\n" would turn
    // into two line breaks and give an extra empty paragraph.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Note note{fallbackTitle, {}};
    for (const QString &line : normalized.split(QLatin1Char('\n'))) {
        Block block;
        if (!line.isEmpty())
            block.inlines.push_back(Inline::run(line));
        note.blocks.push_back(std::move(block));
    }
    // Stops at one block, so a source of nothing but line breaks gives a single empty paragraph.
    // Empty lines between others stay.
    while (note.blocks.size() > 1 && note.blocks.back().inlines.empty())
        note.blocks.pop_back();
    note.blocks = withEmptyParagraph(std::move(note.blocks));
    return note;
}

Note html(const QString &source, const QString &fallbackTitle)
{
    return noteFromHTML(source, HTMLImport::blocks(source), fallbackTitle);
}

Note html(const QString &source, const QString &fallbackTitle,
          const std::function<std::optional<BlockKind>(const QString &)> &images,
          const std::function<std::optional<QString>(const QString &)> &links)
{
    return noteFromHTML(source, HTMLImport::blocksFromFile(source, images, links), fallbackTitle);
}

// Unlike the other conversions this adds no empty paragraph, so an empty block list tells the
// caller that the pages held no text.
Note pdf(const QStringList &pages, const QString &fallbackTitle)
{
    Note note{fallbackTitle, {}};
    for (const QString &paragraph : pdfParagraphs(pages)) {
        Block block;
        block.inlines.push_back(Inline::run(paragraph));
        note.blocks.push_back(std::move(block));
    }
    return note;
}

QStringList pdfParagraphs(const QStringList &pages)
{
    QStringList out;
    for (const QString &page : pages)
        pageParagraphs(page, out);
    return out;
}

} // namespace tovra::NoteFileConversion
