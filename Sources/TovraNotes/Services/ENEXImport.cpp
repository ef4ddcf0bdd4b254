/*
 * Turns the notes of one export into store records and writes them in batches. importFile reads
 * the whole export, creates the notebook and runs prepare on each note; attachments enter the
 * store there, ahead of their note, while the note, its tasks and its reminders wait in the batch
 * for write. When a batch throws, write falls back to writeOne. One LibraryReport goes through all
 * the steps, and its notes and images rise only once the store has accepted the note.
 */
#include "TovraNotes/Services/ENEXImport.h"

#include "TovraCore/Blocks.h"
#include "TovraImportFormats/ENEX.h"
#include "TovraImportFormats/ENEXBlocks.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/StoreError.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <cerrno>
#include <exception>
#include <system_error>

namespace tovra {

namespace {

// Trims spaces and tabs only: a name of line breaks is a name, as the store sees it.
QString trimmedOfSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Separator_Space takes in the no-break space as well; line breaks belong to other categories
    // and stay.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Notes per store write: one transaction each instead of one per note, small enough that a
// batch that fails and goes again note by note costs little.
constexpr std::size_t kBatchNotes = 100;

// Removes the scratch folder however the import ends.
struct ScratchGuard {
    QString path;
    ~ScratchGuard() { FileImporter::remove(path); }
};

} // namespace

LibraryReport ENEXImporter::importFile(const QString &path) const
{
    // Has to live until the last prepare call, which still reads attachment files from this
    // folder.
    const ScratchGuard scratch{PrivateScratch::makeFolder(QStringLiteral("ENEX"), PrivateScratch::Place::disk)};
    if (scratch.path.isEmpty())
        throw std::system_error(EACCES, std::generic_category(), "Couldn't make a private scratch folder");
    const ENEX::Export exported =
        ENEX::readExport(path, scratch.path, ENEX::defaultMaxResourceBytes, ENEX::defaultMaxContentBytes);
    // Comes after the reading, so a file that can't be read leaves no empty notebook behind.
    const QString notebook = uniqueNotebook(QFileInfo(path).completeBaseName());
    LibraryReport report;
    report.truncated = !exported.complete;
    std::vector<ImportedNote> batch;
    std::vector<int> stored;
    for (const ENEX::Note &note : exported.notes) {
        int files = 0;
        try {
            // batch and stored grow in step: stored[i] is the attachment count of batch[i]. A note
            // whose prepare throws enters neither.
            batch.push_back(prepare(note, notebook, report, files));
            stored.push_back(files);
        } catch (const std::exception &) { // counted; the next note goes on
            ++report.skipped;
        }
        if (batch.size() >= kBatchNotes) {
            write(batch, stored, report);
            batch.clear();
            stored.clear();
        }
    }
    // The rest below a full batch: of 250 notes the loop writes 100 and 100, this call the last
    // 50. An empty batch returns at once.
    write(batch, stored, report);
    return report;
}

QString ENEXImporter::uniqueNotebook(const QString &name) const
{
    // The clash test runs on the name as the store will keep it.
    const QString trimmed = trimmedOfSpaces(name);
    const QString base = trimmed.isEmpty() ? QStringLiteral("Evernote") : trimmed;
    QSet<QString> taken;
    for (const Notebook &notebook : resultOf(m_store.organization().notebooks()))
        taken.insert(notebook.name.toLower());
    QString candidate = base;
    // Both sides are compared in lower case while the candidate keeps its own: with "recipes" and
    // "Recipes 2" present, "Recipes" becomes "Recipes 3".
    for (int number = 2; taken.contains(candidate.toLower()); ++number)
        candidate = base + QLatin1Char(' ') + QString::number(number);
    return resultOf(m_store.organization().createNotebook(candidate)).id;
}

ImportedNote ENEXImporter::prepare(const ENEX::Note &note, const QString &notebookID, LibraryReport &report,
                                  int &stored) const
{
    ImportedNote out;
    // Drawn here rather than by the store, because the tasks below need the note's id before the
    // note is stored.
    out.id = ID::make();
    out.notebookID = notebookID;
    out.title = note.title;
    QHash<QString, ENEX::StoredFile> files;
    std::vector<QString> order;
    std::vector<QString> dropped = note.droppedFiles;
    stored = 0;
    for (const ENEX::Resource &resource : note.resources) {
        // Content attached twice to a note is stored once. The key is entered only after the store
        // succeeds, so a second copy gets its own try when the first one failed.
        if (files.contains(resource.md5))
            continue;
        try {
            const ResourceInspection inspection = ResourceInspector::inspectFile(resource.file, true);
            const ResourceRecord record =
                resultOf(m_store.resources().importResource(ID::make(), ResourceSource::fromFile(resource.file), inspection));
            files.insert(resource.md5, {record.id, record.kind == ResourceKind::image, record.filename});
            // QHash keeps no order, so the order of the export travels separately to ENEX::blocks.
            order.push_back(resource.md5);
            ++stored;
        } catch (const std::exception &) { // named in the note as not imported
            dropped.push_back(resource.filename.value_or(QFileInfo(resource.file).fileName()));
        }
    }
    // Parts left out count as skipped even though the note itself still comes in: two dropped
    // files and an oversized text add 3.
    report.skipped += int(dropped.size()) + (note.contentTooLarge ? 1 : 0);
    for (const QString &name : note.tooLargeFiles)
        report.refused << FileImporter::refusal(name, QStringLiteral("It is larger than TovraNotes keeps in a note (250 MB)"));
    if (note.contentTooLarge)
        report.refused << FileImporter::refusal(QStringLiteral("the text of \u201C%1\u201D").arg(note.title),
                                                QStringLiteral("It is larger than 64 MB"));

    // One moment for the whole note: it fills in missing dates and decides which reminders still
    // lie ahead.
    const Instant moment = Instant::now();
    std::vector<ENEX::CreatedTask> references;
    for (const ENEX::Task &task : note.tasks) {
        TaskRecord record;
        record.blockID = ID::make();
        record.id = ID::make();
        record.noteID = out.id;
        record.title = TaskRecord::normalizeTitle(task.title);
        // Left before references gets its entry, so the document holds no block for a task that
        // isn't stored.
        if (record.title.isEmpty())
            continue;
        record.status = task.completed ? TaskStatus::completed : TaskStatus::open;
        record.due = task.due;
        record.flagged = task.flagged;
        if (task.completed)
            record.completedAt = task.updated.value_or(moment);
        record.createdAt = task.created.value_or(moment);
        record.updatedAt = task.updated.value_or(record.createdAt);
        if (!task.completed) {
            for (const Instant &at : task.reminders) {
                // A reminder due at this very moment or earlier is left out; completed tasks get
                // none at all.
                if (!(at > moment))
                    continue;
                Reminder reminder;
                reminder.id = ID::make();
                reminder.taskID = record.id;
                reminder.kind = Reminder::Kind::absolute(at);
                reminder.dateOnlyHour = 9;
                reminder.dateOnlyMinute = 0;
                reminder.generation = 1;
                reminder.enabled = true;
                reminder.createdAt = Instant::now();
                out.reminders.push_back(std::move(reminder));
            }
        }
        // The block carries the record's two ids, which tie the document to the stored task. This
        // must precede the move below, after which record can't be relied on.
        references.push_back({task.groupID, TaskBlock{record.id, record.blockID}});
        out.tasks.push_back(std::move(record));
    }

    std::vector<Block> blocks = ENEX::blocks(note, files, order, references, dropped);
    // A note without content still gets one default block, so the document is never built from an
    // empty list.
    if (blocks.empty())
        blocks.push_back(Block{});
    out.createdAt = note.created.value_or(moment);
    // A missing updated date falls back to the created one; with neither, both are the moment of
    // import.
    out.updatedAt = note.updated.value_or(out.createdAt);
    out.location = ENEX::location(note, out.createdAt);

    for (const QString &tag : note.tags)
        out.tagNames << ENEX::tagName(tag);
    out.document = Blocks::build(blocks);
    return out;
}

void ENEXImporter::write(std::vector<ImportedNote> &notes, const std::vector<int> &stored, LibraryReport &report) const
{
    if (notes.empty())
        return;
    try {
        const std::vector<ImportedNoteOutcome> outcomes = resultOf(m_store.imports().importNotes(notes));
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            // The store answers for each note separately: one without a summary wasn't stored, so
            // its attachments stay out of the image count.
            if (!outcomes[i].summary) {
                ++report.skipped;
                continue;
            }
            ++report.notes;
            report.images += stored[i];
            report.tasks += outcomes[i].tasks;
        }
        return;
    } catch (const std::exception &) {
        qCWarning(logStore, "Couldn't store a batch of %d imported notes (%s); storing them one by one",
                  int(notes.size()), qUtf8Printable(errorTypeName(std::current_exception())));
    }
    // The attachments were stored in prepare, so this round repeats only the notes and their
    // tasks.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        try {
            report.tasks += writeOne(notes[i]);
            ++report.notes;
            report.images += stored[i];
        } catch (const std::exception &) { // counted; the next note goes on
            ++report.skipped;
        }
    }
}

int ENEXImporter::writeOne(const ImportedNote &note) const
{
    // The copy goes in without tasks and reminders, so that these can't fail the note; the
    // originals stay in note for importTasks below.
    ImportedNote alone = note;
    alone.tasks.clear();
    alone.reminders.clear();
    const std::vector<ImportedNoteOutcome> outcomes = resultOf(m_store.imports().importNotes({std::move(alone)}));
    // write counts failures here by exception, so a missing summary has to become one or the note
    // would count as stored.
    if (outcomes.empty() || !outcomes.front().summary)
        throw StoreError(StoreError::Kind::notFound);
    if (note.tasks.empty())
        return 0;
    try {
        return resultOf(m_store.imports().importTasks(note.tasks, note.reminders, {}));
    } catch (const std::exception &) { // the note stays without its tasks
        return 0;
    }
}

} // namespace tovra
