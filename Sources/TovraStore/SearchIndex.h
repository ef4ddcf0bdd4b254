// The maintainer of the notes' full-text rows (notes_fts with the columns title,
// headings, tags, files, body, tasks; note_files_fts with the attachments' recognised
// text; rowid = notes.seq). Static functions on the writer's connection, inside the
// caller's transaction unless they say otherwise; writer queue only. Throw StoreError.
#pragma once

#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct DocNode;

struct SearchIndex {
    // The indexed text of a document besides its title, tags and tasks.
    struct DocumentText {
        QString headings;
        QString files;
        QString body;
        friend bool operator==(const DocumentText &, const DocumentText &) = default;
    };

    // Attachment text beyond this many characters is not indexed.
    static constexpr int attachmentTextLimit = 4000000;

    // Headings, file names and image descriptions of a document, beside its plain text.
    static DocumentText text(const DocNode &document, const QString &plainText);
    // The same from stored JSON (decoded, migrated, validated); absent when it can't be read.
    static std::optional<DocumentText> storedText(const QByteArray &json, std::int64_t schemaVersion);
    // The tags column: tag names, then the place name, the whole trimmed.
    static QString tagNames(Connection &db, const QString &noteID);
    // The tasks column: live, non-empty task titles, one per line.
    static QString taskTitles(Connection &db, const QString &noteID);
    // The attachments' recognised text, each content once, earliest first, cut at the limit.
    static QString attachmentText(Connection &db, const QString &noteID);

    // The marker that has the next open rebuild the whole index: left by a migration, or while
    // rows are held past their notes' commits.
    static constexpr const char *rebuildMarker = "INSERT OR IGNORE INTO search_index_pending (id) VALUES (1)";
    static void markForRebuild(Connection &db) { db.execute(rebuildMarker); }
    static void clearRebuildMarker(Connection &db) { db.execute("DELETE FROM search_index_pending"); }
    // When a migration left the rebuild marker: rebuilds the whole index and removes the
    // marker in one IMMEDIATE transaction (or the one already open). Otherwise nothing.
    static void finishPendingRebuild(Connection &db);
    // Recreates both tables empty and indexes every note, trashed ones included; the count.
    // notFound when a table's definition is missing.
    static std::int64_t rebuild(Connection &db);
    // Rewrites one note's notes_fts row; the stored title and document fill what is not given.
    // A missing note is no error.
    static void reindex(Connection &db, std::int64_t seq, const std::optional<QString> &title = std::nullopt,
                        const std::optional<DocumentText> &text = std::nullopt);
    // Writes the row of a note known to have none, with its tags, place and tasks as stored.
    static void insertMissing(Connection &db, std::int64_t seq, const QString &noteID, const QString &title,
                              const DocumentText &text);
    // Writes a new note's row (tasks empty).
    static void insert(Connection &db, std::int64_t seq, const QString &title, const DocumentText &text,
                       const QString &tags = QString());
    // Updates the title and/or the document's columns in place (rewrites a missing row).
    static void update(Connection &db, std::int64_t seq, const std::optional<QString> &title,
                       const std::optional<DocumentText> &text);
    // Removes a note's rows from notes_fts, note_files_fts and note_topics_fts.
    static void remove(Connection &db, std::int64_t seq);
    // Column refreshes for each distinct id; ids of no note are skipped.
    static void refreshTags(Connection &db, const std::vector<QString> &noteIDs);
    static void refreshTasks(Connection &db, const std::vector<QString> &noteIDs);
    static void refreshAttachments(Connection &db, const std::vector<QString> &noteIDs);
};

} // namespace tovra
