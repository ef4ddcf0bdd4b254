// Evernote exports (.enex) brought into the library: each export becomes a notebook of its
// own, each note a note in it with its attachments, tags, dates, location, tasks and their
// reminders. Reading the XML is the ENEX reader's; this decides what becomes of its records.
// Holds only the store. Blocks its caller on the store: never on the main thread.
#pragma once

#include "TovraSyncItems/LibraryReport.h"

#include <QtCore/QString>

#include <vector>

namespace tovra {

class NoteStore;
struct ImportedNote;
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
private:
    // One note made ready for the store: its attachments stored, its tags named (the store
    // makes them with the note), its tasks and reminders built. What was left out is counted
    // in `report`; the attachments stored in `stored`.
    ImportedNote prepare(const ENEX::Note &note, const QString &notebookID, LibraryReport &report, int &stored) const;
    // The notes in one store write; when that fails, each on its own so that one bad note
    // costs only itself. Counts the notes, attachments, tasks and failures in `report`.
    void write(std::vector<ImportedNote> &notes, const std::vector<int> &stored, LibraryReport &report) const;
    // One note with its tags in a write of its own, then its tasks (whose failure leaves the
    // note); their number. Throws when the note isn't stored.
    int writeOne(const ImportedNote &note) const;

    NoteStore &m_store;
};

} // namespace tovra
