/*
 * Turns clipboard data into fragments of blocks, and fragments back into forms for the clipboard.
 * read tries the types in order and stops at the first that yields a fragment, while decode and
 * encode handle the application's own format, with task records beside the blocks. closedEnd tells
 * whether the last paragraph is complete, which plainText shows as a trailing terminator.
 * plainText leaves task rows without text, so resolvingTasks has to run first if their titles are
 * wanted.
 */
#include "TovraEditor/Clipboard.h"

#include "TovraCore/TabularText.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/PasteReader.h"
#include "TovraTasks/TaskClipboardCodec.h"
#include "TovraText/Projection.h"

#include <QtCore/QHash>
#include <QtCore/QMimeData>

namespace tovra::Clipboard {

QString fragmentType()
{
    return FragmentCodec::typeIdentifier();
}

const QStringList &imageTypes()
{
    static const QStringList types{QStringLiteral("image/png"),  QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/heic"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp"), QStringLiteral("image/tiff")};
    return types;
}

std::optional<QByteArray> rtf(const QMimeData &data)
{
    for (const char *type : {"text/rtf", "application/rtf"})
        if (data.hasFormat(QLatin1String(type)))
            return data.data(QLatin1String(type));
    return std::nullopt;
}

std::optional<Fragment> decode(const QByteArray &data)
{
    JSONValue tasks;
    auto decoded = FragmentCodec::decode(data, &tasks);
    if (!decoded)
        return std::nullopt;
    // The records are made at the time of decoding, since decodeTasks gets no `now` here.
    return Fragment(std::move(decoded->blocks), decoded->closedEnd, decodeTasks(&tasks));
}

std::optional<QByteArray> encode(const Fragment &fragment)
{
    const JSONValue tasks = encodeTasks(fragment.tasks);
    return FragmentCodec::encode(fragment.blocks, fragment.closedEnd, &tasks);
}

JSONValue encodeTasks(const std::map<QString, TaskRecord> &tasks)
{
    return TaskClipboardCodec::encode(tasks);
}

std::map<QString, TaskRecord> decodeTasks(const JSONValue *tasks, Instant now)
{
    return TaskClipboardCodec::decode(tasks, now);
}

Fragment fromPlainText(const QString &plain)
{
    PasteReader::Result read = PasteReader::fromPlainText(plain);
    return Fragment(std::move(read.blocks), read.closedEnd);
}

QString plainText(const Fragment &fragment)
{
    return plainText(fragment.blocks, fragment.closedEnd);
}

QString plainText(const std::vector<Block> &blocks, bool closedEnd)
{
    const auto text = [](const Block &block) {
        // Line separators inside a block become terminators, so a block with a soft break gives
        // two lines, and the list prefix goes before the first of them.
        QString out = block.kind.taskBlock() ? QString() : block.copiedText();
        out.replace(QChar(Projection::lineSeparator), QChar(Projection::terminator));
        return out;
    };
    // A lone table goes as tab-separated rows; part of one paragraph as just its text.
    if (blocks.size() == 1) {
        // Tested before closedEnd, so a lone table is written as rows whether or not the fragment
        // is closed.
        if (const TableData *table = blocks.front().kind.tableData())
            return TabularText::text(*table);
        if (!closedEnd)
            return text(blocks.front());
    }
    QStringList lines;
    QHash<QString, std::int64_t> numbers;
    for (const Block &block : blocks) {
        QString prefix;
        const auto &levels = block.levels();
        if (!levels.empty()) {
            prefix = QString((levels.size() - 1) * 4, QLatin1Char(' '));
            const ListLevel &level = levels.back();
            if (block.list->continuation) {
                prefix += QStringLiteral("  ");
            } else {
                switch (level.kind.tag()) {
                case ListKind::Tag::bullet: prefix += QStringLiteral("• "); break;
                case ListKind::Tag::ordered: {
                    // Counted by listID across the blocks: a list starting at 3 gives 3, then 4,
                    // even with a nested list in between. Continuations don't reach this and use
                    // up no number.
                    const std::int64_t n =
                        numbers.contains(level.listID) ? numbers.value(level.listID) + 1 : level.start;
                    numbers.insert(level.listID, n);
                    prefix += QString::number(n) + QStringLiteral(". ");
                    break;
                }
                case ListKind::Tag::task:
                    prefix += block.list->checked ? QStringLiteral("☑ ") : QStringLiteral("☐ ");
                    break;
                case ListKind::Tag::quote: prefix += QStringLiteral("> "); break;
                default: break;
                }
            }
        }
        lines << prefix + text(block);
    }
    QString out = lines.join(QChar(Projection::terminator));
    // Blocks "a" and "b" give two lines; closed, the second also ends in a terminator.
    if (closedEnd)
        out += QChar(Projection::terminator);
    return out;
}

Fragment resolvingTasks(Fragment fragment)
{
    bool resolved = false;
    for (Block &b : fragment.blocks) {
        const TaskBlock *task = b.kind.taskBlock();
        if (!task)
            continue;
        // Without the task's record the row reads as an open task.
        const auto record = fragment.tasks.find(task->taskID);
        const bool found = record != fragment.tasks.end();
        const bool done = found && record->second.status == TaskStatus::completed;
        const QString text = (done ? QStringLiteral("☑ ") : QStringLiteral("☐ "))
            + (found ? record->second.exportText() : QStringLiteral("Task"));
        // The row becomes an ordinary paragraph, so its anchor, collapsed state and alignment are
        // reset. Its list position is kept, and plainText will put that list's marker before the
        // box.
        b.kind = BlockKind::paragraph();
        b.anchorID.reset();
        b.collapsed = false;
        b.textAlign.reset();
        b.inlines = {Inline::run(text)};
        resolved = true;
    }
    // Once a row has been resolved the records are dropped; a fragment without task rows keeps its
    // map as it was.
    if (resolved)
        fragment.tasks.clear();
    return fragment;
}

std::optional<Fragment> read(const QMimeData &data, const QString &preferring, bool interpretMarkdown,
                             const HTMLImport::ImagePolicy &images, QString *refused)
{
    const QString html = QString::fromLatin1(htmlType);
    const QString plain = QString::fromLatin1(plainType);
    QStringList order{fragmentType(), html, plain};
    // A preferred type moves to the front only if it is one of these three; preferring plain text
    // gives plain, fragment, HTML. An unknown type leaves the order alone.
    if (order.removeAll(preferring))
        order.prepend(preferring);
    const auto fragment = [](PasteReader::Result r) { return Fragment(std::move(r.blocks), r.closedEnd); };
    // Spreadsheet detection comes before `preferring`, but is skipped when the application's own
    // fragment is on offer, so its blocks and tasks aren't flattened into a table.
    if (interpretMarkdown && !data.hasFormat(fragmentType())) {
        PasteReader::Offer offer;
        offer.types = data.formats();
        if (data.hasHtml())
            offer.html = data.html();
        if (data.hasText())
            offer.plain = data.text();
        offer.rtf = rtf(data);
        if (auto table = PasteReader::spreadsheetBlocks(offer))
            return Fragment(std::move(*table), true);
        // A single cell is left open, unlike the table above, so it counts as part of a paragraph
        // rather than a whole one.
        if (auto cell = PasteReader::spreadsheetCell(offer)) {
            Block block;
            block.inlines.push_back(Inline::run(*cell));
            return Fragment({std::move(block)}, false);
        }
    }
    for (const QString &type : order) {
        if (!data.hasFormat(type))
            continue;
        if (type == fragmentType()) {
            // A fragment that can't be decoded doesn't end the search; the loop goes on to the
            // next type, as it does when the HTML gives nothing or the text is empty.
            if (auto decoded = decode(data.data(type)))
                return decoded;
        } else if (type == html) {
            if (auto read = PasteReader::fromHTML(data.html(), images, refused))
                return fragment(std::move(*read));
        } else if (type == plain) {
            const QString text = data.text();
            if (!text.isEmpty())
                return fragment(PasteReader::fromText(text, interpretMarkdown, refused));
        }
    }
    return std::nullopt;
}

void writeLink(const QString &text, const QString &href, QMimeData &data)
{
    Block block;
    block.inlines.push_back(Inline::run(text.isEmpty() ? href : text, {}, href));
    const Fragment fragment({block}, false);
    // Clearing comes first, so no flavour from earlier contents stays beside the link. If encoding
    // fails, HTML and text are still written.
    data.clear();
    if (const auto encoded = encode(fragment))
        data.setData(fragmentType(), *encoded);
    data.setHtml(HTMLExport::html(fragment.blocks, [](const Block &b) { return b.plainText(); }));
    data.setText(href);
}

} // namespace tovra::Clipboard
