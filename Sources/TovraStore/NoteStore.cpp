#include "TovraStore/NoteStore.h"

#include "TovraFoundation/ISODate.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/LocalSchema.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/SearchIndex.h"
#include "TovraStore/WALCheckpointer.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/OrganizationWriter.h"
#include "TovraStore/TagWriter.h"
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
    if (!QDir().mkpath(info.absolutePath()))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(),
                                "Couldn't create the library folder");

    std::unique_ptr<NoteStore> store(new NoteStore());
    store->m_url = path;
    store->m_lease = StoreLease::acquire(path, false);

    auto writerDB = openConfigured(path, Connection::Mode::readWrite, options.vfs);
    Migrator::migrate(*writerDB, path, localMigrations(), clock());
    SearchIndex::finishPendingRebuild(*writerDB);
    StoreWriter::recoverJobs(*writerDB, clock(), store->m_lease->running()->snapshot());
    const bool wal = switchToWAL(*writerDB);
    StoreWriter::ensureDefaultNotebook(*writerDB, clock());

    auto readerDB = openConfigured(path, Connection::Mode::readOnly, options.vfs);

    store->m_writer = std::make_unique<StoreWriter>(std::move(writerDB), std::move(clock));
    StoreWriter &writer = *store->m_writer;
    writer.setDocumentMarks(DocumentMarks(options.documentMarkKey));
    writer.queue().sync([&] {
        if (wal)
            store->m_checkpointer = std::make_unique<WALCheckpointer>(path, writer.db());
        TaskWriter(writer).applyPendingTaskChanges({});
    });

    store->m_reader = std::make_unique<StoreReader>(std::move(readerDB));
    const QDir folder = info.absoluteDir();
    store->m_blobs.emplace(folder.filePath(QStringLiteral("resources")), nullptr, options.files);
    store->m_thumbnails.emplace(folder.filePath(QStringLiteral("thumbnails")));
    return store;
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

namespace tovra {

namespace {

std::optional<PreparedDocument> prepared(const std::optional<DocNode> &document)
{
    if (!document)
        return std::nullopt;
    return PreparedDocument::prepare(*document);
}

} // namespace

QFuture<std::pair<Note, DocNode>> NoteStore::note(const QString &id)
{
    return onPool([this, id] {
        auto record = m_reader->queue().sync([&] { return m_reader->noteRecord(id); });
        if (!record)
            throw StoreError(StoreError::Kind::notFound);
        const std::int64_t version = record->note.documentSchemaVersion;
        if (version > 19)
            throw StoreError::documentTooNew(id, version, 19);
        const bool vouched = m_writer->documentMarks().vouches(record->mark, record->json, version);
        auto document = PreparedDocument::load(record->json, version, vouched);
        if (!document) {
            qCCritical(logStore, "Stored document for note %s failed to load", qUtf8Printable(privateValue(id)));
            throw StoreError::invalidDocument(id);
        }
        return std::make_pair(std::move(record->note), std::move(*document));
    });
}

QFuture<NoteSummary> NoteStore::summary(const QString &id)
{
    return onReader([this, id] {
        auto s = m_reader->summary(id);
        if (!s)
            throw StoreError(StoreError::Kind::notFound);
        return std::move(*s);
    });
}

QFuture<std::vector<NoteSummary>> NoteStore::summaries(const std::vector<QString> &ids)
{
    return onReader([this, ids] { return m_reader->summaries(ids); });
}

QFuture<std::vector<NoteSummary>> NoteStore::notes(const NoteScope &scope, const std::optional<QString> &filter,
                                                   NoteSort sort, SortDirection direction,
                                                   const std::optional<NotePage> &page)
{
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return onReader([this, scope, query, sort, direction, page] {
        return m_reader->notes(scope, query, sort, direction, page);
    });
}

QFuture<CountedPage> NoteStore::countedNotes(const NoteScope &scope, const std::optional<QString> &filter,
                                             NoteSort sort, SortDirection direction, const NotePage &page)
{
    const std::optional<NoteQuery> query = filter ? NoteQuery::parse(*filter) : std::nullopt;
    return onReader([this, scope, query, sort, direction, page] {
        return m_reader->countedNotes(scope, query, sort, direction, page);
    });
}

QFuture<NoteCounts> NoteStore::counts()
{
    return onReader([this] { return m_reader->counts(); });
}

QFuture<std::vector<NoteSummary>> NoteStore::backlinks(const QString &id)
{
    return onReader([this, id] { return m_reader->backlinks(id); });
}

QFuture<NoteSummary> NoteStore::createNote(const std::optional<QString> &notebookID, const QString &title,
                                           const std::optional<DocNode> &document)
{
    return preparedWrite(
        [document] { return PreparedDocument::prepare(document.value_or(DocNode::emptyDocument())); },
        [this, notebookID, title](const PreparedDocument &p) {
            return NoteWriter(*m_writer).createNote(notebookID, title, p);
        });
}

QFuture<std::optional<NoteSummary>> NoteStore::importNote(const QString &id, const std::optional<QString> &notebookID,
                                                          const QString &title, const DocNode &document,
                                                          Instant createdAt, Instant updatedAt,
                                                          std::optional<Instant> deletedAt, bool isPinned,
                                                          const QSet<QString> &tagIDs)
{
    return onPool([=, this] {
        const PreparedDocument p = PreparedDocument::prepare(document);
        NoteWriter::NewNoteTimes times{ISODate::string(createdAt), ISODate::string(updatedAt),
                                       deletedAt ? std::optional<QString>(ISODate::string(*deletedAt)) : std::nullopt,
                                       isPinned};
        return m_writer->queue().sync([&] { return NoteWriter(*m_writer).importNote(id, notebookID, title, p, times, tagIDs); });
    });
}

std::optional<NoteSummary> NoteStore::saveOnWriter(const QString &id, const std::optional<QString> &title,
                                                   const std::optional<PreparedDocument> &document,
                                                   std::optional<std::uint64_t> sequence)
{
    if ((!title && !document) || !m_writer->isNewer(id, sequence))
        return std::nullopt;
    auto s = m_writer->db().transaction(
        "IMMEDIATE", [&] { return NoteWriter(*m_writer).saveUnchecked(id, title, document, true, true); });
    // Recorded only once the save is committed, so a failed save never makes a later one stale.
    m_writer->recordSequence(id, sequence);
    return s;
}

EditorSave NoteStore::editorSaveOnWriter(const QString &id, const std::optional<QString> &title,
                                         const std::optional<PreparedDocument> &document,
                                         std::optional<std::uint64_t> sequence, std::int64_t basedOn)
{
    EditorSave result = m_writer->db().transaction(
        "IMMEDIATE", [&] { return NoteWriter(*m_writer).saveFromEditor(id, title, document, sequence, basedOn); });
    if (result.summary)
        m_writer->recordSequence(id, sequence);
    return result;
}

QFuture<NoteSummary> NoteStore::save(const QString &id, const std::optional<QString> &title,
                                     const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence)
{
    return preparedWrite([document] { return prepared(document); },
                         [this, id, title, sequence](const std::optional<PreparedDocument> &p) {
                             if (auto written = saveOnWriter(id, title, p, sequence))
                                 return std::move(*written);
                             // Dropped: the note as it stands (notFound when it is gone).
                             return NoteWriter(*m_writer).summary(id);
                         });
}

QFuture<NoteSummary> NoteStore::updateTitle(const QString &id, const QString &title)
{
    return save(id, title, std::nullopt, std::nullopt);
}

QFuture<NoteSummary> NoteStore::saveDocument(const QString &id, const DocNode &document)
{
    return save(id, std::nullopt, document, std::nullopt);
}

QFuture<EditorSave> NoteStore::save(const QString &id, const std::optional<QString> &title,
                                    const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence,
                                    std::int64_t basedOn)
{
    return preparedWrite([document] { return prepared(document); },
                         [this, id, title, sequence, basedOn](const std::optional<PreparedDocument> &p) {
                             EditorSave result = editorSaveOnWriter(id, title, p, sequence, basedOn);
                             if (!result.summary)
                                 result.summary = NoteWriter(*m_writer).summary(id);
                             return result;
                         });
}

std::optional<NoteSummary> NoteStore::saveSynchronously(const QString &id, const std::optional<QString> &title,
                                                        const std::optional<DocNode> &document,
                                                        std::optional<std::uint64_t> sequence)
{
    if (!title && !document)
        return std::nullopt;
    Q_ASSERT(!m_writer->queue().isCurrent());
    return preparedWriteHere([&document] { return prepared(document); },
                             [this, id, title, sequence](const std::optional<PreparedDocument> &p) {
                                 return saveOnWriter(id, title, p, sequence);
                             });
}

EditorSave NoteStore::saveSynchronously(const QString &id, const std::optional<QString> &title,
                                        const std::optional<DocNode> &document, std::optional<std::uint64_t> sequence,
                                        std::int64_t basedOn)
{
    Q_ASSERT(!m_writer->queue().isCurrent());
    return preparedWriteHere([&document] { return prepared(document); },
                             [this, id, title, sequence, basedOn](const std::optional<PreparedDocument> &p) {
                                 return editorSaveOnWriter(id, title, p, sequence, basedOn);
                             });
}

QFuture<NoteSummary> NoteStore::moveNote(const QString &id, const QString &notebookID)
{
    return onWriter([this, id, notebookID] { return NoteWriter(*m_writer).move(id, notebookID); });
}

QFuture<std::vector<NoteSummary>> NoteStore::moveNotes(const std::vector<QString> &ids, const QString &notebookID)
{
    return onWriter([this, ids, notebookID] { return NoteWriter(*m_writer).move(ids, notebookID); });
}

QFuture<NoteSummary> NoteStore::setPinned(const QString &id, bool pinned)
{
    return onWriter([this, id, pinned] { return NoteWriter(*m_writer).setPinned(id, pinned); });
}

QFuture<std::vector<NoteSummary>> NoteStore::setPinned(const std::vector<QString> &ids, bool pinned)
{
    return onWriter([this, ids, pinned] { return NoteWriter(*m_writer).setPinned(ids, pinned); });
}

QFuture<NoteSummary> NoteStore::setLocation(const QString &id, const std::optional<NoteLocation> &location)
{
    return onWriter([this, id, location] { return NoteWriter(*m_writer).setLocation(id, location); });
}

QFuture<std::optional<NoteSummary>> NoteStore::fillPlace(const QString &id, const NoteLocation &location,
                                                         const QString &place)
{
    return onWriter([this, id, location, place] { return NoteWriter(*m_writer).fillPlace(id, location, place); });
}

QFuture<void> NoteStore::trashNote(const QString &id)
{
    return onWriter([this, id] { NoteWriter(*m_writer).trash(id); });
}

QFuture<void> NoteStore::restoreNote(const QString &id)
{
    return onWriter([this, id] { NoteWriter(*m_writer).restore(id); });
}

QFuture<void> NoteStore::trashNotes(const std::vector<QString> &ids)
{
    return onWriter([this, ids] { NoteWriter(*m_writer).trash(ids); });
}

QFuture<void> NoteStore::restoreNotes(const std::vector<QString> &ids)
{
    return onWriter([this, ids] { NoteWriter(*m_writer).restore(ids); });
}

QFuture<void> NoteStore::deleteNotePermanently(const QString &id)
{
    return onWriter([this, id] { NoteWriter(*m_writer).deletePermanently(id); });
}

QFuture<std::int64_t> NoteStore::emptyTrash()
{
    return onWriter([this] { return NoteWriter(*m_writer).emptyTrash(); });
}

QFuture<std::int64_t> NoteStore::reindexSearch()
{
    return onWriter([this] { return NoteWriter(*m_writer).reindexSearch(); });
}

QFuture<std::vector<Notebook>> NoteStore::notebooks()
{
    return onReader([this] { return m_reader->notebooks(); });
}

QFuture<std::vector<Stack>> NoteStore::stacks()
{
    return onReader([this] { return m_reader->stacks(); });
}

QFuture<std::vector<Tag>> NoteStore::tags()
{
    return onReader([this] { return m_reader->tags(); });
}

QFuture<std::vector<SavedSearch>> NoteStore::savedSearches()
{
    return onReader([this] { return m_reader->savedSearches(); });
}

QFuture<std::vector<Shortcut>> NoteStore::shortcuts()
{
    return onReader([this] { return m_reader->shortcuts(); });
}

QFuture<Notebook> NoteStore::createNotebook(const QString &name, const std::optional<QString> &stackID)
{
    return onWriter([this, name, stackID] { return OrganizationWriter(*m_writer).createNotebook(name, stackID); });
}

QFuture<Notebook> NoteStore::renameNotebook(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return OrganizationWriter(*m_writer).renameNotebook(id, name); });
}

QFuture<void> NoteStore::deleteNotebook(const QString &id)
{
    return onWriter([this, id] { OrganizationWriter(*m_writer).deleteNotebook(id); });
}

QFuture<std::int64_t> NoteStore::notesToDelete(const QString &notebookID)
{
    return onWriter([this, notebookID] { return OrganizationWriter(*m_writer).notesToDelete(notebookID); });
}

QFuture<std::vector<QString>> NoteStore::deleteNotebookTrashingNotes(const QString &id, std::int64_t expectedNotes)
{
    return onWriter([this, id, expectedNotes] {
        return OrganizationWriter(*m_writer).deleteNotebookTrashingNotes(id, expectedNotes);
    });
}

QFuture<Notebook> NoteStore::setStack(const QString &notebookID, const std::optional<QString> &stackID)
{
    return onWriter(
        [this, notebookID, stackID] { return OrganizationWriter(*m_writer).setStack(notebookID, stackID); });
}

QFuture<Stack> NoteStore::createStack(const QString &name)
{
    return onWriter([this, name] { return OrganizationWriter(*m_writer).createStack(name); });
}

QFuture<Stack> NoteStore::renameStack(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return OrganizationWriter(*m_writer).renameStack(id, name); });
}

QFuture<void> NoteStore::deleteStack(const QString &id)
{
    return onWriter([this, id] { OrganizationWriter(*m_writer).deleteStack(id); });
}

QFuture<Tag> NoteStore::createTag(const QString &name, const std::optional<QString> &parentID)
{
    return onWriter([this, name, parentID] { return TagWriter(*m_writer).createTag(name, parentID); });
}

QFuture<Tag> NoteStore::ensureTag(const QString &name)
{
    return onWriter([this, name] { return TagWriter(*m_writer).ensureTag(name); });
}

QFuture<Tag> NoteStore::renameTag(const QString &id, const QString &name)
{
    return onWriter([this, id, name] { return TagWriter(*m_writer).renameTag(id, name); });
}

QFuture<Tag> NoteStore::setTagColor(const QString &id, const std::optional<QString> &color)
{
    return onWriter([this, id, color] { return TagWriter(*m_writer).setTagColor(id, color); });
}

QFuture<Tag> NoteStore::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    return onWriter([this, id, parentID] { return TagWriter(*m_writer).moveTag(id, parentID); });
}

QFuture<void> NoteStore::deleteTag(const QString &id)
{
    return onWriter([this, id] { TagWriter(*m_writer).deleteTag(id); });
}

QFuture<NoteSummary> NoteStore::setTags(const QString &noteID, const QSet<QString> &tagIDs)
{
    return onWriter([this, noteID, tagIDs] { return TagWriter(*m_writer).setTags(noteID, tagIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStore::addTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return onWriter([this, tagID, noteIDs] { return TagWriter(*m_writer).addTag(tagID, noteIDs); });
}

QFuture<std::vector<NoteSummary>> NoteStore::removeTag(const QString &tagID, const std::vector<QString> &noteIDs)
{
    return onWriter([this, tagID, noteIDs] { return TagWriter(*m_writer).removeTag(tagID, noteIDs); });
}

QFuture<Shortcut> NoteStore::addShortcut(const ShortcutTarget &target)
{
    return onWriter([this, target] { return OrganizationWriter(*m_writer).addShortcut(target); });
}

QFuture<void> NoteStore::removeShortcut(const ShortcutTarget &target)
{
    return onWriter([this, target] { OrganizationWriter(*m_writer).removeShortcut(target); });
}

QFuture<void> NoteStore::moveShortcut(const QString &id, const std::optional<QString> &before)
{
    return onWriter([this, id, before] { OrganizationWriter(*m_writer).moveShortcut(id, before); });
}

QFuture<SavedSearch> NoteStore::createSavedSearch(const QString &name, const QString &query)
{
    return onWriter([this, name, query] { return OrganizationWriter(*m_writer).createSavedSearch(name, query); });
}

QFuture<SavedSearch> NoteStore::updateSavedSearch(const QString &id, const std::optional<QString> &name,
                                                  const std::optional<QString> &query)
{
    return onWriter(
        [this, id, name, query] { return OrganizationWriter(*m_writer).updateSavedSearch(id, name, query); });
}

QFuture<void> NoteStore::deleteSavedSearch(const QString &id)
{
    return onWriter([this, id] { OrganizationWriter(*m_writer).deleteSavedSearch(id); });
}

} // namespace tovra
