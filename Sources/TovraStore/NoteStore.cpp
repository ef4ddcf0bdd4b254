#include "TovraStore/NoteStore.h"

#include "TovraPlatform/PrivateFiles.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/LocalSchema.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/WALCheckpointer.h"
#include "TovraStore/TaskWriter.h"

#include <QtCore/QDir>

#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace tovra {

namespace {

const char *const kConnectionPragmas = "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;";
// Note lists walk rows spread over a large file; a bigger page cache keeps them in
// memory instead of one read call per row.
const char *const kCachePragmas = "PRAGMA cache_size = -65536;";
const char *const kBackgroundCachePragmas = "PRAGMA cache_size = -8192;";

std::unique_ptr<Connection> openConfigured(const QString &path, Connection::Mode mode, const QString &vfs)
{
    auto db = std::make_unique<Connection>(path, mode, vfs);
    const int rc = sqlite3_busy_timeout(db->handle(), 5000);
    if (rc != SQLITE_OK)
        throw db->error(rc);
    db->executeScript(kConnectionPragmas);
    db->executeScript(kCachePragmas);
    return db;
}

bool switchToWAL(Connection &db)
{
    const auto mode = db.queryOne("PRAGMA journal_mode = WAL", {}, [](const Row &r) { return r.text(0); });
    if (mode && mode->toLower() == QLatin1String("wal"))
        return true;
    qCCritical(logStore, "WAL unavailable; reads may wait for writes");
    return false;
}

} // namespace

std::unique_ptr<NoteStore> NoteStore::open(const QString &path)
{
    return open(path, [] { return Instant::now(); });
}

std::unique_ptr<NoteStore> NoteStore::open(const QString &path, Clock clock)
{
    return open(path, std::move(clock), {});
}

std::unique_ptr<NoteStore> NoteStore::open(const QString &path, Clock clock, const StoreOpenOptions &options)
{
    const QFileInfo info(path);
    if (!PrivateFiles::makeFolders(info.absolutePath()))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(),
                                "Couldn't create the library folder");
    // A new database is made 0600 before SQLite sees it: its journal files take its mode. An
    // older library made under a looser umask is this user's before SQLite opens any of its
    // files, since a reader who opens one in the meantime keeps reading through a later chmod.
    PrivateFiles::createEmpty(path);
    PrivateFiles::restrict(info.absolutePath());
    for (const QLatin1String suffix : {QLatin1String(""), QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")})
        PrivateFiles::restrict(path + suffix);

    std::unique_ptr<NoteStore> store(new NoteStore());
    store->m_url = path;
    store->m_lease = StoreLease::acquire(path, false);

    auto writerDB = openConfigured(path, Connection::Mode::readWrite, options.vfs);
    Migrator::migrate(*writerDB, path, localMigrations(), clock());
    SearchIndex::finishPendingRebuild(*writerDB);
    NoteListIndexes::makeLeftOut(*writerDB); // a first fill cut short
    StoreWriter::recoverJobs(*writerDB, clock(), store->m_lease->running()->snapshot());
    const bool wal = switchToWAL(*writerDB);
    StoreWriter::ensureDefaultNotebook(*writerDB, clock());

    auto readerDB = openConfigured(path, Connection::Mode::readOnly, options.vfs);
    auto backgroundDB = openConfigured(path, Connection::Mode::readOnly, options.vfs);
    // Its scans needn't stay cached: a smaller share of memory than the user's reader.
    backgroundDB->executeScript(kBackgroundCachePragmas);

    store->m_writer = std::make_unique<StoreWriter>(std::move(writerDB), std::move(clock));
    StoreWriter &writer = *store->m_writer;
    writer.setDocumentMarks(DocumentMarks(options.documentMarkKey));
    writer.queue().sync([&] {
        if (wal)
            store->m_checkpointer = std::make_unique<WALCheckpointer>(path, writer.db());
        TaskWriter(writer).applyPendingTaskChanges({});
    });

    store->m_reader = std::make_unique<StoreReader>(std::move(readerDB));
    store->m_backgroundReader = std::make_unique<StoreReader>(std::move(backgroundDB));
    const QDir folder = info.absoluteDir();
    store->m_blobs.emplace(folder.filePath(QStringLiteral("resources")), nullptr, options.files);
    store->m_thumbnails.emplace(folder.filePath(QStringLiteral("thumbnails")));
    // And so does everything else in its folder, made by an earlier version or under a looser umask.
    PrivateFiles::restrictTree(info.absolutePath());
    return store;
}

void NoteStore::releaseCacheMemory()
{
    const auto release = [this](SerialQueue &queue, Connection &db) {
        (void)onQueue(queue, [&db] { sqlite3_db_release_memory(db.handle()); });
    };
    release(m_writer->queue(), m_writer->db());
    release(m_reader->queue(), m_reader->db());
    if (m_backgroundReader)
        release(m_backgroundReader->queue(), m_backgroundReader->db());
}

NoteStore::~NoteStore()
{
    {
        std::lock_guard lock(m_remoteFetchersMutex);
        m_closing = true;
        for (const std::shared_ptr<RemoteImageFetcher> &fetcher : m_remoteFetchers)
            fetcher->cancel();
    }
    stopJobThread();
    std::unique_lock lock(m_inFlight->mutex);
    m_inFlight->idle.wait(lock, [this] { return m_inFlight->count == 0; });
    if (m_checkpointer)
        m_writer->queue().sync([this] { m_checkpointer.reset(); });
}

} // namespace tovra
