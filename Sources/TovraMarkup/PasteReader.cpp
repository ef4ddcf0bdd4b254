/*
 * Turns copied strings into blocks, with separate entry points for spreadsheet data, HTML and
 * text. What the HTML and Markdown parsers return is cleaned afterwards by sanitized, while
 * tab-separated and plain text is cleaned before it is read. Both sanitized and linkedInlines
 * build their runs through appendPieces, so line breaks come out the same on either path. The
 * spreadsheet and HTML readers give none for input they can't use, leaving the caller to try
 * another; fromText has no such outcome, as it ends in fromPlainText.
 */
#include "TovraMarkup/PasteReader.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraCore/TabularText.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraMarkup/MarkdownImport.h"

namespace tovra::PasteReader {

namespace {

constexpr QChar lineSeparator(0x2028);

// Text cut at U+2028 into runs carrying `model`'s marks, link and colours, with hard breaks
// between the pieces; empty pieces dropped.
void appendPieces(std::vector<Inline> &out, const QString &text, const Inline &model, bool split = true)
{
    const QStringList pieces = split ? text.split(lineSeparator) : QStringList{text};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The break goes in before the empty check, so blank pieces still count as lines: "a", two
        // U+2028 and "b" give a, break, break, b.
        if (i > 0)
            out.push_back(Inline::hardBreak());
        if (pieces[i].isEmpty())
            continue;
        // Neighbours that look alike are one run, as the document keeps them.
        if (i == 0 && !out.empty() && !out.back().isHardBreak() && out.back().marks == model.marks
            && out.back().link == model.link && out.back().colors == model.colors) {
            out.back().text += pieces[i];
            continue;
        }
        // Pieces after the first always follow a hard break, so only the first could have joined
        // an earlier run.
        Inline run = model;
        run.kind = Inline::Kind::text;
        run.text = pieces[i];
        out.push_back(std::move(run));
    }
}

// Code keeps its line feeds inside its text, as the document stores it.
std::vector<Inline> sanitizedRuns(const std::vector<Inline> &runs, bool code = false)
{
    std::vector<Inline> out;
    for (const Inline &run : runs) {
        if (run.isHardBreak()) {
            out.push_back(run);
            continue;
        }
        // Without splitting, a U+2028 inside code also stays in the text instead of becoming a
        // hard break.
        if (code) {
            appendPieces(out, TextSanitizer::sanitize(run.text), run, false);
            continue;
        }
        // Line feeds that remain after cleaning become U+2028, so one split handles both kinds of
        // break.
        QString text = TextSanitizer::sanitize(run.text);
        text.replace(QLatin1Char('\n'), lineSeparator);
        appendPieces(out, text, run);
    }
    return out;
}

Block tableBlock(TableData table)
{
    Block block;
    block.kind = BlockKind::table(std::move(table));
    return block;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

std::optional<QString> usableHTML(const Offer &offer)
{
    // HTML over the limit counts as not offered at all, so the spreadsheet readers can still go by
    // the types, the RTF and the plain text.
    if (!offer.html || offer.html->size() > maxHTMLLength)
        return std::nullopt;
    return offer.html;
}

} // namespace

std::vector<Inline> linkedInlines(const QString &line)
{
    std::vector<Inline> out;
    const Inline plain = Inline::run(QString());
    qsizetype position = 0;
    for (const LinkPolicy::DetectedLink &link : LinkPolicy::detectLinks(line)) {
        // A detected link that overlaps the one before, is empty or runs past the line is skipped
        // without losing text: position stays put, so its characters come out in the next plain
        // stretch.
        if (link.location < position || link.length <= 0 || link.location + link.length > line.size())
            continue;
        appendPieces(out, line.mid(position, link.location - position), plain);
        appendPieces(out, line.mid(link.location, link.length), Inline::run(QString(), {}, link.href));
        position = link.location + link.length;
    }
    appendPieces(out, line.mid(position), plain);
    return out;
}

Result fromPlainText(const QString &text)
{
    const QString clean = TextSanitizer::sanitize(text);
    QStringList lines = clean.split(QLatin1Char('\n'));
    Result result;
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped as the mark of a closed end.
    // Empty text is a single line and stays as one empty paragraph.
    if (lines.size() >= 2 && lines.back().isEmpty()) {
        lines.removeLast();
        result.closedEnd = true;
    }
    for (const QString &line : lines) {
        Block block;
        block.inlines = linkedInlines(line);
        result.blocks.push_back(std::move(block));
    }
    return result;
}

std::vector<Block> sanitized(std::vector<Block> blocks)
{
    for (Block &block : blocks) {
        block.inlines = sanitizedRuns(block.inlines, block.kind.isCodeBlock());
        if (TableData *table = block.kind.tableData())
            for (auto &row : table->rows)
                for (TableCell &cell : row)
                    for (auto &paragraph : cell.paragraphs)
                        paragraph = sanitizedRuns(paragraph);
    }
    return blocks;
}

std::optional<std::vector<Block>> spreadsheetBlocks(const Offer &offer)
{
    const std::optional<QString> html = usableHTML(offer);
    if (!TabularText::fromSpreadsheet(offer.types, html, offer.rtf) || !offer.plain)
        return std::nullopt;
    // The plain text must form a grid even when the HTML is used in the end, so HTML alone never
    // makes a spreadsheet paste.
    auto grid = TabularText::table(TextSanitizer::sanitize(*offer.plain), true);
    if (!grid)
        return std::nullopt;
    // The HTML's table is preferred, but only when it is the sole block; anything beside it, or no
    // table, falls back to the plain grid.
    if (html && !HTMLImport::isCocoaHTML(*html)) {
        std::vector<Block> fromHTML = sanitized(HTMLImport::blocks(*html, std::nullopt, false));
        if (fromHTML.size() == 1 && fromHTML.front().kind.tableData())
            return fromHTML;
    }
    return std::vector<Block>{tableBlock(std::move(*grid))};
}

std::optional<QString> spreadsheetCell(const Offer &offer)
{
    if (!TabularText::fromSpreadsheet(offer.types, usableHTML(offer), offer.rtf) || !offer.plain)
        return std::nullopt;
    const QString &text = *offer.plain;
    // Only line breaks are trimmed, not spaces: "42\r\n" gives "42". Text of nothing but breaks
    // ends with from equal to to, and so as an empty cell, which is refused below.
    qsizetype from = 0, to = text.size();
    while (from < to && isLineBreak(text[from]))
        ++from;
    while (to > from && isLineBreak(text[to - 1]))
        --to;
    const QString cell = TextSanitizer::sanitize(text.mid(from, to - from));
    // A tab or an inner line break means more than one cell may have been copied.
    if (cell.isEmpty() || cell.contains(QLatin1Char('\t')) || std::any_of(cell.begin(), cell.end(), isLineBreak))
        return std::nullopt;
    return cell;
}

QString refusedText(const MarkupImportError &error)
{
    return error.userText(QStringLiteral("the pasted text")) + QStringLiteral(" It came in as plain text.");
}

std::optional<Result> fromHTML(const QString &html, const HTMLImport::ImagePolicy &images, QString *refused)
{
    if (HTMLImport::isCocoaHTML(html))
        return std::nullopt;
    std::vector<Block> read;
    try {
        // Thrown inside the try so that this limit and the reader's own errors share one handler,
        // which fills in refused. The other ways to none leave refused untouched.
        if (html.size() > maxHTMLLength)
            throw MarkupImportError(HTMLImport::maxInputLength, MarkupImportError::Unit::characters);
        read = HTMLImport::read(html, std::nullopt, true, images);
    } catch (const MarkupImportError &error) {
        if (refused)
            *refused = refusedText(error);
        return std::nullopt;
    }
    std::vector<Block> blocks = sanitized(std::move(read));
    if (blocks.empty())
        return std::nullopt;
    return Result{std::move(blocks), false};
}

Result fromText(const QString &text, bool interpretMarkdown, QString *refused)
{
    if (interpretMarkdown) {
        // Tables are tried before Markdown, and one is reported as closed whether or not the text
        // ends in a line feed.
        if (auto table = TabularText::table(TextSanitizer::sanitize(text), false))
            return Result{{tableBlock(std::move(*table))}, true};
        // Judged by its first 65536 units, oversized Markdown goes to plain text without reaching
        // the Markdown parser.
        if (text.size() > MarkdownImport::maxInputLength && MarkdownImport::looksLikeMarkdown(text.left(65536))) {
            if (refused)
                *refused = refusedText(MarkupImportError(MarkdownImport::maxInputLength,
                                                         MarkupImportError::Unit::characters));
            return fromPlainText(text);
        }
        if (MarkdownImport::looksLikeMarkdown(text)) {
            std::vector<Block> blocks = sanitized(MarkdownImport::blocks(text));
            // Markdown that yields no blocks falls through to plain text, so the paste is not
            // lost.
            if (!blocks.empty())
                return Result{std::move(blocks), text.endsWith(QLatin1Char('\n'))};
        }
    }
    return fromPlainText(text);
}

} // namespace tovra::PasteReader
