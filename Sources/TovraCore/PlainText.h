// Plain text of documents (kept for search and snippets) and the one-line note-list
// snippet. Pure functions; any thread; nothing fails.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QString>

#include <optional>

namespace tovra {

struct Block;

// The plain text of a document tree: text blocks one line each (empty ones too),
// picture and file names as lines, the whole trimmed. A document whose only child is a
// paper node gives the paper's own text.
QString plainText(const DocNode &document);

// The text a leaf without text children stands for: an image's "alt", an attachment's
// "filename" (empty when missing), empty for rules, contents blocks, task rows and
// event cards; absent for every other node type.
std::optional<QString> resourceLeafText(const DocNode &node);

// The plain text of blocks: text blocks, tables and process diagrams one line each
// (empty ones too); pictures, files and other atoms only when they have text; trimmed.
QString plainText(const std::vector<Block> &blocks);

namespace Snippet {

// White space runs become one space, the ends are trimmed; longer than maxLength
// user-perceived characters is cut to maxLength - 1 and "…" appended.
// A maxLength below 1 counts as 1.
QString make(const QString &text, qsizetype maxLength);

} // namespace Snippet

} // namespace tovra
