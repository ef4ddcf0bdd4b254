// Reading clipboard data into blocks: the application's fragment, HTML, spreadsheet cells,
// tab-separated tables, Markdown and plain text (the readers are `PasteReader`'s), and the
// plain-text form of copied blocks. Files and pictures are `ClipboardResources`'. RTF is
// neither read nor written. Pure functions; main thread (they read QMimeData).
#pragma once

#include "TovraMarkup/HTMLImport.h"
#include "TovraText/FragmentCodec.h"

#include <QtCore/QStringList>

#include <optional>

class QMimeData;

namespace tovra::Clipboard {

using Fragment = FragmentCodec::Fragment;

QString fragmentType();
inline constexpr const char *htmlType = "text/html";
inline constexpr const char *plainType = "text/plain";
inline constexpr const char *uriListType = "text/uri-list";
// PNG, JPEG, HEIC, GIF, WebP, TIFF, in that order.
const QStringList &imageTypes();

// The fragment format by its rules; a foreign fragment's task records are not read.
std::optional<Fragment> decode(const QByteArray &data);
// One paragraph per line, web addresses linked; always a fragment.
Fragment fromPlainText(const QString &text);
// One line per block: four spaces per list level beyond the first, then "• ", the item's
// number (counted per list), "☐ " or "☑ ", "> ", or two spaces for a continuation; atoms
// give their own text. A lone table is its tab-separated rows; part of one paragraph is
// just its text.
QString plainText(const Fragment &fragment);
QString plainText(const std::vector<Block> &blocks, bool closedEnd);
// Task references as paragraphs of their text, for the forms other programs read.
std::vector<Block> resolvingTasks(std::vector<Block> blocks);
// A fragment from the data: with `interpretMarkdown`, spreadsheet cells first; then the
// fragment, HTML and plain text (tables and Markdown with `interpretMarkdown`), `preferring`
// first. Pictures of pasted HTML are decided by `images`. Nothing when no type gives blocks.
std::optional<Fragment> read(const QMimeData &data, const QString &preferring, bool interpretMarkdown = false,
                             const HTMLImport::ImagePolicy &images = {});

} // namespace tovra::Clipboard
