/*
 * Brings notes, tags, tasks and reminders from outside into the store without overwriting what is
 * already there, so an import can be repeated. Single notes and batches share insertImported; a
 * batch also resolves tag names, adds the tasks of each newly stored note and writes the search
 * rows at the end. Tag names, series, tasks and reminders each run in a savepoint through
 * importItem, so a bad one is skipped alone. A bad note id, notebook or tag id throws instead and
 * ends the whole call.
 */
#include "TovraStore/ImportWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/TagWriter.h"
#include "TovraStore/TaskWriter.h"
#include "TovraTasks/TaskCommands.h"

#include <QtCore/QHash>

namespace tovra {

std::optional<NoteSummary> ImportWriter::importNote(const QString &id, const std::optional<QString> &notebookID,
                                                    const QString &title, const PreparedDocument &document,
                                                    Instant createdAt, Instant updatedAt,
                                                    std::optional<Instant> deletedAt, bool isPinned,
                                                    const std::optional<NoteLocation> &location,
                                                    const QSet<QString> &tagIDs)
{
    // An id already stored gives nothing here, even when its missing tags were filled in, since no
    // tagsCompleted pointer is passed.
    auto inserted = insertImported(id, notebookID, title, document, createdAt, updatedAt, deletedAt, isPinned,
                                   location, tagIDs, true);
    return inserted ? std::optional<NoteSummary>(std::move(inserted->second)) : std::nullopt;
}

std::optional<std::pair<std::int64_t, NoteSummary>>
ImportWriter::insertImported(const QString &id, const std::optional<QString> &notebookID, const QString &title,
                             const PreparedDocument &document, Instant createdAt, Instant updatedAt,
                             std::optional<Instant> deletedAt, bool isPinned,
                             const std::optional<NoteLocation> &location, const QSet<QString> &tagIDs, bool indexed,
                             bool *tagsCompleted)
{
    if (!ID::isValid(id))
        throw StoreError(StoreError::Kind::invalidID);
    // Notes are stored under the lower-case id, so the same id in upper case finds the existing
    // note instead of making a second one.
    const QString noteID = id.toLower();
    return m_db->transaction("IMMEDIATE", [&]() -> std::optional<std::pair<std::int64_t, NoteSummary>> {
        const auto exists = [this](const char *sql, const QString &value) {
            return m_db->queryOne(sql, {value}, [](const Row &r) { return r.boolean(0); }).value_or(false);
        };
        // A stored note keeps its title, text and times; the only thing a repeated import may add
        // is tags.
        if (exists("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", noteID)) {
            const bool completed = completeTags(noteID, tagIDs);
            if (tagsCompleted)
                *tagsCompleted = completed;
            return std::nullopt;
        }
        const Stamp created = StoreWriter::stamp(createdAt);
        const Stamp updated = StoreWriter::stamp(updatedAt);
        const std::optional<Stamp> deleted =
            deletedAt ? std::optional<Stamp>(StoreWriter::stamp(*deletedAt)) : std::nullopt;
        NoteWriter notes(m_writer);
        QString notebook;
        if (notebookID) {
            if (!exists("SELECT EXISTS (SELECT 1 FROM notebooks WHERE id = ?)", *notebookID))
                throw StoreError(StoreError::Kind::notFound);
            notebook = *notebookID;
        } else {
            notebook = notes.defaultNotebookID();
        }
        // All tags are checked before the note is written, and one unknown id throws. completeTags
        // is more lenient and skips unknown ids.
        for (const QString &tag : tagIDs)
            if (!exists("SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", tag))
                throw StoreError(StoreError::Kind::notFound);
        const NoteWriter::NewNoteTimes times{created.text, updated.text,
                                             deleted ? std::optional<QString>(deleted->text) : std::nullopt, isPinned, std::nullopt};
        const std::int64_t seq = notes.insertNote(noteID, notebook, title, document, times, updated, tagIDs, indexed);
        if (location) {
            m_db->execute("UPDATE notes SET location = ? WHERE seq = ?", {location->jsonText(), seq});
            // The index's tags column holds the place beside the tag names.
            if (location->place && indexed)
                SearchIndex::refreshTags(*m_db, {noteID});
        }
        // The summary is read back from the row, then given the caller's own instants, so it holds
        // exactly the times passed in whatever their stored text keeps.
        NoteSummary summary = notes.summaryBySeq(seq);
        summary.createdAt = createdAt;
        summary.updatedAt = updatedAt;
        summary.deletedAt = deletedAt;
        return std::pair{seq, std::move(summary)};
    });
}

// Returns true only if at least one tag was really added. If the check for existing tags gives no
// answer, the note counts as tagged and is left alone.
bool ImportWriter::completeTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    // Only a note with no tags at all: one whose import was cut short before its tags, never
    // one whose tags the user has changed since.
    if (tagIDs.isEmpty()
        || m_db->queryOne("SELECT EXISTS (SELECT 1 FROM note_tags WHERE note_id = ?)", {noteID},
                          [](const Row &r) { return r.boolean(0); })
               .value_or(true))
        return false;
    bool added = false;
    // Sorted because a QSet has no fixed order; the rows are then inserted in the same order for
    // the same tags.
    for (const QString &tag : StoreWriter::sorted(tagIDs)) {
        const bool known = m_db->queryOne("SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", {tag},
                                          [](const Row &r) { return r.boolean(0); })
                               .value_or(false);
        if (known && m_db->execute("INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?, ?)", {noteID, tag}) > 0)
            added = true;
    }
    if (!added)
        return false;
    // One step for the whole change: a note at revision 4 that gets three tags goes to 5, not 7.
    m_db->execute("UPDATE notes SET revision = revision + 1 WHERE id = ?", {noteID});
    SearchIndex::refreshTags(*m_db, {noteID});
    return true;
}

std::vector<ImportedNoteOutcome> ImportWriter::importNotes(const std::vector<ImportedNote> &notes,
                                                           const std::vector<PreparedDocument> &documents)
{
    Q_ASSERT(notes.size() == documents.size());
    // One transaction for the batch, so an error thrown for one note undoes the notes before it
    // too. insertImported and importTasks open their own transaction inside it, which relies on
    // transaction() accepting a nested call.
    return m_db->transaction("IMMEDIATE", [&] {
        std::vector<ImportedNoteOutcome> outcomes;
        outcomes.reserve(notes.size());
        // Pairs each new row with its index in the input, because notes already stored are missing
        // here: with three notes of which the second exists, this holds indexes 0 and 2 while
        // outcomes has three entries.
        std::vector<std::pair<std::int64_t, std::size_t>> written;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const ImportedNote &note = notes[i];
            ImportedNoteOutcome outcome;
            QSet<QString> tagIDs = note.tagIDs;
            // Names are resolved only for a note that can still take tags; otherwise a repeated
            // import would run ensureTag for tags that no note receives.
            if (!note.tagNames.isEmpty() && takesTags(note.id))
                tagIDs |= namedTags(note.tagNames);
            auto inserted = insertImported(note.id, note.notebookID, note.title, documents[i], note.createdAt,
                                           note.updatedAt, note.deletedAt, note.isPinned, note.location, tagIDs,
                                           false, &outcome.tagsCompleted);
            if (inserted) {
                written.emplace_back(inserted->first, i);
                outcome.summary = std::move(inserted->second);
                // Reached only for a note stored just now, so tasks are not added to a note that
                // was already there. Both this call and the insert above leave the index alone,
                // since the last loop writes it.
                if (!note.tasks.empty())
                    outcome.tasks = importTasks(note.tasks, note.reminders, {}, false);
            }
            outcomes.push_back(std::move(outcome));
        }
        // The search rows last, each written once with its tags, place and tasks: a statement
        // run between two of them would make the index flush its pending rows, a small segment
        // for every note.
        for (const auto &[seq, i] : written)
            SearchIndex::reindex(*m_db, seq, notes[i].title, documents[i].searchText);
        return outcomes;
    });
}

// True for a note not stored yet and for a stored one without tags, the same cases in which
// insertImported would use them.
bool ImportWriter::takesTags(const QString &id)
{
    const auto holds = [this](const char *sql, const QString &value) {
        return m_db->queryOne(sql, {value}, [](const Row &r) { return r.boolean(0); }).value_or(false);
    };
    const QString noteID = id.toLower();
    return !holds("SELECT EXISTS (SELECT 1 FROM notes WHERE id = ?)", noteID)
        || !holds("SELECT EXISTS (SELECT 1 FROM note_tags WHERE note_id = ?)", noteID);
}

QSet<QString> ImportWriter::namedTags(const QStringList &names)
{
    QSet<QString> ids;
    TagWriter tags(m_writer);
    // A name that fails costs only itself, and two names that lead to the same tag give one id.
    for (const QString &name : names)
        importItem([&] { ids.insert(tags.ensureTag(name).id); });
    return ids;
}

// Runs one write so that its failure undoes only that write and the surrounding transaction goes
// on. Returns false for a store or task error; any other exception passes through to the caller.
bool ImportWriter::importItem(const std::function<void()> &write)
{
    try {
        m_db->execute("SAVEPOINT import_item");
        write();
        m_db->execute("RELEASE import_item");
        return true;
    } catch (const StoreError &) {
    } catch (const TaskException &) {
    }
    // The order matters: in SQLite, ROLLBACK TO undoes the changes but leaves the savepoint open,
    // and RELEASE then takes it off the stack.
    for (const char *sql : {"ROLLBACK TO import_item", "RELEASE import_item"}) {
        try {
            m_db->execute(sql);
        } catch (const StoreError &) {
            // Nothing open to undo: the savepoint itself failed.
        }
    }
    return false;
}

int ImportWriter::importTasks(const std::vector<TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                              const std::vector<TaskSeries> &series, bool refreshIndex)
{
    return m_db->transaction("IMMEDIATE", [&] {
        const Stamp stamp = StoreWriter::stamp(Instant::fromMillis(now().date.millis()));
        ScheduleWriter schedule(m_writer);
        TaskWriter taskWriter(m_writer);

        // Series go in before the tasks. One that is already stored is not overwritten, and one
        // that fails is skipped without stopping the rest.
        for (const TaskSeries &one : series) {
            if (schedule.seriesRow(one.id))
                continue;
            importItem([&] { schedule.saveSeries(one, stamp); });
        }

        // Holds pointers into the caller's vector, which must stay unchanged during the call.
        QHash<QString, std::vector<const Reminder *>> remindersByTask;
        for (const Reminder &reminder : reminders)
            remindersByTask[reminder.taskID].push_back(&reminder);

        std::vector<QString> added;
        std::vector<QString> touchedNotes;
        for (const TaskRecord &given : tasks) {
            // The task and block ids must already be in canonical form, as they are not converted
            // here. A task that exists is passed over, so importing the same list twice adds
            // nothing the second time.
            if (!ID::isCanonical(given.id) || !ID::isCanonical(given.blockID) || !taskWriter.taskRows({given.id}).empty())
                continue;
            // Its note was stored under the lower-case form of an id given in upper case.
            TaskRecord task = given;
            if (ID::isValid(task.noteID))
                task.noteID = task.noteID.toLower();
            // Three answers: no value means there is no such note and the task is skipped, false
            // means a live note, true a note in the trash.
            const std::optional<bool> noteTrashed =
                m_db->queryOne("SELECT deleted_at IS NOT NULL FROM notes WHERE id = ?", {task.noteID},
                               [](const Row &r) { return r.boolean(0); });
            if (!noteTrashed)
                continue;
            TaskRecord record;
            try {
                record = TaskWriter::validated(task);
            } catch (const TaskException &) {
                continue;
            } catch (const StoreError &) {
                continue;
            }
            // The count starts again here, whatever revision the imported record had.
            record.revision = 1;
            // The task, its deletion mark and its activity entry stand or fall together. A deleted
            // task is marked as deleted with its note if that note is in the trash, otherwise as
            // deleted with its block.
            const bool inserted = importItem([&] {
                taskWriter.insert(record, std::nullopt);
                if (record.deletedAt)
                    m_db->execute("UPDATE tasks SET deleted_at = ?, deleted_with = ? WHERE id = ?",
                                  {StoreWriter::stamp(*record.deletedAt).text,
                                   *noteTrashed ? QStringLiteral("note") : QStringLiteral("block"), record.id});
                m_db->execute("INSERT INTO task_activity (id, task_id, action, at, operation_id, fields)"
                              " VALUES (?, ?, 'imported', ?, NULL, NULL)",
                              {ID::make(), record.id, stamp.text});
            });
            if (!inserted)
                continue;
            // Recorded only after the savepoint succeeded, so the result counts stored tasks and
            // reminders are tried only for those.
            added.push_back(record.id);
            touchedNotes.push_back(record.noteID);
            for (const Reminder *given : remindersByTask.value(record.id)) {
                if (!ID::isValid(given->id)
                    || m_db->queryOne("SELECT EXISTS (SELECT 1 FROM reminders WHERE id = ?)", {given->id},
                                      [](const Row &r) { return r.boolean(0); })
                           .value_or(false))
                    continue;
                // A working copy that starts afresh: a reminder at generation 5 with a snooze is
                // stored at generation 1 without one. If its insert fails, the task stays.
                Reminder reminder = *given;
                reminder.generation = 1;
                reminder.snoozedUntil.reset();
                importItem([&] { schedule.insertReminder(reminder, stamp); });
            }
        }
        // Runs once after the loop, when the reminders of all added tasks are in place.
        taskWriter.settlePastGenerations(added, {}, stamp);
        // Skipped by importNotes, which writes the complete search rows itself afterwards.
        if (refreshIndex)
            SearchIndex::refreshTasks(*m_db, touchedNotes);
        return int(added.size());
    });
}

} // namespace tovra
