#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/LocalSchema.h"
#include "TovraStore/SearchIndex.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace tovra {

namespace {

const char *const kConnectionPragmas = "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;";

std::unique_ptr<Connection> openConfigured(const QString &path, Connection::Mode mode)
{
    auto db = std::make_unique<Connection>(path, mode);
    const int rc = sqlite3_busy_timeout(db->handle(), 5000);
    if (rc != SQLITE_OK)
        throw db->error(rc);
    db->executeScript(kConnectionPragmas);
    return db;
}

void switchToWAL(Connection &db)
{
    const auto mode = db.queryOne("PRAGMA journal_mode = WAL", {}, [](const Row &r) { return r.text(0); });
    if (!mode || mode->toLower() != QLatin1String("wal"))
        qCCritical(logStore, "WAL unavailable; reads may wait for writes");
}

} // namespace

std::unique_ptr<NoteStore> NoteStore::open(const QString &path)
{
    return open(path, [] { return Instant::now(); });
}

std::unique_ptr<NoteStore> NoteStore::open(const QString &path, Clock clock)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(),
                                "Couldn't create the library folder");

    std::unique_ptr<NoteStore> store(new NoteStore());
    store->m_url = path;
    store->m_lease = StoreLease::acquire(path, false);

    auto writerDB = openConfigured(path, Connection::Mode::readWrite);
    Migrator::migrate(*writerDB, path, localMigrations(), clock());
    SearchIndex::finishPendingRebuild(*writerDB);
    StoreWriter::recoverJobs(*writerDB, clock(), store->m_lease->running()->snapshot());
    switchToWAL(*writerDB);
    StoreWriter::ensureDefaultNotebook(*writerDB, clock());

    auto readerDB = openConfigured(path, Connection::Mode::readOnly);

    store->m_writer = std::make_unique<StoreWriter>(std::move(writerDB), std::move(clock));
    StoreWriter &writer = *store->m_writer;
    writer.queue().sync([&] { writer.applyPendingTaskChanges({}); });

    store->m_reader = std::make_unique<StoreReader>(std::move(readerDB));
    const QDir folder = info.absoluteDir();
    store->m_blobsRoot = folder.filePath(QStringLiteral("resources"));
    store->m_thumbnailsRoot = folder.filePath(QStringLiteral("thumbnails"));
    return store;
}

NoteStore::~NoteStore() = default;

} // namespace tovra
