#include "TovraNotes/Services/ENEXImport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/Import/ENEX.h"
#include "TovraCore/Import/ENEXBlocks.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/FileImporter.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/StoreError.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <exception>

namespace tovra {

namespace {

// Trims spaces and tabs only: a name of line breaks is a name, as the store sees it.
QString trimmedOfSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Removes the scratch folder however the import ends.
struct ScratchGuard {
    QString path;
    ~ScratchGuard() { FileImporter::remove(path); }
};

} // namespace

LibraryReport ENEXImporter::importFile(const QString &path) const
{
    const ScratchGuard scratch{QDir(QDir::tempPath()).filePath(
        QStringLiteral("TovraNotes-ENEX-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())};
    const ENEX::Export exported =
        ENEX::readExport(path, scratch.path, ENEX::defaultMaxResourceBytes, ENEX::defaultMaxContentBytes);
    const QString notebook = uniqueNotebook(QFileInfo(path).completeBaseName());
    LibraryReport report;
    report.truncated = !exported.complete;
    QHash<QString, QString> tags;
    for (const ENEX::Note &note : exported.notes) {
        try {
            report.images += importNote(note, notebook, report, &tags);
            ++report.notes;
        } catch (const std::exception &) { // counted; the next note goes on
            ++report.skipped;
        }
    }
    return report;
}

QString ENEXImporter::uniqueNotebook(const QString &name) const
{
    // The clash test runs on the name as the store will keep it.
    const QString trimmed = trimmedOfSpaces(name);
    const QString base = trimmed.isEmpty() ? QStringLiteral("Evernote") : trimmed;
    QSet<QString> taken;
    for (const Notebook &notebook : m_store.organization().notebooks().result())
        taken.insert(notebook.name.toLower());
    QString candidate = base;
    for (int number = 2; taken.contains(candidate.toLower()); ++number)
        candidate = base + QLatin1Char(' ') + QString::number(number);
    return m_store.organization().createNotebook(candidate).result().id;
}

int ENEXImporter::importNote(const ENEX::Note &note, const QString &notebookID, LibraryReport &report,
                             QHash<QString, QString> *tags) const
{
    const QString noteID = ID::make();
    QHash<QString, ENEX::StoredFile> files;
    std::vector<QString> order;
    std::vector<QString> dropped = note.droppedFiles;
    int stored = 0;
    for (const ENEX::Resource &resource : note.resources) {
        if (files.contains(resource.md5))
            continue;
        try {
            const ResourceInspection inspection = ResourceInspector::inspectFile(resource.file, true);
            const ResourceRecord record =
                m_store.resources().importResource(ID::make(), ResourceSource::fromFile(resource.file), inspection).result();
            files.insert(resource.md5, {record.id, record.kind == ResourceKind::image, record.filename});
            order.push_back(resource.md5);
            ++stored;
        } catch (const std::exception &) { // named in the note as not imported
            dropped.push_back(resource.filename.value_or(QFileInfo(resource.file).fileName()));
        }
    }
    report.skipped += int(dropped.size()) + (note.contentTooLarge ? 1 : 0);

    const Instant moment = Instant::now();
    std::vector<TaskRecord> tasks;
    std::vector<Reminder> reminders;
    std::vector<ENEX::CreatedTask> references;
    for (const ENEX::Task &task : note.tasks) {
        TaskRecord record;
        record.blockID = ID::make();
        record.id = ID::make();
        record.noteID = noteID;
        record.title = TaskRecord::normalizeTitle(task.title);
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
                reminders.push_back(std::move(reminder));
            }
        }
        references.push_back({task.groupID, TaskBlock{record.id, record.blockID}});
        tasks.push_back(std::move(record));
    }

    std::vector<Block> blocks = ENEX::blocks(note, files, order, references, dropped);
    if (blocks.empty())
        blocks.push_back(Block{});
    const Instant created = note.created.value_or(moment);
    const Instant updated = note.updated.value_or(created);
    const std::optional<NoteLocation> location = ENEX::location(note, created);

    // The tags first, so that a note without a location is written with them in one step.
    QSet<QString> tagIDs;
    for (const QString &tag : note.tags) {
        const QString name = ENEX::tagName(tag);
        if (tags && tags->contains(name)) {
            tagIDs.insert(tags->value(name));
            continue;
        }
        try {
            const QString id = m_store.organization().ensureTag(name).result().id;
            tagIDs.insert(id);
            if (tags)
                tags->insert(name, id);
        } catch (const std::exception &) { // that tag is left off
        }
    }
    const DocNode document = Blocks::build(blocks);
    std::optional<NoteSummary> summary;
    bool tagged = false;
    if (!location && !tagIDs.isEmpty()) {
        try {
            summary = m_store.notes()
                          .importNote(noteID, notebookID, note.title, document, created, updated, std::nullopt, false,
                                      tagIDs)
                          .result();
            tagged = true;
        } catch (const StoreError &) { // a tag gone meanwhile: the note goes in without them below
        }
    }
    if (!tagged)
        summary = m_store.imports()
                      .importNote(noteID, notebookID, note.title, document, created, updated, std::nullopt, false, location)
                      .result();
    if (!summary)
        throw StoreError(StoreError::Kind::notFound);
    if (!tasks.empty()) {
        try {
            report.tasks += m_store.imports().importTasks(tasks, reminders, {}).result();
        } catch (const std::exception &) { // the note stays without its tasks
        }
    }
    if (!tagged && !tagIDs.isEmpty()) {
        try {
            m_store.organization().setTags(summary->id, tagIDs).result();
        } catch (const std::exception &) { // the note stays without its tags
        }
    }
    return stored;
}

} // namespace tovra
