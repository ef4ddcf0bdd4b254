/*
 * Runs commands on local events and imports archived ones, each call in one IMMEDIATE transaction.
 * A command is hashed, looked up in operations by its operation id, applied to local_events, read
 * back and then recorded with its hash, so a repeat is answered from the record. The import goes
 * around operations: it skips entries and links it can't use instead of failing. Both ways bind a
 * draft through draftValues and localEventTime, whose value order has to match the SQL.
 */
#include "TovraStore/LocalEventWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTasks/TaskCommands.h"
#include "TovraStore/CalendarLinkWriter.h"
#include "TovraStore/CalendarReader.h"

#include <QtCore/QCryptographicHash>

namespace tovra {

namespace {

// Merges several lambdas into one visitor. Each lambda takes a single alternative, so a new kind
// of command doesn't compile until every visit built this way handles it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

JSONValue optionalString(const std::optional<QString> &text)
{
    // The member is written even without a text, holding a default JSONValue.
    return text ? JSONValue(*text) : JSONValue();
}

// The time fields of an event as JSON members: days for all-day, instants and zone otherwise.
void addTime(JSONValue::Object &object, const EventTime &time)
{
    // Used for the recorded payload and for the hash alike. Renaming a member here changes the
    // hash of every command with a draft, and a repeat of an operation recorded earlier would then
    // be refused as a conflict.
    object.insert_or_assign(QStringLiteral("allDay"), JSONValue(time.isAllDay()));
    if (time.isAllDay()) {
        object.insert_or_assign(QStringLiteral("startDate"), JSONValue(time.startDay().description()));
        object.insert_or_assign(QStringLiteral("endDate"), JSONValue(time.endDayExclusive().description()));
    } else {
        object.insert_or_assign(QStringLiteral("startAt"), JSONValue(StoreWriter::stamp(time.start()).text));
        object.insert_or_assign(QStringLiteral("endAt"), JSONValue(StoreWriter::stamp(time.end()).text));
        object.insert_or_assign(QStringLiteral("timeZone"), optionalString(time.timeZone()));
    }
}

// Describes the event as it stands after the command, so a deletion is recorded with deleted true.
// Without an event only the command's name and the event id remain.
QString payload(const LocalEventCommand &command, const std::optional<CalendarEvent> &event)
{
    JSONValue::Object object{{QStringLiteral("command"), JSONValue(command.name())},
                             {QStringLiteral("eventId"), JSONValue(command.eventID())}};
    if (event) {
        object.insert_or_assign(QStringLiteral("title"), JSONValue(event->title));
        addTime(object, event->time);
        object.insert_or_assign(QStringLiteral("location"), optionalString(event->location));
        object.insert_or_assign(QStringLiteral("details"), optionalString(event->details));
        // CalendarEvent carries its revision as text; a missing or non-numeric one is recorded as
        // 0.
        bool ok = false;
        const qlonglong revision = event->revision.value_or(QString()).toLongLong(&ok);
        object.insert_or_assign(QStringLiteral("revision"), JSONValue(ok ? revision : 0LL));
        object.insert_or_assign(QStringLiteral("deleted"), JSONValue(event->removedAt.has_value()));
    }
    return QString::fromUtf8(JSONValue(std::move(object)).encoded());
}

// Unlike payload, gives nothing for a missing or unreadable revision, which ends up as NULL in
// expected_revision.
std::optional<std::int64_t> revisionOf(const std::optional<CalendarEvent> &event)
{
    if (!event || !event->revision)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = event->revision->toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

LocalEventDraft validDraft(const LocalEventDraft &draft)
{
    // The problem is looked for after normalizing, and the normalized draft is the one that gets
    // stored.
    LocalEventDraft normalized = draft.normalized();
    if (const auto problem = normalized.problem())
        throw LocalEventError{LocalEventError::Kind::invalid, *problem};
    return normalized;
}

// id, title, the seven time columns, location, details and the stamp, as ?1 to ?12.
SQLValues draftValues(const QString &id, const LocalEventDraft &draft, const QString &stamp)
{
    // Two values, then the seven from localEventTime, then three: twelve in all. The INSERT and
    // UPDATE number them ?1 to ?12, and the import appends three more, so a changed order or count
    // has to be followed in each of these statements.
    SQLValues values{id, draft.title};
    for (SQLValue &v : LocalEventWriter::localEventTime(draft.time))
        values.push_back(std::move(v));
    values.insert(values.end(), {SQLValue(draft.location), SQLValue(draft.details), stamp});
    return values;
}

} // namespace

QString LocalEventCommand::name() const
{
    // These names are stored in operations.command and go into the hash, so they can't be changed
    // without breaking the match with recorded operations.
    return std::visit(Overloaded{[](const Create &) { return QStringLiteral("createLocalEvent"); },
                                 [](const Update &) { return QStringLiteral("updateLocalEvent"); },
                                 [](const Delete &) { return QStringLiteral("deleteLocalEvent"); },
                                 [](const Restore &) { return QStringLiteral("restoreLocalEvent"); }},
                      value);
}

const QString &LocalEventCommand::eventID() const
{
    // Refers into the command, so the result is valid only as long as the command is.
    return std::visit([](const auto &c) -> const QString & { return c.id; }, value);
}

QString LocalEventWriter::localEventHash(const LocalEventCommand &command)
{
    // The draft is hashed as the caller gave it, before normalizing: two drafts that would be
    // stored alike still count as different commands. Delete and Restore add no members, so only
    // the command's name tells them apart.
    JSONValue::Object object{{QStringLiteral("command"), JSONValue(command.name())},
                             {QStringLiteral("id"), JSONValue(command.eventID())}};
    const auto addDraft = [&](const LocalEventDraft &draft) {
        object.insert_or_assign(QStringLiteral("title"), JSONValue(draft.title));
        addTime(object, draft.time);
        object.insert_or_assign(QStringLiteral("location"), optionalString(draft.location));
        object.insert_or_assign(QStringLiteral("details"), optionalString(draft.details));
    };
    if (const auto *create = std::get_if<LocalEventCommand::Create>(&command.value))
        addDraft(create->draft);
    if (const auto *update = std::get_if<LocalEventCommand::Update>(&command.value)) {
        addDraft(update->draft);
        // Part of the hash, so the same edit sent again with another expected revision doesn't
        // pass as a repeat.
        object.insert_or_assign(QStringLiteral("expectedRevision"),
                                update->expectedRevision ? JSONValue(static_cast<long long>(*update->expectedRevision))
                                                         : JSONValue());
    }
    const QByteArray rendering = JSONValue(std::move(object)).encoded();
    return QString::fromLatin1(QCryptographicHash::hash(rendering, QCryptographicHash::Sha256).toHex());
}

SQLValues LocalEventWriter::localEventTime(const EventTime &time)
{
    // An all-day event fills only the two days and a timed one only the instants and zone, as the
    // CHECK on local_events demands. sort_start is always filled: an all-day event takes midnight
    // UTC of its first day and thereby sorts among timed events by one text column.
    if (time.isAllDay())
        return {1, SQLValue(), SQLValue(), time.startDay().description(), time.endDayExclusive().description(),
                SQLValue(), StoreWriter::stamp(time.startDay().instant(0, 0, QTimeZone::utc())).text};
    const QString start = StoreWriter::stamp(time.start()).text;
    return {0, start, StoreWriter::stamp(time.end()).text, SQLValue(), SQLValue(), SQLValue(time.timeZone()), start};
}

CalendarEvent LocalEventWriter::writeLocalEvent(const LocalEventCommand &command, const QString &operationID)
{
    const QString &id = command.eventID();
    // Tested before the transaction opens, so a bad id costs no write lock.
    if (!ID::isValid(operationID) || !ID::isCanonical(id))
        throw TaskError::invalidID;
    // IMMEDIATE takes the write lock before operations is read, so no other connection can record
    // the same operation id between the lookup and the INSERT below.
    return m_db->transaction("IMMEDIATE", [&] {
        const QString hash = localEventHash(command);
        struct Recorded {
            QString entityID;
            std::optional<QString> hash;
        };
        const auto recorded = m_db->queryOne("SELECT entity_id, command_hash FROM operations WHERE id = ?", {operationID},
                                             [](const Row &r) { return Recorded{r.text(0), r.optionalText(1)}; });
        if (recorded) {
            // A repeat returns the event as it is now, with changes made since the first run. The
            // operation id is refused if it was used for another event or another command, if its
            // row has no hash, or if the event can no longer be read.
            const auto current = CalendarReader::localEvent(*m_db, id);
            if (recorded->entityID != id || recorded->hash != hash || !current)
                throw LocalEventError{LocalEventError::Kind::operationConflict, std::nullopt};
            return *current;
        }
        const Stamp stamp = now();
        const auto existing = CalendarReader::localEvent(*m_db, id);
        const auto notFound = [] { return LocalEventError{LocalEventError::Kind::notFound, std::nullopt}; };
        bool write = true;
        std::visit(Overloaded{
                       [&](const LocalEventCommand::Create &c) {
                           // An id already in use returns the stored event unchanged, even from
                           // the trash. The new draft isn't validated then, and the operation
                           // isn't recorded.
                           if (existing) {
                               write = false;
                               return;
                           }
                           // validDraft throws before anything is written. ?12 is bound to both
                           // created_at and updated_at, so a new event starts with the two equal.
                           const SQLValues values = draftValues(id, validDraft(c.draft), stamp.text);
                           m_db->execute("INSERT INTO local_events (id, title, all_day, start_at, end_at, start_date,"
                                         " end_date, time_zone, sort_start, location, details, created_at, updated_at)"
                                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
                                         values);
                       },
                       [&](const LocalEventCommand::Update &c) {
                           if (!existing)
                               throw notFound();
                           // Guards against overwriting a change the caller hasn't seen: expecting
                           // 4 when 5 is stored is a conflict. Without an expected revision the
                           // update goes through whatever is stored.
                           if (c.expectedRevision &&
                               (!existing->revision || *existing->revision != QString::number(*c.expectedRevision)))
                               throw LocalEventError{LocalEventError::Kind::conflict, std::nullopt};
                           const SQLValues values = draftValues(id, validDraft(c.draft), stamp.text);
                           // deleted_at isn't touched, so an event in the trash can be edited and
                           // stays there.
                           m_db->execute("UPDATE local_events SET title = ?2, all_day = ?3, start_at = ?4, end_at = ?5,"
                                         " start_date = ?6, end_date = ?7, time_zone = ?8, sort_start = ?9,"
                                         " location = ?10, details = ?11, updated_at = ?12, revision = revision + 1"
                                         " WHERE id = ?1",
                                         values);
                       },
                       [&](const LocalEventCommand::Delete &) {
                           if (!existing)
                               throw notFound();
                           // For an event already in the trash this matches no row: its first
                           // deletion time and its revision stay, yet the operation is still
                           // recorded below.
                           m_db->execute("UPDATE local_events SET deleted_at = ?2, updated_at = ?2, revision = revision + 1"
                                         " WHERE id = ?1 AND deleted_at IS NULL",
                                         {id, stamp.text});
                       },
                       [&](const LocalEventCommand::Restore &) {
                           if (!existing)
                               throw notFound();
                           // The mirror of deletion: a live event is left as it is, without a new
                           // revision.
                           m_db->execute("UPDATE local_events SET deleted_at = NULL, updated_at = ?2,"
                                         " revision = revision + 1 WHERE id = ?1 AND deleted_at IS NOT NULL",
                                         {id, stamp.text});
                       }},
                   command.value);
        if (!write)
            return *existing;
        // Read back instead of assembled, because the statements above raise the revision in SQL.
        const auto after = CalendarReader::localEvent(*m_db, id);
        // The revision found before the command ran, not the one the caller expected; NULL for a
        // new event.
        const auto expected = revisionOf(existing);
        m_db->execute("INSERT INTO operations (id, entity, entity_id, command, expected_revision, payload, state,"
                      " created_at, applied_at, command_hash) VALUES (?, 'local_event', ?, ?, ?, ?, 'applied', ?, ?, ?)",
                      {operationID, id, command.name(), expected ? SQLValue::integer(*expected) : SQLValue(),
                       payload(command, after), stamp.text, stamp.text, hash});
        // Thrown inside the transaction, so the change and its operation row are given up
        // together.
        if (!after)
            throw notFound();
        return *after;
    });
}

int LocalEventWriter::importLocalEvents(const std::vector<LibraryArchive::LocalEventEntry> &entries,
                                        const std::vector<LibraryArchive::LocalEventLink> &links)
{
    // Events and links share one transaction, and all events go in before the first link, since a
    // link needs its event's row.
    return m_db->transaction("IMMEDIATE", [&] {
        int added = 0;
        for (const LibraryArchive::LocalEventEntry &entry : entries) {
            if (!ID::isCanonical(entry.id))
                continue;
            const LocalEventDraft draft = entry.draft.normalized();
            if (draft.problem())
                continue;
            // The stored event wins over the archive's, even if the archive's is newer.
            if (m_db->queryOne("SELECT 1 FROM local_events WHERE id = ?", {entry.id}, [](const Row &) { return true; }))
                continue;
            // Twelve values with created_at last, followed by updated_at, deleted_at and revision
            // for the fifteen placeholders. An archived revision of 0 or less becomes 1.
            SQLValues values = draftValues(entry.id, draft, StoreWriter::stamp(entry.createdAt).text);
            values.insert(values.end(),
                          {StoreWriter::stamp(entry.updatedAt).text,
                           entry.deletedAt ? SQLValue(StoreWriter::stamp(*entry.deletedAt).text) : SQLValue(),
                           SQLValue::integer(std::max<std::int64_t>(entry.revision, 1))});
            m_db->execute("INSERT INTO local_events (id, title, all_day, start_at, end_at, start_date, end_date,"
                          " time_zone, sort_start, location, details, created_at, updated_at, deleted_at, revision)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          values);
            ++added;
        }
        const Stamp stamp = now();
        CalendarLinkWriter linkWriter(m_writer);
        for (const LibraryArchive::LocalEventLink &link : links) {
            if (!ID::isCanonical(link.id))
                continue;
            // Its note was stored under the lower-case form of an id given in upper case.
            const QString noteID = ID::isValid(link.noteID) ? link.noteID.toLower() : link.noteID;
            // The event may come from this import or have been there before. A link whose event
            // was skipped above fails the first test and is dropped without an error, and a link
            // id already stored is left alone.
            const bool importable =
                m_db->queryOne("SELECT EXISTS (SELECT 1 FROM local_events WHERE id = ?2)"
                               " AND EXISTS (SELECT 1 FROM notes WHERE id = ?3)"
                               " AND NOT EXISTS (SELECT 1 FROM calendar_links WHERE id = ?1)",
                               {link.id, link.eventID, noteID}, [](const Row &r) { return r.boolean(0); })
                    .value_or(false);
            if (!importable)
                continue;
            m_db->execute("INSERT INTO calendar_links (id, note_id, local_event_id, created_at, deleted_at)"
                          " VALUES (?, ?, ?, ?, ?)",
                          {link.id, noteID, link.eventID, StoreWriter::stamp(link.createdAt).text,
                           link.deletedAt ? SQLValue(StoreWriter::stamp(*link.deletedAt).text) : SQLValue()});
            // Run after the INSERT, because it is given only the id of the link to settle.
            linkWriter.settleLink(link.id, stamp);
        }
        // Counts events only; links added don't show in the result.
        return added;
    });
}

} // namespace tovra
