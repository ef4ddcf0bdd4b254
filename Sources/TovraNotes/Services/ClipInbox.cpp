/*
 * Carries web clips from files in an inbox folder into the note store. The host side calls
 * deposit() to leave a clip as <noteID>.json; a folder watcher then makes take() start a pass, and
 * takeNext() hands one file at a time to a single worker thread. The worker's Outcome comes back
 * to finish(), which removes the file or moves it to the Failed folder, and takeNext() goes on
 * until the queue is empty. The file is the only record of an unfinished clip, so it stays in the
 * inbox until its outcome is known.
 */
#include "TovraNotes/Services/ClipInbox.h"

#include "TovraClipper/WebClip.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPromise>
#include <QtCore/QSaveFile>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>

namespace tovra {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner;

bool makeOwnerFolder(const QString &path)
{
    // mkpath() also succeeds for a folder that exists, so the permissions are set on every call
    // and an older folder is narrowed to its owner too.
    return QDir().mkpath(path) && QFile::setPermissions(path, ownerOnlyFolder);
}

// Birth time where the file system keeps one, else the modification time; nanoseconds.
std::int64_t bornAt(const QString &path)
{
    struct statx info {};
    // A file that can't be examined, perhaps gone since the listing, sorts as the oldest instead
    // of stopping the pass.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::numeric_limits<std::int64_t>::min();
    const statx_timestamp &t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    // 5 seconds and 20 nanoseconds give 5000000020.
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QString mimeExtension(const QString &mimeType)
{
    // "image/jpeg" gives "jpeg", and a type with no parts gives "png". The result is used only for
    // the file name passed to the inspector.
    const QStringList parts = mimeType.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("png") : parts.last();
}

} // namespace

// What the worker reports about one file. Three endings must be kept apart: made with a title is a
// new note, made without one is a note that was there before, and not made sends the file to the
// Failed folder. A file that vanished has no Outcome at all.
struct ClipInbox::Outcome {
    bool made = false;                // else failed
    std::optional<QString> title;     // none: the note existed already
    bool hasTags = false;
    QString mode;
};

ClipInbox::ClipInbox(std::optional<QString> directory, QObject *parent)
    : QObject(parent), m_directory(std::move(directory))
{
    // One thread, so clips reach the store one after another in queue order and only one is held
    // in memory at a time.
    m_worker.setMaxThreadCount(1);
}

// A running job uses the store through a plain pointer, so the inbox waits for it to end before
// going away.
ClipInbox::~ClipInbox() { m_worker.waitForDone(); }

QString ClipInbox::inboxPath(const QString &dataDirectory) { return dataDirectory + QStringLiteral("/Clips/Inbox"); }
QString ClipInbox::failedPath(const QString &dataDirectory) { return dataDirectory + QStringLiteral("/Clips/Failed"); }
QString ClipInbox::notebooksPath(const QString &dataDirectory)
{
    return dataDirectory + QStringLiteral("/Clips/notebooks.json");
}

bool ClipInbox::deposit(const WebClip &clip, const QByteArray &raw, const QString &dataDirectory)
{
    // The id was checked as canonical, so the name can't leave the folder.
    if (!ID::isCanonical(clip.noteID))
        return false;
    const QString inbox = inboxPath(dataDirectory);
    if (!makeOwnerFolder(dataDirectory + QStringLiteral("/Clips")) || !makeOwnerFolder(inbox))
        return false;
    // The temporary file never ends in ".json", so a pass never reads half a clip.
    QSaveFile file(inbox + QLatin1Char('/') + clip.noteID + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before the bytes are written, so the clip's text isn't open to other users in the
    // meantime.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write returns without commit(), which drops the temporary file. An earlier deposit
    // with the same id stays whole.
    if (file.write(raw) != raw.size() || !file.commit())
        return false;
    return QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void ClipInbox::publishNotebooks(const std::vector<Notebook> &notebooks, const QString &dataDirectory)
{
    std::vector<Notebook> ordered = notebooks;
    // The default notebook comes first, then the names without regard to case: "work", "Archive"
    // and a default "Notes" are listed as Notes, Archive, work.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Notebook &a, const Notebook &b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return a.name.toLower() < b.name.toLower();
    });
    QJsonArray list;
    for (const Notebook &notebook : ordered)
        list.append(QJsonObject{{QStringLiteral("id"), notebook.id},
                                {QStringLiteral("name"), notebook.name},
                                {QStringLiteral("isDefault"), notebook.isDefault}});

    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("Clips"));
    if (!makeOwnerFolder(folder)) {
        qCWarning(logClipper, "Couldn't make the clip inbox folder");
        return;
    }
    // Replaced as a whole on commit(), so the clip host never reads half a list. On a failure the
    // earlier list stays and only a warning is logged.
    QSaveFile file(notebooksPath(dataDirectory));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(logClipper, "Couldn't write the clipper's notebook list");
}

void ClipInbox::start()
{
    if (!m_directory)
        return;
    m_started = true;
    const QString inbox = inboxPath(*m_directory);
    // The folders must exist before addPath(), because QFileSystemWatcher can't watch a path that
    // isn't there.
    makeOwnerFolder(*m_directory + QStringLiteral("/Clips"));
    makeOwnerFolder(inbox);
    // A second start() keeps the watcher it has and only asks for another pass.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        if (m_watcher->addPath(inbox))
            connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { take(); });
    }
    // Clips left before the watcher existed gave no signal, so they are picked up here. Since
    // watching has already begun, one that arrives during this pass isn't missed either.
    take();
}

QStringList ClipInbox::waiting() const
{
    // Names come from the listing; only "<id>.json" with a canonical id is a clip.
    const QDir inbox(inboxPath(*m_directory));
    std::vector<std::pair<std::int64_t, QString>> files;
    for (const QString &name : inbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files.emplace_back(bornAt(inbox.filePath(name)), inbox.filePath(name));
    // Oldest first. The sort is stable over a listing already in name order, so files with equal
    // times keep that order.
    std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList paths;
    for (const auto &file : files)
        paths << file.second;
    return paths;
}

void ClipInbox::take()
{
    if (!m_directory)
        return;
    // One pass runs at a time. Any number of calls during it set the same flag and lead to one
    // more listing, which takeNext() makes when its queue runs out.
    if (m_processing) {
        m_again = true;
        return;
    }
    m_processing = true;
    m_again = false;
    ++m_passes;
    m_queue = waiting();
    takeNext();
}

void ClipInbox::takeNext()
{
    // The folder is listed again only once the queue is empty. By then the files already dealt
    // with have been removed or moved, so they aren't queued twice.
    if (m_queue.isEmpty() && m_again) {
        m_again = false;
        ++m_passes;
        m_queue = waiting();
    }
    // Fetched anew for each clip, so a library that closes during a pass stops it before the next
    // file.
    NoteStore *store = m_library.store ? m_library.store() : nullptr;
    // Without a library or a storage place the clips wait for a later pass.
    if (m_queue.isEmpty() || !store || (m_library.needsSetup && m_library.needsSetup())) {
        // Only the paths are forgotten. The files stay in the inbox and the next pass lists them
        // again.
        m_queue.clear();
        m_processing = false;
        // A clip's buffers run to hundreds of megabytes, kept in the allocator's arenas for
        // the next one (tuneProcessAllocator); a pass that took any gives them back.
        if (std::exchange(m_took, false))
            malloc_trim(0);
        // Sent after m_processing is cleared, so a slot that calls take() starts a new pass
        // instead of only setting m_again.
        emit idle();
        return;
    }
    const QString path = m_queue.takeFirst();
    m_took = true;
    // Shared because QPromise can only be moved, while a job given to the pool as a std::function
    // has to be copyable.
    auto promise = std::make_shared<QPromise<std::optional<Outcome>>>();
    QFuture<std::optional<Outcome>> work = promise->future();
    promise->start();
    // The job doesn't capture this, so the worker touches none of the members that the main thread
    // uses.
    m_worker.start([promise, path, store] {
        try {
            promise->addResult(takeFile(path, *store));
        } catch (...) {
            // Out of memory or a fault in the code: the clip isn't to blame, so it stays in the
            // inbox for a later pass instead of being set aside as unreadable.
            qCCritical(logClipper, "CLIP_NOT_TAKEN %s", qUtf8Printable(errorTypeName(std::current_exception())));
            promise->setException(std::current_exception());
        }
        // Needed after an exception as well: without it the future wouldn't finish and the pass
        // would stop at this clip.
        promise->finish();
    });
    whenFinished(this, work, [this, path](QFuture<std::optional<Outcome>> done) {
        // A job that threw has no result, and an empty result means the file had gone. Neither
        // calls finish(), so nothing is removed or moved, and the pass goes on with the next path.
        if (done.resultCount() && resultOf(done))
            finish(path, *resultOf(done));
        takeNext();
    });
}

// Off the main thread: none when the file has gone meanwhile.
std::optional<ClipInbox::Outcome> ClipInbox::takeFile(const QString &path, NoteStore &store)
{
    {
        // Starts out as failed, so each early return below that hands it back sends the file to
        // the Failed folder.
        Outcome outcome;
        if (!QFileInfo::exists(path))
            return std::optional<Outcome>(); // taken meanwhile
        // The size is checked before reading, so an oversized file is never loaded into memory.
        if (QFileInfo(path).size() > WebClip::maxBytes)
            return std::optional<Outcome>(outcome);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::optional<Outcome>(outcome);
        auto read = WebClip::read(file.readAll());
        if (!std::holds_alternative<WebClip>(read))
            return std::optional<Outcome>(outcome);
        const WebClip &clip = std::get<WebClip>(read);
        // An AppError marks the clip as failed. Any other exception passes up to the job in
        // takeNext(), which leaves the file in the inbox.
        try {
            outcome.title = makeNote(clip, store);
            outcome.made = true;
            outcome.hasTags = !clip.tags.isEmpty();
            outcome.mode = WebClip::modeName(clip.mode);
        } catch (const AppError &) {
            outcome.made = false;
        }
        return std::optional<Outcome>(outcome);
    }
}

void ClipInbox::finish(const QString &path, const Outcome &outcome)
{
    if (outcome.made) {
        // Removed only once the note is in the store. If the application stops between the two,
        // the next pass finds the note by its id, makes no second one and removes the file then.
        QFile::remove(path);
        qCInfo(logClipper, "CLIP_SAVED %s", qPrintable(outcome.mode));
        if (m_library.refresh)
            m_library.refresh(outcome.hasTags);
        // Called without a text when the note existed already.
        if (m_library.notice)
            m_library.notice(outcome.title ? std::optional<QString>(QString::fromUtf8("Clipped “") + *outcome.title
                                                                    + QString::fromUtf8("”."))
                                           : std::nullopt);
        return;
    }
    const QString failed = failedPath(*m_directory);
    QDir().mkpath(failed);
    QFile::rename(path, failed + QLatin1Char('/') + QFileInfo(path).fileName());
    qCCritical(logClipper, "CLIP_FAILED");
    if (m_library.notice)
        m_library.notice(QStringLiteral("A web clip couldn't be read. It's kept in TovraNotes' Clips folder."));
}

std::optional<QString> ClipInbox::makeNote(const WebClip &clip, NoteStore &store)
{
    try {
        // The note takes the clip's own id, so finding that id means an earlier pass got this far.
        // The StoreError caught below is the normal path for a new clip.
        resultOf(store.notes().note(clip.noteID));
        return std::nullopt; // made before
    } catch (const StoreError &) {
    }
    const QSet<QString> shown = clip.shownImages();
    QHash<QString, QString> attachments;
    for (const WebClip::Image &image : clip.images) {
        // Images the clip doesn't show are left out, and one that appears several times under the
        // same hash is imported once.
        if (!shown.contains(image.hash) || attachments.contains(image.hash))
            continue;
        const QString filename = QStringLiteral("image.") + mimeExtension(image.mimeType);
        // The inspector's finding decides, not the type the clip claims: data it doesn't class as
        // an image is skipped.
        const ResourceInspection inspection = ResourceInspector::inspect(image.data, filename, std::nullopt, true);
        if (inspection.kind != ResourceKind::image)
            continue;
        try {
            attachments.insert(image.hash,
                               resultOf(store.resources()
                                   .importResource(ID::make(), ResourceSource::fromData(image.data), inspection))
                                   .id);
        } catch (const AppError &) {
            // The clip keeps its text without this picture.
        }
    }
    const std::vector<Block> blocks = clip.blocks(
        [&](const QString &hash, const QHash<QString, QString> &attributes) -> std::optional<BlockKind> {
            // An image that was skipped or couldn't be imported isn't in the map, and none is
            // returned for it.
            const auto found = attachments.constFind(hash);
            if (found == attachments.constEnd())
                return std::nullopt;
            ImageAttributes image;
            image.resourceID = *found;
            if (attributes.contains(QStringLiteral("alt"))) {
                // Put through the same helper and length limit as a title. If nothing is left, the
                // image has no alt text rather than an empty one.
                const QString alt = WebClip::line(attributes.value(QStringLiteral("alt")), WebClip::maxTitle);
                if (!alt.isEmpty())
                    image.alt = alt;
            }
            if (attributes.contains(QStringLiteral("width")))
                image.displayWidth = ImageAttributes::width(attributes.value(QStringLiteral("width")));
            return BlockKind::image(image);
        });

    std::optional<QString> notebookID;
    // The clip's notebook is used only if it still exists. One deleted since the list was
    // published leaves notebookID unset, and the note is imported without it.
    for (const Notebook &notebook : resultOf(store.organization().notebooks()))
        if (clip.notebookID && notebook.id == *clip.notebookID)
            notebookID = notebook.id;
    // The tags go in with the note: tagging it afterwards would index its whole text again.
    QSet<QString> tagIDs;
    // A tag the store refuses is dropped and the clip is kept. Names that lead to the same tag
    // merge in the set.
    for (const QString &name : clip.tags) {
        try {
            tagIDs.insert(resultOf(store.organization().ensureTag(name)).id);
        } catch (const StoreError &) {
        }
    }
    // Taken once, so both time arguments of the import are exactly equal.
    const Instant now = Instant::now();
    const std::optional<NoteSummary> made =
        resultOf(store.notes()
            .importNote(clip.noteID, notebookID, clip.noteTitle(), Blocks::build(blocks), now, now, std::nullopt, false,
                        tagIDs));
    // When the import returns no note, the clip ends like one whose note existed already: it
    // counts as made, without a title, and its file is removed.
    if (!made)
        return std::nullopt;
    return made->title;
}

} // namespace tovra
