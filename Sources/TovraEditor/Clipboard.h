// Reading clipboard data into blocks: the application's fragment, HTML, spreadsheet cells,
// tab-separated tables, Markdown and plain text (the readers are `PasteReader`'s), and the
// plain-text form of copied blocks, and rich documents turned into blocks. Files and pictures
// are `ClipboardResources`'. RTF is neither read nor written. Pure functions; main thread
// (they read QMimeData and QTextDocument).
#pragma once

#include "TovraMarkup/HTMLImport.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraText/FragmentCodec.h"

#include <QtCore/QStringList>

#include <map>
#include <optional>

class QColor;
class QMimeData;
class QTextDocument;

namespace tovra {
struct IncomingResource;
}

namespace tovra::Clipboard {

// Copied blocks with the records of the tasks their task rows refer to, by task id.
struct Fragment : FragmentCodec::Fragment {
    std::map<QString, TaskRecord> tasks;

    Fragment() = default;
    Fragment(std::vector<Block> blocks, bool closedEnd, std::map<QString, TaskRecord> tasks = {})
        : FragmentCodec::Fragment{std::move(blocks), closedEnd}, tasks(std::move(tasks))
    {
    }
    Fragment(FragmentCodec::Fragment base) : FragmentCodec::Fragment(std::move(base)) {}

    friend bool operator==(const Fragment &a, const Fragment &b)
    {
        return a.blocks == b.blocks && a.closedEnd == b.closedEnd && a.tasks == b.tasks;
    }
};


QString fragmentType();
inline constexpr const char *htmlType = "text/html";
inline constexpr const char *plainType = "text/plain";
inline constexpr const char *uriListType = "text/uri-list";
// PNG, JPEG, HEIC, GIF, WebP, TIFF, in that order.
const QStringList &imageTypes();
// The data's RTF ("text/rtf", else "application/rtf"), for the spreadsheet check.
std::optional<QByteArray> rtf(const QMimeData &data);

// The fragment format by its rules, with its task records (bad records are dropped one by one).
std::optional<Fragment> decode(const QByteArray &data);
// Absent only when the JSON writer fails.
std::optional<QByteArray> encode(const Fragment &fragment);
// The "tasks" object: title, status, flag and due of each record; nothing else travels.
JSONValue encodeTasks(const std::map<QString, TaskRecord> &tasks);
// Never fails: what can't be read is dropped. Records carry only what the object holds, made
// at `now`.
std::map<QString, TaskRecord> decodeTasks(const JSONValue *tasks, Instant now = Instant::now());
// One paragraph per line, web addresses linked; always a fragment.
Fragment fromPlainText(const QString &text);
// One line per block: four spaces per list level beyond the first, then "• ", the item's
// number (counted per list), "☐ " or "☑ ", "> ", or two spaces for a continuation; atoms
// give their own text. A lone table is its tab-separated rows; part of one paragraph is
// just its text.
QString plainText(const Fragment &fragment);
QString plainText(const std::vector<Block> &blocks, bool closedEnd);
// Task references as paragraphs: "☑ " or "☐ " and the record's export text ("Task" without a
// record), for the forms other programs read. The task map empties once anything was resolved.
Fragment resolvingTasks(Fragment fragment);
// A link as one linked paragraph: the fragment, HTML and, as plain text, the address itself.
// An empty `text` labels the link with its address. A flavour that can't be made is left out.
void writeLink(const QString &text, const QString &href, QMimeData &data);
// A fragment from the data: with `interpretMarkdown`, spreadsheet cells first; then the
// fragment, HTML and plain text (tables and Markdown with `interpretMarkdown`), `preferring`
// first. Pictures of pasted HTML are decided by `images`. Nothing when no type gives blocks.
// A type past its reader's limit leaves the sentence that says so in `refused`.
std::optional<Fragment> read(const QMimeData &data, const QString &preferring, bool interpretMarkdown = false,
                             const HTMLImport::ImagePolicy &images = {},
                             QString *refused = nullptr);

// A rich document as blocks: one block per paragraph, lists rebuilt from its text lists,
// bold text set at least 1.15 times `baseSize` points as a heading, marks, links and colours
// that carry meaning. Only the objects whose document position is in `resources` become
// blocks, of the kind given there. Fonts, sizes, spacing and indents are dropped. A document
// whose last paragraph is empty ends closed; an empty document gives no blocks.
Fragment fromAttributedString(const QTextDocument &document, double baseSize,
                              const std::map<int, BlockKind> &resources = {});
// The blocks alone, for documents imported as notes (which pass 12 points).
std::vector<Block> blocksFromDocument(const QTextDocument &document, double baseSize,
                                      const std::map<int, BlockKind> &resources = {});
// The document's pictures with non-empty data, by document position in text order: the
// bytes under their file name, typed by its extension (decoded-only images as PNG).
std::vector<std::pair<int, IncomingResource>> documentAttachments(const QTextDocument &document);
// "#RRGGBB" of an opaque colour in sRGB; nothing for translucent or unconvertible colours.
std::optional<QString> hex(const QColor &color);

} // namespace tovra::Clipboard
