/*
 * Copies a whole library between the store and a plain folder. Export walks the notes first,
 * collecting the attachment ids they use, then copies those attachments and writes the manifest
 * that ties everything together. Import starts from that manifest and translates its notebook and
 * tag ids into local ones, so notebooks and tags have to be settled before the notes that use
 * them. A ZIP archive is unpacked to scratch space and then takes the same import path. Both
 * directions tally a LibraryReport, and a single unreadable note or attachment is counted there
 * without ending the run.
 */
#include "TovraLibraryBackup/LibraryBackup.h"

#include "TovraCore/Blocks.h"
#include "TovraImportFormats/ENEXBlocks.h"
#include "TovraCore/NoteJSON.h"
#include "TovraCore/PaperRules.h"
#include "TovraCore/ZipArchive.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/PrivateFiles.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"
#include "TovraSyncItems/LibraryArchive.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace {

// The owner's alone, encrypted library or not: a backup holds every note.
struct BackupModes {
    bool encrypted = false;
    QFile::Permissions file() const { return QFile::ReadOwner | QFile::WriteOwner; }
};

// Creates missing parents as well, but narrows only the last folder to 0700; one that already
// exists is narrowed too.
void makeBackupFolder(const QString &path, const BackupModes &)
{
    if (!QDir().mkpath(path))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "couldn't create " + path.toStdString());
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

// QSaveFile writes to a temporary file and renames it on commit, so a failure leaves an earlier
// file at `path` as it was. The permissions are set before the commit, so the new file never
// appears under its name with wider ones.
void writeBackupFileAtomically(const QString &path, const QByteArray &bytes, const BackupModes &modes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.setPermissions(modes.file())
        || !file.commit())
        throw std::system_error(EIO, std::generic_category(),
                                "couldn't write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace

LibraryReport LibraryBackup::exportTo(const QString &folder, Instant now) const
{
    const BackupModes modes{m_store.isEncrypted()};
    const QDir root(folder);
    // These calls also create `folder`, as a parent; since only the last folder of a path is
    // narrowed, it gets its own chmod below.
    makeBackupFolder(root.filePath(QStringLiteral("notes")), modes);
    makeBackupFolder(root.filePath(QStringLiteral("resources")), modes);
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    LibraryArchive::Manifest manifest;
    manifest.createdAt = now;
    LibraryReport report;

    // The manifest names a notebook's stack by name, not id, and import matches it by name. A
    // stack id that isn't in this list leaves the notebook without a stack.
    QHash<QString, QString> stackNames;
    for (const Stack &stack : resultOf(m_store.organization().stacks()))
        stackNames.insert(stack.id, stack.name);
    for (const Notebook &notebook : resultOf(m_store.organization().notebooks())) {
        std::optional<QString> stack;
        if (notebook.stackID && stackNames.contains(*notebook.stackID))
            stack = stackNames.value(*notebook.stackID);
        manifest.notebooks.push_back({notebook.id, notebook.name, stack});
    }
    QHash<QString, QString> tagNames;
    for (const Tag &tag : resultOf(m_store.organization().tags())) {
        manifest.tags.push_back({tag.id, tag.name, tag.parentID, tag.color});
        tagNames.insert(tag.id, tag.name);
    }

    std::vector<NoteSummary> listed =
        resultOf(m_store.search().notes(NoteScope::all(), NoteSort::updated, SortDirection::descending));
    const std::vector<NoteSummary> trashed =
        resultOf(m_store.search().notes(NoteScope::trash(), NoteSort::updated, SortDirection::descending));
    listed.insert(listed.end(), trashed.begin(), trashed.end());

    // Filled from the notes and signatures below; only attachments whose id lands here are
    // exported.
    QSet<QString> referenced;
    for (const NoteSummary &entry : listed) {
        std::pair<Note, DocNode> read;
        // Only the read is guarded: a note that fails here gets no file and no manifest entry,
        // while a failed write further down ends the export.
        try {
            read = resultOf(m_store.notes().note(entry.id));
        } catch (const StoreError &) {
            ++report.skipped;
            continue;
        }
        const auto &[note, document] = read;
        NoteJSON::Note file{note.title, document, note.createdAt, note.updatedAt, note.isPinned, {}, note.location};
        // The note file carries tag names, the manifest the ids; an id without a known tag is left
        // out of the names only. Sorting them keeps the file the same whatever order the ids come
        // in.
        for (const QString &tagID : entry.tagIDs)
            if (const auto name = tagNames.constFind(tagID); name != tagNames.constEnd())
                file.tags.push_back(*name);
        std::sort(file.tags.begin(), file.tags.end());
        const QString relative = QStringLiteral("notes/") + note.id + QStringLiteral(".json");
        writeBackupFileAtomically(root.filePath(relative), NoteJSON::encode(file), modes);
        manifest.notes.push_back({note.id, entry.notebookID, note.title, note.createdAt, note.updatedAt,
                                  entry.deletedAt, note.isPinned, entry.tagIDs, relative});
        ++report.notes;

        for (const Block &block : Blocks::flatten(document))
            if (const auto id = block.kind.resourceID(); id && block.kind.isResource())
                referenced.insert(*id);
        // The paper has attachments of its own, which the walk over the blocks doesn't collect.
        if (const DocNode *paper = PaperNote::paper(document))
            referenced.unite(PaperRules::resourceIDs(*paper));
    }

    const std::vector<Signature> signatures = resultOf(m_store.signatures().signatures(true));
    for (const Signature &signature : signatures)
        referenced.insert(signature.resourceID);

    // A QSet has no fixed order; sorting makes the request to the store repeatable.
    std::vector<QString> ids(referenced.begin(), referenced.end());
    std::sort(ids.begin(), ids.end());
    QSet<QString> exported;
    for (const ResourceRecord &record : resultOf(m_store.resources().resources(ids))) {
        // Only the path uses the sanitized name; the manifest keeps the real one. Each attachment
        // has a folder named by its id, so two called "scan.pdf" don't overwrite each other.
        const QString name = ResourceInspector::sanitizeFilename(record.filename, QStringLiteral("Attachment"));
        const QString relative = QStringLiteral("resources/") + record.id + QLatin1Char('/') + name;
        const QString path = root.filePath(relative);
        try {
            makeBackupFolder(QFileInfo(path).path(), modes);
            m_store.resources().copyResource(record, path, 0600);
        } catch (const std::system_error &) {
            ++report.skipped;
            continue;
        } catch (const AppError &) { // the store's, or an encrypted library's cipher's
            ++report.skipped;
            continue;
        }
        // Best effort: the copy is there either way.
        QFile::setPermissions(path, modes.file());
        // Reached only after a successful copy, so the manifest lists no attachment whose copy
        // failed.
        manifest.resources.push_back({record.id, record.filename, record.sha256, record.byteSize, relative, record.role});
        exported.insert(record.id);
        ++report.images;
    }
    // A signature is nothing without its picture, so one whose picture wasn't exported stays out
    // of the manifest.
    for (const Signature &signature : signatures)
        if (exported.contains(signature.resourceID))
            manifest.signatures.push_back(signature);

    manifest.tasks = resultOf(m_store.tasks().allTasks());
    manifest.reminders = resultOf(m_store.tasks().allReminders());
    manifest.series = resultOf(m_store.tasks().allSeries());
    manifest.localEvents = resultOf(m_store.calendar().allLocalEvents());
    manifest.localEventLinks = resultOf(m_store.calendar().allLocalEventLinks());
    report.tasks = int(manifest.tasks.size());

    // Written after everything it refers to: an export into a new folder that stops earlier leaves
    // no manifest, and import refuses such a folder.
    writeBackupFileAtomically(root.filePath(LibraryArchive::manifestName()), LibraryArchive::encode(manifest), modes);
    return report;
}

} // namespace tovra

namespace tovra {

namespace {

// The whole file at `path`, opened without following a link, when it is a regular file of at
// most `limit` bytes; none otherwise.
std::optional<QByteArray> readBackupFile(const QString &path, std::int64_t limit)
{
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the parent folders
    // are still followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every return below; on
    // failure it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    // Checked on the open descriptor, not the path, so the file examined is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    QByteArray bytes = file.read(info.st_size);
    // A file that shrank since fstat comes up short and one that grew isn't at its end; both count
    // as unreadable. An empty file passes, with no bytes.
    if (bytes.size() != info.st_size || !file.atEnd())
        return std::nullopt;
    return bytes;
}

} // namespace

// The order matters: notebooks and tags fill the maps the notes are translated through, and
// attachments go in before the signatures and notes that name them. Each step catches its own
// errors, so one failure doesn't hold up the rest. Running it again is expected: what is already
// here is matched or skipped.
LibraryReport LibraryBackup::importLibrary(const QString &folder) const
{
    const std::optional<QByteArray> manifestBytes =
        readBackupFile(QDir(folder).filePath(LibraryArchive::manifestName()), maxManifestBytes);
    if (!manifestBytes)
        throw LibraryArchive::ReadError::notALibrary();
    const LibraryArchive::Manifest manifest = LibraryArchive::decode(*manifestBytes);

    LibraryReport report;
    NoteStoreOrganization &organization = m_store.organization();

    QHash<QString, QString> stacks;
    // Names compare without letter case, and the first of several equal ones wins.
    for (const Stack &stack : resultOf(organization.stacks()))
        if (!stacks.contains(stack.name.toLower()))
            stacks.insert(stack.name.toLower(), stack.id);
    // Creates a stack only when a notebook needs it, and remembers it: "Work" and then "work" give
    // one stack. After a failed creation nothing is remembered, so the next notebook tries again.
    const auto stackID = [&](const QString &name) -> std::optional<QString> {
        if (const auto hit = stacks.constFind(name.toLower()); hit != stacks.constEnd())
            return *hit;
        try {
            const Stack created = resultOf(organization.createStack(name));
            stacks.insert(name.toLower(), created.id);
            return created.id;
        } catch (const StoreError &) {
            return std::nullopt;
        }
    };
    // Replaces `notebook` with the store's updated version, so the list searched below knows about
    // the new stack.
    const auto placeInStack = [&](Notebook &notebook, const std::optional<QString> &stackName) {
        if (!stackName)
            return;
        const std::optional<QString> stack = stackID(*stackName);
        if (!stack)
            return;
        try {
            notebook = resultOf(organization.setStack(notebook.id, *stack));
        } catch (const StoreError &) {
            // The notebook stays without a stack.
        }
    };

    std::vector<Notebook> notebooks = resultOf(organization.notebooks());
    QHash<QString, QString> notebookMap;
    for (const LibraryArchive::NotebookEntry &entry : manifest.notebooks) {
        // An id matches in either letter case: another device may write it in upper case.
        auto match = std::find_if(notebooks.begin(), notebooks.end(), [&](const Notebook &n) {
            return n.id.compare(entry.id, Qt::CaseInsensitive) == 0;
        });
        // The name counts only when no id matches, so a notebook renamed here is still recognized
        // by its id.
        if (match == notebooks.end()) {
            const QString key = entry.name.toLower();
            match = std::find_if(notebooks.begin(), notebooks.end(),
                                 [&](const Notebook &n) { return n.name.toLower() == key; });
        }
        if (match != notebooks.end()) {
            notebookMap.insert(entry.id, match->id);
            // A stack chosen here is kept; the manifest's only fills a gap.
            if (!match->stackID)
                placeInStack(*match, entry.stack);
            continue;
        }
        Notebook created;
        try {
            created = resultOf(organization.createNotebook(entry.name));
        } catch (const StoreError &) {
            // Its notes still come in, just without a notebook, because its id never reaches
            // `notebookMap`.
            ++report.skipped;
            continue;
        }
        placeInStack(created, entry.stack);
        // The store is given only a name, so the new notebook has an id of its own and the map
        // leads from the manifest's id to it. Adding it to the list lets a later entry of the same
        // name find it instead of creating a second one.
        notebookMap.insert(entry.id, created.id);
        notebooks.push_back(std::move(created));
    }

    const std::vector<Tag> tags = resultOf(organization.tags());
    // Keyed by the id in lower case, as notebooks are matched in either letter case.
    QHash<QString, const Tag *> existingTags;
    // Points into `tags`, which must stay unchanged while this map is in use. Tags made below are
    // deliberately not in it: it tells what was here before the import.
    for (const Tag &tag : tags)
        existingTags.insert(tag.id.toLower(), &tag);
    QHash<QString, QString> tagMap;
    for (const LibraryArchive::TagEntry &entry : manifest.tags) {
        if (const auto existing = existingTags.constFind(entry.id.toLower()); existing != existingTags.constEnd()) {
            const QString id = (*existing)->id;
            tagMap.insert(entry.id, id);
            if (entry.color && !(*existing)->color) {
                try {
                    resultOf(organization.setTagColor(id, entry.color));
                } catch (const StoreError &) {
                    // The tag keeps no colour.
                }
            }
            continue;
        }
        Tag tag;
        try {
            // This may give back a tag that was already here under that name, hence the check
            // before setting a colour.
            tag = resultOf(organization.ensureTag(ENEX::tagName(entry.name)));
        } catch (const StoreError &) {
            continue;
        }
        tagMap.insert(entry.id, tag.id);
        if (entry.color && !tag.color) {
            try {
                resultOf(organization.setTagColor(tag.id, entry.color));
            } catch (const StoreError &) {
                // As above.
            }
        }
    }
    // A second pass, because a child may be listed before its parent and both need local ids
    // first. Only tags this import created are moved; those that were here keep their place, even
    // when matched by name.
    for (const LibraryArchive::TagEntry &entry : manifest.tags) {
        const auto mapped = tagMap.constFind(entry.id);
        if (mapped == tagMap.constEnd() || existingTags.contains(mapped->toLower()) || !entry.parentID)
            continue;
        const auto parent = tagMap.constFind(*entry.parentID);
        if (parent == tagMap.constEnd())
            continue;
        try {
            resultOf(organization.moveTag(*mapped, *parent));
        } catch (const StoreError &) {
            // A parent inside its own subtree: the tag stays where it is.
        }
    }

    // Attachments keep their ids, since the note documents refer to them by id and are stored
    // untranslated.
    for (const LibraryArchive::ResourceEntry &entry : manifest.resources) {
        if (resultOf(m_store.resources().resource(entry.id)))
            continue;
        try {
            QString resolved;
            LibraryArchive::inside(folder, entry.file, &resolved);
            ResourceInspection inspection = ResourceInspector::inspectFile(resolved, true);
            // Ink isn't described by what the inspector found: only the byte size is carried over.
            if (entry.role == QLatin1String("ink"))
                inspection = NoteStorePaper::inkInspection(inspection.byteSize);
            resultOf(m_store.resources().importResource(entry.id, ResourceSource::fromFile(resolved), inspection));
            ++report.images;
        } catch (const AppError &) { // unreadable, or refused by the store or the cipher: this one only
            ++report.skipped;
        }
    }

    // One call for all signatures: an exception adds a single skip, however many there were.
    try {
        report.skipped += resultOf(m_store.signatures().importSignatures(manifest.signatures)).unreadable;
    } catch (const StoreError &) {
        ++report.skipped;
    } catch (const SignatureError &) {
        ++report.skipped;
    }

    for (const LibraryArchive::NoteEntry &entry : manifest.notes) {
        try {
            QString resolved;
            LibraryArchive::inside(folder, entry.file, &resolved);
            // Past 64 MiB, or when it isn't a regular file, the note is skipped without being
            // parsed.
            const std::optional<QByteArray> bytes = readBackupFile(resolved, maxNoteFileBytes);
            if (!bytes) {
                ++report.skipped;
                continue;
            }
            const NoteJSON::Note file = NoteJSON::decode(*bytes);
            // A notebook that couldn't be matched or created leaves the note without one instead
            // of dropping it.
            const std::optional<QString> notebook =
                notebookMap.contains(entry.notebookID) ? std::optional<QString>(notebookMap.value(entry.notebookID))
                                                       : std::nullopt;
            // The note with its notebook and tags in one transaction: a stop between them
            // can't leave it untagged, and an earlier import cut short is completed.
            ImportedNote note;
            // Title, dates, pin and trash state come from the manifest; the file supplies only the
            // document and the location, and its tag names go unused. Keeping the id is what lets
            // a repeated import recognize the note.
            note.id = entry.id;
            note.notebookID = notebook;
            note.title = entry.title;
            note.document = file.document;
            note.createdAt = entry.createdAt;
            note.updatedAt = entry.updatedAt;
            note.deletedAt = entry.deletedAt;
            note.isPinned = entry.isPinned;
            note.location = file.location;
            // Ids without a local tag are dropped, and two that lead to the same local tag become
            // one.
            for (const QString &id : entry.tagIDs)
                if (const auto mapped = tagMap.constFind(id); mapped != tagMap.constEnd())
                    note.tagIDs.insert(*mapped);
            const std::vector<ImportedNoteOutcome> outcome = resultOf(m_store.imports().importNotes({std::move(note)}));
            // No summary means no new note was made. That is counted apart, either as tags added
            // to a note from an earlier import or as already present, so `notes` holds new ones
            // only.
            if (outcome.empty() || !outcome.front().summary) {
                if (!outcome.empty() && outcome.front().tagsCompleted)
                    ++report.tagsCompleted;
                else
                    ++report.alreadyPresent;
                continue;
            }
            ++report.notes;
        } catch (const AppError &) { // as an attachment: this note only
            ++report.skipped;
        }
    }

    // Tasks, reminders and series go in with one call, so a failure adds one skip for all of them
    // and reports no tasks.
    try {
        report.tasks = resultOf(m_store.imports().importTasks(manifest.tasks, manifest.reminders, manifest.series));
    } catch (const StoreError &) {
        report.tasks = 0;
        ++report.skipped;
    }
    try {
        resultOf(m_store.calendar().importLocalEvents(manifest.localEvents, manifest.localEventLinks));
    } catch (const StoreError &) {
        ++report.skipped;
    }
    return report;
}

// Archives often wrap the library in a folder: with only "Backup" and "__MACOSX" inside, "Backup"
// is returned if it holds the manifest. With two ordinary entries the choice is open, so `folder`
// comes back and the import then refuses it.
QString LibraryBackup::libraryFolder(const QString &folder)
{
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(LibraryArchive::manifestName())))
        return folder;
    QStringList entries;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!name.startsWith(QLatin1Char('.')) && name != QLatin1String("__MACOSX"))
            entries.push_back(name);
    if (entries.size() == 1 && QFileInfo::exists(dir.filePath(entries.front() + QLatin1Char('/') + LibraryArchive::manifestName())))
        return dir.filePath(entries.front());
    return folder;
}

// The file's suffix decides, not its content: "My.Library.ZIP" is unpacked, while an archive under
// another suffix is treated as a folder.
LibraryReport LibraryBackup::importLibraryFromFolderOrArchive(const QString &picked) const
{
    if (QFileInfo(picked).suffix().toLower() != QLatin1String("zip"))
        return importLibrary(picked);
    // Up to 4 GiB: on disk, not in the runtime folder's RAM disk.
    const QString work = PrivateScratch::makeFolder(QStringLiteral("TovraNotes-Library"), PrivateScratch::Place::disk);
    if (work.isEmpty())
        throw std::system_error(errno ? errno : EACCES, std::generic_category(), "Couldn't make a private scratch folder");
    // Cleans up on every way out from here, exceptions included. The import below finishes before
    // this runs, so its files last as long as they are read.
    struct RemoveScratch {
        QString path;
        ~RemoveScratch() { PrivateFiles::removeTree(path); }
    } removeScratch{work};
    const QString scratch = work + QStringLiteral("/library"); // the extraction makes it
    // Guards the extraction alone, so an error from the import keeps its own type. Whatever is
    // neither a ZipError nor a system_error passes through to the caller.
    try {
        PrivateScratch::writing(PrivateScratch::Place::disk,
                                [&] { ZipArchive::extract(picked, scratch, ZipArchive::Limits{}); });
    } catch (const ZipArchive::ZipError &) {
        throw LibraryArchive::ReadError::notALibrary();
    } catch (const std::system_error &) {
        throw LibraryArchive::ReadError::notALibrary();
    }
    return importLibrary(libraryFolder(scratch));
}

} // namespace tovra
