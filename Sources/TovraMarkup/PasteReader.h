// Reading what another program copied into blocks: spreadsheet cells, tab-separated tables,
// Markdown, HTML and plain text with its web addresses linked, every text cleaned. Works on
// the strings a clipboard offers, never on the clipboard itself, so any caller (and the
// fuzzer) can feed it. Limits hold before parsing. Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraMarkup/MarkupImportError.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra::PasteReader {

// The longest HTML read, in UTF-16 units.
inline constexpr qsizetype maxHTMLLength = 67108864;

struct Result {
    std::vector<Block> blocks;
    bool closedEnd = false;
    friend bool operator==(const Result &, const Result &) = default;
};

// What the clipboard offers, as far as these readers look.
struct Offer {
    QStringList types;
    std::optional<QString> html;
    std::optional<QString> plain;
    std::optional<QByteArray> rtf;
};

// A line of plain text as runs, with hard breaks at U+2028 and detected links.
std::vector<Inline> linkedInlines(const QString &line);
// One paragraph per line; a final line feed closes the fragment.
Result fromPlainText(const QString &text);
// Every run cleaned and cut at line breaks into runs and hard breaks, in table cells too.
std::vector<Block> sanitized(std::vector<Block> blocks);
// A spreadsheet's copied range as one table block; none when it isn't one.
std::optional<std::vector<Block>> spreadsheetBlocks(const Offer &offer);
// A single copied spreadsheet cell's text.
std::optional<QString> spreadsheetCell(const Offer &offer);
// HTML other programs copied; none when too long, written by the system's converter or empty.
// HTML past a limit leaves, in `refused`, the sentence that says so.
std::optional<Result> fromHTML(const QString &html, const HTMLImport::ImagePolicy &images = {},
                               QString *refused = nullptr);
// Plain text; with `interpretMarkdown`, tab-separated tables and Markdown first. Markdown past
// its reader's limit comes as plain text, with the sentence that says so in `refused`.
Result fromText(const QString &text, bool interpretMarkdown, QString *refused = nullptr);
// What a paste past a reader's limit says: "Couldn't import the pasted text: it is larger than
// <limit>. It came in as plain text."
QString refusedText(const MarkupImportError &error);

} // namespace tovra::PasteReader
