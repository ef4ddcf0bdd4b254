// The open library written into one folder (the manifest "library.json", one note file per
// note under "notes", the attachments' plain bytes under "resources") and read back from such
// a folder or a ZIP archive of it. Every call blocks on the store: run it off the main thread.
// Holds only the store, which must outlive it.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraSyncItems/LibraryReport.h"

#include <QtCore/QString>

namespace tovra {

class NoteStore;

class LibraryBackup {
public:
    explicit LibraryBackup(NoteStore &store)
        : m_store(store)
    {
    }

    // Writes the library into `folder` (made with its parents), "library.json" last. Notes that
    // can't be read and attachments that can't be copied are counted as skipped; a failing list
    // read or file write ends it with its error (StoreError, JSONError, std::system_error), and
    // what was written stays. In an encrypted library the files are 0600 in 0700 folders.
    LibraryReport exportTo(const QString &folder, Instant now) const;

    // Merges the library folder written by exportTo into this library: notebooks, stacks and
    // tags matched by id, then name (created when missing); attachments, signatures, notes,
    // tasks and local events under their own ids, what is here already left as it is. Throws
    // LibraryArchive::ReadError for a folder without a readable manifest (nothing written) and
    // StoreError when the store's lists can't be read; everything else is counted.
    LibraryReport importLibrary(const QString &folder) const;

    // What the user picked: a ".zip" (any case) is unpacked into a folder of this user's disk
    // scratch (5,000 entries, 4 GiB, 1 GiB an entry; notALibrary past them or for a damaged
    // archive; PrivateScratch::OutOfSpace when the disk has no room for it), its library folder
    // imported and the scratch folder removed; anything else is imported as a folder.
    LibraryReport importLibraryFromFolderOrArchive(const QString &picked) const;
    // The folder holding "library.json": `folder` itself, or its one entry that isn't hidden or
    // "__MACOSX" when that holds it; else `folder`. Never fails.
    static QString libraryFolder(const QString &folder);

    // The largest manifest and note file read.
    static constexpr std::int64_t maxManifestBytes = 268435456;
    static constexpr std::int64_t maxNoteFileBytes = 67108864;

private:
    NoteStore &m_store;
};

} // namespace tovra
