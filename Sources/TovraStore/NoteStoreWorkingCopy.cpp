/*
 * Keeps a note database in memory, rebuilt at opening from an optional snapshot plus a journal of
 * changesets, and hands later changes back to the journal. Opening takes the folder's lease,
 * replays and migrates the data, writes a new snapshot where needed, then attaches a recorder that
 * is flushed after commits. The writer and the reader are two connections to one named memory
 * database. Exports flush first and may fence the writer until the fence is lifted. Two helpers
 * serialise a database file and fingerprint a serialised one.
 */
#include "TovraStore/NoteStore.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/LocalSchema.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/TaskWriter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tovra {

namespace {

constexpr std::int64_t kMemoryLimit = std::int64_t(1) << 42;
constexpr int kBusyTimeout = 30000;

// Raises SQLite's size cap on a memory database to 2^42 bytes (4 TiB). The call writes the limit
// in force back through the pointer, which is why the constant is copied to a local.
void limitMemory(Connection &db)
{
    sqlite3_int64 limit = kMemoryLimit;
    sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
}

// These settings belong to a connection rather than to the database, so the writer and the reader
// both need them. SQLite ignores foreign_keys inside a transaction, so call this outside one. The
// timeout is in milliseconds, 30 seconds here.
void configure(Connection &db)
{
    const int rc = sqlite3_busy_timeout(db.handle(), kBusyTimeout);
    if (rc != SQLITE_OK)
        throw db.error(rc);
    db.executeScript("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
}

// Raises the AUTOINCREMENT counters to those the journal noted, without lowering one: stored 40
// and noted 57 gives 57, stored 60 stays 60. sqlite_sequence has no unique key to upsert on, so a
// missing row is inserted after the update matches nothing.
void restoreSequences(Connection &db, const std::map<QString, std::int64_t> &sequences)
{
    for (const auto &[name, seq] : sequences) {
        if (db.execute("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?", {SQLValue::integer(seq), name}) == 0)
            db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", {name, SQLValue::integer(seq)});
    }
}

QString quotedIdentifier(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

std::unique_ptr<NoteStore> NoteStore::openWorkingCopy(const std::optional<QByteArray> &snapshot,
                                                      const std::vector<WorkingCopyChanges> &journal,
                                                      std::shared_ptr<WorkingCopyJournal> persistence,
                                                      std::shared_ptr<const BlobCipher> cipher,
                                                      const QString &directory, bool forceSnapshot)
{
    return openWorkingCopy(std::move(persistence), std::move(cipher), directory,
                           [&] { return WorkingCopyContents{snapshot, journal, forceSnapshot}; });
}

std::unique_ptr<NoteStore> NoteStore::openWorkingCopy(std::shared_ptr<WorkingCopyJournal> persistence,
                                                      std::shared_ptr<const BlobCipher> cipher,
                                                      const QString &directory,
                                                      const std::function<WorkingCopyContents()> &contents,
                                                      Clock clock)
{
    const QDir folder(directory);
    if (!QDir().mkpath(folder.absolutePath()))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(), "Couldn't create the library folder");
    const QString url = folder.absoluteFilePath(QStringLiteral("working-copy"));

    std::unique_ptr<NoteStore> store(new NoteStore());
    // The lease comes before contents(), so the snapshot and the journal are read while the folder
    // is held.
    store->m_lease = StoreLease::acquire(url, true);
    const WorkingCopyContents given = contents();

    std::unique_ptr<Connection> working;
    // The reader below opens the same name to reach the same memory database; the fresh UUID keeps
    // two stores in one process apart.
    const QString name = QStringLiteral("tovranotes-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        std::unique_ptr<Connection> source = given.snapshot ? Connection::deserialized(*given.snapshot)
                                                            : Connection::memory(std::nullopt, Connection::Mode::readWrite);
        limitMemory(*source);
        std::vector<QByteArray> changesets;
        for (const WorkingCopyChanges &c : given.journal)
            changesets.push_back(c.changeset);
        source->replay(changesets);
        if (!given.journal.empty())
            restoreSequences(*source, given.journal.back().sequences);

        working = Connection::memory(name, Connection::Mode::readWrite);
        limitMemory(*working);
        working->copy(*source);
    }
    configure(*working);

    // user_version is 0 in a new database, which leaves nothing to keep. If the last migration is
    // 12, a snapshot at 9 is kept with its journal already replayed, and one at 12 isn't.
    const std::int64_t version = working->pragmaInt("user_version");
    if (version > 0 && version < localMigrations().back().version && given.snapshot)
        persistence->keepBeforeMigration(working->serialize(), version);
    const Migrator::Outcome outcome = Migrator::migrate(*working, std::nullopt, localMigrations(), Instant::now());
    SearchIndex::finishPendingRebuild(*working);
    // Made before the recorder starts, so only a snapshot keeps them.
    const bool indexesMade = NoteListIndexes::makeLeftOut(*working);
    // Replay, migration and index building ran unrecorded, so a snapshot has to carry their
    // results. A given snapshot with no journal, schema change or new index stays as it is unless
    // forced.
    if (given.forceSnapshot || !given.snapshot || !given.journal.empty() || outcome.fromVersion != outcome.toVersion
        || indexesMade)
        persistence->replace(working->serialize());

    // Attached after the snapshot is written, so recording starts from that state and includes the
    // start-up writes below.
    working->workingCopy = std::make_shared<WorkingCopyRecorder>(*working, persistence);
    // The hook lives on the connection it uses, so a raw pointer is enough, and it stays valid
    // when the unique_ptr moves into the writer.
    Connection *connection = working.get();
    working->afterCommit = [connection] {
        if (!connection->workingCopy)
            return;
        try {
            connection->workingCopy->flush();
        } catch (...) {
            // The recorder told the journal; the next flush writes a snapshot.
        }
    };
    StoreWriter::recoverJobs(*working, Instant::now(), store->m_lease->running()->snapshot());
    StoreWriter::ensureDefaultNotebook(*working, Instant::now());

    auto readerDB = Connection::memory(name, Connection::Mode::readOnly);
    configure(*readerDB);

    store->m_writer = std::make_unique<StoreWriter>(std::move(working), std::move(clock));
    StoreWriter &writer = *store->m_writer;
    writer.queue().sync([&] {
        TaskWriter(writer).applyPendingTaskChanges({});
        if (writer.db().workingCopy)
            writer.db().workingCopy->flush();
    });
    store->m_reader = std::make_unique<StoreReader>(std::move(readerDB));
    store->m_url = url;
    store->m_blobs.emplace(folder.absoluteFilePath(QStringLiteral("blobs")), std::move(cipher));
    store->m_thumbnails.emplace(folder.absoluteFilePath(QStringLiteral("thumbnails")));
    return store;
}

// A successful fenced export leaves the connection refusing writes until unfence(), so nothing can
// be added after the bytes were taken. The flush precedes the fence, and a failed export tries to
// lift the fence before rethrowing.
QByteArray StoreWriter::exportWorkingCopy(bool fence)
{
    if (m_db->workingCopy)
        m_db->workingCopy->flush();
    if (fence)
        m_db->executeScript("PRAGMA query_only = ON");
    try {
        return m_db->serialize();
    } catch (...) {
        if (fence) {
            try {
                m_db->executeScript("PRAGMA query_only = OFF");
            } catch (const StoreError &error) {
                // The serialising error is the one the caller gets.
                qCWarning(logStore, "Couldn't lift the export fence: %s", qUtf8Printable(error.message()));
            }
        }
        throw;
    }
}

QFuture<void> NoteStoreWorkingCopies::flushWorkingCopy()
{
    return m_store.onWriter([this] { if (m_store.m_writer->db().workingCopy)
                m_store.m_writer->db().workingCopy->flush(); });
}

void NoteStoreWorkingCopies::flushWorkingCopySynchronously()
{
    // sync() waits for the queue to run the block, so a call from the queue itself could not
    // finish.
    if (m_store.m_writer->queue().isCurrent())
        std::abort(); // it would wait on itself forever
    m_store.m_writer->queue().sync([&] {
        if (m_store.m_writer->db().workingCopy)
            m_store.m_writer->db().workingCopy->flush();
    });
}

// With a recorder attached the journal argument goes unused. Without one, the whole database is
// serialised into that journal.
QFuture<void> NoteStoreWorkingCopies::compactWorkingCopy(std::shared_ptr<WorkingCopyJournal> journal)
{
    return m_store.onWriter([this, journal] { Connection &db = m_store.m_writer->db();
            if (db.workingCopy)
                db.workingCopy->compact();
            else
                journal->replace(db.serialize()); });
}

QFuture<QByteArray> NoteStoreWorkingCopies::exportWorkingCopy(bool fence)
{
    return m_store.onWriter([this, fence] { return m_store.m_writer->exportWorkingCopy(fence); });
}

QFuture<void> NoteStoreWorkingCopies::unfence()
{
    return setReadOnly(false);
}

// Uses the same query_only switch as the export fence, so passing false also lifts a fence.
QFuture<void> NoteStoreWorkingCopies::setReadOnly(bool readOnly)
{
    return m_store.onWriter([this, readOnly] { m_store.m_writer->db().executeScript(readOnly ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF"); });
}

QFuture<std::vector<QString>> NoteStoreWorkingCopies::resourceHashes()
{
    return m_store.onReader([this] { return m_store.m_reader->db().query("SELECT DISTINCT sha256 FROM resources", {}, [](const Row &r) { return r.text(0); }); });
}

QByteArray NoteStore::serializedDatabase(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw StoreError(StoreError::Kind::notFound);
    Connection db(path, Connection::Mode::readWrite);
    const int rc = sqlite3_busy_timeout(db.handle(), 5000);
    if (rc != SQLITE_OK)
        throw db.error(rc);
    db.executeScript("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
    db.executeScript("PRAGMA query_only = ON");
    // The deferred transaction holds one read state while the database is copied, so another
    // connection's commit can't split the result.
    return db.transaction("DEFERRED", [&] { return db.serialize(); });
}

// Maps a table's name to its row count and the SHA-256 of its rows, whatever order they are stored
// in. An empty table still gets an entry, starting with 0:.
std::map<QString, QString> NoteStore::fingerprint(const QByteArray &database)
{
    auto db = Connection::deserialized(database);
    std::optional<QString> first;
    db->query("PRAGMA integrity_check", {}, [&](const Row &r) {
        if (!first)
            first = r.text(0);
        return 0;
    });
    if (!first || *first != QLatin1String("ok"))
        throw StoreError::sqlite(11, QStringLiteral("integrity check failed"));
    std::map<QString, QString> out;
    const auto tables = db->query("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'"
                                  " ORDER BY name",
                                  {}, [](const Row &r) { return r.text(0); });
    for (const QString &table : tables) {
        const auto columns =
            db->query("SELECT name FROM pragma_table_info(?)", {table}, [](const Row &r) { return r.text(0); });
        if (columns.empty())
            continue;
        // quote() writes values as SQL literals, so NULL, 1 and '1' stay distinct; a row of 1,
        // text a and NULL becomes 1|'a'|NULL. Without it one NULL would turn the whole
        // concatenation into NULL.
        QStringList expressions;
        for (const QString &c : columns)
            expressions.append(QStringLiteral("quote(") + quotedIdentifier(c) + QLatin1Char(')'));
        const QString sql = QStringLiteral("SELECT ") + expressions.join(QStringLiteral(" || '|' || ")) + QStringLiteral(" FROM ")
            + quotedIdentifier(table);
        auto rows = db->query(sql.toStdString(), {}, [](const Row &r) { return r.text(0); });
        // Normalising serves the ordering alone; the hash below takes the text as stored.
        // Comparing code points rather than UTF-16 units puts characters beyond U+FFFF after the
        // rest.
        std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
            return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
        });
        const QByteArray joined = QStringList(rows.begin(), rows.end()).join(QLatin1Char('\n')).toUtf8();
        out[table] = QString::number(rows.size()) + QLatin1Char(':')
            + QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
    }
    return out;
}

} // namespace tovra
