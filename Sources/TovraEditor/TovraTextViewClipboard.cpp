/*
 * Turns the view's selection into clipboard data and puts clipboard or dropped data back into the
 * note. Copying slices the selection into one fragment and derives the HTML and plain forms from
 * it. Pasting tries a fixed chain of readers and stops at the first that takes the data; drops end
 * in the same chain after moving the caret. Each change goes through the view's edit gate,
 * directly or by way of the editing helpers, and a read-only view is turned away before data is
 * read. Copy and cut go through the app pasteboard, while the functions here supply and read its
 * contents.
 */
#include "TovraEditor/TovraTextViewClipboard.h"

#include "TovraEditor/TaskEditing.h"

#include "TovraEditor/ClipboardResources.h"
#include "TovraEditor/HeadingLinks.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/RemoteImageEditing.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

namespace tovra::TextViewClipboard {

namespace {

// One writer shared by every view, kept in a function static. It is empty until setHTMLWriter
// fills it, and html() then falls back to HTMLExport; setting an empty function brings that
// fallback back.
std::function<QString(const std::vector<Block> &)> &htmlWriter()
{
    static std::function<QString(const std::vector<Block> &)> writer;
    return writer;
}

QString html(const std::vector<Block> &blocks)
{
    if (htmlWriter())
        return htmlWriter()(blocks);
    return HTMLExport::html(blocks, [](const Block &b) { return b.plainText(); });
}

// The selection is exactly the object character of a one-character atom paragraph.
bool isLoneAtom(const TovraTextView &view, TextRange range)
{
    if (range.length != 1)
        return false;
    const auto p = view.structure().paragraph(range.location);
    return p.content == range && view.structure().block(range.location)->kind().isAtom();
}

// The caret's marks, colours and alignment on every run; links dropped.
void matchStyle(std::vector<Inline> &runs, MarkSet marks, const TextColors &colors)
{
    for (Inline &run : runs) {
        if (run.isHardBreak())
            continue;
        run.marks = marks;
        run.colors = colors;
        run.link.reset();
    }
}

// The caret's alignment goes only to kinds that take one; on others it is cleared, so no stale
// alignment from the source stays. Table cells get the marks and colours too, but their own
// alignments are dropped rather than replaced by the caret's.
void matchStyle(Block &block, MarkSet marks, const TextColors &colors, std::optional<TextAlignment> align)
{
    matchStyle(block.inlines, marks, colors);
    block.textAlign = block.kind.takesTextAlign() ? align : std::nullopt;
    if (TableData *table = block.kind.tableData())
        for (auto &row : table->rows)
            for (TableCell &cell : row) {
                for (auto &paragraph : cell.paragraphs)
                    matchStyle(paragraph, marks, colors);
                cell.alignments.clear();
            }
}

// Replaces the whole text by one empty plain paragraph ("Delete").
void deleteEverything(TovraTextView &view)
{
    // Covers the final terminator as well, which a selection leaves out, so the old paragraph's
    // block attribute goes with the text. The replacement brings its own terminator, so the note
    // still ends in one: "abc\n" becomes "\n".
    const TextRange all(0, view.length());
    const QString terminator(QChar(Projection::terminator));
    view.pipeline().markStructural();
    if (!view.shouldChangeText(all, terminator))
        return;
    view.replaceCharacters(all, AttributedText(terminator, view.style().typingAttributes(BlockAttribute::paragraph(),
                                                                                          {}, std::nullopt, {})));
    view.didChangeText();
    view.undoManager().setActionName(QStringLiteral("Delete"));
    view.selection().setSelectedRange(TextRange(0, 0));
}

} // namespace

QStringList writableTypes(const TovraTextView &view)
{
    QStringList types{Clipboard::fragmentType(), QString::fromLatin1(Clipboard::htmlType)};
    types << Clipboard::selectedResourceTypes(view) << QString::fromLatin1(Clipboard::plainType);
    return types;
}

QStringList readableTypes()
{
    // The order is the preference: the two-argument readSelection hands these over one by one, so
    // data holding both HTML and plain text is read as HTML first.
    QStringList types{Clipboard::fragmentType(), QString::fromLatin1(Clipboard::uriListType),
                      QString::fromLatin1(Clipboard::htmlType)};
    types << Clipboard::imageTypes() << QString::fromLatin1(Clipboard::plainType);
    return types;
}

void setHTMLWriter(std::function<QString(const std::vector<Block> &)> writer)
{
    htmlWriter() = std::move(writer);
}

bool writeSelection(const TovraTextView &view, QMimeData &data)
{
    return writeSelection(view, data, writableTypes(view));
}

bool writeSelection(const TovraTextView &view, QMimeData &data, const QStringList &types)
{
    // Clamped because the range is used to slice the storage; an empty result writes nothing and
    // answers false.
    const TextRange range = view.selection().selectedRange().clamped(view.length());
    if (range.isEmpty())
        return false;
    Clipboard::Fragment fragment(FragmentCodec::slice(view.textStorage().text(), range));
    bool hasTasks = false;
    std::vector<QString> taskIDs;
    for (const Block &b : fragment.blocks)
        if (const TaskBlock *task = b.kind.taskBlock()) {
            // Kept apart from the id list: a task block without an id still needs resolving for
            // the text forms, but there is no record to look up for it.
            hasTasks = true;
            if (!task->taskID.isEmpty())
                taskIDs.push_back(task->taskID);
        }
    if (!taskIDs.empty()) {
        fragment.tasks = TaskEditing::taskSnapshots(view, fragment.blocks);
        // The map's merge keeps entries already present, so for a task known to both, the snapshot
        // from the editor wins over the delegate's record.
        fragment.tasks.merge(view.delegate().taskSnapshots(taskIDs));
    }
    // Only the HTML and plain forms use the resolved blocks. The fragment is encoded with its task
    // blocks as they are and the records beside them, so that a paste can work with tasks again.
    const std::vector<Block> resolved = hasTasks ? Clipboard::resolvingTasks(fragment).blocks : fragment.blocks;
    const QString plain = Clipboard::plainText(resolved, fragment.closedEnd);
    bool written = false;
    if (isLoneAtom(view, range))
        written = Clipboard::writeSelectedResource(view, data, types);
    for (const QString &type : types) {
        if (type == Clipboard::fragmentType()) {
            if (const auto encoded = Clipboard::encode(fragment)) {
                data.setData(type, *encoded);
                written = true;
            }
        } else if (type == QLatin1String(Clipboard::htmlType)) {
            // A selection longer than the limit goes without HTML; the fragment and plain text are
            // still written.
            if (range.length <= htmlLimit) {
                data.setHtml(html(resolved));
                written = true;
            }
        } else if (type == QLatin1String(Clipboard::plainType)) {
            // A lone picture or similar object with no text of its own offers no plain text,
            // instead of an empty string.
            if (!(isLoneAtom(view, range) && plain.isEmpty())) {
                data.setText(plain);
                written = true;
            }
        }
    }
    return written;
}

bool readSelection(TovraTextView &view, const QMimeData &data)
{
    // A read-only note takes nothing, so nothing is copied into the library for it either.
    if (!view.isEditable())
        return false;
    // A type that is present but can't be read doesn't end the paste; the next one gets its turn.
    for (const QString &type : readableTypes())
        if (data.hasFormat(type) && readSelection(view, data, type))
            return true;
    return false;
}

// Only Clipboard::read near the end depends on `type`; the steps before it look at the whole data.
// Their order matters, since the first one that succeeds ends the paste.
bool readSelection(TovraTextView &view, const QMimeData &data, const QString &type)
{
    // The gate answers before any file or picture is ingested, decoded or queued.
    if (!view.isEditable())
        return false;
    if (linkSelection(view, data) || HeadingLinks::pasteNoteLinkText(view, data))
        return true;
    // A fragment that fails to decode falls through to the other forms in the same data.
    if (data.hasFormat(Clipboard::fragmentType()))
        if (const auto fragment = Clipboard::decode(data.data(Clipboard::fragmentType()))) {
            view.insertFragment(*fragment, QStringLiteral("Paste"), false, false, &fragment->tasks);
            return true;
        }
    if (const auto items = Clipboard::resourceItems(data))
        if (ResourceEditing::ingestAndInsert(view, *items, QStringLiteral("Paste")))
            return true;
    // Must come before Clipboard::read, which would otherwise turn the text into blocks instead of
    // code characters.
    if (pasteLiterallyIntoCode(view, data))
        return true;
    PastedPictures pictures(ResourceEditing::provider(view), [&view] { return view.delegate().makeID(); });
    QString refused;
    const auto fragment = Clipboard::read(data, type, true, pictures.outcome(), &refused);
    if (!fragment)
        return false;
    view.pastedTodos().insertOfferingTodos(*fragment, QStringLiteral("Paste"),
                                           data.hasFormat(Clipboard::fragmentType()));
    // Runs after the insertion, so the blocks read with these pictures are handed to the text
    // first.
    pictures.download(view.noteID());
    if (!refused.isEmpty())
        view.delegate().pasteRefused(refused);
    return true;
}

// Pasting a single web address over selected text links that text instead of replacing it.
// Answering false leaves the data to the next reader.
bool linkSelection(TovraTextView &view, const QMimeData &data)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty() || data.hasFormat(Clipboard::fragmentType()) || !data.hasText())
        return false;
    const QString text = data.text().trimmed();
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    const auto href = LinkPolicy::sanitize(text);
    if (!href)
        return false;
    // The end is exclusive: in "abc\n", 0 to 3 stays within the paragraph, while 0 to 4 ends at
    // the start of the next one and is refused.
    if (view.structure().paragraph(sel.location) != view.structure().paragraph(sel.end()) || view.structure().block(sel.location)->kind().isCodeBlock()
        || !view.structure().resourceCharacters(sel).empty())
        return false;
    LinkEditing::setLink(view, *href, sel, QStringLiteral("Paste"));
    return true;
}

bool pasteLiterallyIntoCode(TovraTextView &view, const QMimeData &data)
{
    const TextRange sel = view.selection().selectedRange();
    if (!view.structure().block(sel.location)->kind().isCodeBlock() || !view.structure().block(sel.end())->kind().isCodeBlock()
        || !data.hasText())
        return false;
    QString text = data.text();
    if (text.isEmpty())
        return false;
    // Pairs go first: replacing a lone "\r" before them would turn "a\r\nb" into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Block block;
    block.inlines.push_back(Inline::run(text));
    view.insertFragment(FragmentCodec::Fragment{{block}, false}, QStringLiteral("Paste"));
    return true;
}

void pasteMatchingStyle(TovraTextView &view, const QMimeData *data)
{
    if (!data || !view.isEditable())
        return;
    // Marks, colours and alignment are taken before anything is inserted, because an insertion
    // moves the selection they come from.
    const MarkSet marks = view.selection().typingMarks();
    const TextColors colors = TextAttributes::colors(view.selection().typingAttributes());
    const auto align = view.structure().block(view.selection().selectedRange().location)->textAlign();
    if (!Clipboard::hasRichText(*data))
        if (const auto items = Clipboard::resourceItems(*data))
            if (ResourceEditing::ingestAndInsert(view, *items, QStringLiteral("Paste and Match Style")))
                return;
    PastedPictures pictures(ResourceEditing::provider(view), [&view] { return view.delegate().makeID(); });
    auto fragment = Clipboard::read(*data, Clipboard::fragmentType(), false, pictures.outcome());
    if (!fragment)
        return;
    for (Block &b : fragment->blocks)
        matchStyle(b, marks, colors, align);
    view.pastedTodos().insertOfferingTodos(*fragment, QStringLiteral("Paste and Match Style"),
                                           data->hasFormat(Clipboard::fragmentType()), &fragment->tasks);
    pictures.download(view.noteID());
}

void copy(TovraTextView &view)
{
    view.clipboard().copyThroughAppPasteboard();
}

void cut(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    // The whole note is selected when only the final "\n" is left out: "abc\n" has length 4 and a
    // selection of 3. The length check keeps out an empty note, where a bare caret would match as
    // 0 == 0.
    if (sel.location == 0 && view.length() > 1 && sel.length == view.length() - 1) {
        view.clipboard().copyThroughAppPasteboard();
        deleteEverything(view);
        return;
    }
    view.clipboard().cutThroughAppPasteboard();
}

void paste(TovraTextView &view)
{
    if (const QMimeData *data = AppPasteboard::forPaste())
        readSelection(view, *data);
}

bool readsDrop(const QMimeData &data)
{
    // Qt's `hasText` counts addresses as text, which no paste step reads as such.
    return data.hasFormat(Clipboard::fragmentType()) || data.hasHtml()
        || data.hasFormat(QLatin1String(Clipboard::plainType)) || Clipboard::hasResourceTypes(data);
}

bool performDrop(TovraTextView &view, const QMimeData &dropped, qsizetype index, bool fromThisView, bool move)
{
    if (!view.isEditable())
        return false;
    view.taskPasteKeepsIdentity = fromThisView && move;
    // Clears the flag on every way out, so a later paste doesn't keep task identities by mistake.
    struct Reset {
        TovraTextView &view;
        ~Reset() { view.taskPasteKeepsIdentity = false; }
    } reset{view};
    const QMimeData *data = AppPasteboard::dragContents(&dropped);
    // Checked before the source is removed, so a move with data of no known type leaves the text
    // alone.
    if (!data || !readsDrop(*data))
        return false;
    const TextRange source = view.selection().selectedRange();
    // Dropping a selection onto itself or either of its edges would change nothing, so it is
    // refused.
    if (fromThisView && move && !source.isEmpty() && index >= source.location && index <= source.end())
        return false;
    TextUndo &undo = view.undoManager();
    // Joins the removal and the insertion, so that one undo takes back the whole move.
    undo.beginGroup();
    if (fromThisView && move && !source.isEmpty()) {
        if (view.shouldChangeText(source, QString())) {
            view.replaceCharacters(source, AttributedText());
            view.didChangeText();
            // Removing the source shifts what follows it: moving 1 to 3 to index 5 removes two
            // characters, so the drop lands at 3. An index before the source stays.
            if (index > source.end())
                index -= source.length;
        }
    }
    // Keeps the caret before the final "\n": with length 10, index 10 becomes 9. The inner maximum
    // holds the upper bound at 0 for an empty text, since clamp needs its bounds in order.
    view.selection().setSelectedRange(TextRange(std::clamp<qsizetype>(index, 0, std::max<qsizetype>(view.length() - 1, 0)), 0));
    const bool read = readSelection(view, *data);
    view.undoManager().setActionName(QStringLiteral("Paste"));
    undo.endGroup();
    return read;
}

} // namespace tovra::TextViewClipboard
