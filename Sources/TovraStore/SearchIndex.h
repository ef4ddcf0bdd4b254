// The maintainer of the notes' full-text rows (notes_fts, note_files_fts; rowid =
// notes.seq). Static functions on the writer's connection, inside the caller's
// transaction unless they say otherwise; writer queue only.
#pragma once

#include "TovraStore/SQLite.h"

#include <QtCore/QString>

namespace tovra {

struct SearchIndex {
    // The indexed text of a document besides its title, tags and tasks.
    struct DocumentText {
        QString headings;
        QString files;
        QString body;
        friend bool operator==(const DocumentText &, const DocumentText &) = default;
    };

    // When a migration left the rebuild marker: rebuilds the whole index and removes the
    // marker in one IMMEDIATE transaction. Otherwise nothing.
    static void finishPendingRebuild(Connection &db);
    // Rebuilds every note's rows inside the caller's transaction; the number of notes indexed.
    static std::int64_t rebuild(Connection &db);
    // Rewrites one note's whole row.
    static void reindex(Connection &db, std::int64_t seq);
    // Writes a new note's row (tags and tasks empty).
    static void insert(Connection &db, std::int64_t seq, const QString &title, const DocumentText &text);
    // Updates the title and/or the document's columns of an existing row (rewrites a missing row).
    static void update(Connection &db, std::int64_t seq, const std::optional<QString> &title,
                       const std::optional<DocumentText> &text);
    // Removes a note's rows from both tables.
    static void remove(Connection &db, std::int64_t seq);
    // Rewrites the tags column of each existing note (the note's tag names and place name).
    static void refreshTags(Connection &db, const std::vector<QString> &noteIDs);
    // Rewrites the tasks column of each existing note (its live task titles).
    static void refreshTasks(Connection &db, const std::vector<QString> &noteIDs);
};

} // namespace tovra
