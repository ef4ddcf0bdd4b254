// Markdown read into blocks: ATX headings, lists nested by columns, task items, fenced and
// indented code, pipe tables, quotes and alerts, thematic breaks, and inline emphasis, code,
// links and line-break tags. Every line break inside a paragraph is a hard break; raw HTML
// other than <br> stays text. Past the cap, nothing (or MarkupImportError from `read`); pure and
// callable from any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QStringList>

namespace tovra {

struct MarkdownImport {
    // The longest text read, in UTF-16 code units.
    static constexpr qsizetype maxInputLength = 4194304;

    // The blocks of a Markdown text, headings at most level 4, canonicalised.
    static std::vector<Block> blocks(const QString &text);
    // As `blocks`, for a paste or an import that says why it read nothing: throws
    // MarkupImportError past the cap.
    static std::vector<Block> read(const QString &text);
    // The block pass alone, with the given deepest heading level; not canonicalised.
    static std::vector<Block> parse(const QString &text, int maxHeading);

    // Whether pasted plain text reads as Markdown.
    static bool looksLikeMarkdown(const QString &text);

    // A code block's language named by `word` (a fence's info word, an HTML class or attribute),
    // lower-cased: 1 to 32 user-perceived characters, each a letter, a number or one of
    // "+", "#", "-", "_", "."; none otherwise.
    static std::optional<QString> codeLanguage(const QString &word);

    struct InlineParser {
        // The runs of one line.
        static std::vector<Inline> runs(const QString &line);
        // Whether a delimiter beside this user-perceived character has it as it has a letter:
        // neither white space nor punctuation. Empty text is neither.
        static bool flanksAsWord(QStringView character);
    };
};

} // namespace tovra
