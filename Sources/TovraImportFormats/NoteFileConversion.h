// The content of one imported file turned into one note: plain text, Markdown, HTML and the
// text of PDF pages each become a title and blocks. Reads no files and touches no store; the
// file's bytes become text through NoteFileImport::decode first. Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tovra::NoteFileConversion {

struct Note {
    QString title;
    std::vector<Block> blocks;
    friend bool operator==(const Note &, const Note &) = default;
};

// Markdown with headings up to level 5; a first level-1 heading becomes the title and, unless
// another level-1 heading follows, the rest move up a level (clamped to 1...4). Text the
// parser makes nothing of (or past its cap) comes in as plain lines.
Note markdown(const QString &text, const QString &fallbackTitle);
// One paragraph per line, as written; trailing empty lines dropped.
Note text(const QString &text, const QString &fallbackTitle);
// HTML; the page's title element or a first level-1 heading gives the title.
Note html(const QString &text, const QString &fallbackTitle);
// An HTML file: pictures by source through `images`, link targets rewritten by `links`.
Note html(const QString &text, const QString &fallbackTitle,
          const std::function<std::optional<BlockKind>(const QString &)> &images,
          const std::function<std::optional<QString>(const QString &)> &links);
// One paragraph block per paragraph of the pages; no blocks when there is no text.
Note pdf(const QStringList &pages, const QString &fallbackTitle);
// Page text rejoined into paragraphs: lines joined, hyphenation undone before a lower-case
// start, a short line ending in closing punctuation ends a paragraph; never across pages.
QStringList pdfParagraphs(const QStringList &pages);

} // namespace tovra::NoteFileConversion
