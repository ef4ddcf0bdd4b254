/*
 * Turns chosen, dropped or handed-over notes and files into stored notes, then tells the user what
 * came of it. Each command first reads what it needs from the model (the paths, the store, and the
 * target notebook where one applies) and passes copies to the work, so the import itself touches
 * the store but not the model. Results come back through `whenFinished`; for the commands that use
 * `importAlone`, the lists reload before anything is selected or announced. A file that fails is
 * collected by name while the others continue, and the closing step turns those names into one
 * alert. Callbacks hold the model rather than the `NoteImport` they came from, so the model must
 * outlive them.
 */
#include "TovraNotes/Library/NoteImport.h"

#include "TovraImportFormats/ENEXBlocks.h"
#include "TovraCore/NoteJSON.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Services/ENEXImport.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSeal/SealedNote.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>
#include <QtCore/QSet>

#include <functional>
#include <memory>

namespace tovra {

namespace {

// What importing a set of note files came to.
struct NoteFilesImported {
    // Overwritten after each file that succeeds and left alone by one that throws: with a good, a
    // bad and a good file it ends as the third file's note. Empty when no file came in.
    std::optional<QString> lastNote;
    QStringList unreadable;
};

// What importing a set of Evernote exports came to.
struct EvernoteImported {
    // Summed over the files whose import returned a report; a file that ended in an exception adds
    // nothing here.
    LibraryReport totals;
    QStringList unreadable;
    QStringList failed; // stopped by something other than the file
};

} // namespace

void NoteImport::refreshAfterImport(AppModel &model, std::function<void()> next)
{
    // The nested callbacks run after this call has returned, so they carry a pointer and a copy of
    // `next`. Each reload starts inside the callback of the one before, which is what keeps the
    // order; none of the callbacks reads a result from its future.
    AppModel *m = &model;
    whenFinished(m, m->organization().refreshNotebooks(), [m, next](QFuture<void>) {
        whenFinished(m, m->noteList().refreshNotes(), [m, next](QFuture<void>) {
            whenFinished(m, m->notesChangedElsewhere(), [next](QFuture<void>) { next(); });
        });
    });
}


namespace {

// The paths chosen in the open panel; none without a prompter.
std::vector<QString> pickPaths(AppModel &model, const OpenPanel &panel)
{
    // An empty list is the callers' sign to stop: they return an already finished future without
    // touching the store.
    Prompter *prompter = model.presentation().readableCopies().prompter();
    return prompter ? prompter->choose(panel) : std::vector<QString>{};
}

// Runs `work` on a thread of its own (it may wait on the media worker), reloads what an import
// changes, then hands `show` what the work came to (an empty value when it failed); the future
// finishes after `show`.
template <typename Result, typename Work, typename Show>
QFuture<void> importAlone(AppModel *model, Work work, Show show)
{
    // A QPromise can't be copied, but the callback given to `refreshAfterImport` is a
    // std::function, which must be copyable. Sharing the promise lets both callbacks reach it and
    // keeps it alive until the last one has run.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(model, workAlone<Result>(std::move(work)),
                 [model, done, show = std::move(show)](QFuture<Result> finished) {
                     try {
                         // The future has already finished, so this doesn't block; it is here to
                         // rethrow an exception the work ended with.
                         finished.waitForFinished();
                     } catch (const SharedPool::NoThread &) {
                         // No work ran, so there is nothing to reload or show. The promise must
                         // still be finished on this path, or whoever waits on the returned future
                         // would wait forever.
                         model->presentation().setErrorMessage(QString::fromLatin1(NoteImport::notStarted));
                         done->finish();
                         return;
                     } catch (...) { // the work's own failure: told as nothing that came in
                     }
                     // Work that threw left no result, and asking for one would be an error, so
                     // the count is checked first. `Result` must therefore be default
                     // constructible. The reload below runs in this case too, because the work may
                     // have stored notes before it threw.
                     Result result = finished.resultCount() > 0 ? resultOf(finished) : Result{};
                     // `show` waits for the reload, because it may select a note that the lists
                     // only know about afterwards.
                     NoteImport::refreshAfterImport(*model, [model, done, show, result] {
                         show(*model, result);
                         done->finish();
                     });
                 });
    return done->future();
}

} // namespace

std::optional<QString> NoteImport::targetNotebook(const NoteScope &scope)
{
    // The scope's id is used as a notebook id in this case alone; for the others it is ignored.
    if (scope.scopeCase == NoteScope::Case::notebook)
        return scope.id;
    return std::nullopt;
}

// Works in two stages: the note is stored first, then its tags are made and attached. A tag
// failure of type AppError doesn't undo the first stage, so the id is still returned. Each
// `resultOf` waits for the store's answer, which is why this overload blocks.
QString NoteImport::importNote(NoteStore &store, const NoteJSON::Note &note, const std::optional<QString> &notebookID)
{
    // Read once, so a note with neither date gets the same instant for both. A note with only a
    // creation date takes it as its update date too: one created in 2020 shows as updated in 2020,
    // not at the time of the import.
    const Instant now = Instant::now();
    const Instant created = note.createdAt.value_or(now);
    const Instant updated = note.updatedAt ? *note.updatedAt : created;
    // The id is made here and not taken from the note, so importing the same file twice gives two
    // notes.
    const std::optional<NoteSummary> summary = resultOf(store.imports()
                                                   .importNote(ID::make(), notebookID, note.title, note.document, created,
                                                               updated, std::nullopt, note.isPinned, note.location));
    if (!summary)
        throw StoreError(StoreError::Kind::notFound);
    // A set, so two names for which the store returns the same tag count once.
    QSet<QString> tagIDs;
    for (const QString &name : note.tags) {
        // The try is inside the loop, so one refused name doesn't cost the note its remaining
        // tags.
        try {
            tagIDs.insert(resultOf(store.organization().ensureTag(ENEX::tagName(name))).id);
        } catch (const AppError &) { // a name the store refuses is left out
        }
    }
    // All the tags are attached in one call; without any, the store isn't asked.
    if (!tagIDs.isEmpty()) {
        try {
            resultOf(store.organization().setTags(summary->id, tagIDs));
        } catch (const AppError &) { // the note stays without its tags
        }
    }
    return summary->id;
}

QFuture<QString> NoteImport::importNote(const NoteJSON::Note &note)
{
    // The store and the notebook are looked up before the work is queued, and the note is copied
    // into it, since the caller's reference may be gone by the time it runs. Nothing is reloaded
    // or selected here; the caller gets the id and decides.
    NoteStore *store = &m_model.store();
    const std::optional<QString> notebook = targetNotebook(m_model.noteList().scope());
    return workOnPool<QString>([store, note, notebook] { return importNote(*store, note, notebook); });
}

QFuture<void> NoteImport::importNotesFromJSON()
{
    AppModel *model = &m_model;
    const std::vector<QString> picked = pickPaths(*model, {.message = QStringLiteral("Choose note files to import."),
                                                           .button = QStringLiteral("Import"),
                                                           .files = true,
                                                           .folders = false,
                                                           .multiple = true,
                                                           .filters = {QStringLiteral("TovraNotes notes (*.json)")}});
    if (picked.empty())
        return tasks_internal::readyFuture();
    // The notebook is fixed before the work starts, so switching the list to another scope during
    // the import doesn't scatter the files over several notebooks.
    NoteStore *store = &model->store();
    const std::optional<QString> notebook = targetNotebook(model->noteList().scope());
    auto work = [store, picked, notebook] {
        NoteFilesImported out;
        for (const QString &path : picked) {
            try {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    throw StoreError(StoreError::Kind::notFound);
                // Uses the blocking overload directly, as this already runs off the main thread.
                // The assignment happens only if reading, decoding and storing all succeed.
                out.lastNote = importNote(*store, NoteJSON::decode(file.readAll()), notebook);
            } catch (const AppError &) { // named in the alert; the other files go on
                out.unreadable << QFileInfo(path).fileName();
            }
        }
        return out;
    };
    return importAlone<NoteFilesImported>(model, std::move(work), [](AppModel &model, const NoteFilesImported &imported) {
        PresentationController &presentation = model.presentation();
        // The selection and the alert are independent: a mixed set of files gives both, and when
        // no note came in the current selection stays.
        if (imported.lastNote)
            presentation.setSelectedNoteID(imported.lastNote);
        if (!imported.unreadable.isEmpty())
            presentation.setErrorMessage(QStringLiteral("These files aren't TovraNotes notes this version can read: ")
                                         + imported.unreadable.join(QStringLiteral(", ")) + QLatin1Char('.'));
    });
}

QFuture<void> NoteImport::importFiles()
{
    AppModel *model = &m_model;
    // Checked before the panel opens, so nobody is asked for files that couldn't be imported now.
    // The finished future looks the same to the caller as a cancelled panel.
    if (model->storage().needsSetup() || model->importRun().running())
        return tasks_internal::readyFuture();
    const std::vector<QString> picked =
        pickPaths(*model, {.message = QStringLiteral("Choose files, .zip archives or folders to import."),
                           .button = QStringLiteral("Import"),
                           .files = true,
                           .folders = true,
                           .multiple = true,
                           .filters = {}});
    if (picked.empty())
        return tasks_internal::readyFuture();
    QList<QUrl> urls;
    for (const QString &path : picked)
        urls << QUrl::fromLocalFile(path);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Goes through the model's own import run instead of `importAlone`, so that `running()` above
    // can hold off a second import. This function adds no reload of its own.
    whenFinished(model, model->importRun().run(urls, targetNotebook(model->noteList().scope())),
                 [model, done](QFuture<std::vector<FileImporter::Item>> finished) {
                     // A run without a result is reported as an empty list, for which
                     // `reportImport` says nothing. A temporary `NoteImport` is enough because its
                     // only state is the model reference.
                     NoteImport(*model).reportImport(finished.resultCount() > 0 ? resultOf(finished)
                                                                                : std::vector<FileImporter::Item>{});
                     done->finish();
                 });
    return done->future();
}

QFuture<void> NoteImport::attachDroppedFiles(const QList<QUrl> &urls)
{
    AppModel *model = &m_model;
    // Stands before `takeSealedFiles`, so until storage is set up sealed files aren't handed to
    // the inbox either.
    if (model->storage().needsSetup())
        return tasks_internal::readyFuture();
    QStringList paths;
    // The call has a side effect: sealed files are in the inbox before the loop starts. Of the
    // rest, URLs that aren't local are dropped silently. Dropping a sealed file, b.pdf and a web
    // link leaves only b.pdf in `paths`.
    for (const QUrl &url : takeSealedFiles(urls))
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // Also reached when the drop held nothing but sealed files; those have been passed on by now.
    if (paths.isEmpty())
        return tasks_internal::readyFuture();
    NoteStore *store = &model->store();
    const std::optional<QString> notebook = targetNotebook(model->noteList().scope());
    auto work = [store, paths, notebook] { return FileImporter(*store).attachItems(paths, notebook); };
    return importAlone<std::vector<FileImporter::Item>>(
        model, std::move(work),
        [](AppModel &model, const std::vector<FileImporter::Item> &items) { NoteImport(model).reportImport(items); });
}

QFuture<void> NoteImport::importFromEvernote()
{
    AppModel *model = &m_model;
    if (model->storage().needsSetup())
        return tasks_internal::readyFuture();
    const std::vector<QString> picked =
        pickPaths(*model, {.message = QStringLiteral("Choose Evernote export files (.enex). Each becomes a notebook."),
                           .button = QStringLiteral("Import"),
                           .files = true,
                           .folders = false,
                           .multiple = true,
                           .filters = {QStringLiteral("Evernote exports (*.enex *.ENEX)")}});
    if (picked.empty())
        return tasks_internal::readyFuture();
    NoteStore *store = &model->store();
    // No target notebook is captured, unlike in the other imports, since each export makes its
    // own.
    auto work = [store, picked] {
        EvernoteImported out;
        for (const QString &path : picked) {
            try {
                const LibraryReport report = ENEXImporter(*store).importFile(path);
                out.totals.notes += report.notes;
                out.totals.images += report.images;
                out.totals.tasks += report.tasks;
                out.totals.skipped += report.skipped;
                // The one flag among the totals: a single truncated file sets it for the whole
                // import, and later files don't clear it. The counts add up, so files with 2 and 3
                // notes give 5.
                out.totals.truncated = out.totals.truncated || report.truncated;
                out.totals.refused += report.refused;
            } catch (const ENEX::ReadError &) { // named in the alert; the other files go on
                out.unreadable << QFileInfo(path).fileName();
            } catch (const std::exception &) { // memory, the disk, the store: not the file's fault
                out.failed << QFileInfo(path).fileName();
            }
        }
        return out;
    };
    return importAlone<EvernoteImported>(model, std::move(work), [](AppModel &model, const EvernoteImported &imported) {
        PresentationController &presentation = model.presentation();
        // Gathered into one message, because up to three kinds of trouble can come from the same
        // import and each call sets the alert's text anew.
        QStringList problems;
        if (!imported.unreadable.isEmpty())
            problems << QStringLiteral("These files aren't Evernote exports this version can read: ")
                            + imported.unreadable.join(QStringLiteral(", ")) + QLatin1Char('.');
        if (!imported.failed.isEmpty())
            problems << QStringLiteral("Couldn't finish importing ") + imported.failed.join(QStringLiteral(", "))
                            + QStringLiteral("; what came in so far stays.");
        problems += imported.totals.refused;
        if (!problems.isEmpty())
            presentation.setErrorMessage(problems.join(QLatin1Char(' ')));
        const LibraryReport &totals = imported.totals;
        // Independent of the alert above, so a partly failed import also tells what did come in.
        // Skipped or truncated content is worth a notice even with no new notes; when all three
        // are absent, nothing is said.
        if (totals.notes > 0 || totals.skipped > 0 || totals.truncated)
            presentation.setNotice(QStringLiteral("Imported ") + totals.summary());
    });
}

// Selects first, then sorts the items into problems and changed forms, and ends in an alert, a
// notice or silence.
void NoteImport::reportImport(const std::vector<FileImporter::Item> &items)
{
    PresentationController &presentation = m_model.presentation();
    // Searched from the back, stopping at the first hit: if only the first and third of four items
    // made a note, the third's is selected. If none did, the selection stays.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (item->noteID) {
            presentation.setSelectedNoteID(item->noteID);
            break;
        }
    }
    QStringList problems;
    QStringList changed; // came in whole, in another form (Markdown as plain text): told with the count
    int notes = 0;
    for (const FileImporter::Item &item : items) {
        notes += item.notesIn();
        // The copy without its notice shows whether the item would be a problem on other grounds.
        // If not, its notice only describes a change of form and goes to `changed`; if so, the
        // item is listed as a problem. An item with neither a notice nor a problem only adds to
        // the count.
        FileImporter::Item plain = item;
        plain.notice.clear();
        if (!item.notice.isEmpty() && !plain.isProblem())
            changed << item.notice;
        else if (item.isProblem())
            problems << item.name + QStringLiteral(" (") + item.summary().toLower() + QLatin1Char(')');
    }
    // One problem is enough to replace the notice: the count and the `changed` texts aren't shown
    // then.
    if (!problems.isEmpty()) {
        presentation.setErrorMessage(QStringLiteral("Not everything came in: ") + problems.join(QStringLiteral("; "))
                                     + QLatin1Char('.'));
        return;
    }
    // Without this, an empty list would go on to build a notice consisting of a lone full stop.
    if (items.empty())
        return;
    QString text;
    if (notes > 0) {
        // 1 gives "Imported 1 note." and 3 gives "Imported 3 notes."
        text = QStringLiteral("Imported %1 note%2.").arg(notes).arg(notes == 1 ? QString() : QStringLiteral("s"));
    } else { // nothing new, as a library already here: each item's own line says so
        QStringList lines;
        for (const FileImporter::Item &item : items)
            lines << item.summary();
        text = lines.join(QStringLiteral(". ")) + QLatin1Char('.');
    }
    // Added to either form of the text, so a change of form is told even when no note was counted.
    if (!changed.isEmpty())
        text += QLatin1Char(' ') + changed.join(QLatin1Char(' '));
    presentation.setNotice(text);
}

QList<QUrl> NoteImport::takeSealedFiles(const QList<QUrl> &urls)
{
    QList<QUrl> sealed;
    QList<QUrl> rest;
    for (const QUrl &url : urls) {
        // `suffix()` is what follows the last dot, without the dot, so "a.b.TOVRASEAL" counts as
        // sealed. As only the file's side is lowercased, the constant has to be lowercase and
        // without a dot to match. A remote URL goes to `rest` whatever its name.
        const bool isSealed = url.isLocalFile()
                              && QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String(SealedNote::fileExtension);
        (isSealed ? sealed : rest).append(url);
    }
    // The inbox isn't called for a drop without sealed files.
    if (!sealed.isEmpty())
        SealedInbox::shared().receive(sealed);
    return rest;
}

} // namespace tovra
