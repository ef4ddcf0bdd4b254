/*
 * Builds the block list of an imported note by running its ENML through the HTML reader with two
 * callbacks, then adding what the body did not ask for. The callbacks and the code after the
 * reader share two sets, one of attachment hashes and one of task identifiers: a callback records
 * what it has placed, and the later loops skip it. The reader therefore has to finish before the
 * leftovers are gathered. Tag names and the location are fitted separately and share nothing with
 * that path.
 */
#include "TovraImportFormats/ENEXBlocks.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraFoundation/ISODate.h"
#include "TovraMarkup/HTMLImport.h"

#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>

#include <cmath>

namespace tovra::ENEX {

namespace {

constexpr qsizetype kENEXTagCharacters = 100;

// Sets no mark itself: the paragraph is italic only because the runs passed in carry the italic
// mark, so a new caller must set it on each run.
Block enexItalicParagraph(std::vector<Inline> runs)
{
    Block block;
    block.inlines = std::move(runs);
    return block;
}

Block enexNotice(const QString &text) { return enexItalicParagraph({Inline::run(text, MarkSet::italic)}); }

Block enexAtom(BlockKind kind)
{
    Block block;
    block.kind = std::move(kind);
    return block;
}

BlockKind enexFileKind(const StoredFile &file, const std::optional<QString> &alt, const std::optional<double> &width)
{
    if (file.isImage) {
        ImageAttributes image;
        image.resourceID = file.id;
        image.alt = alt;
        image.displayWidth = width;
        return BlockKind::image(std::move(image));
    }
    return BlockKind::attachment(AttachmentAttributes{file.id, file.name});
}

} // namespace

std::vector<Block> blocks(const Note &note, const QHash<QString, StoredFile> &files,
                          const std::vector<QString> &fileOrder, const std::vector<CreatedTask> &tasks,
                          const std::vector<QString> &dropped)
{
    // A hash has no dependable order, so groupOrder remembers when each group was first seen.
    // Tasks left over are later written group by group in that order, and inside a group in the
    // order of `tasks`.
    QHash<QString, std::vector<TaskBlock>> groups;
    std::vector<QString> groupOrder;
    std::vector<TaskBlock> ungrouped;
    for (const CreatedTask &task : tasks) {
        if (!task.groupID) {
            ungrouped.push_back(task.block);
            continue;
        }
        auto it = groups.find(*task.groupID);
        if (it == groups.end()) {
            groupOrder.push_back(*task.groupID);
            it = groups.insert(*task.groupID, {});
        }
        it->push_back(task.block);
    }

    // Both sets are captured by reference and filled while the HTML reader runs, so they must
    // outlive the call to HTMLImport::blocks and are complete only after it returns.
    QSet<QString> usedFiles;
    QSet<QString> placedTasks;
    HTMLImport::ENML enml;
    // An element with no hash, or with a hash that is not in `files`, gives nullopt and marks
    // nothing as used. The hash is lower-cased because the keys of `files` are. Showing the same
    // attachment twice in the body is fine: the set takes the second insert without effect.
    enml.media = [&](const HTMLImport::Attributes &attributes) -> std::optional<BlockKind> {
        const auto hash = attributes.constFind(QStringLiteral("hash"));
        if (hash == attributes.constEnd())
            return std::nullopt;
        const QString md5 = hash->toLower();
        const auto file = files.constFind(md5);
        if (file == files.constEnd())
            return std::nullopt;
        usedFiles.insert(md5);
        std::optional<QString> alt;
        if (const auto a = attributes.constFind(QStringLiteral("alt")); a != attributes.constEnd())
            alt = *a;
        std::optional<QString> width;
        if (const auto w = attributes.constFind(QStringLiteral("width")); w != attributes.constEnd())
            width = *w;
        return enexFileKind(*file, alt, ImageAttributes::width(width));
    };
    // Returns the group's tasks in their stored order, or an empty list for an unknown identifier.
    // Each task is noted as placed, which keeps the loop after the body from adding it again.
    enml.taskGroup = [&](const QString &identifier) {
        std::vector<BlockKind> out;
        const auto group = groups.constFind(identifier.toLower());
        if (group == groups.constEnd())
            return out;
        for (const TaskBlock &task : *group) {
            placedTasks.insert(task.taskID);
            out.push_back(BlockKind::taskRef(task));
        }
        return out;
    };

    std::vector<Block> out = HTMLImport::blocks(note.content, enml, false, {});

    // Tasks whose group the body never named still belong to the note and follow it here. With
    // groups A and B and a body that names only B, the tasks of A are added and those of B are
    // skipped by their identifiers.
    for (const QString &id : groupOrder)
        for (const TaskBlock &task : groups.value(id))
            if (!placedTasks.contains(task.taskID))
                out.push_back(enexAtom(BlockKind::taskRef(task)));
    // Tasks without a group can't be reached through the taskGroup callback, so they need no check
    // against placedTasks.
    for (const TaskBlock &task : ungrouped)
        out.push_back(enexAtom(BlockKind::taskRef(task)));

    // The order comes from fileOrder, as iterating the hash could differ from run to run. A hash
    // without a stored file is passed over. These blocks have no alt text or width, since both
    // come from a media element in the body.
    for (const QString &md5 : fileOrder) {
        if (usedFiles.contains(md5))
            continue;
        const auto file = files.constFind(md5);
        if (file != files.constEnd())
            out.push_back(enexAtom(enexFileKind(*file, std::nullopt, std::nullopt)));
    }

    // Inserted at the front after the leftovers are in, so the notice stands above the tasks and
    // attachments that are all such a note has left.
    if (note.contentTooLarge)
        out.insert(out.begin(),
                   enexNotice(QStringLiteral("This note's content was too large to import; open it in Evernote to see it.")));

    for (const QString &name : dropped)
        out.push_back(enexNotice(QStringLiteral("Not imported: ") + name
                                 + QStringLiteral(" (it couldn't be read, or was too large).")));

    if (note.sourceURL) {
        // The visible text is the address as the note has it, while the link target is the form
        // LinkPolicy returns. When the policy gives none, the whole source line is left out.
        if (const std::optional<QString> target = LinkPolicy::sanitize(*note.sourceURL))
            out.push_back(enexItalicParagraph({Inline::run(QStringLiteral("Source: "), MarkSet::italic),
                                               Inline::run(*note.sourceURL, MarkSet::italic, *target)}));
    }
    return out;
}

QString tagName(const QString &name)
{
    QString out = name;
    out.replace(QChar(u'"'), QChar(u'\u2033'));
    out.replace(QChar(u','), QChar(u' '));
    out = out.trimmed();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, out);
    qsizetype count = 0;
    // Counts grapheme clusters and not UTF-16 units, so an accented letter or a joined emoji is
    // not cut in half. At the 100th boundary, position() is the end of the 100th character, and
    // the text is cut there; shorter names run out of boundaries first.
    while (characters.toNextBoundary() != -1) {
        if (++count == kENEXTagCharacters) {
            out.truncate(characters.position());
            break;
        }
    }
    return out;
}

std::optional<NoteLocation> location(const Note &note, Instant createdAt)
{
    if (!note.latitude || !note.longitude)
        return std::nullopt;
    const double latitude = *note.latitude;
    const double longitude = *note.longitude;
    // The finite test is needed beside the range test: every comparison with NaN is false, so NaN
    // would pass both range checks.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90
        || std::fabs(longitude) > 180)
        return std::nullopt;
    // Writing the instant as text and reading it back leaves just the precision the text form
    // carries, so the value equals one that has been stored as text and read again. If the text
    // can't be parsed, the instant is used unchanged.
    const Instant captured = ISODate::parse(ISODate::string(createdAt)).value_or(createdAt);
    return NoteLocation::make(NoteLocation::round(latitude), NoteLocation::round(longitude),
                              NoteLocation::minimumAccuracy, captured, std::nullopt,
                              NoteLocation::normalizedSource(QStringLiteral("evernote")));
}

} // namespace tovra::ENEX
