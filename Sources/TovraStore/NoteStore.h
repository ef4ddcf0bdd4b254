// The asynchronous interface to one open library: one SQLite database with its folder
// of attachment files. Operations start on the shared pool, do their database work on
// the single writer's or single reader's queue and return futures; any thread may call
// them. The library stays locked against other processes while the object lives.
#pragma once

#include "TovraCore/Instant.h"
#include "TovraStore/StoreLease.h"
#include "TovraStore/StoreReader.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QString>

#include <memory>

namespace tovra {

class NoteStore {
public:
    // Opens (creating when missing) the library database at `path` and makes it ready:
    // lease, writer connection, migrations (with a backup of an older file), a pending
    // index rebuild, interrupted jobs, WAL, the default notebook, the reader.
    // Blocks the caller. Throws StoreError, or std::system_error when the folder can't be made.
    static std::unique_ptr<NoteStore> open(const QString &path);
    static std::unique_ptr<NoteStore> open(const QString &path, Clock clock);
    ~NoteStore();
    NoteStore(const NoteStore &) = delete;
    NoteStore &operator=(const NoteStore &) = delete;

    const QString &url() const { return m_url; }
    bool isEncrypted() const { return false; }
    // The folders of attachment files and thumbnails beside the database.
    const QString &blobsRoot() const { return m_blobsRoot; }
    const QString &thumbnailsRoot() const { return m_thumbnailsRoot; }

    StoreWriter &writer() { return *m_writer; }
    StoreReader &reader() { return *m_reader; }
    StoreLease &lease() { return *m_lease; }

private:
    NoteStore() = default;

    // Declared first so that it is released last, after both connections closed.
    std::shared_ptr<StoreLease> m_lease;
    QString m_url;
    std::unique_ptr<StoreWriter> m_writer;
    std::unique_ptr<StoreReader> m_reader;
    QString m_blobsRoot;
    QString m_thumbnailsRoot;
};

} // namespace tovra
