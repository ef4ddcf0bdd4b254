// Reading clipboard data into blocks: the application's fragment and plain text, and the
// plain-text form of copied blocks. HTML, Markdown, spreadsheet cells, pictures and files
// are not read yet. Pure functions; main thread (they read QMimeData).
#pragma once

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
// One paragraph per line; always a fragment.
Fragment fromPlainText(const QString &text);
// Indented per list depth, "• " before bullet items, the number and ". " before numbered
// items, "> " per quote level; atoms give their own text.
QString plainText(const Fragment &fragment);
QString plainText(const std::vector<Block> &blocks, bool closedEnd);
// Task references as paragraphs of their text, for the forms other programs read.
std::vector<Block> resolvingTasks(std::vector<Block> blocks);
// A fragment from the data, trying fragment then plain text with `preferring` first;
// nothing when nothing is usable.
std::optional<Fragment> read(const QMimeData &data, const QString &preferring);

} // namespace tovra::Clipboard
