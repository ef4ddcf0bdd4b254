// Applying items received from another device, kind by kind; notes are SyncApplyNote.cpp.
// Every refusal comes before the first write, so false always leaves the library as it was.
#include "TovraStore/SyncWriter.h"

#include "TovraFoundation/ISODate.h"
#include "TovraCore/Signatures.h"
#include "TovraSyncItems/SyncCodec.h"
#include "TovraCore/TagColor.h"
#include "TovraStore/LocalEventWriter.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/ResourceWriter.h"
#include "TovraStore/Rows.h"
#include "TovraStore/ResourceRows.h"
#include "TovraStore/TaskRows.h"
#include "TovraStore/ScheduleWriter.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/SignatureWriter.h"
#include "TovraStore/TagWriter.h"
#include "TovraStore/TaskWriter.h"

namespace tovra {

namespace {

// Reads a payload's members; a required one that is missing or of another type clears
// `ok`. Received times are kept in the store's canonical form.
struct Fields {
    // Held by reference, so the payload must outlive the Fields reading it.
    const JSONValue &payload;
    // Only ever goes from true to false, so a caller can read all its members first and test this
    // once, before it writes.
    bool ok = true;

    const JSONValue *find(const char *key) const { return payload.find(QString::fromLatin1(key)); }
    // Missing and wrongly typed members look the same here, and neither clears ok.
    std::optional<QString> optionalText(const char *key) const
    {
        const JSONValue *v = find(key);
        return v ? v->stringValue() : std::nullopt;
    }
    // The empty string returned on failure only lets reading go on; the value means nothing until
    // ok has been tested.
    QString text(const char *key)
    {
        const auto v = optionalText(key);
        ok = ok && v;
        return v.value_or(QString());
    }
    std::optional<std::int64_t> optionalInteger(const char *key) const
    {
        const JSONValue *v = find(key);
        return v ? v->integerValue() : std::nullopt;
    }
    std::int64_t integer(const char *key)
    {
        const auto v = optionalInteger(key);
        ok = ok && v;
        return v.value_or(0);
    }
    QString time(const char *key)
    {
        const auto t = optionalTime(key);
        ok = ok && t;
        return t.value_or(QString());
    }
    // The members every stack, notebook and tag has.
    struct Named {
        // The callers unpack this by position, so the member order is part of its use.
        QString name, createdAt, updatedAt;
    };
    Named named() { return Named{text("name"), time("createdAt"), time("updatedAt")}; }
    // A text that does not read as a time is refused rather than taken as absent.
    std::optional<QString> optionalTime(const char *key)
    {
        const auto t = optionalText(key);
        if (!t)
            return std::nullopt;
        // Parsing and formatting again gives times from any device the one text form used for
        // times stored here. An absent member leaves ok alone; one that can't be parsed clears it.
        const auto instant = ISODate::parse(*t);
        ok = ok && instant;
        return instant ? std::optional(Rows::timestamp(*instant)) : std::nullopt;
    }
};

std::vector<QString> notesTagged(Connection &db, const QString &tagID)
{
    return db.query("SELECT note_id FROM note_tags WHERE tag_id = ? ORDER BY note_id", {tagID},
                    [](const Row &r) { return r.text(0); });
}

} // namespace

bool SyncWriter::apply(const SyncItem &item)
{
    // An item without a payload is a deletion. Otherwise true means that the item was dealt with
    // and false that it was refused.
    if (!item.payload)
        return applyDeletion(item);
    const JSONValue &p = *item.payload;
    if (!p.isObject())
        return false;
    // These kinds take their id from the item. The others break out of the switch, because their
    // decoders read the id from the payload and it has to be compared first.
    switch (item.kind) {
    case SyncKind::stack: return applyStack(item.id, p);
    case SyncKind::notebook: return applyNotebook(item.id, p);
    case SyncKind::tag: return applyTag(item.id, p);
    case SyncKind::resource: return applyResource(item.id, p);
    case SyncKind::signature: return applySignature(item.id, p);
    case SyncKind::eventLink: return applyEventLink(item.id, p);
    case SyncKind::note: return applySyncedNote(item.id, p);
    case SyncKind::series:
    case SyncKind::task:
    case SyncKind::reminder:
    case SyncKind::localEvent:
        break;
    }
    // The decoded records carry the payload's own id: one naming another record is refused.
    const JSONValue *id = p.find(QStringLiteral("id"));
    // A missing id and one that isn't a string both fail this comparison too.
    if (!id || id->stringValue() != item.id)
        return false;
    switch (item.kind) {
    case SyncKind::series: return applySeries(p);
    case SyncKind::task: {
        // deletedWith is read apart from the decoded task and may be absent; upsertSyncedTask
        // decides which values count.
        const JSONValue *with = p.find(QStringLiteral("deletedWith"));
        return upsertSyncedTask(p, with ? with->stringValue() : std::nullopt);
    }
    case SyncKind::reminder: return applyReminder(p);
    default: return applyLocalEvent(p);
    }
}

bool SyncWriter::applyStack(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const auto [name, createdAt, updatedAt] = f.named();
    if (!f.ok)
        return false;
    // A known id is updated in place, not deleted and inserted again. The received times are
    // stored as they are, and no comparison with the stored updated_at is made here.
    m_db->execute("INSERT INTO stacks (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)"
                  " ON CONFLICT (id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at,"
                  " updated_at = excluded.updated_at",
                  {id, name, createdAt, updatedAt});
    return true;
}

bool SyncWriter::applyNotebook(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const auto [name, createdAt, updatedAt] = f.named();
    std::optional<QString> stack = f.optionalText("stackId");
    if (!f.ok)
        return false;
    // An unknown stack doesn't hold the notebook back: it is stored without one. applyTag differs,
    // as it refuses a tag whose parent has yet to arrive.
    if (stack && !Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM stacks WHERE id = ?)", *stack))
        stack.reset();
    // is_default isn't among the columns, so the payload can't make a notebook the default, and an
    // update leaves the flag as it was.
    m_db->execute("INSERT INTO notebooks (id, name, stack_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)"
                  " ON CONFLICT (id) DO UPDATE SET name = excluded.name, stack_id = excluded.stack_id,"
                  " created_at = excluded.created_at, updated_at = excluded.updated_at",
                  {id, name, stack, createdAt, updatedAt});
    return true;
}

bool SyncWriter::applyTag(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const auto [name, createdAt, updatedAt] = f.named();
    const auto parentID = f.optionalText("parentId");
    const auto color = f.optionalText("color");
    if (!f.ok)
        return false;

    std::optional<QString> parent;
    if (parentID) {
        if (Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM tags WHERE id = ?)", *parentID)) {
            parent = parentID;
            QString at = *parentID;
            // Climbs from the received parent through the tags stored here. If A lies under B and
            // B now arrives with A as its parent, the climb goes from A to B, meets the id, and B
            // is stored at the top. The step limit ends the climb on a cycle that doesn't contain
            // the id.
            for (int step = 0; step < 10000; ++step) {
                if (at == id) {
                    parent.reset(); // no cycle is stored
                    break;
                }
                const auto up = m_db->queryOne("SELECT parent_id FROM tags WHERE id = ?", {at},
                                               [](const Row &r) { return r.optionalText(0); });
                // Ends at a tag without a row as well as at a top tag.
                if (!up || !*up)
                    break;
                at = **up;
            }
        } else if (!Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM sync_items WHERE kind = 'tag' AND item_id = ?)",
                           *parentID)) {
            return false; // the parent hasn't arrived yet; one deleted here leaves the tag on top
        }
    }

    QString stored = name;
    QString key = TagWriter::tagNameKey(stored);
    // A name whose key belongs to another tag gets a number instead of being refused. With "Work"
    // taken it tries "Work (2)", then "Work (3)". The number is added to the received name, so
    // suffixes don't pile up, and the tag's own row doesn't count as a holder.
    for (int n = 2;; ++n) {
        const auto holder =
            m_db->queryOne("SELECT id FROM tags WHERE name_key = ?", {key}, [](const Row &r) { return r.text(0); });
        if (!holder || *holder == id)
            break;
        stored = name + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        key = TagWriter::tagNameKey(stored);
    }
    // The old name must be read before the upsert overwrites it. It is empty for a new tag, which
    // then needs no refresh.
    const auto before =
        m_db->queryOne("SELECT name FROM tags WHERE id = ?", {id}, [](const Row &r) { return r.text(0); });
    // A colour that can't be normalised is stored as none and doesn't cause a refusal.
    m_db->execute("INSERT INTO tags (id, name, name_key, parent_id, created_at, updated_at, color)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name,"
                  " name_key = excluded.name_key, parent_id = excluded.parent_id, created_at = excluded.created_at,"
                  " updated_at = excluded.updated_at, color = excluded.color",
                  {id, stored, key, parent, createdAt, updatedAt, color ? TagColor::normalized(*color) : std::nullopt});
    // The tagged notes are found by the tag's name, as after a rename here.
    if (before && *before != stored)
        SearchIndex::refreshTags(*m_db, notesTagged(*m_db, id));
    return true;
}

bool SyncWriter::applyResource(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const QString sha256 = f.text("sha256");
    const QString filename = f.text("filename");
    const QString mimeType = f.text("mimeType");
    const QString kind = f.text("kind");
    const std::int64_t byteSize = f.integer("byteSize");
    const QString createdAt = f.time("createdAt");
    if (!f.ok)
        return false;
    // An absent or wrongly typed number is bound as an empty SQLValue and doesn't cause a refusal.
    const auto optionalInt = [&](const char *key) -> SQLValue {
        const auto v = f.optionalInteger(key);
        return v ? SQLValue::integer(*v) : SQLValue();
    };
    // On an update, orphaned_at is cleared, so a resource that arrives again is no longer marked
    // as orphaned. The stored role is kept when the payload has none, while other optional columns
    // take the payload's value even if it is empty.
    m_db->execute("INSERT INTO resources (id, sha256, filename, mime_type, type_identifier, byte_size, kind,"
                  " pixel_width, pixel_height, page_count, created_at, role)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                  " ON CONFLICT (id) DO UPDATE SET sha256 = excluded.sha256, filename = excluded.filename,"
                  " mime_type = excluded.mime_type, type_identifier = excluded.type_identifier,"
                  " byte_size = excluded.byte_size, kind = excluded.kind, pixel_width = excluded.pixel_width,"
                  " pixel_height = excluded.pixel_height, page_count = excluded.page_count,"
                  " created_at = excluded.created_at, orphaned_at = NULL, role = coalesce(excluded.role, role)",
                  {id, sha256, filename, mimeType, f.optionalText("typeIdentifier"), SQLValue::integer(byteSize), kind,
                   optionalInt("pixelWidth"), optionalInt("pixelHeight"), optionalInt("pageCount"), createdAt,
                   f.optionalText("role")});
    SignatureWriter signatures(m_writer);
    // The same picture may already be known as signature content under another resource. Its text
    // is dropped before jobs are queued for this one.
    if (signatures.isSignatureContent(sha256))
        signatures.forgetTextOfSignatureContent(sha256);
    static const std::string sql = Rows::select(Rows::kResourceColumns, "FROM resources WHERE id = ?");
    // Read back rather than built from the payload, because the stored role may have outlasted the
    // update and enqueueJobs should get the row as it now is.
    if (const auto record = m_db->queryOne(sql, {id}, Rows::resource)) {
        ResourceWriter(m_writer).enqueueJobs(*record, now());
        SearchIndex::refreshAttachments(
            *m_db, m_db->query("SELECT note_id FROM note_resources WHERE resource_id = ? ORDER BY note_id", {id},
                               [](const Row &r) { return r.text(0); }));
    }
    return true;
}

bool SyncWriter::applySignature(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const QString resourceID = f.text("resourceId");
    const std::int64_t width = f.integer("width");
    const std::int64_t height = f.integer("height");
    const QString createdAt = f.time("createdAt");
    const QString updatedAt = f.time("updatedAt");
    const auto deletedAt = f.optionalTime("deletedAt");
    // Both sides must be at least 1; a width of 0 refuses the signature.
    if (!f.ok || width < 1 || height < 1)
        return false;
    // The picture's resource must already be stored, otherwise the signature is refused. Its hash
    // is also needed by the last step.
    const auto sha256 = m_db->queryOne("SELECT sha256 FROM resources WHERE id = ?", {resourceID},
                                       [](const Row &r) { return r.text(0); });
    if (!sha256)
        return false;
    // The name can't cause a refusal: missing, wrongly typed or blank, it becomes the default
    // name.
    QString name = f.optionalText("name").value_or(QString()).trimmed();
    if (name.isEmpty())
        name = Signature::defaultName;
    m_db->execute("INSERT INTO signatures (id, name, resource_id, width, height, position, created_at, updated_at,"
                  " deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name,"
                  " resource_id = excluded.resource_id, width = excluded.width, height = excluded.height,"
                  " position = excluded.position, created_at = excluded.created_at, updated_at = excluded.updated_at,"
                  " deleted_at = excluded.deleted_at",
                  {id, name, resourceID, SQLValue::integer(width), SQLValue::integer(height),
                   SQLValue::integer(f.optionalInteger("position").value_or(0)), createdAt, updatedAt, deletedAt});
    SignatureWriter(m_writer).adoptSignaturePicture(resourceID, *sha256);
    return true;
}

// Has no refusal of its own: the decoded series goes straight to saveSeries, so a failure could
// only show as an exception from these calls.
bool SyncWriter::applySeries(const JSONValue &payload)
{
    ScheduleWriter(m_writer).saveSeries(SyncCodec::decodeSeries(payload), now());
    return true;
}

bool SyncWriter::applyLocalEvent(const JSONValue &payload)
{
    const LibraryArchive::LocalEventEntry entry = SyncCodec::decodeLocalEvent(payload);
    // The draft is normalised before it is judged, and the normalised form is also what gets
    // stored.
    const LocalEventDraft draft = entry.draft.normalized();
    if (draft.problem())
        return false;
    // The values are positional. After id and title, localEventTime must supply exactly seven, for
    // all_day to sort_start, and the six appended below fill location to revision, which makes the
    // fifteen the statement takes.
    SQLValues values{entry.id, draft.title};
    for (SQLValue &v : LocalEventWriter::localEventTime(draft.time))
        values.push_back(std::move(v));
    // A revision below 1 is raised to 1, so a received 0 is stored as 1.
    values.insert(values.end(), {SQLValue(draft.location), SQLValue(draft.details), Rows::timestamp(entry.createdAt),
                                 Rows::timestamp(entry.updatedAt), Rows::optionalTimestamp(entry.deletedAt),
                                 SQLValue::integer(std::max<std::int64_t>(entry.revision, 1))});
    m_db->execute("INSERT INTO local_events (id, title, all_day, start_at, end_at, start_date, end_date, time_zone,"
                  " sort_start, location, details, created_at, updated_at, deleted_at, revision)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET"
                  " title = excluded.title, all_day = excluded.all_day, start_at = excluded.start_at,"
                  " end_at = excluded.end_at, start_date = excluded.start_date, end_date = excluded.end_date,"
                  " time_zone = excluded.time_zone, sort_start = excluded.sort_start, location = excluded.location,"
                  " details = excluded.details, created_at = excluded.created_at, updated_at = excluded.updated_at,"
                  " deleted_at = excluded.deleted_at, revision = excluded.revision",
                  values);
    return true;
}

bool SyncWriter::applyEventLink(const QString &id, const JSONValue &payload)
{
    Fields f{payload};
    const QString noteID = f.text("noteId");
    const QString eventID = f.text("eventId");
    const QString createdAt = f.time("createdAt");
    const auto deletedAt = f.optionalTime("deletedAt");
    // Only the event has to exist already; the note isn't looked up here.
    if (!f.ok || !Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM local_events WHERE id = ?)", eventID))
        return false;
    // local_event_id is missing from the update list, so a link already stored keeps its event
    // even if the payload names another.
    m_db->execute("INSERT INTO calendar_links (id, note_id, local_event_id, created_at, deleted_at)"
                  " VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET note_id = excluded.note_id,"
                  " created_at = excluded.created_at, deleted_at = excluded.deleted_at",
                  {id, noteID, eventID, createdAt, deletedAt});
    return true;
}

bool SyncWriter::upsertSyncedTask(const JSONValue &payload, const std::optional<QString> &deletedWith)
{
    // Decoding and validation come before the first write, so an exception from either leaves the
    // rows unchanged.
    TaskRecord task = TaskWriter::validated(SyncCodec::decodeTask(payload));
    TaskWriter tasks(m_writer);
    const Stamp stamp = now();
    if (task.seriesID && task.occurrenceKey) {
        // Looks for another task on the same occurrence of the series. If "b" is stored and "a"
        // arrives, "b" loses its key and gains a revision; if "a" is stored and "b" arrives, "b"
        // is stored without the key. Both orders leave it with "a".
        const auto other = m_db->queryOne("SELECT id FROM tasks WHERE series_id = ? AND occurrence_key = ? AND id <> ?",
                                          {*task.seriesID, *task.occurrenceKey, task.id},
                                          [](const Row &r) { return r.text(0); });
        // The smaller id keeps the key, whichever arrives first.
        if (other && task.id < *other)
            m_db->execute("UPDATE tasks SET occurrence_key = NULL, updated_at = ?2, revision = revision + 1"
                          " WHERE id = ?1",
                          {*other, stamp.text});
        else if (other)
            task.occurrenceKey.reset();
    }
    // Taken before the task is written, because the old note id is needed at the end to refresh
    // the index.
    const std::vector<TaskRecord> stored = tasks.taskRows({task.id});
    if (stored.empty()) {
        tasks.insert(task, std::nullopt);
    } else {
        m_db->execute("UPDATE tasks SET note_id = ?2, block_id = ?3, series_id = ?4, occurrence_key = ?5,"
                      " follow_up_of = ?6 WHERE id = ?1",
                      {task.id, task.noteID, task.blockID, task.seriesID, task.occurrenceKey, task.followUpOf});
        // Uses the received updatedAt as the stamp, not the present time.
        tasks.write(task, StoreWriter::stamp(task.updatedAt));
    }
    // Only these two reasons are taken over. Any other value, or none, is passed on as empty and
    // leaves the choice to the fallbacks below.
    const bool counts = deletedWith == QLatin1String("note") || deletedWith == QLatin1String("user");
    // Runs after both branches, so the received times are what finally stands in the row. A task
    // that isn't deleted loses its reason; a deleted one takes the received reason, else the
    // stored one, else 'user'.
    m_db->execute("UPDATE tasks SET created_at = ?2, updated_at = ?3, deleted_at = ?4,"
                  " deleted_with = CASE WHEN ?4 IS NULL THEN NULL ELSE coalesce(?5, deleted_with, 'user') END"
                  " WHERE id = ?1",
                  {task.id, Rows::timestamp(task.createdAt), Rows::timestamp(task.updatedAt),
                   Rows::optionalTimestamp(task.deletedAt), counts ? deletedWith : std::nullopt});
    std::vector<QString> notes{task.noteID};
    // A task that has changed notes must leave the old note's search entry as well as enter the
    // new one's.
    if (!stored.empty() && stored.front().noteID != task.noteID)
        notes.push_back(stored.front().noteID);
    SearchIndex::refreshTasks(*m_db, notes);
    return true;
}

bool SyncWriter::applyReminder(const JSONValue &payload)
{
    Reminder reminder = SyncCodec::decodeReminder(payload);
    // A reminder whose task isn't stored is refused before anything is written.
    if (TaskWriter(m_writer).taskRows({reminder.taskID}).empty())
        return false;
    static const std::string sql = Rows::select(Rows::kReminderColumns, "FROM reminders WHERE id = ?");
    // Two optionals are nested here: the outer one is empty when there is no row, the inner one
    // when Rows::reminder made no reminder of it. A row of the second kind is updated, not
    // inserted again.
    const auto stored = m_db->queryOne(sql, {reminder.id}, Rows::reminder);
    ScheduleWriter schedules(m_writer);
    if (!stored) {
        schedules.insertReminder(reminder, now());
        return true;
    }
    if (*stored) {
        const Reminder &was = **stored;
        const bool changed = reminder.kind != was.kind || reminder.enabled != was.enabled
            || reminder.snoozedUntil != was.snoozedUntil || reminder.dateOnlyHour != was.dateOnlyHour
            || reminder.dateOnlyMinute != was.dateOnlyMinute;
        // The generation names the alert: an unchanged schedule keeps its alert.
        reminder.generation = was.generation + (changed ? 1 : 0);
    }
    schedules.updateReminder(reminder, now());
    return true;
}

// Returns true even when a rule below keeps the row, so a deletion is never reported as refused.
bool SyncWriter::applyDeletion(const SyncItem &item)
{
    const QString &id = item.id;
    switch (item.kind) {
    case SyncKind::stack:
        // The notebooks are detached without a new updated_at, unlike in deleteStack.
        m_db->execute("UPDATE notebooks SET stack_id = NULL WHERE stack_id = ?", {id});
        m_db->execute("DELETE FROM stacks WHERE id = ?", {id});
        break;
    case SyncKind::notebook:
        // A notebook that still holds notes, trashed ones included, stays, and so does the default
        // one.
        if (!Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notes WHERE notebook_id = ?)", id))
            m_db->execute("DELETE FROM notebooks WHERE id = ? AND is_default = 0", {id});
        break;
    case SyncKind::tag: {
        // Read before the tag goes, while its links can still be found; the refresh afterwards
        // then sees the notes without it.
        const std::vector<QString> tagged = notesTagged(*m_db, id);
        m_db->execute("DELETE FROM shortcuts WHERE entity_type = 'tag' AND entity_id = ?", {id});
        m_db->execute("DELETE FROM tags WHERE id = ?", {id});
        SearchIndex::refreshTags(*m_db, tagged);
        break;
    }
    case SyncKind::signature: {
        const auto signature = SignatureWriter(m_writer).signatureRow(id);
        // Only a signature already marked as deleted is removed. A live one stays, and an unknown
        // id does nothing.
        if (signature && signature->isDeleted()) {
            // As in purgeDeletedSignatures, the row goes first so that it no longer counts as a
            // use of the picture.
            m_db->execute("DELETE FROM signatures WHERE id = ?", {id});
            ResourceWriter(m_writer).orphanIfUnreferenced({signature->resourceID}, now());
        }
        break;
    }
    case SyncKind::reminder:
        m_db->execute("DELETE FROM reminders WHERE id = ?", {id});
        break;
    case SyncKind::note:
        // Only a note already in the trash is deleted for good; a live one stays untouched.
        if (Rows::exists(*m_db, "SELECT EXISTS (SELECT 1 FROM notes WHERE id = ? AND deleted_at IS NOT NULL)", id))
            NoteWriter(m_writer).deletePermanently(id);
        break;
    case SyncKind::resource:
    case SyncKind::series:
    case SyncKind::task:
    case SyncKind::localEvent:
    case SyncKind::eventLink:
        break; // their payloads carry their deletion
    }
    return true;
}

} // namespace tovra
