// Evernote exports (.enex) brought into the library: each export becomes a notebook of its
// own, each note a note in it with its attachments, tags, dates, location, tasks and their
// reminders. Reading the XML is the ENEX reader's; this decides what becomes of its records.
// Holds only the store. Blocks its caller on the store: never on the main thread.
#pragma once

#include "TovraSyncItems/LibraryReport.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace tovra {

class NoteStore;
namespace ENEX {
struct Note;
}

class ENEXImporter {
public:
    explicit ENEXImporter(NoteStore &store) : m_store(store) {}

    // One export into a new notebook named after the file, read through a
    // "TovraNotes-ENEX-<UUID>" scratch folder that is always removed. Throws the reader's
    // errors for a file that isn't an export it can read, and the store's when the notebook
    // can't be made; a note that can't be stored is counted, never thrown.
    LibraryReport importFile(const QString &path) const;
    // A new top-level notebook whose name clashes with none, ignoring case: the trimmed name,
    // else "Evernote", then "<name> 2", "<name> 3", ...; its id.
    QString uniqueNotebook(const QString &name) const;
    // One note with its attachments, tasks, reminders and tags; the attachments stored.
    // Counts what was left out in `report`; throws only when the note itself isn't stored.
    // `tags` keeps the ids of tag names already made in this import (none: ask the store).
    int importNote(const ENEX::Note &note, const QString &notebookID, LibraryReport &report,
                   QHash<QString, QString> *tags = nullptr) const;

private:
    NoteStore &m_store;
};

} // namespace tovra
