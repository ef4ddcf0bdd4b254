// The chosen entries, dropped files and folders: each ends as one item.
#include "TovraNotes/Services/FileImportBatch.h"
#include "TovraNotes/Services/FileImporter.h"

#include "TovraPlatform/PrivateScratch.h"

#include "TovraCore/ZipArchive.h"
#include "TovraFoundation/ID.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraNotes/Services/ENEXImport.h"
#include "TovraImportFormats/ENEX.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreOrganization.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tovra {

namespace {

using Case = FileImporter::Kind::Case;

// The kinds that get a note id reserved before any file is imported, so that a note can link to
// one whose file hasn't been read yet.
bool becomesNote(Case kind)
{
    return kind == Case::markdown || kind == Case::text || kind == Case::html || kind == Case::pdf
           || kind == Case::document;
}

FileImporter::Item madeItem(const QString &path, FileImporter::Item::Outcome outcome)
{
    FileImporter::Item item;
    item.name = QFileInfo(path).fileName();
    item.outcome = std::move(outcome);
    return item;
}

// The most one unpacked archive entry may hold: 2^30 bytes, or 1 GiB.
constexpr std::int64_t maxEntryBytes = std::int64_t(1) << 30;

// A failure that isn't the file's: memory, the disk or the store.
QString unexpectedFailure(const std::exception_ptr &error)
{
    if (errorKind(error) == ErrorKind::outOfMemory)
        return QStringLiteral("Ran out of memory while importing it; what came in so far stays");
    return QStringLiteral("Couldn't finish importing it; what came in so far stays");
}

} // namespace

FileImporter::Item FileImporter::importEnex(const QString &path) const
{
    try {
        const LibraryReport report = ENEXImporter(*m_store).importFile(path);
        Item::Notebook notebook{QFileInfo(path).completeBaseName(), report.notes, report.skipped, report.truncated,
                                report.refused};
        return madeItem(path, std::move(notebook));
    } catch (const ENEX::ReadError &) {
        return madeItem(path, Item::Failed{QStringLiteral("Not an Evernote export this version can read")});
    } catch (const std::exception &) { // out of memory, the disk, the store: never the file's fault
        // Batches written before the failure aren't taken back, which is why the text says that
        // what came in stays.
        return madeItem(path, Item::Failed{unexpectedFailure(std::current_exception())});
    }
}

std::vector<FileImporter::Item> FileImporter::importItems(const QStringList &paths, const std::optional<QString> &notebook,
                                                          const Progress &progress) const
{
    const auto report = [&](int done, int total, const QString &current) {
        if (progress)
            progress(done, total, current);
    };
    // A file given twice is imported once: key decides what counts as the same file, and the first
    // mention keeps its place.
    QStringList kept;
    QSet<QString> seen;
    for (const QString &path : paths)
        if (!seen.contains(key(path))) {
            seen.insert(key(path));
            kept << path;
        }
    const int n = int(kept.size());
    Batch batch;
    // A pass of its own ahead of the imports, so that a link in the first file already finds the
    // id of the last.
    for (const QString &path : kept)
        if (becomesNote(kind(path).kind))
            batch.noteIDs.insert(key(path), ID::make());
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) {
        const QString &path = kept[i];
        const QString name = QFileInfo(path).fileName();
        // Asked between entries only. Each kept path still gets its item: with five paths and a
        // stop before the third, two results are followed by three entries marked as left out.
        if (cancelled()) { // stopped: what wasn't begun is named, so it can be told
            for (int j = i; j < n; ++j) {
                Item left = madeItem(kept[j], Item::Failed{QStringLiteral("Left out when the import stopped")});
                left.leftOut = {left.name};
                items.push_back(std::move(left));
            }
            break;
        }
        report(i, n, name);
        // A folder or archive is one step of the total, so the counts stand still while the name
        // changes with each file inside.
        const FolderProgress inner = [&report, i, n](const QString &current) { report(i, n, current); };
        switch (kind(path).kind) {
        case Case::enex:
            items.push_back(importEnex(path));
            break;
        case Case::zip: {
            // Declared outside the try so that the remove below reaches it after success and
            // failure alike.
            QString scratch;
            try {
                scratch = scratchFolder();
                const QString destination = QDir(scratch).filePath(QStringLiteral("x"));
                const ZipArchive::Extracted unpacked = PrivateScratch::writing(PrivateScratch::Place::disk, [&] {
                    return ZipArchive::extract(path, destination, {m_limits.maxFiles, m_limits.maxArchiveBytes, maxEntryBytes});
                });
                // Runs while the scratch folder still exists. The bytes already unpacked are
                // passed on so that archives inside share the same budget.
                Item item = importFolder(destination, QFileInfo(path).completeBaseName(), inner, unpacked.bytes);
                // importFolder names the item after the notebook, without the ending; the list is
                // to show the file's full name.
                item.name = name;
                items.push_back(std::move(item));
            } catch (const std::exception &) {
                items.push_back(madeItem(path, Item::Failed{archiveReason(std::current_exception())}));
            }
            remove(scratch);
            break;
        }
        case Case::folder:
            items.push_back(importFolder(path, name, inner));
            break;
        default:
            // The single files share this batch, so their links and pictures resolve among each
            // other. importFolder makes its own batch, so ids reserved here don't reach into a
            // folder.
            items.push_back(importFile(path, notebook, batch));
            break;
        }
    }
    // Closes the progress with n of n and no name, after a stop as well.
    report(n, n, QString());
    return items;
}

std::vector<FileImporter::Item> FileImporter::attachItems(const QStringList &paths,
                                                          const std::optional<QString> &notebook) const
{
    std::vector<Item> items;
    for (const QString &path : paths) {
        const Kind fileKind = kind(path);
        if (fileKind.kind == Case::folder) {
            items.push_back(madeItem(path, Item::Failed{QStringLiteral("A folder; import it in Settings \u203A Import")}));
        } else if (fileKind.kind == Case::note) {
            // A batch for this file alone: files attached together share no reserved ids or
            // pictures.
            Batch batch;
            items.push_back(importFile(path, notebook, batch));
        } else if (fileKind.kind == Case::enex) {
            items.push_back(importEnex(path));
        } else {
            Batch batch;
            // Anything but an image goes in as a plain attachment, so a Markdown file or an
            // archive is kept whole here instead of becoming a note or being unpacked.
            const Kind as{fileKind.kind == Case::image ? Case::image : Case::other, std::nullopt};
            try {
                // The outcome is set in advance, but the item joins the list only when the import
                // returns; a throw leaves just the failed one.
                Item item = madeItem(path, Item::Simple::attached);
                item.noteID = importFileThrowing(path, as, notebook, batch);
                items.push_back(std::move(item));
            } catch (const std::exception &) {
                items.push_back(madeItem(path, Item::Failed{reason(std::current_exception())}));
            }
        }
    }
    return items;
}

FileImporter::Item FileImporter::importFolder(const QString &folder, const QString &name, const FolderProgress &progress,
                                              std::int64_t spentBytes) const
{
    Item item;
    item.name = name;
    const QString library = LibraryBackup::libraryFolder(folder);
    // A folder with library.json is taken as a library or not at all: when reading it fails, its
    // files aren't imported singly either.
    if (QFileInfo(QDir(library).filePath(QStringLiteral("library.json"))).isFile()) {
        try {
            const LibraryReport report = LibraryBackup(*m_store).importLibrary(library);
            item.outcome = Item::Library{report.notes, report.alreadyPresent + report.tagsCompleted, report.skipped};
        } catch (const std::exception &) {
            item.outcome =
                Item::Failed{QStringLiteral("A TovraNotes library this version can't read; nothing was imported")};
        }
        return item;
    }

    // Gather: the folder's files, then those of the archives inside, unpacked into the scratch
    // folder within one budget of files and bytes for the whole folder.
    QString scratch; // made when the first archive inside is unpacked
    QStringList roots{folder};
    QStringList refused;
    std::vector<std::pair<QString, int>> toList{{folder, 0}};
    QStringList gathered;
    // What the outer archive used is already spent: with a limit of 10 GB and 7 GB unpacked,
    // archives inside share 3 GB. A plain folder starts with the full limit.
    std::int64_t budget = std::max<std::int64_t>(0, m_limits.maxArchiveBytes - spentBytes);
    // Gathering only lists and unpacks, so giving up here leaves nothing in the store, not even a
    // notebook.
    const auto tooMany = [&] {
        remove(scratch);
        item.outcome = Item::Failed{QStringLiteral("More than %1 files; import it in parts").arg(m_limits.maxFiles)};
        return item;
    };
    // A stack of folders still to list, each with the number of archives it lies in. With
    // maxNesting 2, archives at depth 0 and 1 are opened, while one at depth 2 is gathered as a
    // file.
    while (!toList.empty()) {
        const auto [listed, depth] = toList.back();
        toList.pop_back();
        // Asks for one file above the limit so that an overflow can be noticed without listing a
        // huge folder to its end.
        for (const QString &file : files(listed, m_limits.maxFiles + 1)) {
            bool unpacked = false;
            if (kind(file).kind == Case::zip && depth < m_limits.maxNesting) {
                QString destination;
                try {
                    // A spent budget takes the same path as an archive that is too large: named in
                    // refused and gathered unopened.
                    if (budget <= 0)
                        throw ZipArchive::ZipError(ZipArchive::ZipError::Kind::tooLarge);
                    if (scratch.isEmpty())
                        scratch = scratchFolder();
                    // roots begins with the chosen folder, so the first archive unpacks into "1"
                    // and the next into "2". A failed one adds no root, and its number is used
                    // again.
                    destination = QDir(scratch).filePath(QString::number(roots.size()));
                    const int entries = std::max(0, m_limits.maxFiles + 1 - int(gathered.size()));
                    // A single entry can't get more than the budget still holds: with 300 MB left,
                    // the cap is 300 MB instead of 1 GiB.
                    ZipArchive::Limits bounds{entries, budget, std::min(maxEntryBytes, budget)};
                    const ZipArchive::Extracted done = PrivateScratch::writing(
                        PrivateScratch::Place::disk, [&] { return ZipArchive::extract(file, destination, bounds); });
                    budget -= done.bytes;
                    roots << destination;
                    toList.emplace_back(destination, depth + 1);
                    unpacked = true;
                } catch (const ZipArchive::ZipError &e) {
                    // Clears a half-unpacked folder; as it was never put on toList, none of its
                    // files are gathered.
                    remove(destination);
                    // Unopened, it comes in as a file like any other; what a limit or the name
                    // rules kept closed is named.
                    if (e.kind() == ZipArchive::ZipError::Kind::tooLarge || e.kind() == ZipArchive::ZipError::Kind::unsafe)
                        refused << refusal(QFileInfo(file).fileName(), archiveReason(std::current_exception()))
                                       + QStringLiteral(" It came in as an attachment.");
                } catch (const PrivateScratch::OutOfSpace &) {
                    remove(destination);
                    refused << refusal(QFileInfo(file).fileName(), archiveReason(std::current_exception()))
                                   + QStringLiteral(" It came in as an attachment.");
                } catch (const std::exception &) { // imported as a file like any other
                    remove(destination);
                }
            }
            if (!unpacked)
                gathered << file;
            // Exactly maxFiles files are still accepted. Testing after each file stops the work
            // before further archives are unpacked.
            if (gathered.size() > m_limits.maxFiles)
                return tooMany();
        }
    }
    if (gathered.isEmpty()) {
        remove(scratch);
        item.outcome = Item::Failed{QStringLiteral("Nothing to import")};
        return item;
    }
    QString notebook;
    try {
        // The notebook is made only now, when there is something to import, so the returns above
        // have none to clean up.
        notebook = ENEXImporter(*m_store).uniqueNotebook(name);
    } catch (const std::exception &) {
        remove(scratch);
        item.outcome = Item::Failed{QStringLiteral("Couldn't create its notebook")};
        return item;
    }
    Batch batch;
    // HTML files go first because importing them fills placedImages, which the loop below
    // consults. A picture handled before its page would come in a second time on its own.
    QStringList ordered;
    for (const QString &file : gathered) {
        const Case fileKind = kind(file).kind;
        if (becomesNote(fileKind))
            batch.noteIDs.insert(key(file), ID::make());
        if (fileKind == Case::html)
            ordered << file;
    }
    for (const QString &file : gathered)
        if (kind(file).kind != Case::html)
            ordered << file;

    Item::Notebook totals{name, 0, 0, false, refused};
    for (qsizetype at = 0; at < ordered.size(); ++at) {
        const QString &file = ordered[at];
        if (cancelled()) {
            // The file at hand wasn't begun, so it is named too: a stop at index 6 of 10 files
            // lists four.
            for (const QString &left : ordered.mid(at))
                item.leftOut << QFileInfo(left).fileName();
            break;
        }
        if (progress)
            progress(QFileInfo(file).fileName());
        const Case fileKind = kind(file).kind;
        // Already part of an HTML note, so it counts neither as imported nor as failed.
        if (fileKind == Case::image && batch.placedImages.contains(key(file)))
            continue;
        if (fileKind == Case::enex) {
            try {
                // An export inside the folder still gets a notebook of its own; only its figures
                // join the totals here.
                const LibraryReport report = ENEXImporter(*m_store).importFile(file);
                totals.notes += report.notes;
                totals.failed += report.skipped;
                totals.incomplete = totals.incomplete || report.truncated;
                totals.refused += report.refused;
            } catch (const std::exception &) {
                ++totals.failed;
            }
            continue;
        }
        // Set anew for each file: one from an archive belongs to the folder that archive was
        // unpacked into, not to the chosen one.
        batch.root = root(file, roots);
        const Item one = importFile(file, notebook, batch);
        if (!one.notice.isEmpty())
            totals.refused << one.notice;
        // Every outcome other than Failed counts as a note here, a file kept as an attachment
        // included.
        if (std::holds_alternative<Item::Failed>(one.outcome))
            ++totals.failed;
        else
            ++totals.notes;
    }
    if (totals.notes == 0) {
        try {
            // Waiting also rethrows what the store threw, so a refused deletion ends in the catch
            // and the item is still returned.
            m_store->organization().deleteNotebook(notebook).waitForFinished();
        } catch (const std::exception &) { // a notebook that holds notes stays
        }
    }
    // Has to wait until the loop is done, since files gathered from archives are read from this
    // folder.
    remove(scratch);
    item.outcome = totals;
    return item;
}

} // namespace tovra
